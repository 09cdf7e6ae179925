/*
 * Adapts the playback facade and controller to the WindowPlayer interface. The getters return
 * values cached from the latest snapshot, so after a command they show the old facts until the
 * next snapshot arrives.
 */
#pragma once

#include "app/ui/shell/play_commands.h"

#include <QPointer>

namespace velodia {

class PlayerFacade;

// The window's player: commands through the facade, facts from the
// controller's snapshots.
class FacadeWindowPlayer : public WindowPlayer {
  Q_OBJECT
 public:
  FacadeWindowPlayer(PlayerFacade& facade, PlaybackController& controller, QObject* parent = nullptr);

  PlayerMirror mirror() const override { return mirror_; }
  PlaySource playingSource() const override { return source_; }
  Task<void> playSource(PlaySource source, SongIds ids, std::optional<int> startIndex,
                        std::optional<bool> shuffle) override;
  Task<void> appendToQueue(SongIds ids) override;
  Task<void> insertIntoQueue(int index, SongIds ids) override;
  Task<void> playNext(SongIds ids) override;
  Task<void> togglePlayPause() override;
  Task<void> skipToNext() override;
  Task<void> skipToPrevious() override;
  Task<void> seekForward5s() override;
  Task<void> seekBack5s() override;
  Task<void> volumeUp() override;
  Task<void> volumeDown() override;
  Task<void> toggleMute() override;
  Task<void> toggleShuffle() override;
  Task<void> cycleRepeat() override;
  Task<void> setRepeatMode(RepeatMode mode) override;
  void setMediaSessionLabels(MediaSessionLabels labels) override;

 private:
  void onSnapshot(const PlaybackSnapshot& snapshot);

  // Not owned and used without a null check, so the facade must outlive this object.
  PlayerFacade* facade_;
  // Becomes null by itself when the controller is destroyed; test it before each use.
  QPointer<PlaybackController> controller_;
  PlayerMirror mirror_;
  // Replaced at every snapshot, even one that leaves mirror_ equal.
  PlaySource source_;
};

PlayerMirror playerMirrorOf(const PlaybackSnapshot& snapshot);

}  // namespace velodia
