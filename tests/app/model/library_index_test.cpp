/*
 * Checks how a list of songs is folded, keyed and grouped into albums and artists. The tests build
 * on one another: text folding first, then the keys made from folded text, then the groups and
 * lookups that depend on those keys. Short hand-written lists pin exact ids, orders and totals,
 * and the last test spreads such a list among thousands of other songs and expects the same
 * groups. Groups are held by shared pointer, so several checks compare identity and not only
 * content.
 */
#include "app/model/library_index.h"
#include "app/model/fold_key.h"

#include "tests/app/model/song_builder.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::SongBuilder;

TEST(FoldForCompare, Cases) {
  // Covers letters that become two (ß to ss, Æ to ae), accents that are dropped, and spaces,
  // digits and punctuation that stay as they are. Ĳ has no replacement and is only lowercased.
  const std::pair<QString, QString> cases[] = {
      {QString::fromUtf8("Ærøskøbing"), "aeroskobing"},
      {QString::fromUtf8("Straße"), "strasse"},
      {QString("E") + QChar(0x301), "e"},
      {QString::fromUtf8("  Söderlund "), "  soderlund "},
      {QString::fromUtf8("ŒUVRE Ça"), "oeuvre ca"},
      {QString::fromUtf8("ș ǎ"), QString::fromUtf8("ș ǎ")},  // outside the table: kept
      {QString::fromUtf8("İ"), QString::fromUtf8("i") + QChar(0x307) /* then dropped */},
      {QString::fromUtf8("AC/DC 2000"), "ac/dc 2000"},
      {QString::fromUtf8("🎵Ĳ"), QString::fromUtf8("🎵ĳ")},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    QString expected = out;
    // İ lowercases to i followed by the combining dot U+0307, and folding drops combining marks.
    // Removing the dot here leaves the plain "i" that is expected.
    expected.remove(QChar(0x307));
    EXPECT_EQ(foldForCompare(in), expected) << in.toStdString();
  }
}

TEST(AlbumAndArtistKeys, FallBackOnlyWhenAbsent) {
  // No album artist is set, so the song's own artist supplies the second half of the key.
  Song s = SongBuilder(1).album("Harbour Lights").artist("The Tidewaters").s;
  EXPECT_EQ(albumKey(s), "harbour lights:::the tidewaters");
  // An empty album artist is present, not absent, so it is used as it is and The Tidewaters does
  // not step in.
  s.albumArtist = "";
  EXPECT_EQ(albumKey(s), "harbour lights:::");
  // With all three absent the key is the separator alone, and the artist key is empty.
  s.album.reset();
  s.albumArtist.reset();
  s.artist.reset();
  EXPECT_EQ(albumKey(s), ":::");
  EXPECT_EQ(artistKey(s), "");
  // The key keeps the outer spaces and only folds the letters, while trimmedArtist removes them
  // and gives nothing for a blank name.
  s.artist = "  Nina  ";
  EXPECT_EQ(artistKey(s), "  nina  ");
  EXPECT_EQ(trimmedArtist(s), QString("Nina"));
  s.artist = "   ";
  EXPECT_EQ(trimmedArtist(s), std::nullopt);
}

