#pragma once

#include "app/model/song.h"
#include "app/playback/playback_ports.h"

#include <QObject>

#include <memory>
#include <optional>

namespace velodia {

// The songs of the latest library snapshot, as the library view model gives them.
class LibrarySongSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // None until the library has loaded once.
  virtual std::optional<SongList> currentSongs() const = 0;

 Q_SIGNALS:
  void songsChanged();
};

// The fields of a library song that playback reads.
PlayableSong playableSongOf(const Song& song);
std::shared_ptr<const PlayableSongs> playableSongsOf(const SongList& songs);

// The playback side of the library: every new snapshot of the source becomes
// a map of playable songs, built off the UI thread; the latest snapshot wins.
class LibraryPlaybackSongs : public PlaybackLibrary {
  Q_OBJECT

 public:
  explicit LibraryPlaybackSongs(LibrarySongSource& source, QObject* parent = nullptr);
  std::shared_ptr<const PlayableSongs> currentSongs() const override { return songs_; }

 private:
  void reload();

  LibrarySongSource* source_;
  std::shared_ptr<const PlayableSongs> songs_;
  quint64 generation_ = 0;
};

}  // namespace velodia
