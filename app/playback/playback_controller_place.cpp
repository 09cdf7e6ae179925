/*
 * Brings the stored queue back into the controller and writes it out again as it changes.
 * initialise() drops songs the library does not know, takes over queue, source and position, and
 * then raises initialised_. Until that flag is up the saving methods return without writing, so a
 * failed restore leaves the stored queue as it was. Failures while saving are logged and go no
 * further; a failed restore is logged and thrown on.
 */
#include "app/playback/playback_controller.h"

#include "app/playback/playback_controller_log.h"

namespace velodia {

// Restoring the saved queue once, and keeping its place saved.

Task<void> PlaybackController::ensureInitialized() {
  if (initialised_) return readyTask();
  // Callers that come while a restore is running share it. A run that failed before initialised_
  // went up is done, so the next call starts a new one.
  if (initRun_ && !initRun_->isDone()) return *initRun_;
  initRun_ = initialise();
  return *initRun_;
}

Task<void> PlaybackController::initialise() {
  co_await bindTo(this);
  std::exception_ptr failure;
  try {
    subscribe();
    co_await firstSongs_.task();
    Task<RestoredQueue> restoring = deps_.queueStore->restoreQueue();
    const RestoredQueue restored = co_await restoring;

    QSet<qint64> unknown;
    for (qint64 id : restored.state.order)
      if (!knownSong(id)) unknown.insert(id);
    QueueState state = withoutSongs(restored.state, unknown);
    Micros position(0);
    // The saved position belongs to one song. With order 5, 7, 9 at index 1 and 40 s saved, losing
    // song 7 leaves another song current, and it starts at 0.
    const bool sameSong = !state.order.isEmpty() && !restored.state.order.isEmpty() &&
                          state.order.at(state.index) == restored.state.order.at(restored.state.index);
    if (sameSong) position = restored.position;
    if (state.order.isEmpty()) {
      state.order.clear();
      state.baseOrder.clear();
      state.index = 0;
    }
    queueState_ = state;
    source_ = restored.source;
    currentPosition_ = position;
    lastSavedPosition_ = position;
    // Raised before persistQueue() below, which would otherwise return without saving the
    // shortened queue.
    initialised_ = true;
    restoreFailed_ = false;
    if (!unknown.isEmpty()) co_await persistQueue();
    // The desktop shows the restored queue at once, so the media keys can start it.
    commitState();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Until a later restore succeeds nothing is written over the stored queue.
    restoreFailed_ = true;
    logPlaybackFailure(QStringLiteral("PlaybackController.init falhou"), QString(), failure);
    std::rethrow_exception(failure);
  }
}

Task<void> PlaybackController::persistQueue() {
  co_await bindTo(this);
  // A queue that never came back from storage must not replace the stored one.
  if (!initialised_) co_return;
  std::exception_ptr failure;
  try {
    co_await deps_.queueStore->saveQueue(queueState_, source_);
    co_await deps_.queueStore->saveIndexAndPosition(queueState_.index, currentPosition_);
    lastSavedPosition_ = currentPosition_;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logPlaybackFailure(kPlaybackTag, QStringLiteral("falha ao gravar a fila: "), failure);
}

Task<void> PlaybackController::savePosition() {
  co_await bindTo(this);
  if (!initialised_) co_return;
  std::exception_ptr failure;
  try {
    // Copied before the wait: currentPosition_ may move on during the write, and
    // lastSavedPosition_ must hold what was written.
    const Micros position = currentPosition_;
    co_await deps_.queueStore->saveIndexAndPosition(queueState_.index, position);
    lastSavedPosition_ = position;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logPlaybackFailure(kPlaybackTag, QStringLiteral("falha ao gravar a posição: "), failure);
}

void PlaybackController::saveIndexAndPositionSoon(int index, Micros position) {
  if (!initialised_) return;
  deps_.queueStore->saveIndexAndPosition(index, position)
      .then(
          this, [] {},
          [](std::exception_ptr e) {
            logPlaybackFailure(kPlaybackTag, QStringLiteral("falha ao gravar a posição: "), e);
          });
}

}  // namespace velodia
