/*
 * Turns stored song rows into the songs, index, id lookup and totals behind a snapshot, and fits
 * playlists to them. convertSnapshotRows filters first, so everything it counts covers the same
 * songs. Its songById then goes to resolvePlaylist, which is how the filter reaches playlists too.
 */
#include "app/model/library_snapshot.h"

namespace velodia {

bool LibrarySnapshot::operator==(const LibrarySnapshot& other) const {
  // songById is not compared, as it is derived from songs.
  return sameSongs(songs, other.songs) && playlists == other.playlists && storedBytes == other.storedBytes &&
         songsWithoutFile == other.songsWithoutFile && index == other.index;
}

const LibrarySnapshotPtr& emptyLibrarySnapshot() {
  static const LibrarySnapshotPtr empty = std::make_shared<const LibrarySnapshot>();
  return empty;
}

bool passesSnapshotFilter(const SongModelData& row, bool cloudLibraryVisible) {
  // With the cloud library visible, a trashed row is hidden even if its file is local.
  return cloudLibraryVisible ? !row.cloudTrashedAt.has_value() : row.hasFile;
}

SongsAndIndex songsToLibrary(const SongRows& rows) {
  SongsAndIndex out;
  out.songs.reserve(rows.size());
  for (const SongModelData& row : rows) out.songs.append(std::make_shared<const Song>(songFromRow(row)));
  out.index = buildLibraryIndex(out.songs);
  return out;
}

SnapshotParts convertSnapshotRows(const SongRows& rows, bool cloudLibraryVisible) {
  // songsToLibrary over the rows that pass, without copying them first.
  SnapshotParts parts;
  parts.songs.reserve(rows.size());
  for (const SongModelData& row : rows)
    if (passesSnapshotFilter(row, cloudLibraryVisible))
      parts.songs.append(std::make_shared<const Song>(songFromRow(row)));
  parts.index = buildLibraryIndex(parts.songs);
  parts.songById.reserve(parts.songs.size());
  // Songs of one album mostly follow each other and share their artwork.
  const QString* lastArtwork = nullptr;
  for (const SongPtr& song : parts.songs) {
    parts.songById.insert(song->id, song);
    if (!song->hasFile) {
      ++parts.songsWithoutFile;
    } else {
      ++parts.localFiles;
      parts.localBytes += song->sizeBytes;
    }
    // Skipping a repeat only saves an insert, as the set drops duplicates: keys A, A, B, A insert
    // three times and leave two.
    if (song->artworkKey && !(lastArtwork && *lastArtwork == *song->artworkKey)) {
      parts.artworkKeys.insert(*song->artworkKey);
      lastArtwork = &*song->artworkKey;
    }
  }
  return parts;
}

Playlist resolvePlaylist(const PlaylistWithSongIds& row, const SongIdMap& songById) {
  Playlist p;
  p.id = row.playlist.id;
  p.name = row.playlist.name;
  p.createdAt = row.playlist.createdAt;
  p.updatedAt = row.playlist.updatedAt;
  for (qint64 id : row.songIds) {
    // An id that was filtered out or deleted is dropped here, while one listed twice counts twice
    // in totalDuration.
    const SongPtr song = songById.value(id);
    if (!song) continue;
    p.songIds.append(id);
    p.totalDuration += song->durationMs;
    // Keeps the first four distinct keys in playlist order: A, A, empty, B gives A, B.
    if (p.artworkKeys.size() < 4 && song->artworkKey && !song->artworkKey->isEmpty() &&
        !p.artworkKeys.contains(*song->artworkKey))
      p.artworkKeys.append(*song->artworkKey);
  }
  return p;
}

}  // namespace velodia