TEST(BuildLibraryIndex, AlbumsTheirOrderAndTotals) {
  // Songs 1 to 3 are one album because Ana, ana and Ána fold alike. Song 4 has no album and song 5
  // a blank one, and neither makes a group.
  const SongList songs{
      SongBuilder(1, "b").album("  Live  ").artist("Ana").disc(2).year(1999).duration(100),
      SongBuilder(2, "a").album("  Live  ").artist("ana").track(1).artwork("k2").duration(50),
      SongBuilder(3, "z").album("  Live  ").artist(QString::fromUtf8("Ána")).track(0).year(2003),
      SongBuilder(4, "solo").artist("Ana"),
      SongBuilder(5, "blank").album("   ").artist("Ana"),
  };
  auto index = buildLibraryIndex(songs);
  ASSERT_EQ(index->albums.size(), 1);
  const AlbumGroup& live = *index->albums[0];
  EXPECT_EQ(live.key, "  live  :::ana");
  // The key keeps the spaces around the album name, the shown title does not.
  EXPECT_EQ(live.title, "Live");
  EXPECT_EQ(live.year, 2003);
  EXPECT_EQ(live.discCount, 2);
  // Songs 1 and 2 give 100 + 50; song 3 sets no duration.
  EXPECT_EQ(live.totalDuration, 150);
  EXPECT_EQ(live.albumArtist, QString::fromUtf8("Ána"));  // first song in album order
  QList<qint64> order;
  for (const auto& s : live.songs) order.append(s->id);
  EXPECT_EQ(order, (QList<qint64>{3, 2, 1}));  // disc 1 (absent) first, then track, then title
  // Song 3 comes first but has no artwork, so the key is taken from song 2, the next in album
  // order.
  EXPECT_EQ(live.artworkKey, QString("k2"));
  // The map and the list must share one group object, not hold equal copies.
  EXPECT_EQ(index->albumByKey.value(live.key), index->albums[0]);
  EXPECT_NE(*index, *buildLibraryIndex(songs));  // an index equals only itself

  // No songs give an index with empty lists and maps, not a null pointer.
  const auto empty = buildLibraryIndex({});
  EXPECT_TRUE(empty->albums.isEmpty() && empty->artists.isEmpty() && empty->albumsByTitle.isEmpty() &&
              empty->albumByKey.isEmpty() && empty->artistByKey.isEmpty());
}

TEST(BuildLibraryIndex, ArtistsTheirAlbumsAndOrder) {
  // Song 4 is by Guest on an album credited to Bo, so it links two artists. Song 5 has no artist
  // and song 8 a blank one, which makes two separate unnamed groups.
  const SongList songs{
      SongBuilder(1, "x").album("Mid").artist("Bo").year(2001),
      SongBuilder(2, "y").album("None").artist("Bo"),
      SongBuilder(3, "w").album("Old").artist("Bo").year(1995).artwork("old"),
      SongBuilder(4, "guest").album("Old").artist("Guest").albumArtist("Bo"),
      SongBuilder(5, "untitled"),
      SongBuilder(6, "b own").artist("Bo"),
      SongBuilder(7, "a own").artist("Bo"),
      SongBuilder(8, "space").artist("  "),
      SongBuilder(9, "ann").artist("ann"),
  };
  auto index = buildLibraryIndex(songs);
  QStringList names;
  for (const auto& a : index->artists) names.append(a->name.value_or("<none>"));
  // Named artists by folded name; both unnamed groups last.
  EXPECT_EQ(names.mid(0, 3), (QStringList{"ann", "Bo", "Guest"}));
  EXPECT_TRUE(isUnknownArtist(*index->artists[3]) && isUnknownArtist(*index->artists[4]));

  const ArtistGroup& bo = *index->artistByKey.value("bo");
  QStringList albums;
  for (const auto& a : bo.albums) albums.append(a->title);
  // Albums go by year, 1995 before 2001, and one without a year comes last, although None would
  // sort before Old by title.
  EXPECT_EQ(albums, (QStringList{"Old", "Mid", "None"}));
  QList<qint64> ids;
  for (const auto& s : bo.songs) ids.append(s->id);
  // The songs follow the albums: Old gives 4 and 3 (no tracks, so "guest" before "w"), Mid gives
  // 1, None gives 2. Songs without an album come last by title, "a own" (7) before "b own" (6).
  EXPECT_EQ(ids, (QList<qint64>{4, 3, 1, 2, 7, 6}));
  EXPECT_EQ(bo.artworkKey, QString("old"));
  // Guest has the song but not the album, which belongs to the album artist alone.
  EXPECT_TRUE(index->artistByKey.value("guest")->albums.isEmpty());
  EXPECT_FALSE(index->artistByKey.value("")->name.has_value());

  QStringList byTitle;
  for (const auto& a : index->albumsByTitle) byTitle.append(a->title);
  EXPECT_EQ(byTitle, (QStringList{"Mid", "None", "Old"}));
}

