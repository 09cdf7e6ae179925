/*
 * Decides when backup cycles run for the signed-in account and keeps its bindings, timers and
 * background schedule in step. Account changes pass through a chain of steps, so one binding ends
 * before the next begins. Library changes, settings, timers and scheduled runs lead to
 * requestBackupCycle, which keeps one remembered loop and joins or chains later requests to it. A
 * loop runs cycles until no work is left, then arms a retry, starts the delete pass and kicks
 * downloads. Backup work needs an owner and one of the conditions in canRunBackup; a start refused
 * for lack of these conditions is kept in startPending_.
 */
#include "app/cloud/media/backup_service.h"

#include "app/cloud/media/backup_cycle.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/media/upload_engine_pass.h"
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/storage/app_database.h"
#include "app/storage/sqlite_connection.h"

#include <QGuiApplication>

#include <algorithm>

namespace velodia {

namespace {

void logBackupFailure(const QString& what, const std::exception_ptr& error) {
  logLine(QStringLiteral("backup"), what + errorTypeName(error));
}

// Rethrows the stored failure to obtain it as an exception_ptr, which the logging takes; a
// successful outcome gives null.
template <typename T>
std::exception_ptr failureOf(const Settled<T>& outcome) {
  if (!outcome.failed()) return nullptr;
  try {
    outcome.result();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Runs `task` to its end without waiting; a failure goes to the log.
void detachLogged(Task<void> task, QObject* context, QString what) {
  task.then(
      context, [] {}, [what](std::exception_ptr e) { logBackupFailure(what, e); });
}

struct BackupSongFile {
  qint64 id = 0;
  QString fileName;
  std::optional<QString> contentId;
};

QList<BackupSongFile> selectBackupSongFiles(SqliteConnection& connection) {
  QList<BackupSongFile> songs;
  SqliteStatement& s =
      connection.prepare(QStringLiteral("SELECT \"id\", \"file_name\", \"content_id\" FROM \"song_model\" "
                                        "WHERE \"has_file\" = 1 ORDER BY \"id\""));
  while (s.step()) {
    BackupSongFile song;
    song.id = s.columnInt(0);
    song.fileName = s.columnText(1);
    // A NULL content_id stays empty, which libraryNeedsBackup treats differently from a known id.
    if (!s.columnIsNull(2)) song.contentId = s.columnText(2);
    songs.append(song);
  }
  s.reset();
  return songs;
}

}  // namespace

void AppForegroundWatcher::startForegroundWatcher() {
  if (started_) return;
  started_ = true;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  connect(app, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { setForeground(state == Qt::ApplicationActive); });
  // The signal reports only later changes, so the current state is read once here.
  setForeground(QGuiApplication::applicationState() == Qt::ApplicationActive);
}

// This works as a latch: leaving the foreground is ignored, so after the application has been
// active once, canRunBackup stays true and changed is not emitted again.
void AppForegroundWatcher::setForeground(bool resumed) {
  if (!resumed || foreground_) return;
  foreground_ = true;
  Q_EMIT changed(true);
}

BackupService::BackupService(Services services, QObject* parent) : QObject(parent), s_(std::move(services)) {}

BackupService::~BackupService() = default;

// The first call starts the service and later calls share its task, so the subscription and
// connections are made once.
Task<void> BackupService::backupServiceStarted() {
  if (!started_) started_ = start();
  return *started_;
}

Task<void> BackupService::start() {
  co_await bindTo(this);
  try {
    s_.engine->platform = s_.ports->platformName();
    s_.engine->appVersion = QStringLiteral("0.1.1");
    if (s_.subscribe) s_.subscribe(this);
    s_.scheduler->setSchedulerHandler(
        [this](bool forced, qint64 deadlineMs) { return runScheduledBackup(forced, deadlineMs); });
    s_.foreground->startForegroundWatcher();
    connect(s_.foreground, &AppForegroundWatcher::changed, this, &BackupService::onForeground);
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"), QStringLiteral("falha ao começar: ") + errorTypeName(e));
    co_return;
  }
  Task<Settled<void>> binding = settle(chainBackupStep(s_.ports->sessionUserId()));
  const Settled<void> bound = co_await binding;
  if (bound.failed()) {
    logBackupFailure(QStringLiteral("falha ao começar: "), failureOf(bound));
    co_return;
  }
  // bindAccount returns early when there is no account and the state is already signedOut. The
  // schedule is therefore applied here, which removes one left in storage.
  if (binding_ != BackupBinding::bound) {
    Task<void> applying = applyBackgroundSchedule();
    co_await applying;
  }
}

// The new step takes the current chain as its predecessor and then replaces it. With A followed
// quickly by B, B's binding starts only after A's has ended.
Task<void> BackupService::chainBackupStep(std::optional<QString> accountId) {
  chain_ = bindingStep(chain_, std::move(accountId));
  return chain_;
}

Task<void> BackupService::bindingStep(Task<void> previous, std::optional<QString> accountId) {
  co_await bindTo(this);
  Task<Settled<void>> waiting = settle(previous);
  co_await waiting;
  Task<Settled<void>> stepping = settle(bindAccount(accountId));
  const Settled<void> stepped = co_await stepping;
  // The failure stops here, so a failed step does not keep later account changes from running.
  if (stepped.failed()) logBackupFailure(QStringLiteral("falha ao ligar a conta: "), failureOf(stepped));
}

void BackupService::setBinding(BackupBinding binding) {
  if (binding == binding_) return;
  binding_ = binding;
  Q_EMIT bindingChanged(binding);
}

Task<void> BackupService::bindAccount(std::optional<QString> accountId) {
  co_await bindTo(this);
  // The same account needs no work. No account is skipped only in the signedOut state: after
  // otherOwner both ids are empty too, but the state still has to change.
  if (accountId == owner_ && (accountId || binding_ == BackupBinding::signedOut)) co_return;
  if (owner_) {
    // Timers and the pending start belong to the old account and go before the first wait, so they
    // cannot start work for it during the teardown.
    retryTimer_.reset();
    libraryTimer_.reset();
    startPending_ = false;
    s_.owner->setOwnerId(std::nullopt);
    s_.deletes->publishEmptyNotices();
    s_.ports->clearPrefetch();
    Task<void> stoppingDownloads = s_.ports->stopDownloads();
    co_await stoppingDownloads;
    Task<void> hiding = s_.visibility->setBackupLibraryVisible(false);
    co_await hiding;
    // The result is held back so that the catalogue is unbound, transfers are cancelled and the
    // owner is cleared even if stopping the engine fails.
    Task<Settled<void>> stoppingEngine = settle(stopUploadEngine(s_.engine));
    const Settled<void> stopped = co_await stoppingEngine;
    Task<void> unbinding = s_.ports->unbindCatalogue();
    co_await unbinding;
    Task<void> cancelling = s_.ports->cancelTransfers();
    co_await cancelling;
    owner_.reset();
    // Rethrows a failure to stop the engine now that the teardown is complete. The step then ends
    // without binding the new account, and bindingStep logs it.
    stopped.result();
  }
  if (!accountId) {
    Task<void> hiding = s_.visibility->setBackupLibraryVisible(false);
    co_await hiding;
    setBinding(BackupBinding::signedOut);
    Task<void> applying = applyBackgroundSchedule();
    co_await applying;
    co_return;
  }
  Task<bool> binding = s_.ports->bindCatalogue(*accountId);
  const bool bound = co_await binding;
  // The catalogue refused this account, so no owner is set. A later step with the same id differs
  // from the empty owner and tries again.
  if (!bound) {
    Task<void> hiding = s_.visibility->setBackupLibraryVisible(false);
    co_await hiding;
    setBinding(BackupBinding::otherOwner);
    Task<void> applying = applyBackgroundSchedule();
    co_await applying;
    co_return;
  }
  owner_ = accountId;
  bindUploadEngine(s_.engine, *accountId);
  s_.owner->setOwnerId(accountId);
  Task<void> showing = s_.visibility->setBackupLibraryVisible(true);
  co_await showing;
  Task<void> hinting = s_.settings->writeOwnerHint(maskOwnerHint(s_.ports->sessionUserEmail()));
  co_await hinting;
  // The state is announced only after the engine, the owner, the library's visibility and the hint
  // are in place, so listeners to bindingChanged find them ready.
  setBinding(BackupBinding::bound);
  detachLogged(s_.deletes->refreshNotices(), this, QStringLiteral("falha ao ligar a conta: "));
  startBackupWhenAllowed();
}

// One condition is enough: the application has been active, playback has lasted long enough, or a
// scheduled run is in progress.
bool BackupService::canRunBackup() const {
  return s_.foreground->value() || playbackHold_ || scheduledRuns_ > 0;
}

void BackupService::kickDownloadsIfAllowed() {
  if (canRunBackup()) s_.ports->kickDownloads();
}

void BackupService::startBackupWhenAllowed() {
  if (!owner_) return;
  if (!canRunBackup()) {
    // The start is remembered, and the first foreground event or the playback hold calls this
    // method again.
    startPending_ = true;
    return;
  }
  startPending_ = false;
  // The worker is asked to stop once, and not during a scheduled run, which may be the very work
  // it asked for.
  if (scheduledRuns_ == 0 && !workerStopped_) {
    workerStopped_ = true;
    detachLogged(s_.scheduler->stopBackgroundWorker(), this, QStringLiteral("o fundo não respondeu: "));
  }
  requestBackupCycle();
  kickDownloadsIfAllowed();
  detachLogged(applyBackgroundSchedule(), this, QStringLiteral("o segundo plano não foi acertado: "));
}

void BackupService::onForeground(bool foreground) {
  if (foreground && startPending_) startBackupWhenAllowed();
}

void BackupService::onPlaybackBusy(bool busy) {
  playbackBusy_ = busy;
  // Once the hold is granted it stays, so later pauses in playback do not withdraw it.
  if (playbackHold_) return;
  if (!busy) {
    playbackTimer_.reset();
    return;
  }
  // Repeated busy reports keep the running timer, so the hold time counts from the first of them.
  // A report that playback is idle cancels it.
  if (playbackTimer_) return;
  playbackTimer_ = s_.clock->startTimer(kBackupPlaybackHoldMs, [this] {
    playbackTimer_.reset();
    if (!playbackBusy_) return;
    // Playing keeps the process alive, so the backup may go on meanwhile.
    playbackHold_ = true;
    if (startPending_) startBackupWhenAllowed();
  });
}

bool BackupService::loopRunning() const {
  return loop_ && !loop_->isDone();
}

// Suppose loop A runs and a forced request chains B. A's end then finds B's state in loop_ and
// leaves it, so loopRunning stays true until B ends too.
void BackupService::rememberLoop(Task<void> loop) {
  loop_ = loop;
  auto state = loop.state();
  // Only a loop's own end forgets it, so a chained loop stays remembered.
  loop.then(this, [this, state] {
    if (loop_ && loop_->state() == state) loop_.reset();
  });
}

// Without permission the request becomes a pending start and the returned task is already done.
// With no loop running it starts one. During a loop, a plain request shares that loop's task,
// while a forced one gets a new loop chained behind it, because the running loop may have begun
// unforced.
Task<void> BackupService::requestBackupCycle(bool forced) {
  if (!canRunBackup()) {
    if (owner_) startPending_ = true;
    return readyTask();
  }
  if (!loopRunning()) {
    Task<void> loop = cycleLoop(forced);
    rememberLoop(loop);
    return loop;
  }
  requestedWhileRunning_ = true;
  if (!forced) return *loop_;
  Task<void> chained = chainedLoop(*loop_);
  rememberLoop(chained);
  return chained;
}

Task<void> BackupService::chainedLoop(Task<void> previous) {
  co_await bindTo(this);
  // Settling the previous loop lets the forced one run even if the first failed.
  Task<Settled<void>> waiting = settle(previous);
  co_await waiting;
  Task<void> looping = cycleLoop(true);
  co_await looping;
}

Task<void> BackupService::cycleLoop(bool forced) {
  co_await bindTo(this);
  if (!owner_) co_return;
  retryTimer_.reset();
  while (owner_ && canRunBackup()) {
    // Both flags are cleared before each cycle, so they record only what arrives while it runs;
    // earlier changes are covered by the cycle about to start.
    libraryChangedWhileRunning_ = false;
    requestedWhileRunning_ = false;
    Task<Settled<BackupCycleResult>> cycling = settle(runOrJoinBackupCycle(s_.engine, forced));
    const Settled<BackupCycleResult> ran = co_await cycling;
    if (ran.failed()) {
      logBackupFailure(QStringLiteral("o ciclo falhou: "), failureOf(ran));
      break;
    }
    const BackupCycleResult result = ran.result();
    // A completed batch leads straight to another cycle. Without one, the loop goes on only if
    // songs were identified, the result asks for another cycle or a request came in: 0 batches and
    // 3 identified repeats, while 0 and 0 with neither flag ends it.
    if (result.batchesCompleted > 0) continue;
    if (result.identified == 0 && !result.again && !requestedWhileRunning_) break;
  }
  scheduleBackupRetry();
  const std::optional<qint64> resumeAt = s_.engine->status().current().resumeAt;
  // The wake-up follows resumeAt, so the schedule is applied again only when that time has moved.
  if (resumeAt != lastResumeAt_) {
    lastResumeAt_ = resumeAt;
    detachLogged(applyBackgroundSchedule(), this, QStringLiteral("o segundo plano não foi acertado: "));
  }
  if (owner_) detachLogged(s_.deletes->runDeletePass(), this, QStringLiteral("o ciclo falhou: "));
  kickDownloadsIfAllowed();
  // A change during the last cycle may have come too late for it, so it gets a library check of
  // its own after the usual delay.
  if (libraryChangedWhileRunning_ && owner_) {
    libraryChangedWhileRunning_ = false;
    restartLibraryTimer();
  }
}

void BackupService::onSongsChanged() {
  if (!owner_ || !canRunBackup()) return;
  if (loopRunning()) {
    libraryChangedWhileRunning_ = true;
    return;
  }
  restartLibraryTimer();
}

// Assigning a new timer replaces the old one, so a burst of changes leads to one check, counted
// from the last change.
void BackupService::restartLibraryTimer() {
  libraryTimer_ = s_.clock->startTimer(kBackupLibraryDebounceMs, [this] {
    libraryTimer_.reset();
    libraryCheck();
  });
}

Task<void> BackupService::libraryCheck() {
  co_await bindTo(this);
  if (!owner_ || loopRunning()) co_return;
  kickDownloadsIfAllowed();
  // While the engine waits, the check starts no cycle; the timer set by scheduleBackupRetry or a
  // direct request takes over.
  if (s_.engine->status().current().waitKind) co_return;
  Task<Settled<bool>> checking = settle(libraryNeedsBackup());
  const Settled<bool> checked = co_await checking;
  if (checked.failed()) {
    logBackupFailure(QStringLiteral("a biblioteca mudou e o ciclo não rodou: "), failureOf(checked));
    co_return;
  }
  if (!checked.result()) co_return;
  Task<void> requesting = requestBackupCycle();
  co_await requesting;
}

// Answers from local data whether a cycle would have work, cheapest question first: transfers left
// sending or confirming, then a queued upload that is due, then the songs themselves. The first
// hit ends the search.
Task<bool> BackupService::libraryNeedsBackup() {
  co_await bindTo(this);
  if (!owner_) co_return false;
  UploadEngine* engine = s_.engine;
  const BackupStatus& status = engine->status().current();
  if (status.mediaNotAllowed || status.needsNewerApp) co_return false;
  Task<BackupSettings> reading = s_.settings->readBackupSettings(owner_);
  const BackupSettings settings = co_await reading;
  Task<QList<TransferRow>> loading = engine->queue().loadTransferRows(TransferDirection::up);
  const QList<TransferRow> rows = co_await loading;
  if (settings.enabled && !settings.userPaused && !isResumePending(*engine)) {
    for (const TransferRow& row : rows)
      if (row.state == TransferState::sending || row.state == TransferState::confirming) co_return true;
    // A batch limited to one row is enough to learn whether something can be sent now.
    if (!selectUploadBatch(rows, s_.clock->nowMs(), 1).isEmpty()) co_return true;
  }
  QSet<QString> queued;
  for (const TransferRow& row : rows) queued.insert(row.contentId);
  Task<QList<BackupSongFile>> selecting = engine->services().database->run(selectBackupSongFiles);
  const QList<BackupSongFile> songs = co_await selecting;
  const Catalog catalog = engine->services().catalog->currentCatalog();
  const QSet<qint64> failed = engine->identityFailed;
  for (const BackupSongFile& song : songs) {
    if (failed.contains(song.id) || !engine->isFileIncludedInBackup(song.fileName)) continue;
    // A song with a known id needs work if it is neither queued nor in the catalogue, whatever
    // enabled says. A song without an id counts only while backup is enabled. Songs whose
    // identification failed are skipped above, or they would ask for a cycle at every check.
    if (song.contentId) {
      if (!queued.contains(*song.contentId) && !catalog.lookup(QStringLiteral("media"), *song.contentId))
        co_return true;
    } else if (settings.enabled) {
      co_return true;
    }
  }
  co_return false;
}

Task<void> BackupService::conditionsCheck() {
  co_await bindTo(this);
  if (!owner_ || loopRunning()) co_return;
  try {
    Task<BackupSettings> reading = s_.settings->readBackupSettings(owner_);
    const BackupSettings settings = co_await reading;
    Task<BackupNetwork> network = s_.ports->networkState();
    const BackupNetwork state = co_await network;
    // The owner is tested again because it may have changed during the two reads. If the network
    // is still blocked, the retry timer is armed anew, which turns this into a repeated check at
    // the base interval.
    if (owner_ && !networkBlockReason(state, settings)) {
      Task<void> requesting = requestBackupCycle();
      co_await requesting;
    } else {
      scheduleBackupRetry();
    }
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"),
            QStringLiteral("as condições não foram conferidas: ") + errorTypeName(e));
  }
}

void BackupService::scheduleBackupRetry() {
  retryTimer_.reset();
  if (!owner_) return;
  const BackupStatus& status = s_.engine->status().current();
  if (!status.waitKind) {
    static const QStringList kBackupFinalStops = {
        QStringLiteral("signed_out"), QStringLiteral("session_lost"), QStringLiteral("needs_update")};
    // A run without a stop reason, or with one that waiting cannot cure, arms no retry and resets
    // the backoff.
    if (!status.stopReason || kBackupFinalStops.contains(*status.stopReason)) {
      failures_ = 0;
      return;
    }
    // The delay doubles from the base with each failure in a row, giving 1, 2, 4, 8 and then 16
    // times the base. The cap of 4 on the shift holds it there.
    const qint64 delay = kBackupRetryBaseMs << std::min(failures_, 4);
    ++failures_;
    retryTimer_ = s_.clock->startTimer(delay, [this] { libraryCheck(); });
    return;
  }
  failures_ = 0;
  switch (*status.waitKind) {
    case BackupWait::paused: return;
    case BackupWait::budget:
    case BackupWait::rateLimited: {
      const qint64 now = s_.clock->nowMs();
      // The timer fires a second after resumeAt, so the wait is over by then: with now at 10,000
      // and resumeAt at 70,000 the delay is 61,000 ms. A missing or past time arms nothing.
      if (!status.resumeAt || *status.resumeAt <= now) return;
      retryTimer_ = s_.clock->startTimer(*status.resumeAt - now + 1'000, [this] { requestBackupCycle(); });
      return;
    }
    case BackupWait::offline:
    case BackupWait::wifi:
      retryTimer_ = s_.clock->startTimer(kBackupRetryBaseMs, [this] { conditionsCheck(); });
      return;
  }
}

void BackupService::onCurrentUser(std::optional<QString> accountId) {
  chainBackupStep(std::move(accountId));
}

void BackupService::onMediaChanged() {
  requestBackupCycle();
}

void BackupService::onSettingsWritten() {
  requestBackupCycle();
  kickDownloadsIfAllowed();
  detachLogged(applyBackgroundSchedule(), this, QStringLiteral("o segundo plano não foi acertado: "));
}

Task<void> BackupService::setBackupPaused(bool paused) {
  const std::optional<QString>& bound = s_.owner->ownerId();
  if (!bound) return readyTask();
  return s_.settings->setBackupUserPaused(paused, *bound);
}

// The stored pause is lifted before the cycle is requested, so that the cycle reads the new
// setting. The request is forced and so gets a loop of its own even when one is still running.
Task<void> BackupService::resumeBackup() {
  co_await bindTo(this);
  if (!owner_) co_return;
  Task<void> unpausing = s_.settings->setBackupUserPaused(false, *owner_);
  co_await unpausing;
  Task<void> resuming = s_.ports->resumeTransfers();
  co_await resuming;
  Task<void> requesting = requestBackupCycle(true);
  co_await requesting;
}

Task<void> BackupService::applyBackgroundSchedule() {
  co_await bindTo(this);
  try {
    std::optional<BackgroundSchedule> schedule;
    if (owner_) {
      Task<BackupSettings> reading = s_.settings->readBackupSettings(owner_);
      const BackupSettings settings = co_await reading;
      // A schedule exists only for an owner with uploads or full downloads turned on; otherwise it
      // stays empty and the stored one is removed below.
      if (settings.enabled || settings.downloadAll)
        schedule = BackgroundSchedule{settings.mobileData, settings.chargingOnly};
    }
    Task<std::optional<BackgroundSchedule>> readingStored = s_.scheduler->readBackgroundSchedule();
    const std::optional<BackgroundSchedule> stored = co_await readingStored;
    if (!schedule) {
      if (stored) {
        s_.scheduler->cancelWakeUp();
        Task<void> removing = s_.scheduler->writeBackgroundSchedule(std::nullopt);
        co_await removing;
      }
      co_return;
    }
    // Without permission to run, the stored schedule and the wake-up timer stay as they are.
    if (!canRunBackup()) co_return;
    std::optional<qint64> wakeAt = s_.engine->status().current().resumeAt;
    // A resume time that has passed is dropped, and passing no time on cancels the old wake-up.
    if (wakeAt && *wakeAt <= s_.clock->nowMs()) wakeAt.reset();
    s_.scheduler->scheduleWakeUp(wakeAt);
    Task<void> storing = s_.scheduler->writeBackgroundSchedule(schedule);
    co_await storing;
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"),
            QStringLiteral("o segundo plano não foi acertado: ") + errorTypeName(e));
  }
}

Task<void> BackupService::runScheduledBackup(bool forced, qint64 deadlineMs) {
  co_await bindTo(this);
  // The count opens canRunBackup while the application is in the background. A number is used
  // instead of a flag so that the end of one run does not close it for another that overlaps.
  ++scheduledRuns_;
  Task<Settled<void>> running = settle(scheduledRun(forced, deadlineMs));
  const Settled<void> ran = co_await running;
  if (ran.failed()) logBackupFailure(QStringLiteral("o ciclo do agendador falhou: "), failureOf(ran));
  Task<void> applying = applyBackgroundSchedule();
  co_await applying;
  // The count drops only after the schedule is applied, since applyBackgroundSchedule would
  // otherwise return early in the background.
  --scheduledRuns_;
}

Task<void> BackupService::scheduledRun(bool forced, qint64 deadlineMs) {
  co_await bindTo(this);
  // The session is loaded first because starting the service binds the user id it holds.
  Task<void> loadingSession = s_.ports->loadSession();
  co_await loadingSession;
  Task<void> starting = backupServiceStarted();
  co_await starting;
  Task<Settled<void>> chaining = settle(chain_);
  co_await chaining;
  const std::optional<QString> user = s_.ports->sessionUserId();
  // The service may have started earlier, before a user was known, and its stored task does not
  // bind again, so this adds a binding step for the current user.
  if (binding_ != BackupBinding::bound && user) {
    Task<void> binding = chainBackupStep(user);
    co_await binding;
  }
  if (binding_ != BackupBinding::bound) co_return;
  Task<void> first = requestBackupCycle(forced);
  co_await first;
  // Only stops whose reason begins with "network_" are retried, up to three times with 15 seconds
  // between them, so a lasting network failure gives four requests in total. The deadline is
  // tested before each pause.
  for (int retry = 0; retry < 3 && binding_ == BackupBinding::bound; ++retry) {
    if (s_.clock->nowMs() >= deadlineMs) break;
    const std::optional<QString>& reason = s_.engine->status().current().stopReason;
    if (!reason || !reason->startsWith(QLatin1String("network_"))) break;
    Task<void> pausing = s_.clock->delay(15'000);
    co_await pausing;
    Task<void> again = requestBackupCycle(forced);
    co_await again;
  }
  s_.ports->kickDownloads();
  // Keeps the run open, looking every half second, until downloads and the loop have both ended,
  // the account is no longer bound or the deadline passes. Returning sooner would end the
  // scheduled run's permission while downloads are still going.
  while (s_.clock->nowMs() < deadlineMs) {
    if ((!s_.ports->downloadsRunning() && !loopRunning()) || binding_ != BackupBinding::bound) break;
    Task<void> pausing = s_.clock->delay(500);
    co_await pausing;
  }
}

}  // namespace velodia
