/*
 * Groups a flat song list into albums and artists by folded text keys and returns the result as
 * one shared index. Each title is folded once into an entry, then the entries are gathered into
 * drafts through hash tables that map a key to a draft's position. Albums have to be finished
 * first, since the artist pass takes its album lists, song order and artwork from them. The sorted
 * lists and the key lookups share the same group objects, and one fold cache serves all the keys
 * and name comparisons.
 */
#include "app/database/library_index.h"

#include "app/database/fold_key.h"

#include <QSet>

namespace velodia {

namespace {

// Order counts. Identical pointers pass without a look at their contents, so groups shared by two
// indexes compare cheaply; a null matches only another null.
template <typename T>
bool samePtrs(const QList<std::shared_ptr<const T>>& a, const QList<std::shared_ptr<const T>>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !(a[i] && b[i] && *a[i] == *b[i])) return false;
  return true;
}

bool isBlank(const std::optional<QString>& s) {
  return !s || s->trimmed().isEmpty();
}

// A song with its folded title, folded once per build.
struct Entry {
  SongPtr song;
  QString foldedTitle;
};

struct AlbumDraft {
  QString key;
  QString title;
  bool hasTitle = false;
  // Stays empty until a song with a non-blank album artist joins; the finished album then falls
  // back to its first song's artist.
  std::optional<QString> albumArtistCandidate;
  std::vector<Entry> songs;
};

struct ArtistDraft {
  QString key;
  std::optional<QString> name;
  // Points into the entry vector of buildLibraryIndex, which is filled completely before the first
  // pointer is taken. Growing that vector later would leave these dangling.
  std::vector<const Entry*> songs;
};

}  // namespace

bool AlbumGroup::operator==(const AlbumGroup& o) const {
  return key == o.key && title == o.title && albumArtist == o.albumArtist && year == o.year &&
         sameSongs(songs, o.songs) && artworkKey == o.artworkKey && totalDuration == o.totalDuration &&
         discCount == o.discCount;
}

bool ArtistGroup::operator==(const ArtistGroup& o) const {
  return key == o.key && name == o.name && samePtrs(albums, o.albums) && sameSongs(songs, o.songs) &&
         artworkKey == o.artworkKey;
}

// When this answers false the name holds a value, which searchLibrary relies on to dereference it.
bool isUnknownArtist(const ArtistGroup& artist) {
  return isBlank(artist.name);
}

// Every caller gets the same object, so two empty results are equal by pointer alone.
const LibraryIndexPtr& emptyLibraryIndex() {
  static const LibraryIndexPtr empty = std::make_shared<const LibraryIndex>();
  return empty;
}

