#pragma once

#include "app/core/task.h"
#include "app/playback/play_source.h"
#include "app/playback/playback_controller.h"
#include "app/playback/queue_state.h"
#include "app/playback/volume_settings.h"

#include <QObject>

#include <functional>

namespace velodia {

// The one playback front for screens, menus, shortcuts, the transport bar and
// the up-next panel. Each operation enqueues one controller command, steps the
// volume, or reads the last snapshot first; each answers what it started.
class PlayerFacade : public QObject {
  Q_OBJECT

 public:
  // Sets or clears the favourite mark of songs.
  using SetFavorite = std::function<Task<void>(SongIds ids, bool favorite)>;

  static constexpr Micros seekStep = std::chrono::seconds(5);
  static constexpr double volumeStep = 0.1;

  PlayerFacade(PlaybackController& controller, VolumeSettings& volume, SetFavorite setFavorite,
               QObject* parent = nullptr);

  Task<void> togglePlayPause();
  Task<void> skipToNext();
  Task<void> skipToPrevious();
  Task<void> seekTo(Micros position);
  Task<void> seekBack5s();
  Task<void> seekForward5s();
  Task<void> cycleRepeat();
  Task<void> setRepeatMode(RepeatMode mode);
  Task<void> toggleShuffle();
  Task<void> playSource(PlaySource source, SongIds ids, int startIndex);
  Task<void> playAll(PlaySource source, SongIds ids);
  Task<void> shuffleAll(PlaySource source, SongIds ids);
  Task<void> playNext(SongIds ids);
  Task<void> appendToQueue(SongIds ids);
  Task<void> insertIntoQueue(int index, SongIds ids);
  Task<void> removeFromQueue(int index);
  Task<void> moveQueueItem(int from, int to);
  Task<void> jumpToQueueItem(int index);
  Task<void> clearUpcoming();
  Task<void> toggleMute();
  Task<void> volumeDown();
  Task<void> volumeUp();
  Task<void> toggleFavoriteOfCurrent();
  // Saves index and position now, outside the command chain; false when that failed.
  Task<bool> savePositionNow();

 private:
  Task<void> seekBy(Micros delta);

  PlaybackController* controller_;
  VolumeSettings* volume_;
  SetFavorite setFavorite_;
};

// Where a 5 s step from `position` lands: never below 0, and never past a
// known duration.
Micros seekStepTarget(Micros position, Micros duration, Micros delta);

}  // namespace velodia
