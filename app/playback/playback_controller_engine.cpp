#include "app/playback/playback_controller.h"

#include "app/playback/play_threshold.h"
#include "app/playback/playback_controller_log.h"

namespace velodia {

// What the engine does by itself: positions, moves, ends, durations and
// errors, and letting it go once idle.

void PlaybackController::onEnginePosition(Micros position) {
  // Until the engine holds the current song, its place is the old song's.
  if (queueState_.order.isEmpty() || !window_.contains(queueState_.index) || windowLoading_) return;
  const Micros old = currentPosition_;
  currentPosition_ = position;
  if (queueState_.repeat == RepeatMode::one && old - position > std::chrono::seconds(2))
    playRecorded_ = false;
  if (const auto song = currentSong(); song && !playRecorded_ && enginePlaying_) {
    const Micros duration = learnedDurations_.value(song->id, Micros(song->durationMs * 1000));
    if (position >= playThreshold(duration)) {
      playRecorded_ = true;
      recordPlay(song->id);
    }
  }
  if (enginePlaying_ && std::chrono::abs(position - lastSavedPosition_) >= std::chrono::seconds(5))
    savePosition();
  if (position.count() > 0) engineErrorCount_ = 0;
  commitState();
}

void PlaybackController::onEngineState(const EngineState& state) {
  if (!window_.loaded) return;
  const bool wasPlaying = enginePlaying_;
  const bool completed = state.processing == EngineProcessing::completed;
  enginePlaying_ = state.playing && !completed;
  engineBuffering_ = state.playing && (state.processing == EngineProcessing::loading ||
                                       state.processing == EngineProcessing::buffering);
  const std::optional<int> at = state.index ? window_.queueIndexOf(*state.index) : std::nullopt;
  // The last song of the window ran to its end.
  if (completed && at && !pendingFetch()) countPlayedToEnd(*at);
  const bool engineMovedOn = at && *at != queueState_.index;
  if (runningCommands_ == 0 && !pendingFetch() && engineMovedOn) {
    const int to = *at;
    // Back to the start of the window: a new pass over it.
    if (to < queueState_.index) passedCounted_.clear();
    leftIndex_ = queueState_.index;
    leftRecorded_ = playRecorded_;
    queueState_.index = to;
    currentPosition_ = Micros(0);
    playRecorded_ = passedCounted_.remove(to);
    saveIndexAndPositionSoon(queueState_.index, Micros(0));
    prefetchNext();
  }
  // What the engine did by itself while a command ran is looked at again once
  // the chain is idle: a short song can end, and the window with it, inside a
  // command that was still saving the queue.
  if (runningCommands_ > 0 && !pendingFetch() && (engineMovedOn || (completed && !completionHandled_)))
    engineStateDeferred_ = true;
  if (!completed) {
    completionHandled_ = false;
    if (state.playing) playRequested_ = false;
  } else if (!completionHandled_ && runningCommands_ == 0 && !pendingFetch() && window_.count > 0) {
    completionHandled_ = true;
    enqueueCommand([this] { return onTrackCompleted(); });
  }
  if (enginePlaying_ != wasPlaying) {
    releaseWhenIdle();
    if (!enginePlaying_) savePosition();
  }
  commitState();
}

void PlaybackController::playEngine() {
  playWanted_ = true;
  engine_.enginePlay();
}

void PlaybackController::pauseEngine() {
  playWanted_ = false;
  engine_.enginePause();
}

void PlaybackController::startPlaythrough() {
  playRecorded_ = false;
  leftIndex_.reset();
  passedCounted_.clear();
}

void PlaybackController::replayDeferredEngineState() {
  if (runningCommands_ > 0 || !engineStateDeferred_) return;
  engineStateDeferred_ = false;
  if (const std::optional<EngineState>& state = engine_.lastState()) onEngineState(*state);
}

void PlaybackController::onEngineEnd(int entryIndex) {
  if (!window_.loaded || pendingFetch() || windowLoading_) return;
  if (const std::optional<int> at = window_.queueIndexOf(entryIndex)) countPlayedToEnd(*at);
}

// A song that played to its end passed its threshold, however short it is
// and however few positions were seen on the way; one that reached its end
// while paused (a seek) did not play there. Only a song whose length is known
// counts so: without one, the threshold is 30 s.
void PlaybackController::countPlayedToEnd(int queueIndex) {
  if (!playWanted_) return;
  if (queueIndex == queueState_.index) {
    if (playRecorded_) return;
    playRecorded_ = true;
  } else if (leftIndex_ == queueIndex) {
    if (leftRecorded_) return;
    leftRecorded_ = true;
  } else {
    // The engine passed through the song between two looks, ahead of the queue.
    if (passedCounted_.contains(queueIndex)) return;
    passedCounted_.insert(queueIndex);
  }
  const std::optional<PlayableSong> song = songAt(queueIndex);
  if (!song) return;
  const Micros duration = learnedDurations_.value(song->id, Micros(song->durationMs * 1000));
  if (duration <= Micros(0)) return;
  recordPlay(song->id);
}

void PlaybackController::recordPlay(qint64 songId) {
  deps_.playRecorder->record(songId).then(
      this, [] {},
      [](std::exception_ptr e) { logPlaybackFailure(QStringLiteral("RecordPlay falhou"), QString(), e); });
}

Task<void> PlaybackController::onTrackCompleted() {
  co_await bindTo(this);
  if (queueState_.order.isEmpty() || pendingFetch() || !window_.loaded) co_return;
  const EngineWindow completed = window_;
  const CompletionStep step = completionState(queueState_);
  queueState_ = step.state;
  currentPosition_ = Micros(0);
  startPlaythrough();
  skippedCount_ = 0;
  window_.count = 0;
  saveIndexAndPositionSoon(queueState_.index, Micros(0));
  const bool onDisk = isSongOnDisk(queueState_.order.at(queueState_.index));
  switch (planCompletion(completed, queueSize(), step.stop, onDisk)) {
    case AfterCompletion::startNext: co_await startCurrentSong(!step.stop, {}); break;
    case AfterCompletion::loadPaused:
      pauseEngine();
      co_await loadEngineWindow();
      break;
    case AfterCompletion::stop:
      pauseEngine();
      stopEngineOutput();
      break;
  }
  commitState();
}

// A length is only taken for the song it was measured for: while a new
// window is planned the engine still holds, and reports on, the old one.
void PlaybackController::onEngineDuration(const EngineDuration& d) {
  const std::optional<int> at = window_.queueIndexOf(d.index);
  if (d.duration.count() <= 0 || !at) return;
  const std::optional<PlayableSong> song = songAt(*at);
  if (!song || song->id != d.songId) return;
  learnedDurations_.insert(song->id, d.duration);
  const Micros stored(song->durationMs * 1000);
  if (song->durationMs < 1 || std::chrono::abs(stored - d.duration) > std::chrono::seconds(1)) {
    deps_.fixDuration->run(song->id, d.duration)
        .then(
            this, [] {},
            [](std::exception_ptr e) {
              logPlaybackFailure(QStringLiteral("FixDuration falhou"), QString(), e);
            });
  }
  commitState();
}

void PlaybackController::onEngineError(const EngineError& error) {
  if (windowLoading_) return;
  const int index = error.index + window_.offset;
  if (index < 0 || index >= queueState_.order.size()) return;
  if (const auto song = songAt(index)) Q_EMIT songFailed(*song);
  ++engineErrorCount_;
  enqueueCommand([this, index] { return skipAfterEngineError(index); });
}

Task<void> PlaybackController::skipAfterEngineError(int queueIndex) {
  co_await bindTo(this);
  const int n = int(queueState_.order.size());
  if (n == 0) co_return;
  if (engineErrorCount_ < n) {
    QueueState next = queueState_;
    next.index = (queueIndex + 1) % n;
    skippedCount_ = 0;
    SwitchFlags flags;
    flags.play = true;
    flags.noTimeLimit = false;
    co_await switchTo(next, flags);
    co_return;
  }
  engineErrorCount_ = 0;
  if (window_.loaded) pauseEngine();
  enginePlaying_ = false;
  commitState();
}

void PlaybackController::releaseWhenIdle() {
  idleTimer_.reset();
  if (!enginePlaying_ && mediaSessionActive_) {
    idleTimer_ = deps_.clock->startTimer(idleReleaseMs,
                                         [this] { enqueueCommand([this] { return releaseIdleEngine(); }); });
  }
}

Task<void> PlaybackController::releaseIdleEngine() {
  idleTimer_.reset();
  if (!enginePlaying_ && !pendingFetch()) {
    dropEngineWindow();
    engineBuffering_ = false;
    releaseMediaSession();
    commitState();
  }
  return readyTask();
}

void PlaybackController::releaseMediaSession() {
  if (!mediaSessionActive_) return;
  mediaSessionActive_ = false;
  ++nowPlayingGeneration_;  // an artwork lookup under way must not publish again
  session_->clear();
  // Cleared is how the session shows a released player.
  if (shown_) shown_->released = true;
}

}  // namespace velodia
