/*
 * Connects the transport bar to the playback services. Reads of the snapshot, volume, mute state
 * and engine state go straight through to the service that owns them, so nothing is cached here.
 * Commands start a task and drop its result, and their effect comes back through the forwarded
 * change signals, after which the bar reads again.
 */
#include "app/ui/player/transport_player.h"

#include "app/playback/engine_values.h"
#include "app/playback/player_facade.h"
#include "app/playback/volume_settings.h"

namespace velodia {

namespace {
// The bar does not wait; a failed command is the controller's to log.
void transportFireAndForget(Task<void> task, QObject* context) {
  // Both handlers are empty on purpose: success shows up in the next change signal, and an
  // exception ends here instead of reaching the bar.
  task.then(
      context, [] {}, [](std::exception_ptr) {});
}
}  // namespace

// Keeps plain pointers to the four services without owning them. The methods use them unchecked,
// so the services must outlive this object.
FacadeTransportPlayer::FacadeTransportPlayer(PlayerFacade& facade, PlaybackController& controller,
                                             VolumeSettings& volume, EngineAvailability& engine,
                                             QObject* parent)
    : TransportPlayer(parent),
      facade_(&facade),
      controller_(&controller),
      volume_(&volume),
      engine_(&engine) {
  // Signals are chained to signals and carry no values, so a listener calls snapshot(), volume()
  // or engineAvailable() to learn what changed.
  connect(&controller, &PlaybackController::snapshotChanged, this, &TransportPlayer::snapshotChanged);
  connect(&volume, &VolumeSettings::changed, this, &TransportPlayer::volumeChanged);
  connect(&engine, &EngineAvailability::changed, this, &TransportPlayer::engineChanged);
}

PlaybackSnapshot FacadeTransportPlayer::snapshot() const {
  return controller_->snapshot();
}
void FacadeTransportPlayer::togglePlayPause() {
  transportFireAndForget(facade_->togglePlayPause(), this);
}
void FacadeTransportPlayer::skipToNext() {
  transportFireAndForget(facade_->skipToNext(), this);
}
void FacadeTransportPlayer::skipToPrevious() {
  transportFireAndForget(facade_->skipToPrevious(), this);
}
void FacadeTransportPlayer::toggleShuffle() {
  transportFireAndForget(facade_->toggleShuffle(), this);
}
void FacadeTransportPlayer::cycleRepeat() {
  transportFireAndForget(facade_->cycleRepeat(), this);
}
void FacadeTransportPlayer::seekTo(Micros position) {
  transportFireAndForget(facade_->seekTo(position), this);
}
void FacadeTransportPlayer::toggleFavoriteOfCurrent() {
  transportFireAndForget(facade_->toggleFavoriteOfCurrent(), this);
}
double FacadeTransportPlayer::volume() const {
  return volume_->volume();
}
bool FacadeTransportPlayer::muted() const {
  return volume_->muted();
}
void FacadeTransportPlayer::setVolumeLive(double volume) {
  // Gives no task to wait for, unlike setVolume, so it can be called for every step of a drag.
  volume_->setVolumeLive(volume);
}
void FacadeTransportPlayer::setVolume(double volume) {
  transportFireAndForget(volume_->setVolume(volume), this);
}
void FacadeTransportPlayer::toggleMuted() {
  transportFireAndForget(volume_->toggleMuted(), this);
}
std::optional<bool> FacadeTransportPlayer::engineAvailable() const {
  return engine_->current();
}

}  // namespace velodia