LibraryIndexPtr buildLibraryIndex(const SongList& songs) {
  if (songs.isEmpty()) return emptyLibraryIndex();
  FoldCache fold;
  auto index = std::make_shared<LibraryIndex>();
  std::vector<Entry> entries;
  entries.reserve(songs.size());
  for (const SongPtr& song : songs) entries.push_back({song, foldForCompare(song->title)});

  // Albums, in the order their keys are first met.
  QList<AlbumDraft> albumDrafts;
  QHash<QString, qsizetype> albumSlot;
  for (const Entry& entry : entries) {
    const SongPtr& song = entry.song;
    if (isBlank(song->album)) continue;
    // Without an album artist, the song's own artist separates albums of the same name: "Hits" by
    // Ana and "Hits" by Bia become two albums, while a shared album artist keeps such songs in
    // one.
    const QString& by = song->albumArtist ? *song->albumArtist : song->artist.value_or(QString());
    const QString key = fold.fold(*song->album) + QStringLiteral(":::") + fold.fold(by);
    auto it = albumSlot.constFind(key);
    // A position rather than a pointer, because appending a draft may move the earlier ones in
    // memory. The reference below is taken only after the append for the same reason.
    qsizetype slot;
    if (it == albumSlot.constEnd()) {
      slot = albumDrafts.size();
      albumSlot.insert(key, slot);
      albumDrafts.append(AlbumDraft{key, {}, false, {}, {}});
    } else {
      slot = *it;
    }
    AlbumDraft& d = albumDrafts[slot];
    d.songs.push_back(entry);
    // The first song met decides the spelling shown, even when later songs of the same key write
    // the title differently.
    if (!d.hasTitle) {
      d.title = song->album->trimmed();
      d.hasTitle = true;
    }
    if (!d.albumArtistCandidate && !isBlank(song->albumArtist))
      d.albumArtistCandidate = song->albumArtist->trimmed();
  }

  // A missing disc counts as 1 and a missing track as 0, so unnumbered songs lead their disc. A
  // song with no disc and track 3 comes before disc 2, track 1. Full ties keep input order through
  // the stable sort.
  const auto albumOrder = [](const Entry& ea, const Entry& eb) {
    const Song* a = ea.song.get();
    const Song* b = eb.song.get();
    const qint64 da = a->discNumber.value_or(1), db = b->discNumber.value_or(1);
    if (da != db) return da < db;
    const qint64 ta = a->trackNumber.value_or(0), tb = b->trackNumber.value_or(0);
    if (ta != tb) return ta < tb;
    return ea.foldedTitle < eb.foldedTitle;
  };

  for (AlbumDraft& d : albumDrafts) {
    std::stable_sort(d.songs.begin(), d.songs.end(), albumOrder);
    auto album = std::make_shared<AlbumGroup>();
    album->key = d.key;
    album->title = d.title;
    // The front song is the first in album order, since the sort has already run. It exists
    // because a draft is created only together with its first song.
    album->albumArtist =
        d.albumArtistCandidate ? d.albumArtistCandidate : trimmedArtist(*d.songs.front().song);
    QSet<qint64> discs;
    album->songs.reserve(qsizetype(d.songs.size()));
    for (const Entry& e : d.songs) {
      const SongPtr& s = e.song;
      album->songs.append(s);
      // The latest year wins: songs from 1999 and 2004 give 2004. Artwork instead comes from the
      // first song in album order that has any.
      if (s->year && (!album->year || *s->year > *album->year)) album->year = s->year;
      if (!album->artworkKey && s->artworkKey) album->artworkKey = s->artworkKey;
      album->totalDuration += s->durationMs;
      // Uses the same default as the sort, so songs without a disc and songs on disc 1 count as
      // one disc.
      discs.insert(s->discNumber.value_or(1));
    }
    album->discCount = int(discs.size());
    index->albums.append(album);
    index->albumByKey.insert(album->key, album);
  }

  // Artists, over every song in input order.
  QList<ArtistDraft> artistDrafts;
  QHash<QString, qsizetype> artistSlot;
  for (const Entry& entry : entries) {
    // Songs without an artist all get the same key and so gather in one group.
    const QString key = fold.fold(entry.song->artist.value_or(QString()));
    auto it = artistSlot.constFind(key);
    if (it == artistSlot.constEnd()) {
      artistSlot.insert(key, artistDrafts.size());
      artistDrafts.append(ArtistDraft{key, trimmedArtist(*entry.song), {&entry}});
    } else {
      artistDrafts[*it].songs.push_back(&entry);
    }
  }

  // Albums credited to each artist key.
  QHash<QString, QList<AlbumPtr>> albumsOfArtist;
  // Artist groups are made from song artists alone, so an album credited to a name that no song
  // carries as its artist is listed among the albums but under no artist.
  for (const AlbumPtr& album : index->albums)
    albumsOfArtist[fold.fold(album->albumArtist.value_or(QString()))].append(album);

  // Dated albums come first, oldest to newest, and undated ones last. Once the first test has
  // passed, a year on one side means a year on both, so reading the other side's year is valid.
  const auto artistAlbumOrder = [&fold](const AlbumPtr& a, const AlbumPtr& b) {
    if (a->year.has_value() != b->year.has_value()) return a->year.has_value();
    if (a->year && *a->year != *b->year) return *a->year < *b->year;
    return fold.fold(a->title) < fold.fold(b->title);
  };
  const auto ownSongOrder = [](const Entry* a, const Entry* b) {
    if (a->foldedTitle != b->foldedTitle) return a->foldedTitle < b->foldedTitle;
    return a->song->id < b->song->id;
  };

  QList<ArtistPtr> artists;
  artists.reserve(artistDrafts.size());
  for (ArtistDraft& d : artistDrafts) {
    auto artist = std::make_shared<ArtistGroup>();
    artist->key = d.key;
    artist->name = d.name;
    artist->albums = albumsOfArtist.value(d.key);
    std::stable_sort(artist->albums.begin(), artist->albums.end(), artistAlbumOrder);
    // Ids already listed through an album. They keep a song from appearing twice, and the credited
    // albums bring in all their songs, including those by other artists.
    QSet<qint64> taken;
    for (const AlbumPtr& album : artist->albums) {
      for (const SongPtr& s : album->songs) {
        if (taken.contains(s->id)) continue;
        taken.insert(s->id);
        artist->songs.append(s);
      }
      if (!artist->artworkKey && album->artworkKey) artist->artworkKey = album->artworkKey;
    }
    std::vector<const Entry*> own;
    // What remains are songs without an album or on albums credited to someone else; they follow
    // the album songs, by title and then id.
    for (const Entry* e : d.songs)
      if (!taken.contains(e->song->id)) own.push_back(e);
    std::stable_sort(own.begin(), own.end(), ownSongOrder);
    for (const Entry* e : own) artist->songs.append(e->song);
    artists.append(artist);
    index->artistByKey.insert(artist->key, artist);
  }

  std::stable_sort(artists.begin(), artists.end(), [&fold](const ArtistPtr& a, const ArtistPtr& b) {
    const bool ua = isUnknownArtist(*a), ub = isUnknownArtist(*b);
    // Puts the unknown group last: when exactly one side is unknown, the first goes ahead only if
    // the second is that one.
    if (ua != ub) return ub;
    return fold.fold(a->name.value_or(QString())) < fold.fold(b->name.value_or(QString()));
  });
  index->artists = std::move(artists);

  // Copies pointers, not albums. The original list keeps the order in which the album keys were
  // first met.
  index->albumsByTitle = index->albums;
  std::stable_sort(index->albumsByTitle.begin(), index->albumsByTitle.end(),
                   [&fold](const AlbumPtr& a, const AlbumPtr& b) {
                     const QString ta = fold.fold(a->title);
                     const QString tb = fold.fold(b->title);
                     if (ta != tb) return ta < tb;
                     return fold.fold(a->albumArtist.value_or(QString())) <
                            fold.fold(b->albumArtist.value_or(QString()));
                   });
  return index;
}

}  // namespace velodia
