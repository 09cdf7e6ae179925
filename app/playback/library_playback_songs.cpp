#include "app/playback/library_playback_songs.h"

#include "app/core/task.h"

namespace velodia {

PlayableSong playableSongOf(const Song& song) {
  PlayableSong p;
  p.id = song.id;
  p.fileName = song.fileName;
  p.durationMs = song.durationMs;
  p.title = song.title;
  p.artist = song.artist;
  p.album = song.album;
  p.artworkKey = song.artworkKey;
  p.contentId = song.contentId;
  p.hasFile = song.hasFile;
  p.fromAccount = song.fromAccount;
  p.favorite = song.isFavorite();
  return p;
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
  reload();
}

void LibraryPlaybackSongs::reload() {
  const std::optional<SongList> songs = source_->currentSongs();
  if (!songs) return;
  const quint64 generation = ++generation_;
  const SongList list = *songs;
  Task<std::shared_ptr<const PlayableSongs>> building =
      runInBackground([list] { return playableSongsOf(list); });
  building.then(this, [this, generation](std::shared_ptr<const PlayableSongs> built) {
    if (generation != generation_) return;  // a newer snapshot is on its way
    songs_ = std::move(built);
    Q_EMIT songsChanged(songs_);
  });
}

}  // namespace velodia
