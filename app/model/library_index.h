#pragma once

#include "app/model/song.h"

#include <QHash>

#include <memory>
#include <vector>

namespace velodia {

struct AlbumGroup {
  QString key;
  QString title;
  std::optional<QString> albumArtist;
  std::optional<qint64> year;
  SongList songs;  // disc, track, title
  std::optional<QString> artworkKey;
  qint64 totalDuration = 0;  // ms
  int discCount = 1;

  bool operator==(const AlbumGroup& o) const;
};
using AlbumPtr = std::shared_ptr<const AlbumGroup>;

struct ArtistGroup {
  QString key;
  std::optional<QString> name;
  QList<AlbumPtr> albums;
  SongList songs;
  std::optional<QString> artworkKey;

  bool operator==(const ArtistGroup& o) const;
};
using ArtistPtr = std::shared_ptr<const ArtistGroup>;

// Albums and artists of a list of songs. An index is equal only to itself.
struct LibraryIndex {
  QList<AlbumPtr> albums;         // first-met order
  QList<ArtistPtr> artists;       // named artists by name, unnamed last
  QList<AlbumPtr> albumsByTitle;  // by title, then album artist
  QHash<QString, AlbumPtr> albumByKey;
  QHash<QString, ArtistPtr> artistByKey;
  // Positions in the songs the index was built from, by folded title (an
  // empty one last), then id: the songs list's first order.
  std::shared_ptr<const std::vector<int>> songsByTitle;

  bool operator==(const LibraryIndex& o) const { return this == &o; }
};
using LibraryIndexPtr = std::shared_ptr<const LibraryIndex>;

bool isUnknownArtist(const ArtistGroup& artist);

// A pure function of its input, so it may run on a worker.
LibraryIndexPtr buildLibraryIndex(const SongList& songs);
// `index` with songs swapped for new ones (keys are the old songs) that keep
// their place and every figure of their groups: only the groups holding them
// are made again; answers `index` itself when nothing is swapped.
LibraryIndexPtr replaceIndexSongs(const LibraryIndexPtr& index, const QHash<const Song*, SongPtr>& replaced);
// The album group holding the song of this id (at most one does), found
// through the song's album key rather than a walk over every album.
AlbumPtr albumHoldingSong(const LibraryIndex& index, const Song& song);
// The first artist, in the index's artist order, whose songs hold the song of
// this id: its own artist or its album's artist.
ArtistPtr firstArtistHoldingSong(const LibraryIndex& index, const Song& song);
// The one shared index of no songs.
const LibraryIndexPtr& emptyLibraryIndex();

}  // namespace velodia
