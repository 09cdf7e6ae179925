/*
 * Turns library songs into the PlayableSong values that playback reads. The source hands out the
 * latest snapshot and signals a change; the playback side answers by wrapping the new snapshot in
 * a fresh PlayableSongs and emitting it. Songs seen through a snapshot are converted when looked
 * up, while playableSongsOf converts a whole list up front.
 */
#include "app/playback/library_playback_songs.h"

#include "app/model/library_view_model.h"

namespace velodia {

SnapshotSongSource::SnapshotSongSource(LibraryViewModel& model) : listener_(model.librarySnapshots()) {
  connect(listener_.get(), &LibrarySnapshotListener::changed, this, &LibrarySongSource::songsChanged);
}

SnapshotSongSource::~SnapshotSongSource() = default;

LibrarySnapshotPtr SnapshotSongSource::currentSnapshot() const {
  return listener_->current();
}

PlayableSong playableSongOf(const Song& song) {
  PlayableSong p;
  p.id = song.id;
  p.fileName = song.fileName;
  p.durationMs = song.durationMs;
  p.title = song.title;
  p.artist = song.artist;
  p.albumArtist = song.albumArtist;
  p.album = song.album;
  p.artworkKey = song.artworkKey;
  p.contentId = song.contentId;
  p.hasFile = song.hasFile;
  p.fromAccount = song.fromAccount;
  p.favorite = song.isFavorite();
  return p;
}

// Over a snapshot the song is converted anew at each lookup. An id stored with a null song counts
// as not found, just like an absent id.
PlayableSongs::const_iterator PlayableSongs::constFind(qint64 id) const {
  if (!view_) {
    const auto it = own_.constFind(id);
    return it == own_.constEnd() ? const_iterator() : const_iterator(*it);
  }
  const auto it = view_->constFind(id);
  return it == view_->constEnd() || !*it ? const_iterator() : const_iterator(playableSongOf(**it));
}

PlayableSong PlayableSongs::value(qint64 id) const {
  const const_iterator it = constFind(id);
  return it == constEnd() ? PlayableSong() : *it;
}

std::shared_ptr<const PlayableSongs> playableSongsOf(const SongList& songs) {
  auto map = std::make_shared<PlayableSongs>();
  map->reserve(songs.size());
  for (const SongPtr& song : songs)
    if (song) map->insert(song->id, playableSongOf(*song));
  return map;
}

LibraryPlaybackSongs::LibraryPlaybackSongs(LibrarySongSource& source, QObject* parent)
    : PlaybackLibrary(parent), source_(&source) {
  connect(source_, &LibrarySongSource::songsChanged, this, &LibraryPlaybackSongs::reload);
  // Nobody can be connected to songsChanged during this first call, so a new owner reads
  // currentSongs() instead.
  reload();
}

void LibraryPlaybackSongs::reload() {
  const LibrarySnapshotPtr snapshot = source_->currentSnapshot();
  // Before the first load songs_ stays null and nothing is emitted.
  if (!snapshot) return;
  songs_ = std::make_shared<const PlayableSongs>(snapshot, &snapshot->songById);
  Q_EMIT songsChanged(songs_);
}

}  // namespace velodia
