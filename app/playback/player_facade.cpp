#include "app/playback/player_facade.h"

#include <algorithm>

namespace velodia {

Micros seekStepTarget(Micros position, Micros duration, Micros delta) {
  Micros target = std::max(Micros(0), position + delta);
  if (duration > Micros(0) && duration < target) target = duration;
  return target;
}

PlayerFacade::PlayerFacade(PlaybackController& controller, VolumeSettings& volume, SetFavorite setFavorite,
                           QObject* parent)
    : QObject(parent), controller_(&controller), volume_(&volume), setFavorite_(std::move(setFavorite)) {}

Task<void> PlayerFacade::togglePlayPause() {
  return controller_->snapshot().playing ? controller_->pause() : controller_->play();
}
Task<void> PlayerFacade::skipToNext() {
  return controller_->nextCommand();
}
Task<void> PlayerFacade::skipToPrevious() {
  return controller_->previousCommand();
}
Task<void> PlayerFacade::seekTo(Micros position) {
  return controller_->seekCommand(position);
}
Task<void> PlayerFacade::seekBack5s() {
  return seekBy(-seekStep);
}
Task<void> PlayerFacade::seekForward5s() {
  return seekBy(seekStep);
}

Task<void> PlayerFacade::seekBy(Micros delta) {
  const PlaybackSnapshot& s = controller_->snapshot();
  return controller_->seekCommand(seekStepTarget(s.position, s.duration, delta));
}

Task<void> PlayerFacade::cycleRepeat() {
  return controller_->cycleRepeatCommand();
}

Task<void> PlayerFacade::setRepeatMode(RepeatMode mode) {
  co_await bindTo(this);
  for (int i = 0; i < 2 && controller_->snapshot().repeat != mode; ++i) {
    Task<void> cycling = controller_->cycleRepeatCommand();
    co_await cycling;
  }
}

Task<void> PlayerFacade::toggleShuffle() {
  return controller_->toggleShuffleCommand();
}

Task<void> PlayerFacade::playSource(PlaySource source, SongIds ids, int startIndex) {
  return controller_->playSourceCommand(std::move(source), std::move(ids), startIndex);
}
Task<void> PlayerFacade::playAll(PlaySource source, SongIds ids) {
  return controller_->playSourceCommand(std::move(source), std::move(ids), std::nullopt, false);
}
Task<void> PlayerFacade::shuffleAll(PlaySource source, SongIds ids) {
  return controller_->playSourceCommand(std::move(source), std::move(ids), std::nullopt, true);
}
Task<void> PlayerFacade::playNext(SongIds ids) {
  return controller_->playNextCommand(std::move(ids));
}
Task<void> PlayerFacade::appendToQueue(SongIds ids) {
  return controller_->appendToQueueCommand(std::move(ids));
}
Task<void> PlayerFacade::insertIntoQueue(int index, SongIds ids) {
  return controller_->insertIntoQueueCommand(index, std::move(ids));
}
Task<void> PlayerFacade::removeFromQueue(int index) {
  return controller_->removeFromQueueCommand(index);
}
Task<void> PlayerFacade::moveQueueItem(int from, int to) {
  return controller_->moveQueueItemCommand(from, to);
}
Task<void> PlayerFacade::jumpToQueueItem(int index) {
  return controller_->jumpCommand(index);
}
Task<void> PlayerFacade::clearUpcoming() {
  return controller_->clearUpcomingCommand();
}

Task<void> PlayerFacade::toggleMute() {
  return volume_->toggleMuted();
}
Task<void> PlayerFacade::volumeDown() {
  return volume_->setVolume(volume_->volume() - volumeStep);
}
Task<void> PlayerFacade::volumeUp() {
  return volume_->setVolume(volume_->volume() + volumeStep);
}

Task<void> PlayerFacade::toggleFavoriteOfCurrent() {
  const std::optional<PlayableSong>& song = controller_->snapshot().song;
  if (!song || !setFavorite_) return readyTask();
  return setFavorite_(SongIds{song->id}, !song->favorite);
}

Task<bool> PlayerFacade::savePositionNow() {
  co_await bindTo(this);
  bool saved = true;
  try {
    Task<void> saving = controller_->savePosition();
    co_await saving;
  } catch (...) {
    saved = false;
  }
  co_return saved;
}

}  // namespace velodia
