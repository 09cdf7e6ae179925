#pragma once

#include "app/model/library_snapshot.h"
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
  // Null until the library has loaded once.
  virtual LibrarySnapshotPtr currentSnapshot() const = 0;

 Q_SIGNALS:
  void songsChanged();
};

class LibrarySnapshotListener;
class LibraryViewModel;

// The source over the view model's shared snapshot.
class SnapshotSongSource : public LibrarySongSource {
 public:
  explicit SnapshotSongSource(LibraryViewModel& model);
  ~SnapshotSongSource() override;
  LibrarySnapshotPtr currentSnapshot() const override;

 private:
  std::unique_ptr<LibrarySnapshotListener> listener_;
};

// A map of its own (for callers without a snapshot).
std::shared_ptr<const PlayableSongs> playableSongsOf(const SongList& songs);

// The playback side of the library: a view over the songs of the source's
// latest snapshot, which it shares rather than copies.
class LibraryPlaybackSongs : public PlaybackLibrary {
  Q_OBJECT

 public:
  explicit LibraryPlaybackSongs(LibrarySongSource& source, QObject* parent = nullptr);
  std::shared_ptr<const PlayableSongs> currentSongs() const override { return songs_; }

 private:
  void reload();

  LibrarySongSource* source_;
  std::shared_ptr<const PlayableSongs> songs_;
};

}  // namespace velodia
