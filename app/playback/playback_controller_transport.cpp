/*
 * Keeps the engine's playlist in step with the queue. window_ says which run of queue indexes the
 * engine holds, so a queue index minus window_.offset is the engine's entry number, and each
 * change to the playlist has to be matched in window_. The plan functions decide and the methods
 * here carry out: switchTo() leads to startCurrentSong(), which loads or seeks, or goes through
 * fetchOrSkip() to a download or to skipUnavailable(). generation_ ties a download's result and
 * its timeout to the wait that began them; starting or cancelling a wait raises it.
 */
#include "app/playback/playback_controller.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velodia {

// Applies the engine window's plans: loads, extends and drops the run of
// files the engine holds, starts the current song, fetches one that is not
// on disk or skips it.

OnDiskAt PlaybackController::queueOnDisk() const {
  // Reads the order when it is called, not when it is made. The index must lie inside the queue,
  // as at() accepts no other.
  return [this](int index) { return isSongOnDisk(queueState_.order.at(index)); };
}

int PlaybackController::queueSize() const {
  return int(queueState_.order.size());
}

void PlaybackController::applyEngineLoopMode() {
  const std::optional<RepeatMode> mode = loopModeChange(queueState_.repeat, window_, queueSize());
  if (!mode) return;
  // Remembers what the engine was last told, so the next comparison starts from there.
  window_.loop = mode;
  engine_.engineSetLoop(*mode);
}

Task<std::vector<EngineEntry>> PlaybackController::engineEntriesFor(SongIds ids) {
  co_await bindTo(this);
  QStringList names;
  for (qint64 id : ids) {
    const auto song = songsById_ ? songsById_->constFind(id) : PlayableSongs::const_iterator();
    // An unknown song gets an empty name instead of being left out. Names, paths and ids stay
    // aligned that way, and the result has one entry per id, which the callers rely on when they
    // add to window_.count.
    names.append(songsById_ && song != songsById_->constEnd() ? song->fileName : QString());
  }
  Task<QStringList> resolving = deps_.files->resolvePaths(names);
  const QStringList paths = co_await resolving;
  std::vector<EngineEntry> entries;
  for (int i = 0; i < ids.size(); ++i) entries.push_back({ids.at(i), paths.value(i)});
  co_return entries;
}

Task<bool> PlaybackController::loadEngineWindow() {
  co_await bindTo(this);
  const std::optional<EngineWindow> planned =
      planEngineWindow(queueSize(), queueState_.index, queueOnDisk(), queueState_.repeat);
  if (!planned) co_return false;
  window_ = *planned;
  // Up while the paths are being resolved. The engine still holds its old playlist then, so its
  // reports do not fit the new window_.
  windowLoading_ = true;
  // The engine's entries are numbered afresh.
  leftIndex_.reset();
  passedCounted_.clear();
  engine_.engineSetLoop(*window_.loop);
  // With a window starting at queue index 4 and the current song at 6, the engine starts at its
  // entry 2.
  const int entryIndex = queueState_.index - window_.offset;
  // Taken before the wait, during which currentPosition_ may change.
  const Micros position = currentPosition_;
  Task<std::vector<EngineEntry>> resolving =
      engineEntriesFor(queueState_.order.mid(window_.offset, window_.count));
  std::vector<EngineEntry> entries;
  try {
    entries = co_await resolving;
  } catch (...) {
    // Lowered on failure too, or the window would count as loading from then on.
    windowLoading_ = false;
    throw;
  }
  windowLoading_ = false;  // what the engine tells from here on is of the new window
  co_await engine_.engineLoad(std::move(entries), position, entryIndex);
  co_return true;
}

