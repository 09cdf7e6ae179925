#pragma once

#include "app/core/clock.h"
#include "app/playback/media_session_bridge.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velodia {

class VolumeSettings;

// One entry of the session's now-playing item or queue.
struct MediaItem {
  QString id;  // the song id as decimal text
  QString title;
  std::optional<QString> album;
  std::optional<QString> artist;
  std::optional<Micros> duration;
  std::optional<QString> artUri;  // file URI
  bool playable = true;

  bool operator==(const MediaItem&) const = default;
};

// The item of a song: `duration` when at least 1 µs, else the song's own
// duration; the artwork as a file URI.
MediaItem mediaItemOf(const PlayableSong& song, std::optional<QString> artworkPath, Micros duration);

enum class MediaControl { previous, play, pause, next };
enum class MediaProcessing { idle, loading, ready };

struct MediaPlaybackState {
  QList<MediaControl> controls;
  QList<QString> controlLabels;
  MediaProcessing processing = MediaProcessing::idle;
  bool playing = false;
  Micros position{0};
  std::optional<int> queueIndex;
  bool shuffle = false;
  RepeatMode repeat = RepeatMode::off;

  bool operator==(const MediaPlaybackState&) const = default;
};

// The system session's handler: keeps what was published (the platform
// service shows it) and turns the system's callbacks into player commands.
class MediaSessionHandler : public MediaSessionBridge {
  Q_OBJECT

 public:
  explicit MediaSessionHandler(Clock& clock = Clock::system(), QObject* parent = nullptr);
  Clock& clock() const { return *clock_; }
  ~MediaSessionHandler() override;

  void publish(const NowPlaying& nowPlaying) override;
  void clear() override;
  void updatePosition(Micros position, std::optional<qint64> songId, bool jumped) override;

  const std::optional<MediaItem>& currentItem() const { return item_; }
  const QList<MediaItem>& queue() const { return queue_; }
  const MediaPlaybackState& playbackState() const { return state_; }
  // The player's own position, the one the window shows.
  Micros currentPosition() const { return state_.position; }

  // System callbacks: each queues its command and returns at once.
  void onPlay();
  void onPause();
  void onStop();
  void onSkipToNext();
  void onSkipToPrevious();
  void onSeek(Micros position);
  void onSkipToQueueItem(int index);
  void onClick(int button);
  void onSetRepeat(RepeatMode mode);
  void onSetShuffle(bool shuffle);

  // Bringing the window back; the window service plugs itself in.
  void setRaiseAction(std::function<void()> raise) { raise_ = std::move(raise); }
  bool canRaise() const { return bool(raise_); }
  void onRaise();

  // The player's volume as the session shows and sets it.
  void attachVolume(VolumeSettings* volume);
  double volume() const;
  void onSetVolume(double volume);

 Q_SIGNALS:
  void itemChanged();
  void queueChanged();
  void playbackStateChanged();
  void volumeChanged();
  // The position moved in a way the desktop cannot foresee from the playing
  // state: a seek, a song starting over.
  void seeked(velodia::Micros position);

 private:
  void send(PlayerCommand command);
  // Where the desktop expects the position now: the last one, moved on by the
  // time since while playing.
  Micros expectedPosition() const;

  Clock* clock_;
  std::optional<MediaItem> item_;
  QList<MediaItem> queue_;
  MediaPlaybackState state_;
  qint64 stateAtMs_ = 0;
  std::function<void()> raise_;
  VolumeSettings* volume_ = nullptr;
  QMetaObject::Connection volumeConnection_;
};

}  // namespace velodia