// The album and first artist holding a song, found through its keys, are
// those a walk over every group finds first.
TEST(BuildLibraryIndex, GroupsHoldingASongAsAWalkFindsThem) {
  // Each song strains the keys in its own way: spaces around the album artist (4), an absent,
  // blank or empty album (5, 6, 8), a title that is only a combining mark (7), no artist (9), and
  // two spellings that fold alike (10 and 11).
  const SongList songs{
      SongBuilder(1, "x").album("Old").artist("Bo"),
      SongBuilder(2, "guest").album("Old").artist("Guest").albumArtist("Bo"),
      SongBuilder(3, "aaron").album("Old").artist("Zed").albumArtist("Aaron"),
      SongBuilder(4, "spaced").album("Old").artist("Bo").albumArtist(" Bo "),
      SongBuilder(5, "no album").artist("Bo"),
      SongBuilder(6, "blank album").album("  ").artist("Bo"),
      SongBuilder(7, "mark album").album("\u0301").artist("Bo"),
      SongBuilder(8, "empty album").album("").artist("Bo"),
      SongBuilder(9, "nobody").album("Lone"),
      SongBuilder(10, "Émile").album("Été").artist("émile"),
      SongBuilder(11, "emile").album("ete").artist("Emile"),
  };
  const LibraryIndexPtr index = buildLibraryIndex(songs);
  const auto holds = [](const SongList& list, qint64 id) {
    return std::any_of(list.begin(), list.end(), [id](const SongPtr& s) { return s->id == id; });
  };
  for (const SongPtr& song : songs) {
    SCOPED_TRACE(song->title.toStdString());
    // Stays null when no group holds the song, and the lookup must then answer null too.
    AlbumPtr walkedAlbum;
    for (const AlbumPtr& a : index->albums)
      if (!walkedAlbum && holds(a->songs, song->id)) walkedAlbum = a;
    ArtistPtr walkedArtist;
    for (const ArtistPtr& a : index->artists)
      if (!walkedArtist && holds(a->songs, song->id)) walkedArtist = a;
    // Compares pointers, so an equal group elsewhere in the index would not pass.
    EXPECT_EQ(albumHoldingSong(*index, *song), walkedAlbum);
    EXPECT_EQ(firstArtistHoldingSong(*index, *song), walkedArtist);
  }
  // Credited on its album to Bo, who comes before its own artist.
  EXPECT_EQ(firstArtistHoldingSong(*index, *songs[1])->name, QString("Bo"));
  EXPECT_EQ(albumHoldingSong(*index, *songs[4]), nullptr);
}

namespace {

// The groups of `index` that hold none of the filler songs (ids from
// kIndexFillerFirstId on), as text: every field, and the orders among them.
constexpr qint64 kIndexFillerFirstId = 100000;

// Writes the index as lines of text, so two indexes of different sizes can be compared and a
// failure shows which group differs.
QString indexGroupsText(const LibraryIndex& index) {
  const auto ids = [](const SongList& songs) {
    QStringList out;
    for (const SongPtr& s : songs) out.append(QString::number(s->id));
    return out.join(',');
  };
  // One filler song is enough to leave a group out, so the own songs must share no album or artist
  // with the fillers.
  const auto filler = [](const SongList& songs) {
    return std::any_of(songs.begin(), songs.end(),
                       [](const SongPtr& s) { return s->id >= kIndexFillerFirstId; });
  };
  const auto album = [&](const AlbumGroup& a) {
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(a.key, a.title, a.albumArtist.value_or("<none>"), QString::number(a.year.value_or(-1)),
             ids(a.songs), a.artworkKey.value_or("<none>"), QString::number(a.totalDuration),
             QString::number(a.discCount));
  };
  QStringList out;
  for (const AlbumPtr& a : index.albums)
    if (!filler(a->songs)) out.append("album " + album(*a));
  for (const AlbumPtr& a : index.albumsByTitle)
    if (!filler(a->songs)) out.append("by title " + a->key);
  for (const ArtistPtr& a : index.artists) {
    if (filler(a->songs)) continue;
    QStringList albums;
    for (const AlbumPtr& al : a->albums) albums.append(al->key);
    out.append(QStringLiteral("artist %1|%2|%3|%4|%5")
                   .arg(a->key, a->name.value_or("<none>"), albums.join(','), ids(a->songs),
                        a->artworkKey.value_or("<none>")));
  }
  // Adds a line only when the map does not lead back to the group in the list, so a consistent
  // index adds none here or in the next loop.
  for (const AlbumPtr& a : index.albums)
    if (!filler(a->songs) && index.albumByKey.value(a->key) != a) out.append("lost album " + a->key);
  for (const ArtistPtr& a : index.artists)
    if (!filler(a->songs) && index.artistByKey.value(a->key) != a) out.append("lost artist " + a->key);
  return out.join('\n');
}

}  // namespace

