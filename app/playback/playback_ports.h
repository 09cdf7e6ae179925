#pragma once

#include "app/core/task.h"
#include "app/library/song_fetch.h"
#include "app/library/song_files.h"
#include "app/model/song.h"
#include "app/model/song_id_map.h"
#include "app/playback/queue_state.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What playback needs from the library, its files, the play counter and the
// account's downloader. The library side implements these interfaces.
namespace velodia {

// The fields of a library song that playback reads, kept apart so that what is
// playing counts as changed (and is published again) only when one of them does.
struct PlayableSong {
  qint64 id = 0;
  QString fileName;  // the song's file key
  qint64 durationMs = 0;
  QString title;
  std::optional<QString> artist;
  std::optional<QString> albumArtist;
  std::optional<QString> album;
  std::optional<QString> artworkKey;
  std::optional<QString> contentId;
  bool hasFile = false;  // the song's file is on this computer
  bool fromAccount = false;
  bool favorite = false;

  bool operator==(const PlayableSong&) const = default;
};

// The fields of a library song that playback reads.
PlayableSong playableSongOf(const Song& song);

// The library's songs by id, as playback reads them. Over the library's
// shared songs it is a view that copies nothing (each lookup makes the one
// PlayableSong asked for); a map of its own is filled with insert().
class PlayableSongs {
 public:
  class const_iterator {
   public:
    const_iterator() = default;
    explicit const_iterator(PlayableSong song) : song_(std::move(song)) {}
    const PlayableSong& operator*() const { return *song_; }
    const PlayableSong* operator->() const { return &*song_; }
    // Only a found song and the end are told apart.
    bool operator==(const const_iterator& other) const {
      return song_.has_value() == other.song_.has_value();
    }

   private:
    std::optional<PlayableSong> song_;
  };

  PlayableSongs() = default;
  // A view over `songs`, which `owner` keeps alive.
  PlayableSongs(std::shared_ptr<const void> owner, const SongIdMap* songs)
      : owner_(std::move(owner)), view_(songs) {}

  void insert(qint64 id, PlayableSong song) { own_.insert(id, std::move(song)); }
  void reserve(qsizetype size) { own_.reserve(size); }

  const_iterator constFind(qint64 id) const;
  const_iterator constEnd() const { return const_iterator(); }
  bool contains(qint64 id) const { return view_ ? view_->contains(id) : own_.contains(id); }
  // A default PlayableSong for an unknown id.
  PlayableSong value(qint64 id) const;
  qsizetype size() const { return view_ ? view_->size() : own_.size(); }
  QList<qint64> keys() const { return view_ ? view_->keys() : own_.keys(); }

 private:
  std::shared_ptr<const void> owner_;
  const SongIdMap* view_ = nullptr;
  QHash<qint64, PlayableSong> own_;
};

// The songs of the latest library snapshot.
class PlaybackLibrary : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Null until the library has loaded once.
  virtual std::shared_ptr<const PlayableSongs> currentSongs() const = 0;

 Q_SIGNALS:
  void songsChanged(std::shared_ptr<const velodia::PlayableSongs> songs);
};

// Counts one play of a song now (one transaction of the main database).
class PlayRecorder {
 public:
  virtual ~PlayRecorder() = default;
  virtual Task<void> record(qint64 songId) = 0;
};

// Stores a corrected duration of a song.
class FixDuration {
 public:
  virtual ~FixDuration() = default;
  virtual Task<void> run(qint64 songId, Micros duration) = 0;
};

// Artwork files for the now-playing display.
class ArtworkFiles {
 public:
  virtual ~ArtworkFiles() = default;
  // The full-size picture of `key`. For a song without a local file only an
  // existing file counts, else its 256-pixel thumbnail when that exists.
  virtual Task<std::optional<QString>> nowPlayingArtworkPath(QString key, bool withoutLocalFile) = 0;
};

// Downloads songs that live only in the account.
class SongFetcher : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual Task<SongFetch> status(PlayableSong song) = 0;
  virtual Task<SongFetch> download(PlayableSong song) = 0;
  virtual void prefetch(QList<PlayableSong> songs) = 0;
  // Whether fetching is possible now.
  virtual Task<bool> playerOnlineCheck() = 0;
  virtual void setPlaying(bool playing) = 0;

 Q_SIGNALS:
  void songFetched(qint64 songId);
};

}  // namespace velodia
