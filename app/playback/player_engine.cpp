/*
 * Drives one MediaPlayer, opened by the first load, and turns its raw signals into states,
 * positions, durations, errors and ends of entries. While loading_ is up, signals about state,
 * duration and ended entries are ignored, and engineLoad() tells the outcome once the wait is
 * over. history_ records the entries that had their turn and whether their length became known,
 * which is how an error without an index finds its entry. After a seek, soughtPosition_ stands in
 * for the player's own position until that can be believed. entrySongs_ mirrors the playlist, so
 * insertions, removals and moves must change both.
 */
#include "app/playback/player_engine.h"

#include "app/core/log.h"
#include "app/playback/libmpv_player.h"

#include <algorithm>
#include <cmath>

namespace velodia {

namespace {

constexpr qint64 kEntryWaitMs = 3000;
constexpr qint64 kPollMs = 10;
constexpr int kProbeTries = 100;
constexpr qint64 kTickMs = 200;
// libmpv may report a completion that is not one within this time of an entry change.
constexpr qint64 kSettleMs = 600;
// Slightly longer than the settle time, so that the elapsed-time test in recomputeState() passes
// when the timer fires.
constexpr qint64 kStateCheckMs = kSettleMs + 50;
constexpr qint64 kErrorRepeatMs = 1500;
// A player that never says its seek is done plays on from somewhere.
constexpr qint64 kSeekHoldMs = 3000;

Micros fromSeconds(double seconds) {
  // Rounded, because a product that falls just below a whole microsecond would lose one if it were
  // cut off.
  return Micros(std::llround(seconds * 1e6));
}

double toSeconds(Micros position) {
  return double(std::max<qint64>(0, position.count())) / 1e6;
}

}  // namespace

PlayerEngine::PlayerEngine(PlayerFactory createPlayer, Clock& clock, EngineAvailability* availability,
                           QObject* parent)
    : QObject(parent),
      createPlayer_(std::move(createPlayer)),
      clock_(&clock),
      availability_(availability),
      indexChangeMs_(clock.nowMs()) {}

PlayerEngine::~PlayerEngine() {
  // The timers go first, as their callbacks use the player.
  tickTimer_.reset();
  stateCheckTimer_.reset();
  player_.reset();
}

PlayerEngine::PlayerFactory PlayerEngine::libmpvPlayers(std::shared_ptr<const MpvLibrary> lib,
                                                        QStringList options) {
  if (!lib) return {};
  return [lib, options]() -> std::unique_ptr<MediaPlayer> {
    return std::make_unique<LibmpvPlayer>(lib, options);
  };
}

MediaPlayer* PlayerEngine::openEngine() {
  if (player_) return player_.get();
  // A failed opening is remembered, and later calls return null without trying again.
  if (openFailed_) return nullptr;
  try {
    if (!createPlayer_) throw EngineStateException("libmpv indisponível");
    player_ = createPlayer_();
    if (!player_) throw EngineStateException("no player");
    // Volume and repeat mode may have been chosen while there was no player; the stored values are
    // handed over here.
    applyVolumeToPlayer();
    if (loopMode_ != RepeatMode::off) player_->setLoop(loopMode_);
    MediaPlayer* p = player_.get();
    connect(p, &MediaPlayer::playingChanged, this, &PlayerEngine::recomputeState);
    connect(p, &MediaPlayer::completedChanged, this, &PlayerEngine::recomputeState);
    connect(p, &MediaPlayer::bufferingChanged, this, &PlayerEngine::recomputeState);
    connect(p, &MediaPlayer::playlistChanged, this, &PlayerEngine::onPlaylistChanged);
    connect(p, &MediaPlayer::durationChanged, this, &PlayerEngine::onPlayerDuration);
    connect(p, &MediaPlayer::errorOccurred, this, &PlayerEngine::onPlayerError);
    connect(p, &MediaPlayer::entryEnded, this, &PlayerEngine::onPlayerEntryEnded);
    if (availability_) availability_->set(true);
    return p;
  } catch (const std::exception& e) {
    openFailed_ = true;
    player_.reset();
    if (availability_) availability_->set(false);
    logLine(QStringLiteral("audio"), QStringLiteral("o motor não abriu (") + errorTypeName(e) + u')');
    return nullptr;
  }
}

Task<void> PlayerEngine::engineLoad(std::vector<EngineEntry> entries, Micros position, int index) {
  co_await bindTo(this);
  if (!player_ && !openFailed_ && opening_) co_await opening_();
  MediaPlayer* player = openEngine();
  if (!player) co_return;
  active_ = true;
  lastDuration_.reset();
  lastPosition_.reset();
  soughtPosition_.reset();
  lastFailedIndex_.reset();
  // Not 0, so that the first error of the new playlist is not taken for a repeat of the last one.
  indexChangesSinceError_ = 1;
  history_ = {HistoryRecord{false, index, false}};
  entrySongs_.clear();
  for (const EngineEntry& entry : entries) entrySongs_.push_back(entry.songId);
  scheduleStateCheck();
  loading_ = true;

  std::exception_ptr failure;
  try {
    QStringList paths;
    for (const EngineEntry& entry : entries) paths.append(entry.path);
    player->open(paths, index);
    co_await waitForEntry(index);
    if (position.count() > 0 && lastFailedIndex_ != index) {
      holdSoughtPosition(position);
      player->seek(toSeconds(position));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Lowered before a failure is thrown on. Left up, it would keep states, positions and ends
  // silent.
  loading_ = false;
  if (failure) std::rethrow_exception(failure);

  // The wait may already have seen the entry's duration; a short entry can
  // end before the probe's first look, and its error would then be blamed
  // on the wrong entry.
  reportLoadedDuration(index);
  tellSoughtPosition();
  probeDuration(index);
  if (!tickTimer_)
    tickTimer_ = clock_->startTimer(
        kTickMs, [this] { tick(); }, true);
  recomputeState();
}

Task<void> PlayerEngine::waitForEntry(int index) {
  co_await bindTo(this);
  const qint64 deadline = clock_->nowMs() + kEntryWaitMs;
  while (player_) {
    if (const auto open = player_->openEntry(); open && open->index == index) break;
    if (lastFailedIndex_ == index) break;
    // After 3 seconds the wait ends without an error, and the caller goes on as if the entry had
    // opened.
    if (clock_->nowMs() >= deadline) break;
    co_await clock_->delay(kPollMs);
  }
}

Task<void> PlayerEngine::probeDuration(int index) {
  co_await bindTo(this);
  // Looks every 10 ms, up to 100 times, so for about a second. It gives up early once another
  // entry is current or the engine is stopped.
  for (int i = 0; i < kProbeTries; ++i) {
    co_await clock_->delay(kPollMs);
    if (!player_ || player_->status().current != index || !active_) co_return;
    if (const auto open = player_->openEntry(); open && open->index == index) {
      reportDuration(index, fromSeconds(open->durationSeconds));
      co_return;
    }
  }
}

void PlayerEngine::reportLoadedDuration(int index) {
  if (!player_) return;
  if (const auto open = player_->openEntry(); open && open->index == index)
    reportDuration(index, fromSeconds(open->durationSeconds));
}

void PlayerEngine::tick() {
  if (!player_ || !active_ || loading_) return;
  // After a seek to 90 s while paused, 90 s is told once and ticks stay silent until the player
  // has played. Then they wait for the seek to finish, for at most 3 seconds from its start.
  if (soughtPosition_) {
    if (player_->status().playing) playedSinceSeek_ = true;
    if (!playedSinceSeek_) return;
    if (player_->seeking() && clock_->nowMs() - soughtAtMs_ < kSeekHoldMs) return;
    soughtPosition_.reset();
  }
  const Micros position = std::max(Micros(0), fromSeconds(player_->positionSeconds()));
  if (lastPosition_ == position) return;
  lastPosition_ = position;
  Q_EMIT positions(position);
}

void PlayerEngine::onPlaylistChanged() {
  const MediaPlayer::Status s = player_->status();
  const bool hasEntry = s.count > 0 && s.current >= 0;
  // A playlist change that leaves the same entry current adds no record, so it does not count as
  // an entry change when errors are filtered.
  if (hasEntry && (history_.empty() || history_.back().index != s.current)) {
    ++indexChangesSinceError_;
    history_.push_back({false, s.current, false});
    scheduleStateCheck();
  }
  recomputeState();
  if (!loading_ && hasEntry) probeDuration(s.current);
}

// Whose length changed is asked of the player: by the time the change is
// told, it may have moved on to the next entry.
void PlayerEngine::onPlayerDuration() {
  if (loading_ || !player_) return;
  if (const auto open = player_->openEntry()) reportDuration(open->index, fromSeconds(open->durationSeconds));
}

bool PlayerEngine::stopwatchBelow(const std::optional<qint64>& startMs, qint64 limitMs) const {
  return startMs && clock_->nowMs() - *startMs < limitMs;
}

void PlayerEngine::onPlayerError(int failedIndex) {
  // Within 1.5 seconds of a reported error, and with no entry change since, another error is taken
  // for its echo.
  if (indexChangesSinceError_ == 0 && stopwatchBelow(errorWatchMs_, kErrorRepeatMs)) return;
  indexChangesSinceError_ = 0;
  int index = -1;
  for (HistoryRecord& record : history_) {
    if (failedIndex >= 0 && record.index != failedIndex) continue;
    // An entry whose length is known did open, so the oldest one without a length and not yet
    // blamed is chosen. If 2 has a length and 3 has none, an error without an index goes to 3.
    if (!record.reported && !record.durationKnown) {
      record.reported = true;
      index = record.index;
      break;
    }
  }
  // The player names the entry even when its turn passed too fast to be seen.
  if (index < 0) index = failedIndex;
  if (index < 0) index = player_ ? player_->status().current : 0;
  if (!loading_) lastFailedIndex_ = index;
  // The same entry is not reported twice within 1.5 seconds, even if the current entry changed in
  // between.
  if (index == lastReportedErrorIndex_ && stopwatchBelow(errorWatchMs_, kErrorRepeatMs)) return;
  lastReportedErrorIndex_ = index;
  errorWatchMs_ = clock_->nowMs();
  Q_EMIT errors(EngineError{index});
}

void PlayerEngine::onPlayerEntryEnded(int index) {
  // A load replaces the playlist: an end told meanwhile is of the old one.
  if (loading_ || !active_ || index < 0) return;
  Q_EMIT ends(index);
}

void PlayerEngine::scheduleStateCheck() {
  indexChangeMs_ = clock_->nowMs();
  // A completion that comes too early is not believed, and the player may send nothing more. This
  // later look catches a real one. A new entry change replaces the timer.
  stateCheckTimer_ = clock_->startTimer(kStateCheckMs, [this] { recomputeState(); });
}

void PlayerEngine::recomputeState() {
  if (loading_ || !player_) return;
  const MediaPlayer::Status s = player_->status();
  // Paused again before a tick, the player still played on from the place sought.
  if (s.playing) playedSinceSeek_ = true;
  // Completion counts only on the last entry, without repeat, and 600 ms after the last entry
  // change. On entry 4 of a list of 5, one seen after 200 ms is passed over and found by the check
  // at 650 ms.
  const bool atEndWithoutLoop = s.count > 0 && s.current == s.count - 1 && loopMode_ == RepeatMode::off &&
                                clock_->nowMs() - indexChangeMs_ >= kSettleMs;
  EngineState state;
  if (!active_ || s.count == 0) {
    state.processing = EngineProcessing::idle;
  } else if (s.completed && atEndWithoutLoop) {
    state.processing = EngineProcessing::completed;
  } else if (s.buffering) {
    state.processing = EngineProcessing::buffering;
  } else {
    state.processing = EngineProcessing::ready;
  }
  if (!active_) {
    state.playing = false;
  } else if (!s.completed || atEndWithoutLoop) {
    state.playing = s.playing;
  } else {
    // During a completion that is not believed, the last told value is kept, so a change of entry
    // does not show as a short stop.
    state.playing = lastState_ ? lastState_->playing : s.playing;
  }
  if (active_ && s.count > 0 && s.current >= 0) state.index = s.current;
  if (lastState_ == state) return;
  lastState_ = state;
  Q_EMIT states(state);
}

void PlayerEngine::reportDuration(int index, Micros duration) {
  for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
    if (it->index == index) {
      // Marked even when the same duration was told before, since onPlayerError() relies on it.
      it->durationKnown = true;
      break;
    }
  }
  const qint64 songId = index >= 0 && index < int(entrySongs_.size()) ? entrySongs_[size_t(index)] : 0;
  const EngineDuration value{index, duration, songId};
  if (lastDuration_ == value) return;
  lastDuration_ = value;
  Q_EMIT durations(value);
}

void PlayerEngine::resetHistory() {
  const int current = player_->status().current;
  const auto open = player_->openEntry();
  // Editing the playlist renumbers its entries, so older records would point at the wrong ones.
  // Only the current entry is kept. The callers check ready() first, as the player is used without
  // a test here.
  history_ = {HistoryRecord{false, current, open && open->index == current}};
}

void PlayerEngine::holdSoughtPosition(Micros position) {
  soughtPosition_ = std::max(Micros(0), position);
  // A player already playing needs no new start, so the ticks then wait only for the seek to end.
  playedSinceSeek_ = player_ && player_->status().playing;
  soughtAtMs_ = clock_->nowMs();
}

void PlayerEngine::tellSoughtPosition() {
  if (!soughtPosition_ || lastPosition_ == soughtPosition_) return;
  lastPosition_ = soughtPosition_;
  Q_EMIT positions(*soughtPosition_);
}

Task<void> PlayerEngine::engineSeek(Micros position, std::optional<int> index) {
  co_await bindTo(this);
  if (!ready()) co_return;
  // Held from here: during a jump the player still tells the old entry's place.
  holdSoughtPosition(position);
  if (index && *index != player_->status().current) {
    // Without this, an earlier failure of the same entry would end the wait below at once.
    lastFailedIndex_.reset();
    indexChangesSinceError_ = 1;
    history_ = {HistoryRecord{false, *index, false}};
    scheduleStateCheck();
    player_->jump(*index);
    co_await waitForEntry(*index);
    // The player may have gone during the wait.
    if (!player_) co_return;
    reportLoadedDuration(*index);
  }
  player_->seek(toSeconds(position));
  tellSoughtPosition();
}

void PlayerEngine::enginePlay() {
  if (ready()) player_->play();
}

void PlayerEngine::enginePause() {
  if (ready()) player_->pause();
}

void PlayerEngine::engineStop() {
  // Lowered before stop(), so that state changes the player tells while stopping come out as idle.
  active_ = false;
  soughtPosition_.reset();
  if (!player_) return;
  player_->stop();
  entrySongs_.clear();
  lastState_ = EngineState{false, EngineProcessing::idle, std::nullopt};
  Q_EMIT states(*lastState_);
}

void PlayerEngine::engineSetLoop(RepeatMode mode) {
  loopMode_ = mode;
  // Told to the player when a load opens it: a repeat choice alone does not
  // open the engine.
  if (!player_) return;
  player_->setLoop(mode);
  recomputeState();
}

void PlayerEngine::engineInsertAt(int position, std::vector<EngineEntry> entries) {
  if (!ready()) return;
  resetHistory();
  for (int k = 0; k < int(entries.size()); ++k) {
    player_->append(entries[k].path);
    const int at = std::clamp(position + k, 0, int(entrySongs_.size()));
    entrySongs_.insert(entrySongs_.begin() + at, entries[k].songId);
    const int count = player_->status().count;
    // Each entry is appended and then moved from the end to its place. Putting two entries at 1 in
    // a list of three gives move(3, 1) and then move(4, 2); at position 3 the appended entry is
    // already in place.
    if (count != position + k + 1) player_->move(count - 1, position + k);
  }
}

void PlayerEngine::engineRemoveAt(int index) {
  if (!ready()) return;
  resetHistory();
  // Keeps the song ids aligned with the playlist, or durations would be told for the wrong song.
  if (index >= 0 && index < int(entrySongs_.size())) entrySongs_.erase(entrySongs_.begin() + index);
  player_->remove(index);
}

void PlayerEngine::engineMove(int from, int to) {
  if (!ready() || from == to) return;
  resetHistory();
  if (from >= 0 && to >= 0 && from < int(entrySongs_.size()) && to < int(entrySongs_.size())) {
    const qint64 moved = entrySongs_[size_t(from)];
    entrySongs_.erase(entrySongs_.begin() + from);
    entrySongs_.insert(entrySongs_.begin() + to, moved);
  }
  // The player's target is the entry before which the moved one lands.
  player_->move(from, to > from ? to + 1 : to);
}

Task<void> PlayerEngine::engineSetVolume(double volume) {
  // NaN would pass through clamp() unchanged, so it becomes silence. Without a player the value
  // waits in volume_ for openEngine().
  volume_ = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
  applyVolumeToPlayer();
  return readyTask();
}

void PlayerEngine::applyVolumeToPlayer() {
  if (player_) player_->setVolumePercent(std::clamp(volume_ * 100.0, 0.0, 100.0));
}

}  // namespace velodia
