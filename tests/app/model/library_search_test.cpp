/*
 * Pins down how a library is searched and how its song lists are ordered and cut off. Songs from
 * SongBuilder go through buildLibraryIndex, and the resulting album and artist groups are handed
 * to searchLibrary along with the songs and playlists. One form of the search scans those lists
 * directly, the other takes a LibrarySearchIndex prepared from them, and both must find the same
 * things. The remaining tests cover the collections, the fallback for unknown sort names and the
 * slicing of long lists.
 */
#include "app/model/library_search.h"

#include "app/model/fold_key.h"
#include "tests/app/model/song_builder.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::SongBuilder;

namespace {
QList<qint64> ids(const SongList& songs) {
  QList<qint64> out;
  for (const auto& s : songs) out.append(s->id);
  return out;
}
}  // namespace

TEST(SearchLibrary, FoldsTrimsAndLimits) {
  SongList songs;
  for (int i = 1; i <= 120; ++i) songs.append(SongBuilder(i, QString("Tide %1").arg(i)));
  songs.append(SongBuilder(200, "Quiet").artist(QString::fromUtf8("Söderlund")));
  songs.append(SongBuilder(201, "Plain"));
  songs.append(SongBuilder(202, "x").album(QString::fromUtf8("Straße")).artist("Nobody"));
  auto index = buildLibraryIndex(songs);
  QList<Playlist> playlists{{1, "Tide mix", {}, {}, 0, {}, {}}, {2, "Other", {}, {}, 0, {}, {}}};

  // A query of nothing but spaces is empty once trimmed, and must find nothing rather than match
  // the whole library.
  EXPECT_TRUE(searchLibrary(index->albums, index->artists, playlists, "   ", songs).isEmpty());

  // Trimmed and folded, the query fits 120 songs, "Tide 1" to "Tide 120". The cut keeps the first
  // 50 in list order, so ids 1 to 50 remain.
  auto tide = searchLibrary(index->albums, index->artists, playlists, " tide ", songs);
  EXPECT_EQ(tide.songs.size(), 50);
  EXPECT_EQ(tide.songs.front()->id, 1);
  EXPECT_EQ(tide.songs.back()->id, 50);
  ASSERT_EQ(tide.playlists.size(), 1);
  EXPECT_EQ(tide.playlists[0].id, 1);

  auto soder = searchLibrary(index->albums, index->artists, playlists, "Soderlund", songs);
  EXPECT_EQ(ids(soder.songs), QList<qint64>{200});
  EXPECT_EQ(soder.artists.size(), 1);

  // ß folds to "ss", so these two letters find an album whose title does not contain them as
  // written.
  auto ss = searchLibrary(index->albums, index->artists, playlists, "ss", songs);
  ASSERT_EQ(ss.albums.size(), 1);
  EXPECT_EQ(ss.albums[0]->title, QString::fromUtf8("Straße"));

  // The unnamed artist group is never found.
  EXPECT_TRUE(searchLibrary(index->albums, index->artists, playlists, "plain", songs).artists.isEmpty());
}

TEST(CollectionSongs, OrdersAndLimits) {
  // Songs 1 to 3 tie at 7 plays, so the later play time decides: 300 before 100, and song 3, which
  // has no time, last. Song 4 has a play time but 0 plays, which keeps it out of mostPlayed and
  // puts it first in recentlyPlayed.
  const SongList songs{
      SongBuilder(1).plays(7, 100).favorited(50),
      SongBuilder(2).plays(7, 300).favorited(60),
      SongBuilder(3).plays(7),
      SongBuilder(4).plays(0, 500),
      SongBuilder(5, "b").added(10),
      SongBuilder(6, "a").added(10),
  };
  EXPECT_EQ(ids(collectionSongs(LibraryCollection::mostPlayed, songs)), (QList<qint64>{2, 1, 3}));
  EXPECT_EQ(ids(collectionSongs(LibraryCollection::favorites, songs)), (QList<qint64>{2, 1}));
  EXPECT_EQ(ids(collectionSongs(LibraryCollection::recentlyPlayed, songs)), (QList<qint64>{4, 2, 1}));
  // The four songs without an explicit added time fill the first four places; the check starts
  // after them.
  const auto added = ids(collectionSongs(LibraryCollection::recentlyAdded, songs));
  EXPECT_EQ(added.mid(4), (QList<qint64>{6, 5}));  // same instant: by folded title

  SongList many;
  // Song 0 is favorited at time 0 and still counts, which is why 300 are expected: a zero time is
  // not the same as no favorite.
  for (int i = 0; i < 300; ++i) many.append(SongBuilder(i).favorited(i));
  EXPECT_EQ(collectionSongs(LibraryCollection::favorites, many).size(), 300);
  EXPECT_EQ(collectionSongs(LibraryCollection::recentlyAdded, many).size(), 50);

  EXPECT_EQ(songSortFromName(QString("album")), SongSort::album);
  EXPECT_EQ(songSortFromName(QString("loudness")), SongSort::title);
  EXPECT_EQ(songSortFromName(std::nullopt), SongSort::title);
  EXPECT_EQ(collectionFromName("recentlyPlayed"), LibraryCollection::recentlyPlayed);
}