Task<void> PlaybackController::extendEngineWindow() {
  co_await bindTo(this);
  // While a download is awaited the window has been emptied, so there is nothing to extend.
  if (pendingFetch()) co_return;
  const int more = windowExtension(window_, queueSize(), queueOnDisk());
  if (more == 0) co_return;
  Task<std::vector<EngineEntry>> resolving = engineEntriesFor(queueState_.order.mid(window_.end(), more));
  std::vector<EngineEntry> entries = co_await resolving;
  // Entry number window_.count is one past the last entry, so the new ones land at the end. The
  // count grows only after the insert, because it is the insert's position.
  engine_.engineInsertAt(window_.count, std::move(entries));
  window_.count += more;
  applyEngineLoopMode();
}

Task<void> PlaybackController::reloadEngineWindow() {
  co_await bindTo(this);
  // Noted before the load, which may change enginePlaying_. With the count at 0 the window stays
  // empty if no new one can be planned.
  const bool wasPlaying = enginePlaying_;
  window_.count = 0;
  const bool loaded = co_await loadEngineWindow();
  if (loaded && wasPlaying) playEngine();
}

Task<void> PlaybackController::mirrorInsertInEngine(int position, SongIds ids, bool coveredBefore) {
  co_await bindTo(this);
  if (!window_.loaded || pendingFetch()) co_return;
  const bool allOnDisk = std::all_of(ids.begin(), ids.end(), [this](qint64 id) { return isSongOnDisk(id); });
  const WindowInsert plan = planInsert(window_, position, int(ids.size()), allOnDisk, coveredBefore);
  switch (plan.kind) {
    case WindowInsert::Kind::insertEntries: {
      Task<std::vector<EngineEntry>> resolving = engineEntriesFor(ids);
      std::vector<EngineEntry> entries = co_await resolving;
      engine_.engineInsertAt(plan.entry, std::move(entries));
      window_.count += int(ids.size());
      break;
    }
    // The engine's entries stay as they are; only the queue indexes they stand for have moved.
    case WindowInsert::Kind::shift: window_.offset = plan.window.offset; break;
    case WindowInsert::Kind::reload: co_await reloadEngineWindow(); break;
    case WindowInsert::Kind::none: break;
  }
  applyEngineLoopMode();
  co_await extendEngineWindow();
  if (enginePlaying_) prefetchNext();
}

Task<void> PlaybackController::playCurrentWindow() {
  co_await bindTo(this);
  if (queueState_.order.isEmpty()) co_return;
  // A current song outside the window is loaded first. If no window can be planned, nothing plays
  // and the media session is not activated.
  if (!window_.contains(queueState_.index)) {
    const bool loaded = co_await loadEngineWindow();
    if (!loaded) co_return;
  }
  idleTimer_.reset();
  mediaSessionActive_ = true;
  playEngine();
  prefetchNext();
}

void PlaybackController::dropEngineWindow() {
  if (window_.loaded) engine_.engineStop();
  playWanted_ = false;
  window_.loaded = false;
  window_.count = 0;
}

void PlaybackController::stopEngineOutput() {
  dropEngineWindow();
  enginePlaying_ = false;
  engineBuffering_ = false;
  playRequested_ = false;
}

Task<void> PlaybackController::switchTo(QueueState state, SwitchFlags flags) {
  co_await bindTo(this);
  // Read before cancelPendingFetch(), which clears the pending song: waiting for a download counts
  // as running, so the plan can let the next song play.
  const bool wasRunning = enginePlaying_ || pendingFetch();
  cancelPendingFetch();
  queueState_ = state;
  currentPosition_ = Micros(0);
  startPlaythrough();
  const SwitchPlan plan = planSwitch(window_, queueState_.index, flags.pause, flags.play, wasRunning);
  switch (plan.kind) {
    case SwitchPlan::Kind::seekInWindow:
      co_await engine_.engineSeek(Micros(0), queueState_.index - window_.offset);
      // plan.play has three cases: false pauses, true plays, and unset leaves the engine as it is
      // after the seek.
      if (plan.play == false) {
        pauseEngine();
      } else if (plan.play == true) {
        co_await playCurrentWindow();
      }
      break;
    case SwitchPlan::Kind::start:
      co_await startCurrentSong(*plan.play,
                                {flags.explicitChoice, flags.noTimeLimit, flags.status, flags.direction});
      break;
    case SwitchPlan::Kind::show: break;
  }
  commitState();
  saveIndexAndPositionSoon(queueState_.index, Micros(0));
}

