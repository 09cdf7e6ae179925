#pragma once

#include "app/model/library_index.h"
#include "app/model/library_repository.h"
#include "app/model/playlist.h"
#include "app/model/song_id_map.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <memory>

namespace velodia {

// What the library screens show: the songs that pass the visibility filter,
// their index, the resolved playlists and two totals. Immutable and shared.
struct LibrarySnapshot {
  SongIdMap songById;
  SongList songs;  // ascending id
  LibraryIndexPtr index = emptyLibraryIndex();
  QList<Playlist> playlists;
  qint64 storedBytes = 0;  // local song files plus the artwork folder
  qint64 songsWithoutFile = 0;

  // Songs, playlists and totals by value; the index only equals itself.
  bool operator==(const LibrarySnapshot& other) const;
};

using LibrarySnapshotPtr = std::shared_ptr<const LibrarySnapshot>;

const LibrarySnapshotPtr& emptyLibrarySnapshot();

// With the cloud library hidden only rows with a local file pass; with it
// shown every row that is not in the cloud Trash.
bool passesSnapshotFilter(const SongModelData& row, bool cloudLibraryVisible);

// Maps the rows, in order, to songs and builds their index. Pure, for a worker.
struct SongsAndIndex {
  LibraryIndexPtr index;
  SongList songs;
};
SongsAndIndex songsToLibrary(const SongRows& rows);

// The conversion part of a snapshot build: filter, songs, index, songById and
// the walk over the songs. Pure, for a worker.
struct SnapshotParts {
  SongList songs;
  QList<Playlist> playlists;  // resolved, when the builder did it
  LibraryIndexPtr index;
  SongIdMap songById;
  qint64 localBytes = 0;
  qint64 songsWithoutFile = 0;
  qint64 localFiles = 0;
  QSet<QString> artworkKeys;
};
SnapshotParts convertSnapshotRows(const SongRows& rows, bool cloudLibraryVisible);

// A playlist resolved against the snapshot's songs.
Playlist resolvePlaylist(const PlaylistWithSongIds& row, const SongIdMap& songById);

}  // namespace velodia