// The newest 50 of a larger library, where many songs share the instant at
// the cut or every instant: the same songs, in the same order, as ordering the
// whole library would give.
TEST(CollectionSongs, RecentlyAddedKeepsTheNewestFiftyAcrossTies) {
  struct Case {
    const char* name;
    int songs;
    int instants;  // song i is added at instant i % instants
  };
  const Case cases[] = {
      {"fewer than fifty", 30, 7},
      {"every song at one instant", 400, 1},
      {"ties across the cut", 400, 9},
      {"all apart", 400, 400},
  };
  const QStringList titles{"b", "B", "á", "a", "", "Zed", "zed"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SongList songs;
    // With 9 instants, 45 of the 400 songs share the newest one, so the cut at 50 takes 5 of the
    // 45 songs at the next. With 400 instants no two songs share one, since 13 and 400 have no
    // common factor.
    for (int i = 1; i <= c.songs; ++i)
      songs.append(SongBuilder(i, titles[(i * 7) % titles.size()]).added(1000 + (i * 13) % c.instants));
    SongList all = songs;
    // Ids are unique within a case, so this order leaves no ties open and there is exactly one
    // right answer to compare with.
    std::stable_sort(all.begin(), all.end(), [](const SongPtr& a, const SongPtr& b) {
      if (a->addedAt != b->addedAt) return a->addedAt > b->addedAt;
      const QString fa = foldForCompare(a->title), fb = foldForCompare(b->title);
      if (fa != fb) return fa < fb;
      return a->id < b->id;
    });
    EXPECT_EQ(ids(collectionSongs(LibraryCollection::recentlyAdded, songs)), ids(all.mid(0, 50)));
  }
}

TEST(Chunked, SlicesOf500) {
  QList<int> ids(1001);
  auto slices = chunked(ids);
  ASSERT_EQ(slices.size(), 3);
  EXPECT_EQ(slices[2].size(), 1);
  // An exact multiple of the slice size must not leave an empty slice at the end.
  EXPECT_EQ(chunked(QList<int>(500)).size(), 1);
  EXPECT_TRUE(chunked(QList<int>()).isEmpty());
}

TEST(SearchLibrary, PreparedIndexFindsWhatThePlainScanFinds) {
  SongList songs;
  const char* titles[] = {"Tide", "Ærø", "Straße", "Night Tide", "x\nTide"};
  // The cycles of 5, 3 and 4 have no common factor, so the first 60 songs already pair each title
  // with and without an artist and an album.
  for (int i = 0; i < 200; ++i)
    songs.append(
        SongBuilder(i + 1, QString::fromUtf8(titles[i % 5]))
            .artist(i % 3 ? std::optional<QString>(QString("Bo %1").arg(i % 7)) : std::nullopt)
            .album(i % 4 ? std::optional<QString>(QString::fromUtf8("Lý %1").arg(i % 9)) : std::nullopt));
  auto index = buildLibraryIndex(songs);
  const LibrarySearchIndex prepared(index->albums, index->artists, songs);
  for (const char* q : {"tide", "ae", "ss", "bo 3", "ly", "e t", " 1", "\n", "zz", "o"}) {
    // Agreement is all that is asked here, not particular hits: "zz" occurs in none of the texts
    // and passes when both forms find nothing.
    const auto plain = searchLibrary(index->albums, index->artists, {}, QString::fromUtf8(q), songs);
    const auto fast = searchLibrary(prepared, {}, QString::fromUtf8(q));
    EXPECT_EQ(ids(plain.songs), ids(fast.songs)) << q;
    EXPECT_EQ(plain.albums, fast.albums) << q;
    EXPECT_EQ(plain.artists, fast.artists) << q;
  }
}

// Texts all within Latin-1 are kept a byte a character and others as they
// are; either way a search finds the same songs and albums, and a needle
// whose characters share only their low byte with the text's finds nothing.
TEST(SearchLibrary, PreparedIndexInAndBeyondLatin1) {
  const auto library = [](bool beyondLatin1) {
    SongList songs;
    songs.append(SongBuilder(1, QString::fromUtf8("Eðda")).album(QString::fromUtf8("Ðalir")));
    songs.append(SongBuilder(2, QString::fromUtf8("Þórr")).artist(QString::fromUtf8("Smörgåsbord")));
    if (beyondLatin1) songs.append(SongBuilder(3, QString::fromUtf8("Κόσμος")));
    return songs;
  };
  struct Case {
    const char* query;
    QList<qint64> songs;        // in both libraries
    QList<qint64> beyondSongs;  // added in the one beyond Latin-1
    qsizetype albums;
  };
  // ϰ is U+03F0 and ð is U+00F0, so they share the low byte F0. "da" finds Eðda but not the album
  // Ðalir, because ð is not folded to d. "ðal" reaches song 1 through its album and "gasb" song 2
  // through its artist.
  const Case cases[] = {
      {"ð", {1}, {}, 1},   {"ðal", {1}, {}, 1},  {"eð", {1}, {}, 0},  {"ϰ", {}, {}, 0},
      {"þor", {2}, {}, 0}, {"gasb", {2}, {}, 0}, {"κόσ", {}, {3}, 0}, {"da", {1}, {}, 0},
  };
  for (const bool beyond : {false, true}) {
    const SongList songs = library(beyond);
    const auto index = buildLibraryIndex(songs);
    const LibrarySearchIndex prepared(index->albumsByTitle, index->artists, songs);
    for (const Case& c : cases) {
      const auto found = searchLibrary(prepared, {}, QString::fromUtf8(c.query));
      EXPECT_EQ(ids(found.songs), beyond ? c.songs + c.beyondSongs : c.songs) << c.query << " " << beyond;
      EXPECT_EQ(found.albums.size(), c.albums) << c.query << " " << beyond;
    }
  }
}
