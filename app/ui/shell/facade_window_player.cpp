/*
 * Connects the window's player interface to the playback layer. Most commands are passed straight
 * to the facade, while playSource and the media session labels go to the controller. In the other
 * direction the controller's snapshots arrive in onSnapshot, are reduced to a PlayerMirror and are
 * announced only when that mirror differs from the last one.
 */
#include "app/ui/shell/facade_window_player.h"

#include "app/playback/player_facade.h"

namespace velodia {

PlayerMirror playerMirrorOf(const PlaybackSnapshot& s) {
  PlayerMirror m;
  m.queueNotEmpty = !s.songIds.isEmpty();
  // Both conditions are needed: a snapshot that still carries a song but has an empty queue yields
  // no current id.
  if (m.queueNotEmpty && s.song) m.currentSongId = s.song->id;
  m.shuffle = s.shuffle;
  m.repeat = s.repeat;
  return m;
}

FacadeWindowPlayer::FacadeWindowPlayer(PlayerFacade& facade, PlaybackController& controller, QObject* parent)
    : WindowPlayer(parent), facade_(&facade), controller_(&controller) {
  controller.watchSnapshots(this, [this](const PlaybackSnapshot& s) { onSnapshot(s); });
  connect(&controller, &PlaybackController::notice, this, &WindowPlayer::notice);
  // Listeners of the window's signal get only the title, not the playable song.
  connect(&controller, &PlaybackController::songFailed, this,
          [this](const PlayableSong& song) { Q_EMIT songFailed(song.title); });
}

void FacadeWindowPlayer::onSnapshot(const PlaybackSnapshot& snapshot) {
  // Stored ahead of the comparison, so playingSource() is current even when the mirror is
  // unchanged; a change of source alone emits no mirrorChanged.
  source_ = snapshot.source;
  const PlayerMirror next = playerMirrorOf(snapshot);
  if (next == mirror_) return;
  mirror_ = next;
  Q_EMIT mirrorChanged();
}

Task<void> FacadeWindowPlayer::playSource(PlaySource source, SongIds ids, std::optional<int> startIndex,
                                          std::optional<bool> shuffle) {
  // The pointer turns null when the controller is destroyed. A finished task is then returned, so
  // a caller awaiting it simply continues and nothing is played.
  if (!controller_) return readyTask();
  return controller_->playSourceCommand(std::move(source), std::move(ids), startIndex, shuffle);
}

Task<void> FacadeWindowPlayer::appendToQueue(SongIds ids) {
  return facade_->appendToQueue(std::move(ids));
}

Task<void> FacadeWindowPlayer::insertIntoQueue(int index, SongIds ids) {
  return facade_->insertIntoQueue(index, std::move(ids));
}

Task<void> FacadeWindowPlayer::playNext(SongIds ids) {
  return facade_->playNext(std::move(ids));
}

Task<void> FacadeWindowPlayer::togglePlayPause() {
  return facade_->togglePlayPause();
}
Task<void> FacadeWindowPlayer::skipToNext() {
  return facade_->skipToNext();
}
Task<void> FacadeWindowPlayer::skipToPrevious() {
  return facade_->skipToPrevious();
}
Task<void> FacadeWindowPlayer::seekForward5s() {
  return facade_->seekForward5s();
}
Task<void> FacadeWindowPlayer::seekBack5s() {
  return facade_->seekBack5s();
}
Task<void> FacadeWindowPlayer::volumeUp() {
  return facade_->volumeUp();
}
Task<void> FacadeWindowPlayer::volumeDown() {
  return facade_->volumeDown();
}
Task<void> FacadeWindowPlayer::toggleMute() {
  return facade_->toggleMute();
}
Task<void> FacadeWindowPlayer::toggleShuffle() {
  return facade_->toggleShuffle();
}
Task<void> FacadeWindowPlayer::cycleRepeat() {
  return facade_->cycleRepeat();
}
Task<void> FacadeWindowPlayer::setRepeatMode(RepeatMode mode) {
  return facade_->setRepeatMode(mode);
}

void FacadeWindowPlayer::setMediaSessionLabels(MediaSessionLabels labels) {
  if (controller_) controller_->setMediaSessionLabels(std::move(labels));
}

}  // namespace velodia
