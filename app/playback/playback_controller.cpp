/*
 * Runs playback commands one after another and publishes the resulting state. A public command
 * wraps its steps in enqueueCommand, which links them behind the previous command through
 * runWrapped, so steps of two commands do not interleave. Engine, session, fetcher and library
 * signals are connected once in subscribe. commitState builds a snapshot from the queue, engine
 * and fetch state, and tells the session and listeners what changed. Listeners and playOrPause
 * work from that last snapshot.
 */
#include "app/playback/playback_controller.h"

#include "app/playback/playback_controller_log.h"

#include <utility>

namespace velodia {

namespace {

// Completes on a later turn of the event loop, so a command never starts
// inside the signal handler or call that enqueued it.
Task<void> laterTurn() {
  // The lambda's copy of the source completes the task returned here, although this local one is
  // gone by then.
  TaskSource<void> source;
  detail::postToUi([source] { source.setValue(); });
  return source.task();
}

}  // namespace

// One link of the command chain: waits for the previous link, makes sure the controller is
// initialised, then runs the action. The action is a parameter by value, so the coroutine keeps it
// and its captures alive until the steps are done.
Task<void> runWrapped(PlaybackController* self, Task<void> previous, std::function<Task<void>()> action) {
  co_await bindTo(self);
  co_await previous;
  co_await laterTurn();
  // Skipped after a failed restore, so later commands do not try the initialisation again.
  if (!self->initialised_ && !self->restoreFailed_) {
    try {
      co_await self->ensureInitialized();
    } catch (...) {
      // Logged by the initialisation; the command runs on the state in memory.
    }
  }
  // Counts from here, after the initialisation, so the counter covers just the action itself.
  ++self->runningCommands_;
  std::exception_ptr failure;
  try {
    Task<void> running = action();
    co_await running;
  } catch (...) {
    // The failure is kept, not thrown on, so the count below goes down on both paths and the
    // replay at the end still happens.
    failure = std::current_exception();
  }
  --self->runningCommands_;
  if (failure) logPlaybackFailure(kPlaybackTag, QStringLiteral("comando falhou: "), failure);
  // Must come after the count is lowered, so that this command no longer counts as running during
  // the replay.
  self->replayDeferredEngineState();
}

// Without a session in deps the controller creates and owns one, so session_ is never null; a
// session passed in stays the caller's. Members are initialised in order of declaration, so
// defaultSession_ must stay declared before session_, which reads it. deps.engine must not be
// null.
PlaybackController::PlaybackController(Dependencies deps, QueueRandom random, QObject* parent)
    : QObject(parent),
      deps_(deps),
      engine_(*deps.engine),
      defaultSession_(deps.mediaSession ? nullptr : std::make_unique<MediaSessionBridge>()),
      session_(deps.mediaSession ? deps.mediaSession : defaultSession_.get()),
      random_(random) {}

PlaybackController::~PlaybackController() = default;

// Appends an action to the chain. The returned task completes when the action has ended, whether
// it worked or not, so awaiting it does not reveal a failure. Steps must not await a command they
// enqueue themselves: that command waits for the running one, and neither would finish.
Task<void> PlaybackController::enqueueCommand(std::function<Task<void>()> action) {
  // A chain link never fails, so the next one always runs.
  Task<void> link = runWrapped(this, commandChain_, std::move(action));
  // Stands between link and chain: both outcomes of the link complete it normally.
  TaskSource<void> settled;
  link.then(
      this, [settled] { settled.setValue(); }, [settled](std::exception_ptr) { settled.setValue(); });
  // Replaced after runWrapped has received the old chain; the other way round, the link would wait
  // for itself.
  commandChain_ = settled.task();
  return commandChain_;
}

void PlaybackController::subscribe() {
  // A second round of connects would deliver each signal twice.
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
  // Fetches a list published before the connection above existed; otherwise the controller would
  // wait for the next change.
  if (auto songs = deps_.library->currentSongs()) onLibrarySongs(songs);
}

// Takes over a new song list, then brings the queue into line with it. Before initialisation it
// just stores the list and completes firstSongs_, since there is no restored queue to check yet.
void PlaybackController::onLibrarySongs(std::shared_ptr<const PlayableSongs> songs) {
  if (!songs) return;
  songsById_ = songs;
  for (auto it = onDiskOverrides_.begin(); it != onDiskOverrides_.end();) {
    const auto song = songs->constFind(it.key());
    // An override is needed just while the library disagrees with it. Once hasFile has caught up,
    // or the song is gone, it would hide later changes.
    if (song == songs->constEnd() || song->hasFile == it.value()) {
      it = onDiskOverrides_.erase(it);
    } else {
      ++it;
    }
  }
  // Completed by the first list only; later lists find it done.
  if (!firstSongs_.isDone()) firstSongs_.setValue();
  if (!initialised_) return;
  QSet<qint64> missing;
  for (qint64 id : queueState_.order)
    if (!knownSong(id)) missing.insert(id);
  if (!missing.isEmpty()) {
    // Songs that left the library are removed through the command chain, not here, because a
    // running command may be using the queue.
    removeSongsFromQueueCommand(missing);
    return;
  }
  commitState();
  const int next = window_.end();
  // The song just behind the engine's window may have reached the disk with this list. If so, and
  // no fetch is pending, the window is extended to take it in.
  if (window_.loaded && !pendingFetch() && window_.count > 0 && next < queueSize() && queueOnDisk()(next)) {
    enqueueCommand([this] { return extendEngineWindow(); });
  }
}

// ---- shared operations ----

QMetaObject::Connection PlaybackController::watchSnapshots(
    QObject* context, std::function<void(const PlaybackSnapshot&)> listener) {
  // The listener gets the present snapshot at once, before this returns, so a new view need not
  // wait for a change. The connection ends with the context object.
  listener(lastSnapshot_);
  return connect(this, &PlaybackController::snapshotChanged, context, listener);
}

// Empty for an index outside the queue, before the first song list, and for an id the library does
// not know.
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

// An override wins over the library. Without one, the library must claim a file and the file must
// be found on disk; the disk is asked only when the claim is there.
bool PlaybackController::isSongOnDisk(qint64 songId) const {
  const auto override = onDiskOverrides_.constFind(songId);
  if (override != onDiskOverrides_.constEnd()) return *override;
  if (!songsById_) return false;
  const auto song = songsById_->constFind(songId);
  return song != songsById_->constEnd() && song->hasFile && deps_.files->isOnDisk(song->fileName);
}

// Keeps the order and any repeated ids.
SongIds PlaybackController::knownOnly(const SongIds& ids) const {
  SongIds known;
  for (qint64 id : ids)
    if (knownSong(id)) known.append(id);
  return known;
}

// Call after changing state that the snapshot shows. Unchanged state emits no signal, so an extra
// call does not disturb listeners.
void PlaybackController::commitState() {
  PlaybackSnapshot s;
  s.songIds = queueState_.order;
  s.index = queueState_.index;
  s.song = currentSong();
  // A wanted but not yet audible song counts as playing, so the button shows pause while it loads;
  // the next line marks the same wait as buffering.
  s.playing = enginePlaying_ || pendingFetch() || playRequested_;
  s.buffering = engineBuffering_ || pendingFetch() || (playRequested_ && !enginePlaying_);
  s.position = currentPosition_;
  if (s.song) {
    // A duration learned during playback goes before the library's. The library counts
    // milliseconds: 215,000 ms becomes 215,000,000 µs.
    s.duration = learnedDurations_.value(s.song->id, Micros(s.song->durationMs * 1000));
  }
  s.shuffle = queueState_.shuffle;
  s.repeat = queueState_.repeat;
  s.source = source_;
  // Reads and clears the flag in one step, so one jump is reported by a single commit, even if the
  // snapshot turns out equal.
  const bool jumped = std::exchange(positionJumped_, false);
  if (s != lastSnapshot_) {
    // Compared before lastSnapshot_ is replaced, so the fetcher hears of a change between playing
    // and not playing, not of each commit.
    if (s.playing != lastSnapshot_.playing) deps_.fetcher->setPlaying(s.playing);
    const bool positionMoved = s.position != lastSnapshot_.position;
    // Stored before the session and the signal, so code that runs in answer to them already reads
    // the new state.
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

void PlaybackController::emitFetchNotice(const PlayableSong& song, SongFetch status) {
  if (status == SongFetch::needsMobileData) {
    // Names no song, because the obstacle is the connection and not this one song.
    Q_EMIT notice(PlaybackNotice{PlaybackNotice::Kind::needsMobileData, std::nullopt, status, 0});
  } else {
    Q_EMIT notice(PlaybackNotice{PlaybackNotice::Kind::fetchFailed, song, status, 0});
  }
}

// Reports skipped songs together: after three skips, one notice carries the number 3 and the count
// starts again at 0. With none skipped, nothing is sent.
void PlaybackController::emitSkippedNotice() {
  if (skippedCount_ <= 0) return;
  Q_EMIT notice(
      PlaybackNotice{PlaybackNotice::Kind::skipped, std::nullopt, SongFetch::failed, skippedCount_});
  skippedCount_ = 0;
}

// ---- commands ----

Task<void> PlaybackController::nextCommand() {
  // The steps run when their turn comes, so they act on the queue as earlier commands left it; the
  // same holds for the commands below.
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
  // Decided at the time of the call, from the last snapshot. While a song is still being fetched,
  // playing is already true, so this pauses.
  return lastSnapshot_.playing ? pause() : play();
}
Task<void> PlaybackController::stopCommand() {
  return enqueueCommand([this] { return stopSteps(); });
}
Task<void> PlaybackController::seekCommand(Micros position) {
  return enqueueCommand([this, position] { return seekSteps(position); });
}
Task<void> PlaybackController::jumpCommand(int index) {
  // The index is applied later too: if a removal of an earlier entry is waiting ahead, index 5
  // then means the song that stood at 6 at the time of the call.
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
  // Captures copies, because the caller's arguments may be gone when the steps begin.
  return enqueueCommand([=, this] { return playSourceSteps(source, ids, startIndex, shuffle); });
}
Task<void> PlaybackController::removeSongsFromQueueCommand(QSet<qint64> ids) {
  return enqueueCommand([this, ids] { return removeSongsSteps(ids); });
}
Task<void> PlaybackController::markSongsOffDiskCommand(QSet<qint64> ids) {
  return enqueueCommand([this, ids] { return markOffDiskSteps(ids); });
}

}  // namespace velodia
