/*
 * Carries out the queue and transport commands, such as skipping, seeking, inserting and replacing
 * the queue, as coroutines that change the controller's shared state. An edit such as insertSteps
 * checks its input, computes a new QueueState, brings the engine and window_ in line with it,
 * publishes through commitState and last awaits persistQueue. Publishing before saving lets
 * listeners see the change without waiting for the store. The bodies rely on running one at a
 * time: they read and change queueState_ and window_ across awaits, and onEngineState puts off
 * acting on the engine's own moves while a command runs.
 */
#include "app/playback/playback_controller.h"

#include <algorithm>

namespace velodia {

// The bodies of the commands; each runs on the chain, after the one before.

Task<void> PlaybackController::nextSteps() {
  co_await bindTo(this);
  if (queueState_.order.isEmpty()) co_return;
  const NextStep step = nextState(queueState_);
  skippedCount_ = 0;
  SwitchFlags flags;
  flags.pause = step.pause;
  co_await switchTo(step.state, flags);
}

Task<void> PlaybackController::previousSteps() {
  co_await bindTo(this);
  if (queueState_.order.isEmpty()) co_return;
  const QueueState state = previousState(queueState_, currentPosition_);
  skippedCount_ = 0;
  SwitchFlags flags;
  // Passed down to switchTo; the flag defaults to 1, so a step back has to set it.
  flags.direction = -1;
  co_await switchTo(state, flags);
}

Task<void> PlaybackController::playSteps() {
  co_await bindTo(this);
  if (queueState_.order.isEmpty() || pendingFetch()) co_return;
  // A song neither in the window nor on disk goes through startCurrentSong, here as an explicit
  // choice without a time limit. Anything else can play from the window.
  if (!window_.contains(queueState_.index) && !isSongOnDisk(queueState_.order.at(queueState_.index))) {
    co_await startCurrentSong(true, {true, true, std::nullopt, 1});
    commitState();
  } else {
    co_await playCurrentWindow();
  }
}

Task<void> PlaybackController::pauseSteps() {
  co_await bindTo(this);
  // While a fetch is pending there is no playback of the current song to pause, so pausing means
  // giving up the fetch.
  if (pendingFetch()) {
    cancelPendingFetch();
    stopEngineOutput();
    commitState();
  } else if (window_.loaded) {
    playRequested_ = false;
    pauseEngine();
    co_await savePosition();
  }
}

Task<void> PlaybackController::stopSteps() {
  co_await bindTo(this);
  cancelPendingFetch();
  // releaseIdleEngine does nothing while enginePlaying_ is set or a fetch is pending, so the fetch
  // is cancelled and the engine paused before it is called.
  if (window_.loaded) pauseEngine();
  co_await savePosition();
  co_await releaseIdleEngine();
}

Task<void> PlaybackController::seekSteps(Micros position) {
  co_await bindTo(this);
  if (queueState_.order.isEmpty()) co_return;
  // Set before any loading, since loadEngineWindow takes no position of its own. Negative
  // positions become 0; there is no upper limit here. If the song is neither in the window nor on
  // disk, or is being fetched, only this remembered position changes.
  currentPosition_ = std::max(Micros(0), position);
  if (window_.contains(queueState_.index)) {
    co_await engine_.engineSeek(currentPosition_);
  } else if (!pendingFetch() && isSongOnDisk(queueState_.order.at(queueState_.index))) {
    co_await loadEngineWindow();
  }
  // Has to be set before commitState, so that this position is published as a jump and not as
  // ordinary progress.
  positionJumped_ = true;
  commitState();
  co_await savePosition();
}

Task<void> PlaybackController::jumpSteps(int index) {
  co_await bindTo(this);
  if (index < 0 || index >= queueState_.order.size()) co_return;
  std::optional<SongFetch> status;
  const qint64 id = queueState_.order.at(index);
  // The fetcher is asked before the queue is touched: on any status but ready the user gets a
  // notice, and the index and playback stay as they were. The status goes along in the flags.
  if (knownSong(id) && !isSongOnDisk(id)) {
    Task<SongFetch> asking = deps_.fetcher->status(songsById_->value(id));
    status = co_await asking;
    if (*status != SongFetch::ready) {
      emitFetchNotice(songsById_->value(id), *status);
      co_return;
    }
  }
  skippedCount_ = 0;
  QueueState state = queueState_;
  state.index = index;
  SwitchFlags flags;
  flags.play = true;
  flags.explicitChoice = true;
  flags.status = status;
  co_await switchTo(state, flags);
}

Task<void> PlaybackController::cycleRepeatSteps() {
  co_await bindTo(this);
  queueState_.repeat = nextRepeatMode(queueState_.repeat);
  if (window_.loaded) {
    // The loop mode depends on the window and the queue's length as well as on the repeat mode, so
    // it is worked out anew and kept in window_ beside what the engine is told.
    window_.loop = engineLoopMode(queueState_.repeat, window_, queueSize());
    engine_.engineSetLoop(*window_.loop);
  }
  commitState();
  co_await persistQueue();
}

Task<void> PlaybackController::toggleShuffleSteps() {
  co_await bindTo(this);
  queueState_ = shuffleState(queueState_, random_);
  if (window_.loaded && !pendingFetch()) {
    // Read before the await, because engine reports during the load can change enginePlaying_.
    const bool wasPlaying = enginePlaying_;
    const bool loaded = co_await loadEngineWindow();
    if (loaded && wasPlaying) {
      playEngine();
      prefetchNext();
    }
  }
  commitState();
  co_await persistQueue();
}

Task<void> PlaybackController::insertSteps(int at, SongIds ids) {
  co_await bindTo(this);
  ids = knownOnly(ids);
  if (ids.isEmpty()) co_return;
  // Asked before the queue grows. With 5 songs and 2 inserted, the same question afterwards would
  // be about 7 songs, of which the engine has not yet been given the new ones.
  const bool covered = window_.covers(queueSize());
  const int oldLength = int(queueState_.order.size());
  // Out-of-range places are pulled in: in a queue of 4, 9 becomes 4, which appends, and -1 becomes
  // 0.
  at = std::clamp(at, 0, oldLength);
  queueState_ = insertState(queueState_, at, ids);
  if (oldLength > 0) co_await mirrorInsertInEngine(at, ids, covered);
  commitState();
  co_await persistQueue();
}

Task<void> PlaybackController::appendSteps(SongIds ids) {
  co_await bindTo(this);
  ids = knownOnly(ids);
  if (ids.isEmpty()) co_return;
  const bool wasEmpty = queueState_.order.isEmpty();
  const bool covered = window_.covers(queueSize());
  // The old length is the index of the first added song: after songs 0 to 3, the new ones are
  // mirrored from 4 on.
  const int oldLength = int(queueState_.order.size());
  queueState_ = appendState(queueState_, ids);
  // Songs added to an empty queue give it a new source but do not start playback.
  if (wasEmpty) {
    source_ = SingleSource{};
  } else {
    co_await mirrorInsertInEngine(oldLength, ids, covered);
  }
  commitState();
  co_await persistQueue();
}

Task<void> PlaybackController::playNextSteps(SongIds ids) {
  co_await bindTo(this);
  ids = knownOnly(ids);
  if (ids.isEmpty()) co_return;
  const bool wasEmpty = queueState_.order.isEmpty();
  const int oldIndex = queueState_.index;
  const bool covered = window_.covers(queueSize());
  queueState_ = playNextState(queueState_, ids);
  if (wasEmpty) {
    source_ = SingleSource{};
  } else {
    // The new songs follow the song that was current: with index 2 they are mirrored from 3 on.
    co_await mirrorInsertInEngine(oldIndex + 1, ids, covered);
  }
  commitState();
  co_await persistQueue();
}

Task<void> PlaybackController::removeAtSteps(int i) {
  co_await bindTo(this);
  if (i < 0 || i >= queueState_.order.size()) co_return;
  if (queueState_.order.size() == 1) {
    co_await clearQueue();
    co_return;
  }
  const bool wasCurrent = i == queueState_.index;
  // Read before cancelPendingFetch. A pending fetch counts as running, so removing a song that was
  // still being fetched lets its successor start.
  const bool wasRunning = enginePlaying_ || pendingFetch();
  // Planned while window_ and the index still describe the queue before the removal; plan.window
  // replaces window_ once the engine's entry is gone.
  const WindowRemove plan = planRemove(window_, i);
  if (wasCurrent) cancelPendingFetch();
  queueState_ = removeAtState(queueState_, i);
  if (plan.entry) engine_.engineRemoveAt(*plan.entry);
  window_ = plan.window;
  if (wasCurrent) {
    currentPosition_ = Micros(0);
    startPlaythrough();
    if (window_.contains(queueState_.index)) {
      // The engine counts entries from the window's start: queue index 7 with offset 5 is entry 2.
      co_await engine_.engineSeek(Micros(0), queueState_.index - window_.offset);
    } else if (window_.loaded) {
      skippedCount_ = 0;
      co_await startCurrentSong(wasRunning, {});
    }
  }
  if (window_.loaded && !pendingFetch()) {
    applyEngineLoopMode();
    co_await extendEngineWindow();
  }
  commitState();
  co_await persistQueue();
}

Task<void> PlaybackController::moveSteps(int from, int to) {
  co_await bindTo(this);
  const int n = int(queueState_.order.size());
  if (from == to || from < 0 || from >= n || to < 0 || to >= n) co_return;
  // Planned from the old order, before moveState changes it. Some moves need nothing from the
  // engine, and then neither branch below runs.
  const WindowMove plan = planMove(window_, from, to, window_.covers(n));
  queueState_ = moveState(queueState_, from, to);
  if (window_.loaded && !pendingFetch()) {
    if (plan == WindowMove::moveEntry) {
      engine_.engineMove(from, to);
    } else if (plan == WindowMove::reload) {
      co_await reloadEngineWindow();
    }
  }
  commitState();
  co_await persistQueue();
}

Task<void> PlaybackController::clearUpcomingSteps() {
  co_await bindTo(this);
  if (queueState_.order.size() < 2) co_return;
  queueState_ = keepOnlyCurrentState(queueState_);
  if (window_.loaded && !pendingFetch()) {
    const bool wasPlaying = enginePlaying_;
    const bool loaded = co_await loadEngineWindow();
    if (loaded && wasPlaying) playEngine();
  }
  commitState();
  co_await persistQueue();
}

// Works in two stages. Up to cancelPendingFetch it only finds out whether something can be played,
// so each early return leaves the old queue playing; after that the queue, source and playthrough
// are replaced together.
Task<void> PlaybackController::playSourceSteps(PlaySource source, SongIds ids, std::optional<int> startIndex,
                                               std::optional<bool> shuffle) {
  co_await bindTo(this);
  if (ids.isEmpty()) co_return;
  // Giving shuffle at all, even false, means the start is not treated as the user's choice of one
  // song.
  const bool explicitStart = !shuffle && startIndex && *startIndex >= 0 && *startIndex < ids.size();
  std::optional<SongFetch> status;
  bool filtered = false;
  const bool someOffDisk =
      std::any_of(ids.begin(), ids.end(), [this](qint64 id) { return !isSongOnDisk(id); });
  if (someOffDisk) {
    if (explicitStart) {
      const qint64 id = ids.at(*startIndex);
      if (knownSong(id) && !isSongOnDisk(id)) {
        Task<SongFetch> asking = deps_.fetcher->status(songsById_->value(id));
        status = co_await asking;
        if (*status != SongFetch::ready) {
          emitFetchNotice(songsById_->value(id), *status);
          co_return;
        }
      }
    } else {
      Task<bool> checking = deps_.fetcher->playerOnlineCheck();
      const bool online = co_await checking;
      // Offline, the list is narrowed to songs on disk. If none are left, the notice names the
      // first song asked for, provided the library knows it.
      if (!online) {
        SongIds onDisk;
        for (qint64 id : ids)
          if (isSongOnDisk(id)) onDisk.append(id);
        if (onDisk.isEmpty()) {
          if (knownSong(ids.first())) emitFetchNotice(songsById_->value(ids.first()), SongFetch::offline);
          co_return;
        }
        filtered = true;
        ids = onDisk;
      }
    }
  }
  cancelPendingFetch();
  const bool shuffled = shuffle.value_or(queueState_.shuffle);
  std::optional<int> start = startIndex;
  // Filtering shifts positions, so the given start no longer fits: with index 2 of three songs and
  // only the last on disk, the new list has just index 0. Shuffled queues then get no fixed start,
  // others begin at 0.
  if (filtered || !startIndex) start = shuffled ? std::nullopt : std::optional<int>(0);
  queueState_ = sourceQueueState(ids, random_, queueState_.repeat, shuffled, start);
  source_ = source;
  currentPosition_ = Micros(0);
  startPlaythrough();
  engineErrorCount_ = 0;
  skippedCount_ = 0;
  // The engine may still hold the old queue's entries. An empty window keeps them from being taken
  // for songs of the new one.
  window_.count = 0;
  co_await startCurrentSong(true, {explicitStart, true, status, 1});
  commitState();
  co_await persistQueue();
}

Task<void> PlaybackController::removeSongsSteps(QSet<qint64> ids) {
  co_await bindTo(this);
  if (queueState_.order.isEmpty()) co_return;
  if (std::none_of(queueState_.order.begin(), queueState_.order.end(),
                   [&](qint64 id) { return ids.contains(id); }))
    co_return;
  const qint64 oldCurrent = queueState_.order.at(queueState_.index);
  queueState_ = withoutSongs(queueState_, ids);
  if (queueState_.order.isEmpty()) {
    co_await clearQueue();
    co_return;
  }
  const qint64 newCurrent = queueState_.order.at(queueState_.index);
  const bool currentChanged = newCurrent != oldCurrent || ids.contains(newCurrent);
  const bool wasRunning = enginePlaying_ || pendingFetch();
  // If the current song survives, its position and whether it has counted as played are kept, and
  // the reload below carries on with it.
  if (currentChanged) {
    cancelPendingFetch();
    currentPosition_ = Micros(0);
    startPlaythrough();
  }
  if (window_.loaded && !pendingFetch()) {
    // Songs may have gone from several places, so the window is rebuilt instead of removing
    // entries one by one.
    window_.count = 0;
    if (isSongOnDisk(newCurrent)) {
      const bool loaded = co_await loadEngineWindow();
      if (loaded && wasRunning) playEngine();
    } else {
      skippedCount_ = 0;
      co_await startCurrentSong(wasRunning, {});
    }
  }
  commitState();
  co_await persistQueue();
}

Task<void> PlaybackController::markOffDiskSteps(QSet<qint64> ids) {
  co_await bindTo(this);
  // Recorded before the checks, so it holds even when the window needs no change, and nextOnDisk
  // below cannot pick one of these songs.
  for (qint64 id : ids) onDiskOverrides_.insert(id, false);
  if (queueState_.order.isEmpty() || !window_.loaded || pendingFetch()) co_return;
  if (!windowHoldsAny(window_, queueState_.order, ids)) co_return;
  const qint64 current = queueState_.order.at(queueState_.index);
  if (ids.contains(current)) {
    const std::optional<int> next = nextOnDisk(queueSize(), queueState_.index, queueOnDisk());
    // Playback moves on only if it was running and another song is on disk; otherwise output stops
    // and the position returns to 0.
    if (!enginePlaying_ || !next) {
      currentPosition_ = Micros(0);
      stopEngineOutput();
    } else {
      queueState_.index = *next;
      currentPosition_ = Micros(0);
      startPlaythrough();
      window_.count = 0;
      co_await loadEngineWindow();
      co_await playCurrentWindow();
      saveIndexAndPositionSoon(queueState_.index, Micros(0));
    }
  } else {
    // The current song is still on disk, but others in the window are not, so the window is
    // planned again around it.
    co_await reloadEngineWindow();
  }
  commitState();
}

Task<void> PlaybackController::songFetchedSteps(qint64 songId) {
  co_await bindTo(this);
  // Marked first, so that extending the window can already count the song as on disk.
  onDiskOverrides_.insert(songId, true);
  co_await extendEngineWindow();
}

}  // namespace velodia