Task<void> PlaybackController::startCurrentSong(bool playWanted, StartFlags flags) {
  co_await bindTo(this);
  if (queueState_.order.isEmpty()) co_return;
  const bool onDisk = isSongOnDisk(queueState_.order.at(queueState_.index));
  switch (planSongStart(window_, queueState_.index, onDisk, playWanted)) {
    case SongStart::show: break;
    case SongStart::loadWindow: {
      const bool wasPlaying = enginePlaying_;
      co_await loadEngineWindow();
      if (!playWanted && wasPlaying) pauseEngine();
      break;
    }
    case SongStart::seekInWindow:
      co_await engine_.engineSeek(currentPosition_, queueState_.index - window_.offset);
      if (!playWanted && enginePlaying_) pauseEngine();
      break;
    // Stopping and fetching both return here, past the play step below, because the current song
    // has no file to start.
    case SongStart::stop: stopEngineOutput(); co_return;
    case SongStart::fetch: co_await fetchOrSkip(flags); co_return;
  }
  if (playWanted) {
    co_await playCurrentWindow();
    emitSkippedNotice();
  }
}

Task<void> PlaybackController::fetchOrSkip(StartFlags flags) {
  co_await bindTo(this);
  const std::optional<PlayableSong> song = currentSong();
  SongFetch status = SongFetch::failed;
  // A status the caller already has saves asking the fetcher again. A song that is no longer known
  // counts as failed.
  if (flags.status) {
    status = *flags.status;
  } else if (song) {
    Task<SongFetch> asking = deps_.fetcher->status(*song);
    status = co_await asking;
  }
  if (status == SongFetch::ready && song) {
    co_await fetchAndPlay(*song, flags.direction, flags.explicitChoice, flags.noTimeLimit);
  } else if (flags.explicitChoice) {
    stopEngineOutput();
    if (song) emitFetchNotice(*song, status);
  } else {
    co_await skipUnavailable(flags.direction);
  }
}

Task<void> PlaybackController::fetchAndPlay(PlayableSong song, int direction, bool explicitChoice,
                                            bool noTimeLimit) {
  co_await bindTo(this);
  if (window_.loaded && enginePlaying_) pauseEngine();
  window_.count = 0;
  // The timeout and the download both carry this number. If the listener moves to another song,
  // generation_ moves on and neither of them can start or skip anything.
  const quint64 generation = ++generation_;
  pendingFetchSongId_ = song.id;
  fetchTimeout_.reset();
  if (!noTimeLimit) {
    fetchTimeout_ = deps_.clock->startTimer(fetchWaitMs, [this, generation, direction] {
      enqueueCommand([this, generation, direction] { return giveUpFetch(generation, direction); });
    });
  }
  if (mediaSessionActive_) idleTimer_.reset();
  // Not awaited: this method ends while the download runs, and the result comes back as a command
  // of its own. A download that throws is handled like one that reports failed.
  deps_.fetcher->download(song).then(
      this,
      [this, generation, song, direction, explicitChoice](SongFetch status) {
        enqueueCommand(
            [=, this] { return onFetchResult(generation, song, status, direction, explicitChoice); });
      },
      [this, generation, song, direction, explicitChoice](std::exception_ptr) {
        enqueueCommand([=, this] {
          return onFetchResult(generation, song, SongFetch::failed, direction, explicitChoice);
        });
      });
}