// A library large enough to be indexed in slices on several threads gives
// its groups as a small one does, with an album's songs far apart.
TEST(BuildLibraryIndex, ALargeLibraryGroupsAsASmallOne) {
  // The ids are not in order and the spellings vary (LIVE and Live, BO and Bo), so the result
  // depends on which song of a group is met first.
  const SongList own{
      SongBuilder(1, "b").album("  Live  ").artist("Ana").disc(2).year(1999).duration(100),
      SongBuilder(2, "a").album("  Live  ").artist("ana").track(1).artwork("k2").duration(50),
      SongBuilder(3, "z").album("  LIVE  ").artist(QString::fromUtf8("Ána")).track(0).year(2003),
      SongBuilder(4, "guest").album("Old").artist("Bo").track(2),
      SongBuilder(5, "w").album("Old").artist("Bo").year(1995).artwork("old").track(1),
      SongBuilder(6, "credited").album("Old").artist("Guest").albumArtist("BO").track(3),
      SongBuilder(14, "blank credit").album("Old").artist("Ann").albumArtist("  "),
      SongBuilder(7, "x").album("Mid").artist("Bo").year(2001),
      SongBuilder(8, "untitled"),
      SongBuilder(9, "b own").artist("Bo"),
      SongBuilder(10, "a own").artist("Bo"),
      SongBuilder(11, "space").artist("  ").album("  "),
      SongBuilder(12, "a").album("Mid").artist("Bo").track(2),
      SongBuilder(13, "").album("Mid").artist("bo").track(2),
  };
  // One album per filler song, as many as the songs, so both the songs and
  // the albums are split.
  constexpr int kFillers = 17000;
  SongList large;
  // 17000 / 14 is 1214, so own songs go in before fillers 607, 1821 and so on up to 16389. The
  // songs of one album thus lie more than a thousand places apart.
  const int gap = kFillers / int(own.size());
  for (int i = 0; i < kFillers; ++i) {
    if (i % gap == gap / 2 && i / gap < own.size()) large.append(own[i / gap]);
    large.append(SongBuilder(kIndexFillerFirstId + i)
                     .album(QStringLiteral("Filler %1").arg(i))
                     .artist(QStringLiteral("Filler artist %1").arg(i % 97))
                     .build());
  }
  // Makes sure every own song found a place; one left out would change the groups for a reason
  // unrelated to indexing.
  ASSERT_EQ(large.size(), kFillers + own.size());
  const LibraryIndexPtr small = buildLibraryIndex(own);
  const LibraryIndexPtr big = buildLibraryIndex(large);
  EXPECT_EQ(indexGroupsText(*big).toStdString(), indexGroupsText(*small).toStdString());
  // Titled by the first song met, credited to the first album artist met.
  EXPECT_EQ(big->albumByKey.value("  live  :::ana")->title, "Live");
  EXPECT_EQ(big->albumByKey.value("old:::bo")->albumArtist, QString("BO"));
  // The title order of the songs, the own ones among the rest.
  QList<qint64> smallTitles, bigTitles;
  // songsByTitle holds positions in the list that was indexed. They differ between the two lists,
  // so they are turned into ids before comparing.
  for (int i : *small->songsByTitle) smallTitles.append(own[i]->id);
  for (int i : *big->songsByTitle)
    if (large[i]->id < kIndexFillerFirstId) bigTitles.append(large[i]->id);
  EXPECT_EQ(bigTitles, smallTitles);
  EXPECT_EQ(big->albums.size(), small->albums.size() + kFillers);
  // Albums come in the order their first songs do.
  QHash<const Song*, int> position;
  // Keyed by the song's address, which works because the groups hold the same song objects as the
  // list.
  for (int i = 0; i < large.size(); ++i) position.insert(large[i].get(), i);
  // Starts below position 0 so that an album beginning with the very first song passes the strict
  // comparison.
  int previousFirst = -1;
  for (const AlbumPtr& album : big->albums) {
    int first = int(large.size());
    for (const SongPtr& s : album->songs) first = std::min(first, position.value(s.get()));
    ASSERT_GT(first, previousFirst) << album->key.toStdString();
    previousFirst = first;
  }
}
