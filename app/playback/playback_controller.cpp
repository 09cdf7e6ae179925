#include "app/playback/playback_controller.h"

#include "app/core/log.h"
#include "app/playback/play_threshold.h"

#include <algorithm>
#include <utility>

namespace velodia {

namespace {

const QString kTag = QStringLiteral("PlaybackController");

// Completes on a later turn of the event loop, so a command never starts
// inside the signal handler or call that enqueued it.
Task<void> laterTurn() {
  TaskSource<void> source;
  detail::postToUi([source] { source.setValue(); });
  return source.task();
}

void logFailure(const QString& tag, const QString& text, const std::exception_ptr& error) {
  logLine(tag, text + errorTypeName(error));
}

}  // namespace

Task<void> runWrapped(PlaybackController* self, Task<void> previous, std::function<Task<void>()> action) {
  co_await bindTo(self);
  co_await previous;
  co_await laterTurn();
  if (!self->initialised_ && !self->restoreFailed_) {
    try {
      co_await self->ensureInitialized();
    } catch (...) {
      // Logged by the initialisation; the command runs on the state in memory.
    }
  }
  ++self->runningCommands_;
  std::exception_ptr failure;
  try {
    Task<void> running = action();
    co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  --self->runningCommands_;
  if (failure) logFailure(kTag, QStringLiteral("comando falhou: "), failure);
  self->replayDeferredEngineState();
}

PlaybackController::PlaybackController(Dependencies deps, QueueRandom random, QObject* parent)
    : QObject(parent),
      deps_(deps),
      engine_(*deps.engine),
      defaultSession_(deps.mediaSession ? nullptr : std::make_unique<MediaSessionBridge>()),
      session_(deps.mediaSession ? deps.mediaSession : defaultSession_.get()),
      random_(random) {}

PlaybackController::~PlaybackController() = default;

Task<void> PlaybackController::enqueueCommand(std::function<Task<void>()> action) {
  // A chain link never fails, so the next one always runs.
  Task<void> link = runWrapped(this, commandChain_, std::move(action));
  TaskSource<void> settled;
  link.then(
      this, [settled] { settled.setValue(); }, [settled](std::exception_ptr) { settled.setValue(); });
  commandChain_ = settled.task();
  return commandChain_;
}

// ---- initialisation ----

Task<void> PlaybackController::ensureInitialized() {
  if (initialised_) return readyTask();
  if (initRun_ && !initRun_->isDone()) return *initRun_;
  initRun_ = initialise();
  return *initRun_;
}

void PlaybackController::subscribe() {
  if (subscribed_) return;
  subscribed_ = true;
  connect(&engine_, &PlayerEngine::states, this, &PlaybackController::onEngineState);
  connect(&engine_, &PlayerEngine::positions, this, &PlaybackController::onEnginePosition);
  connect(&engine_, &PlayerEngine::durations, this, &PlaybackController::onEngineDuration);
  connect(&engine_, &PlayerEngine::errors, this, &PlaybackController::onEngineError);
  connect(&engine_, &PlayerEngine::ends, this, &PlaybackController::onEngineEnd);
  connect(session_, &MediaSessionBridge::command, this, &PlaybackController::onSessionCommand);
  connect(deps_.fetcher, &SongFetcher::songFetched, this,
          [this](qint64 id) { enqueueCommand([this, id] { return songFetchedSteps(id); }); });
  connect(deps_.library, &PlaybackLibrary::songsChanged, this, &PlaybackController::onLibrarySongs);
  if (auto songs = deps_.library->currentSongs()) onLibrarySongs(songs);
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
    logFailure(QStringLiteral("PlaybackController.init falhou"), QString(), failure);
    std::rethrow_exception(failure);
  }
}

void PlaybackController::onLibrarySongs(std::shared_ptr<const PlayableSongs> songs) {
  if (!songs) return;
  songsById_ = songs;
  for (auto it = onDiskOverrides_.begin(); it != onDiskOverrides_.end();) {
    const auto song = songs->constFind(it.key());
    if (song == songs->constEnd() || song->hasFile == it.value()) {
      it = onDiskOverrides_.erase(it);
    } else {
      ++it;
    }
  }
  if (!firstSongs_.isDone()) firstSongs_.setValue();
  if (!initialised_) return;
  QSet<qint64> missing;
  for (qint64 id : queueState_.order)
    if (!knownSong(id)) missing.insert(id);
  if (!missing.isEmpty()) {
    removeSongsFromQueueCommand(missing);
    return;
  }
  commitState();
  const int next = window_.end();
  if (window_.loaded && !pendingFetch() && window_.count > 0 && next < queueSize() && queueOnDisk()(next)) {
    enqueueCommand([this] { return extendEngineWindow(); });
  }
}

// ---- shared operations ----

QMetaObject::Connection PlaybackController::watchSnapshots(
    QObject* context, std::function<void(const PlaybackSnapshot&)> listener) {
  listener(lastSnapshot_);
  return connect(this, &PlaybackController::snapshotChanged, context, listener);
}

std::optional<PlayableSong> PlaybackController::songAt(int index) const {
  if (index < 0 || index >= queueState_.order.size() || !songsById_) return std::nullopt;
  const auto it = songsById_->constFind(queueState_.order.at(index));
  if (it == songsById_->constEnd()) return std::nullopt;
  return *it;
}

std::optional<PlayableSong> PlaybackController::currentSong() const {
  if (queueState_.order.isEmpty()) return std::nullopt;
  return songAt(queueState_.index);
}

bool PlaybackController::isSongOnDisk(qint64 songId) const {
  const auto override = onDiskOverrides_.constFind(songId);
  if (override != onDiskOverrides_.constEnd()) return *override;
  if (!songsById_) return false;
  const auto song = songsById_->constFind(songId);
  return song != songsById_->constEnd() && song->hasFile && deps_.files->isOnDisk(song->fileName);
}

SongIds PlaybackController::knownOnly(const SongIds& ids) const {
  SongIds known;
  for (qint64 id : ids)
    if (knownSong(id)) known.append(id);
  return known;
}

void PlaybackController::commitState() {
  PlaybackSnapshot s;
  s.songIds = queueState_.order;
  s.index = queueState_.index;
  s.song = currentSong();
  s.playing = enginePlaying_ || pendingFetch() || playRequested_;
  s.buffering = engineBuffering_ || pendingFetch() || (playRequested_ && !enginePlaying_);
  s.position = currentPosition_;
  if (s.song) {
    s.duration = learnedDurations_.value(s.song->id, Micros(s.song->durationMs * 1000));
  }
  s.shuffle = queueState_.shuffle;
  s.repeat = queueState_.repeat;
  s.source = source_;
  const bool jumped = std::exchange(positionJumped_, false);
  if (s != lastSnapshot_) {
    if (s.playing != lastSnapshot_.playing) deps_.fetcher->setPlaying(s.playing);
    const bool positionMoved = s.position != lastSnapshot_.position;
    lastSnapshot_ = s;
    // The session follows every position the window shows, not only the
    // publications of a new state.
    if (positionMoved) {
      const std::optional<qint64> songId = s.song ? std::optional<qint64>(s.song->id) : std::nullopt;
      session_->updatePosition(s.position, songId, jumped);
    }
    Q_EMIT snapshotChanged(lastSnapshot_);
  }
  publishNowPlayingOnChange(jumped);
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
  if (failure) logFailure(kTag, QStringLiteral("falha ao gravar a fila: "), failure);
}

Task<void> PlaybackController::savePosition() {
  co_await bindTo(this);
  if (!initialised_) co_return;
  std::exception_ptr failure;
  try {
    const Micros position = currentPosition_;
    co_await deps_.queueStore->saveIndexAndPosition(queueState_.index, position);
    lastSavedPosition_ = position;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logFailure(kTag, QStringLiteral("falha ao gravar a posição: "), failure);
}

void PlaybackController::saveIndexAndPositionSoon(int index, Micros position) {
  if (!initialised_) return;
  deps_.queueStore->saveIndexAndPosition(index, position)
      .then(
          this, [] {},
          [](std::exception_ptr e) { logFailure(kTag, QStringLiteral("falha ao gravar a posição: "), e); });
}

void PlaybackController::emitFetchNotice(const PlayableSong& song, SongFetch status) {
  if (status == SongFetch::needsMobileData) {
    Q_EMIT notice(PlaybackNotice{PlaybackNotice::Kind::needsMobileData, std::nullopt, status, 0});
  } else {
    Q_EMIT notice(PlaybackNotice{PlaybackNotice::Kind::fetchFailed, song, status, 0});
  }
}

void PlaybackController::emitSkippedNotice() {
  if (skippedCount_ <= 0) return;
  Q_EMIT notice(
      PlaybackNotice{PlaybackNotice::Kind::skipped, std::nullopt, SongFetch::failed, skippedCount_});
  skippedCount_ = 0;
}

// ---- the engine window ----

OnDiskAt PlaybackController::queueOnDisk() const {
  return [this](int index) { return isSongOnDisk(queueState_.order.at(index)); };
}

int PlaybackController::queueSize() const {
  return int(queueState_.order.size());
}

void PlaybackController::applyEngineLoopMode() {
  const std::optional<RepeatMode> mode = loopModeChange(queueState_.repeat, window_, queueSize());
  if (!mode) return;
  window_.loop = mode;
  engine_.engineSetLoop(*mode);
}

Task<std::vector<EngineEntry>> PlaybackController::engineEntriesFor(SongIds ids) {
  co_await bindTo(this);
  QStringList names;
  for (qint64 id : ids) {
    const auto song = songsById_ ? songsById_->constFind(id) : PlayableSongs::const_iterator();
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
  // The engine's entries are numbered afresh.
  leftIndex_.reset();
  passedCounted_.clear();
  engine_.engineSetLoop(*window_.loop);
  const int entryIndex = queueState_.index - window_.offset;
  const Micros position = currentPosition_;
  Task<std::vector<EngineEntry>> resolving =
      engineEntriesFor(queueState_.order.mid(window_.offset, window_.count));
  std::vector<EngineEntry> entries = co_await resolving;
  co_await engine_.engineLoad(std::move(entries), position, entryIndex);
  co_return true;
}

Task<void> PlaybackController::extendEngineWindow() {
  co_await bindTo(this);
  if (pendingFetch()) co_return;
  const int more = windowExtension(window_, queueSize(), queueOnDisk());
  if (more == 0) co_return;
  Task<std::vector<EngineEntry>> resolving = engineEntriesFor(queueState_.order.mid(window_.end(), more));
  std::vector<EngineEntry> entries = co_await resolving;
  engine_.engineInsertAt(window_.count, std::move(entries));
  window_.count += more;
  applyEngineLoopMode();
}

Task<void> PlaybackController::reloadEngineWindow() {
  co_await bindTo(this);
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
  if (!window_.contains(queueState_.index)) {
    const bool loaded = co_await loadEngineWindow();
    if (!loaded) co_return;
  }
  idleTimer_.reset();
  mediaSessionActive_ = true;
  playEngine();
  prefetchNext();
}

void PlaybackController::stopEngineOutput() {
  if (window_.loaded) engine_.engineStop();
  playWanted_ = false;
  window_.loaded = false;
  window_.count = 0;
  enginePlaying_ = false;
  engineBuffering_ = false;
  playRequested_ = false;
}

Task<void> PlaybackController::switchTo(QueueState state, SwitchFlags flags) {
  co_await bindTo(this);
  const bool wasRunning = enginePlaying_ || pendingFetch();
  cancelPendingFetch();
  queueState_ = state;
  currentPosition_ = Micros(0);
  startPlaythrough();
  if (window_.contains(queueState_.index)) {
    co_await engine_.engineSeek(Micros(0), queueState_.index - window_.offset);
    if (flags.pause) {
      pauseEngine();
    } else if (flags.play) {
      co_await playCurrentWindow();
    }
  } else if (window_.loaded || flags.play) {
    const bool playWanted = flags.pause ? false : (flags.play ? true : wasRunning);
    co_await startCurrentSong(playWanted,
                              {flags.explicitChoice, flags.noTimeLimit, flags.status, flags.direction});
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
  const quint64 generation = ++generation_;
  pendingFetchSongId_ = song.id;
  fetchTimeout_.reset();
  if (!noTimeLimit) {
    fetchTimeout_ = deps_.clock->startTimer(fetchWaitMs, [this, generation, direction] {
      enqueueCommand([this, generation, direction] { return giveUpFetch(generation, direction); });
    });
  }
  if (mediaSessionActive_) idleTimer_.reset();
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
  if (status == SongFetch::ready) onDiskOverrides_.insert(song.id, true);
  if (generation == generation_ && pendingFetchSongId_ == song.id) {
    cancelPendingFetch();
    if (status == SongFetch::ready) {
      window_.count = 0;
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
    co_await extendEngineWindow();
  }
}

Task<void> PlaybackController::giveUpFetch(quint64 generation, int direction) {
  co_await bindTo(this);
  if (generation != generation_ || !pendingFetch()) co_return;
  cancelPendingFetch();
  co_await skipUnavailable(direction);
  commitState();
}

void PlaybackController::cancelPendingFetch() {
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
  cancelPendingFetch();
  if (window_.loaded) engine_.engineStop();
  playWanted_ = false;
  window_.loaded = false;
  window_.count = 0;
  releaseMediaSession();
  commitState();
  co_await persistQueue();
}

// ---- engine listeners ----

void PlaybackController::onEnginePosition(Micros position) {
  if (!window_.loaded || queueState_.order.isEmpty()) return;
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
  if (!window_.loaded || pendingFetch()) return;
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
      [](std::exception_ptr e) { logFailure(QStringLiteral("RecordPlay falhou"), QString(), e); });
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

void PlaybackController::onEngineDuration(const EngineDuration& d) {
  const std::optional<int> at = window_.queueIndexOf(d.index);
  if (d.duration.count() <= 0 || !at) return;
  const std::optional<PlayableSong> song = songAt(*at);
  if (!song) return;
  learnedDurations_.insert(song->id, d.duration);
  const Micros stored(song->durationMs * 1000);
  if (song->durationMs < 1 || std::chrono::abs(stored - d.duration) > std::chrono::seconds(1)) {
    deps_.fixDuration->run(song->id, d.duration)
        .then(
            this, [] {},
            [](std::exception_ptr e) { logFailure(QStringLiteral("FixDuration falhou"), QString(), e); });
  }
  commitState();
}

void PlaybackController::onEngineError(const EngineError& error) {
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
    if (window_.loaded) engine_.engineStop();
    playWanted_ = false;
    window_.loaded = false;
    window_.count = 0;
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

// ---- the media session ----

void PlaybackController::setMediaSessionLabels(MediaSessionLabels labels) {
  if (labels == labels_) return;
  labels_ = std::move(labels);
  commitState();
}

void PlaybackController::publishNowPlayingOnChange(bool jumped) {
  // An inactive session still shows the queue, as stopped: MPRIS stays on the
  // bus and answers for it.
  if (queueState_.order.isEmpty()) {
    shown_.reset();
    return;
  }
  SessionShown shown{lastSnapshot_, labels_, !mediaSessionActive_};
  // The session runs the position on by itself; only a jump is published.
  shown.snapshot.position = Micros(0);
  if (shown == shown_ && !jumped) return;
  shown_ = std::move(shown);
  const PlaybackSnapshot& s = lastSnapshot_;
  NowPlaying now;
  now.queueEmpty = s.songIds.isEmpty();
  now.index = s.index;
  now.playing = s.playing;
  now.buffering = s.buffering;
  now.released = !mediaSessionActive_;
  now.position = s.position;
  now.duration = s.duration;
  now.shuffle = s.shuffle;
  now.repeat = s.repeat;
  now.current = s.song;
  now.labels = labels_;
  if (songsById_) {
    now.queueSongs.reserve(queueState_.order.size());
    for (qint64 id : queueState_.order) {
      const auto it = songsById_->constFind(id);
      if (it != songsById_->constEnd()) now.queueSongs.append(*it);
    }
  }
  const quint64 generation = ++nowPlayingGeneration_;
  if (now.current && now.current->artworkKey && deps_.artwork) {
    const QString key = *now.current->artworkKey;
    const bool withoutLocalFile = !now.current->hasFile;
    publishWithArtwork(std::move(now), key, withoutLocalFile, generation);
    return;
  }
  session_->publish(now);
}

Task<void> PlaybackController::publishWithArtwork(NowPlaying now, QString key, bool withoutLocalFile,
                                                  quint64 generation) {
  co_await bindTo(this);
  try {
    Task<std::optional<QString>> finding = nowPlayingArtworkPath(key, withoutLocalFile);
    now.artworkPath = co_await finding;
  } catch (...) {
    now.artworkPath.reset();  // published without artwork
  }
  // A later publication supersedes this one.
  if (generation == nowPlayingGeneration_) session_->publish(now);
}

Task<std::optional<QString>> PlaybackController::nowPlayingArtworkPath(QString key, bool withoutLocalFile) {
  if (!deps_.artwork) return readyTask(std::optional<QString>());
  return deps_.artwork->nowPlayingArtworkPath(std::move(key), withoutLocalFile);
}

void PlaybackController::onSessionCommand(const PlayerCommand& command) {
  namespace pc = player_command;
  if (const auto* click = std::get_if<pc::Click>(&command)) {
    if (click->button == 1) {
      playOrPause();
    } else if (click->button == 2) {
      nextCommand();
    } else if (click->button == 3) {
      previousCommand();
    }
  } else if (std::holds_alternative<pc::SkipToNext>(command)) {
    nextCommand();
  } else if (std::holds_alternative<pc::SkipToPrevious>(command)) {
    previousCommand();
  } else if (std::holds_alternative<pc::Play>(command)) {
    play();
  } else if (std::holds_alternative<pc::Pause>(command)) {
    pause();
  } else if (std::holds_alternative<pc::Stop>(command)) {
    stopCommand();
  } else if (const auto* seek = std::get_if<pc::Seek>(&command)) {
    seekCommand(std::max(Micros(0), seek->position));
  } else if (const auto* item = std::get_if<pc::SkipToQueueItem>(&command)) {
    jumpCommand(item->index);
  } else if (const auto* repeat = std::get_if<pc::SetRepeat>(&command)) {
    const RepeatMode mode = repeat->mode;
    enqueueCommand([this, mode] { return setRepeatSteps(mode); });
  } else if (const auto* shuffle = std::get_if<pc::SetShuffle>(&command)) {
    const bool wanted = shuffle->shuffle;
    enqueueCommand(
        [this, wanted] { return wanted != queueState_.shuffle ? toggleShuffleSteps() : readyTask(); });
  }
}

Task<void> PlaybackController::setRepeatSteps(RepeatMode mode) {
  co_await bindTo(this);
  for (int i = 0; i < 2 && queueState_.repeat != mode; ++i) co_await cycleRepeatSteps();
}

// ---- commands ----

Task<void> PlaybackController::nextCommand() {
  return enqueueCommand([this] { return nextSteps(); });
}
Task<void> PlaybackController::previousCommand() {
  return enqueueCommand([this] { return previousSteps(); });
}
Task<void> PlaybackController::play() {
  return enqueueCommand([this] { return playSteps(); });
}
Task<void> PlaybackController::pause() {
  return enqueueCommand([this] { return pauseSteps(); });
}
Task<void> PlaybackController::playOrPause() {
  return lastSnapshot_.playing ? pause() : play();
}
Task<void> PlaybackController::stopCommand() {
  return enqueueCommand([this] { return stopSteps(); });
}
Task<void> PlaybackController::seekCommand(Micros position) {
  return enqueueCommand([this, position] { return seekSteps(position); });
}
Task<void> PlaybackController::jumpCommand(int index) {
  return enqueueCommand([this, index] { return jumpSteps(index); });
}
Task<void> PlaybackController::cycleRepeatCommand() {
  return enqueueCommand([this] { return cycleRepeatSteps(); });
}
Task<void> PlaybackController::toggleShuffleCommand() {
  return enqueueCommand([this] { return toggleShuffleSteps(); });
}
Task<void> PlaybackController::insertIntoQueueCommand(int at, SongIds ids) {
  return enqueueCommand([this, at, ids] { return insertSteps(at, ids); });
}
Task<void> PlaybackController::appendToQueueCommand(SongIds ids) {
  return enqueueCommand([this, ids] { return appendSteps(ids); });
}
Task<void> PlaybackController::playNextCommand(SongIds ids) {
  return enqueueCommand([this, ids] { return playNextSteps(ids); });
}
Task<void> PlaybackController::removeFromQueueCommand(int index) {
  return enqueueCommand([this, index] { return removeAtSteps(index); });
}
Task<void> PlaybackController::moveQueueItemCommand(int from, int to) {
  return enqueueCommand([this, from, to] { return moveSteps(from, to); });
}
Task<void> PlaybackController::clearUpcomingCommand() {
  return enqueueCommand([this] { return clearUpcomingSteps(); });
}
Task<void> PlaybackController::playSourceCommand(PlaySource source, SongIds ids,
                                                 std::optional<int> startIndex, std::optional<bool> shuffle) {
  return enqueueCommand([=, this] { return playSourceSteps(source, ids, startIndex, shuffle); });
}
Task<void> PlaybackController::removeSongsFromQueueCommand(QSet<qint64> ids) {
  return enqueueCommand([this, ids] { return removeSongsSteps(ids); });
}
Task<void> PlaybackController::markSongsOffDiskCommand(QSet<qint64> ids) {
  return enqueueCommand([this, ids] { return markOffDiskSteps(ids); });
}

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
  flags.direction = -1;
  co_await switchTo(state, flags);
}

Task<void> PlaybackController::playSteps() {
  co_await bindTo(this);
  if (queueState_.order.isEmpty() || pendingFetch()) co_return;
  if (!window_.contains(queueState_.index) && !isSongOnDisk(queueState_.order.at(queueState_.index))) {
    co_await startCurrentSong(true, {true, true, std::nullopt, 1});
    commitState();
  } else {
    co_await playCurrentWindow();
  }
}

Task<void> PlaybackController::pauseSteps() {
  co_await bindTo(this);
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
  if (window_.loaded) pauseEngine();
  co_await savePosition();
  co_await releaseIdleEngine();
}

Task<void> PlaybackController::seekSteps(Micros position) {
  co_await bindTo(this);
  if (queueState_.order.isEmpty()) co_return;
  currentPosition_ = std::max(Micros(0), position);
  if (window_.contains(queueState_.index)) {
    co_await engine_.engineSeek(currentPosition_);
  } else if (!pendingFetch() && isSongOnDisk(queueState_.order.at(queueState_.index))) {
    co_await loadEngineWindow();
  }
  positionJumped_ = true;
  commitState();
  co_await savePosition();
}

Task<void> PlaybackController::jumpSteps(int index) {
  co_await bindTo(this);
  if (index < 0 || index >= queueState_.order.size()) co_return;
  std::optional<SongFetch> status;
  const qint64 id = queueState_.order.at(index);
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
  const bool covered = window_.covers(queueSize());
  const int oldLength = int(queueState_.order.size());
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
  const int oldLength = int(queueState_.order.size());
  queueState_ = appendState(queueState_, ids);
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
  const bool wasRunning = enginePlaying_ || pendingFetch();
  const WindowRemove plan = planRemove(window_, i);
  if (wasCurrent) cancelPendingFetch();
  queueState_ = removeAtState(queueState_, i);
  if (plan.entry) engine_.engineRemoveAt(*plan.entry);
  window_ = plan.window;
  if (wasCurrent) {
    currentPosition_ = Micros(0);
    startPlaythrough();
    if (window_.contains(queueState_.index)) {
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

Task<void> PlaybackController::playSourceSteps(PlaySource source, SongIds ids, std::optional<int> startIndex,
                                               std::optional<bool> shuffle) {
  co_await bindTo(this);
  if (ids.isEmpty()) co_return;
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
  if (filtered || !startIndex) start = shuffled ? std::nullopt : std::optional<int>(0);
  queueState_ = sourceQueueState(ids, random_, queueState_.repeat, shuffled, start);
  source_ = source;
  currentPosition_ = Micros(0);
  startPlaythrough();
  engineErrorCount_ = 0;
  skippedCount_ = 0;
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
  if (currentChanged) {
    cancelPendingFetch();
    currentPosition_ = Micros(0);
    startPlaythrough();
  }
  if (window_.loaded && !pendingFetch()) {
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
  for (qint64 id : ids) onDiskOverrides_.insert(id, false);
  if (queueState_.order.isEmpty() || !window_.loaded || pendingFetch()) co_return;
  if (!windowHoldsAny(window_, queueState_.order, ids)) co_return;
  const qint64 current = queueState_.order.at(queueState_.index);
  if (ids.contains(current)) {
    const std::optional<int> next = nextOnDisk(queueSize(), queueState_.index, queueOnDisk());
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
    co_await reloadEngineWindow();
  }
  commitState();
}

Task<void> PlaybackController::songFetchedSteps(qint64 songId) {
  co_await bindTo(this);
  onDiskOverrides_.insert(songId, true);
  co_await extendEngineWindow();
}

}  // namespace velodia