Task<void> PlaybackController::onFetchResult(quint64 generation, PlayableSong song, SongFetch status,
                                             int direction, bool explicitChoice) {
  co_await bindTo(this);
  // Noted even when the wait is over, because the file has arrived either way and need not be
  // fetched again.
  if (status == SongFetch::ready) onDiskOverrides_.insert(song.id, true);
  if (generation == generation_ && pendingFetchSongId_ == song.id) {
    cancelPendingFetch();
    if (status == SongFetch::ready) {
      window_.count = 0;
      // Set after cancelPendingFetch(), which clears it.
      playRequested_ = true;
      co_await loadEngineWindow();
      co_await playCurrentWindow();
      emitSkippedNotice();
    } else if (explicitChoice) {
      stopEngineOutput();
      emitFetchNotice(song, status);
    } else {
      co_await skipUnavailable(direction);
    }
    commitState();
  } else if (status == SongFetch::ready) {
    // The late song may be the one right after the window. With entries for queue indexes 3 to 5
    // loaded, the arrival of 6 lets the window grow.
    co_await extendEngineWindow();
  }
}

Task<void> PlaybackController::giveUpFetch(quint64 generation, int direction) {
  co_await bindTo(this);
  // The timeout goes through the command queue, so the result may have been handled before it. The
  // number no longer matches then, and the song is not skipped.
  if (generation != generation_ || !pendingFetch()) co_return;
  cancelPendingFetch();
  co_await skipUnavailable(direction);
  commitState();
}

void PlaybackController::cancelPendingFetch() {
  // The download itself goes on; raising the number only takes away its result's claim to start
  // playing.
  ++generation_;
  pendingFetchSongId_.reset();
  playRequested_ = false;
  fetchTimeout_.reset();
}

Task<void> PlaybackController::skipUnavailable(int direction) {
  co_await bindTo(this);
  if (queueState_.order.isEmpty()) co_return;
  const SkipPlan plan =
      planSkip(queueSize(), queueState_.index, direction, queueState_.repeat, queueOnDisk());
  skippedCount_ += plan.skipped;
  currentPosition_ = Micros(0);
  startPlaythrough();
  if (plan.to) {
    queueState_.index = *plan.to;
    window_.count = 0;
    co_await loadEngineWindow();
    co_await playCurrentWindow();
  } else {
    // With nowhere to skip to, the queue goes back to its first song, loaded but paused if its
    // file is on disk. Otherwise the output stops.
    queueState_.index = 0;
    if (isSongOnDisk(queueState_.order.at(0))) {
      window_.count = 0;
      co_await loadEngineWindow();
      pauseEngine();
    } else {
      stopEngineOutput();
    }
  }
  saveIndexAndPositionSoon(queueState_.index, Micros(0));
  emitSkippedNotice();
}

void PlaybackController::prefetchNext() {
  QList<PlayableSong> wanted;
  for (int candidate : prefetchIndices(queueSize(), queueState_.index, queueState_.repeat)) {
    const std::optional<PlayableSong> song = songAt(candidate);
    if (!song) continue;
    const auto override = onDiskOverrides_.constFind(song->id);
    // An override outweighs the library's own flag: a song just downloaded is not asked for again
    // while hasFile is still false, and one marked false is fetched even if hasFile is true.
    const bool missing = override != onDiskOverrides_.constEnd()
                             ? !*override
                             : (!song->hasFile || !deps_.files->isOnDisk(song->fileName));
    if (missing) wanted.append(*song);
  }
  if (!wanted.isEmpty()) deps_.fetcher->prefetch(wanted);
}

Task<void> PlaybackController::clearQueue() {
  co_await bindTo(this);
  queueState_.order.clear();
  queueState_.baseOrder.clear();
  queueState_.index = 0;
  currentPosition_ = Micros(0);
  enginePlaying_ = false;
  engineBuffering_ = false;
  idleTimer_.reset();
  // Done before the window is dropped and the empty queue saved, so a download still running
  // cannot start its song in a cleared queue.
  cancelPendingFetch();
  dropEngineWindow();
  releaseMediaSession();
  commitState();
  co_await persistQueue();
}

}  // namespace velodia
