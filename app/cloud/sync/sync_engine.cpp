/*
 * Runs family sync in passes: a pass sends the queued local changes, then pulls remote ones page
 * by page and judges each against the local and the parked version before storing it. Outbox
 * changes, socket messages, retry timers and direct calls all lead to syncNow(), which lets one
 * pass run at a time and turns calls made meanwhile into one further pass. The cursor is shared by
 * push, pull and the socket handlers and tells how far the server's changes have been taken in.
 * Failures end up in the published status, and nothing syncs before startSyncEngine() has run.
 */
#include "app/cloud/sync/sync_engine.h"

#include "app/cloud/sync/sync_meta_keys.h"

#include "app/cloud/ordered_json.h"
#include "app/core/log.h"
#include "app/storage/hex_id.h"

#include <QJsonDocument>
#include <QPointer>

namespace velodia {

namespace {

const QString kEngineOne = QStringLiteral("1");

// Absent and unreadable text both give none, so the caller picks the fallback: a stored cursor of
// "12x" counts as no cursor.
std::optional<qint64> engineParseInt(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  bool ok = false;
  const qint64 value = text->toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<HeldRecordVersion> engineHeldOf(const std::optional<LocalSettingRecord>& local) {
  if (!local) return std::nullopt;
  return HeldRecordVersion{local->hlc, local->deleted, local->payload};
}

// A parked record has no deleted flag of its own; one without a payload stands for a deletion.
std::optional<HeldRecordVersion> engineHeldOf(const std::optional<ParkedRecord>& parked) {
  if (!parked) return std::nullopt;
  return HeldRecordVersion{parked->hlc, !parked->payload, parked->payload};
}

std::optional<qint64> engineDetailInt(const SyncApiException& e, const QString& key) {
  const std::optional<QJsonValue> value = jsonEntry(e.details, key);
  if (!value) return std::nullopt;
  return syncIntegerOf(*value);
}

}  // namespace

SyncEngine::SyncEngine(SyncEngineConfig config, DatabaseExecutor& database, AccountSession& session,
                       SyncApi& api, Clock& clock, QObject* parent)
    : QObject(parent),
      config_(config),
      session_(&session),
      api_(&api),
      clock_(&clock),
      store_(database),
      hlc_(clock),
      persistence_(hlc_, store_) {
  // Without shared keys there is no exchange, so exchange_ may be null and its uses below check
  // for that.
  if (!config_.settings->sharedKeys().isEmpty())
    exchange_ = std::make_unique<FamilySettingsExchange>(*config_.settings, store_, api, hlc_, clock);
  SyncApi* apiPtr = api_;
  Clock* clockPtr = clock_;
  SyncSocketClient::Handlers handlers;
  // Sent sequence numbers are compared with the cursor, so a pass starts only when something is
  // missing here: with the cursor at 40, a hello of 42 starts one and a hello of 40 does not. A
  // newer schema goes first, since its data could not be read anyway.
  handlers.hello = [this](qint64 seq, qint64 schema) {
    if (schema > 1) {
      publish(SyncStatus::Change().state(SyncState::needsUpdate));
    } else if (cursor_ < seq) {
      syncNow();
    }
  };
  handlers.changed = [this](qint64 seq) {
    if (cursor_ < seq) syncNow();
  };
  handlers.mediaChanged = [this](qint64 seq) { Q_EMIT mediaChanged(seq); };
  handlers.realtime = [this](bool live) { publish(SyncStatus::Change().realtime(live)); };
  socket_ = std::make_unique<SyncSocketClient>(
      [apiPtr, clockPtr] { return connectSyncSocket(*apiPtr, *clockPtr); }, clock, std::move(handlers));
}

SyncEngine::~SyncEngine() {
  cancelTimers();
  socket_->stopSyncSocket();
}

// Gives the running pass's own task, or a finished one when no pass runs, so a caller can await it
// in either case.
Task<void> SyncEngine::passIdle() const {
  return runningPass_ ? *runningPass_ : readyTask();
}

// Start.

Task<void> SyncEngine::startSyncEngine() {
  co_await bindTo(this);
  if (started_) co_return;
  // Set before the loading below, so a second call during the start returns at once instead of
  // attaching and connecting twice.
  started_ = true;
  if (!store_.ready()) {
    Task<void> ensured = store_.ensureSyncTables();
    co_await ensured;
  }
  // No device id yet: it lives in the secure store, which a profile that never
  // signed in must not be asked about. The binding to an account reads it.
  Task<std::optional<QString>> cursorRead = store_.syncMetaGet(sync_meta::kCursor);
  // With no stored cursor the first pull starts from 0, the beginning of the family's changes.
  cursor_ = engineParseInt(co_await cursorRead).value_or(0);
  // The clock gets its saved state back before the adapter receives it below, so that stamps made
  // from then on build on the earlier ones.
  Task<void> restored = persistence_.restoreClockFromStore();
  co_await restored;
  Task<std::optional<QString>> lastRead = store_.syncMetaGet(sync_meta::kLastSyncAt);
  const std::optional<qint64> lastSync = engineParseInt(co_await lastRead);
  Task<qint64> counting = store_.countOutbox();
  const qint64 pending = co_await counting;
  publish(SyncStatus::Change().lastSyncAtMs(lastSync).pending(pending));
  Task<void> pruned = pruneParkedNow();
  co_await pruned;
  // Makes the first applied page look at records parked in an earlier run as well.
  parkedRetry_ = true;
  // The localChange callback stays empty: local changes reach the engine through the store's
  // outboxChanged signal, which is connected after the attach.
  Task<void> attached =
      config_.settings->attachSettingsAdapter(SettingsSyncHook{&hlc_, &store_, clock_, nullptr});
  co_await attached;
  connect(&store_, &SyncStore::outboxChanged, this, [this] { onLocalChange(); });
  connect(session_, &AccountSession::userChanged, this,
          [this] { bindCatalogOwner(session_->currentUser()); });
  Task<void> bound = bindCatalogOwner(session_->currentUser());
  co_await bound;
}

void SyncEngine::onLocalChange() {
  if (started_ && sessionHeld() && isSyncAllowed()) {
    // Each change replaces the timer, so a burst of writes leads to one pass, kDebounceMs after
    // the last of them.
    debounceTimer_ = clock_->startTimer(kDebounceMs, [this] {
      debounceTimer_.reset();
      syncNow();
    });
  }
  // The count is refreshed even when syncing is not allowed, so the status still shows what is
  // waiting.
  refreshPendingCount();
}

Task<void> SyncEngine::refreshPendingCount() {
  co_await bindTo(this);
  // The count is only for display: a failed read leaves the last published number and must not
  // break the pass or the change that asked for it.
  try {
    Task<qint64> counting = store_.countOutbox();
    const qint64 pending = co_await counting;
    publish(SyncStatus::Change().pending(pending));
  } catch (...) {
  }
}

Task<void> SyncEngine::pruneParkedNow() {
  co_await bindTo(this);
  const qint64 now = clock_->nowMs();
  // Noted before the attempt, so a failed prune also waits the full interval before a pass tries
  // again.
  lastPruneMs_ = now;
  try {
    Task<qint64> pruning = store_.pruneParkedOlderThan(now - kParkedKeepMs);
    co_await pruning;
  } catch (...) {
  }
}

void SyncEngine::cancelTimers() {
  debounceTimer_.reset();
  retryTimer_.reset();
}

// Passes.

bool SyncEngine::isSyncAllowed() const {
  // The signed-in user must be the owner the local data is bound to. Otherwise one account's
  // settings could be sent to another while a switch, a sign-out or a failed clearing is
  // unresolved.
  if (signingOut_ || pendingSwitch_ || clearFailed_) return false;
  const std::optional<AccountUser> user = session_->currentUser();
  return user && boundOwner_ && user->id == *boundOwner_;
}

Task<void> SyncEngine::syncNow() {
  if (!started_ || !sessionHeld() || status_.current().state == SyncState::needsUpdate) return readyTask();
  // After a failed clearing a sync request retries the binding first, since isSyncAllowed()
  // refuses passes while clearFailed_ is set.
  if (clearFailed_ && !signingOut_) return bindCatalogOwner(session_->currentUser(), true);
  if (!isSyncAllowed()) return readyTask();
  if (!passRunning_) return startSyncPass();
  // The running pass may already be past the step that would pick up the new change, so its end is
  // not enough for this caller. All callers arriving now share one task, which completes with the
  // following pass.
  rerun_ = true;
  if (!waiting_) waiting_.emplace();
  return waiting_->task();
}

Task<void> SyncEngine::startSyncPass() {
  // This pass takes over the callers waiting so far. Those arriving while it runs find waiting_
  // empty and get a new source, answered by the pass after it.
  std::optional<TaskSource<void>> taken = std::move(waiting_);
  waiting_.reset();
  passRunning_ = true;
  ++passesStarted_;
  Task<void> pass = runPassAndComplete(std::move(taken));
  // The pass can finish before its task is returned here. Storing the task then would leave
  // passIdle() with a pass that is no longer running.
  if (passRunning_) runningPass_ = pass;
  return pass;
}

Task<void> SyncEngine::runPassAndComplete(std::optional<TaskSource<void>> taken) {
  co_await bindTo(this);
  Task<void> pass = runSyncPass();
  co_await pass;
  // The running state is cleared before the waiting callers are completed, so one that calls
  // syncNow() in response starts a pass instead of being put behind a finished one.
  passRunning_ = false;
  runningPass_.reset();
  // runSyncPass() turns what the pass throws into a status, so waiting callers complete normally
  // after a failed pass too; the outcome is to be read from the status.
  if (taken) taken->setValue();
  if (!rerun_) co_return;
  rerun_ = false;
  if (started_ && sessionHeld() && isSyncAllowed()) {
    // The next pass starts from the event loop, after this coroutine has ended. Another may have
    // started by then, which is why passRunning_ is checked again and the request kept as rerun_.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!passRunning_)
            startSyncPass();
          else
            rerun_ = true;
        },
        Qt::QueuedConnection);
  } else if (waiting_) {
    // No further pass will come, for example after a sign-out, so the callers waiting for it are
    // released here rather than left hanging.
    waiting_->setValue();
    waiting_.reset();
  }
}

void SyncEngine::scheduleSyncRetry(std::optional<qint64> delayMs) {
  if (!started_ || !isSyncAllowed()) return;
  // A delay given by the server replaces the backoff and becomes the base for doubling: after
  // 30000 ms, the next failure without a given delay waits 60000 ms, or kMaxRetryMs if that is
  // less. Without a given delay the first wait is kFirstRetryMs.
  if (delayMs)
    retryBackoffMs_ = *delayMs;
  else
    retryBackoffMs_ = retryBackoffMs_ == 0 ? kFirstRetryMs : std::min(retryBackoffMs_ * 2, kMaxRetryMs);
  retryTimer_ = clock_->startTimer(retryBackoffMs_, [this] {
    retryTimer_.reset();
    syncNow();
  });
}

Task<void> SyncEngine::runSyncPass() {
  co_await bindTo(this);
  // This pass does the work of a scheduled retry, so the timer is dropped.
  retryTimer_.reset();
  recordError_.reset();
  publish(SyncStatus::Change().state(SyncState::syncing).clearError());
  std::exception_ptr failure;
  qint64 pending = status_.current().pending;
  qint64 finishedAt = 0;
  try {
    Task<void> body = syncPassBody();
    co_await body;
    finishedAt = clock_->nowMs();
    Task<void> noted = store_.syncMetaPut(sync_meta::kLastSyncAt, QString::number(finishedAt));
    co_await noted;
    Task<qint64> counting = store_.countOutbox();
    pending = co_await counting;
  } catch (...) {
    // The exception is kept and sorted out further down, because a coroutine cannot await inside a
    // catch block.
    failure = std::current_exception();
  }
  if (!failure) {
    retryBackoffMs_ = 0;
    SyncStatus::Change change =
        SyncStatus::Change().state(SyncState::idle).lastSyncAtMs(finishedAt).pending(pending);
    // A refused record does not fail the pass: the state becomes idle and the time is noted, but
    // the error stays visible.
    if (recordError_)
      change.error(recordError_);
    else
      change.clearError();
    publish(change);
    co_return;
  }
  // Network trouble, 429, server errors from 500 up and unexpected exceptions are retried by
  // timer. A lost sign-in, a newer schema or another refusal such as 403 would meet the same
  // answer again, so these schedule nothing.
  bool retry = false;
  std::optional<qint64> retryAfterMs;
  bool schemaTooNew = false;
  try {
    std::rethrow_exception(failure);
  } catch (const SyncSignedOutException&) {
    publish(SyncStatus::Change().state(SyncState::signedOut).realtime(false));
  } catch (const SyncSessionLostException& e) {
    publish(SyncStatus::Change()
                .state(SyncState::signedOut)
                .realtime(false)
                .error(SyncError{QStringLiteral("session_lost"), e.reason, std::nullopt}));
  } catch (const SyncNetworkException& e) {
    publish(SyncStatus::Change()
                .state(SyncState::offline)
                .error(SyncError{QStringLiteral("network"), e.kind, std::nullopt}));
    retry = true;
  } catch (const SyncApiException& e) {
    publish(SyncStatus::Change()
                .state(SyncState::error)
                .error(SyncError{QStringLiteral("api"), e.message, e.status}));
    if (e.status == 429 || e.status >= 500) {
      retry = true;
      if (e.retryAfterSeconds) retryAfterMs = *e.retryAfterSeconds * 1000;
    }
  } catch (const SyncSchemaTooNew&) {
    schemaTooNew = true;
  } catch (...) {
    publish(SyncStatus::Change()
                .state(SyncState::error)
                .error(SyncError{QStringLiteral("internal"), errorTypeName(failure), std::nullopt}));
    retry = true;
  }
  if (schemaTooNew) {
    try {
      Task<qint64> counting = store_.countOutbox();
      pending = co_await counting;
    } catch (...) {
    }
    // In this state syncNow() returns at once, so the timers and socket messages start no more
    // passes.
    publish(SyncStatus::Change().state(SyncState::needsUpdate).pending(pending).clearError());
  }
  if (retry) scheduleSyncRetry(retryAfterMs);
}

Task<void> SyncEngine::syncPassBody() {
  co_await bindTo(this);
  // Seeding comes before the push so that the keys it queues go out in this same pass.
  Task<void> seeding = config_.settings->seedFirstSync();
  co_await seeding;
  Task<void> counted = refreshPendingCount();
  co_await counted;
  Task<void> pushing = pushPass();
  co_await pushing;
  Task<void> pulling = pullPass();
  co_await pulling;
  if (exchange_) {
    Task<void> exchanging = exchange_->maybeExchangeFamilySettings();
    co_await exchanging;
  }
  // Comes after the exchange, since ending the adoption can depend on the other family having been
  // read.
  Task<void> adopting = config_.settings->finishSettingsAdoption(exchange_.get());
  co_await adopting;
  if (!lastPruneMs_ || clock_->nowMs() - *lastPruneMs_ >= kPruneEveryMs) {
    Task<void> pruning = pruneParkedNow();
    co_await pruning;
  }
}

// Push.

Task<void> SyncEngine::pushPass() {
  // Each round loads one batch, sends it and settles the answer, until no rows are left. Refusals
  // are handled by planPushRefusal(), which is given the counts of clock corrections and conflicts
  // so far.
  co_await bindTo(this);
  int corrections = 0;
  int conflicts = 0;
  bool restart = false;
  for (;;) {
    Task<std::pair<std::optional<QString>, QList<OutboxEntry>>> loading = store_.loadPushBatch();
    const auto [givenId, rows] = co_await loading;
    if (rows.isEmpty()) co_return;
    // A stored batch id means the rows were claimed earlier without being settled. They go out
    // again under the same id, so the server can recognise a batch it has already taken.
    const bool resumed = givenId.has_value();
    const QString batchId = givenId.value_or(newHexId());
    Task<PushBatchPlan> packing = packPushBatch(rows, resumed);
    PushBatchPlan plan = co_await packing;
    if (plan.records.isEmpty()) {
      // Nothing in the claimed batch can be sent any more, so its id is given up; otherwise the
      // next round would load the same batch again.
      if (resumed) {
        Task<void> released = store_.releaseOutboxBatch(batchId);
        co_await released;
      }
      continue;
    }
    // The indexes point into plan.records. These records had no stamp yet and get one just before
    // sending.
    for (int index : plan.unstamped) plan.records[index].hlc = hlc_.nextHlcText();
    if (exchange_) exchange_->markDue();
    // Claimed before sending, so that if the reply is lost the next load finds the batch under its
    // id. A network failure leaves it claimed for the same reason.
    if (!resumed) {
      Task<void> claimed = store_.claimOutboxBatch(batchId, plan.taken);
      co_await claimed;
    }
    PushResult result;
    std::optional<SyncApiException> refusal;
    try {
      Task<PushResult> sending = api_->pushChanges(kFamily, PushRequest{batchId, cursor_, plan.records});
      result = co_await sending;
    } catch (const SyncApiException& e) {
      refusal = e;
    }
    if (refusal) {
      const SyncApiException& e = *refusal;
      const PushRefusalPlan next =
          planPushRefusal({e.status, e.message, engineDetailInt(e, QStringLiteral("index"))}, corrections,
                          conflicts, int(plan.taken.size()));
      if (next.step == PushRefusalStep::restamp) {
        // The server's time is learned first, because the new stamps are drawn from the corrected
        // clock. The batch stays claimed through this.
        hlc_.learnServerTime(engineDetailInt(e, QStringLiteral("server_time")));
        Task<void> restamped = restampRecords(plan.taken);
        co_await restamped;
        ++corrections;
        continue;
      }
      if (next.step == PushRefusalStep::fail) throw e;
      // From here on the batch is broken up: its rows become free and are packed again under a new
      // id, without the record at fault if one was named.
      Task<void> released = store_.releaseOutboxBatch(batchId);
      co_await released;
      if (next.step == PushRefusalStep::releaseAndFail) throw e;
      if (next.step == PushRefusalStep::releaseAndRetry) {
        ++conflicts;
        restart = true;
      } else {
        Task<void> rejected = rejectOutboxRecord(plan.taken[next.rejectIndex], e.message);
        co_await rejected;
      }
      continue;
    }
    const PushAckPlan ack = planPushAck(result, cursor_, restart, int(plan.taken.size()));
    Task<void> settling = settlePushedBatch(batchId, plan.taken, ack);
    co_await settling;
    // Once set, restart stays set for the later batches of this push.
    restart = restart || ack.restart;
    // Thrown after settling, so the accepted rows have left the outbox and are not sent again
    // after an update.
    if (ack.schemaTooNew) throw SyncSchemaTooNew();
  }
}

Task<PushBatchPlan> SyncEngine::packPushBatch(QList<OutboxEntry> rows, bool resumed) {
  co_await bindTo(this);
  const PushLimits limits{kMaxBatchRecords, kMaxBatchBytes, kMaxRecordBytes};
  PushBatchPlan plan;
  for (const OutboxEntry& row : rows) {
    Task<PushCandidate> reading = readPushCandidate(row);
    const PushCandidate candidate = co_await reading;
    plan = planPush(std::move(plan), candidate, resumed, limits);
    // Rows after this point stay in the outbox and are loaded in a later round.
    if (plan.full) break;
  }
  for (const PushDrop& drop : plan.drops) {
    Task<void> rejected = rejectOutboxRecord(drop.row, drop.reason);
    co_await rejected;
  }
  co_return plan;
}

Task<void> SyncEngine::settlePushedBatch(QString batchId, QList<OutboxEntry> taken, PushAckPlan ack) {
  co_await bindTo(this);
  // The indexes refer to the rows in the order they were sent, so the list must not change between
  // sending and settling.
  for (int index : ack.rejected) {
    Task<void> rejected = rejectOutboxRecord(taken[index], QStringLiteral("rejected"));
    co_await rejected;
  }
  Task<void> acked = store_.ackOutboxBatch(batchId);
  co_await acked;
  // The pull that follows in the same pass reads this flag and takes the snapshot.
  if (ack.snapshotDue) snapshotDue_ = true;
  if (ack.saveCursor) {
    Task<void> saved = saveCursor(*ack.saveCursor);
    co_await saved;
  }
  Task<void> counted = refreshPendingCount();
  co_await counted;
}

Task<PushCandidate> SyncEngine::readPushCandidate(OutboxEntry row) {
  co_await bindTo(this);
  // Only settings can be read here; a row of another entity is passed on as unknown, for the
  // planner to decide.
  if (row.entity != SettingsSyncAdapter::kEntity) co_return PushCandidate{row, false, std::nullopt};
  Task<std::optional<LocalSettingRecord>> reading = config_.settings->localSettingRecord(row.uid);
  std::optional<LocalSettingRecord> local = co_await reading;
  co_return PushCandidate{row, true, std::move(local)};
}

Task<void> SyncEngine::rejectOutboxRecord(OutboxEntry row, QString reason) {
  co_await bindTo(this);
  Task<void> dropped = store_.dropOutboxRow(row.entity, row.uid);
  co_await dropped;
  // Kept besides being published, because the end of the pass publishes the status anew and would
  // otherwise clear it. The local value stays; only its outbox row goes.
  recordError_ = SyncError{QStringLiteral("record_rejected"), reason, std::nullopt};
  publish(SyncStatus::Change().error(recordError_));
}

Task<void> SyncEngine::restampRecords(QList<OutboxEntry> rows) {
  co_await bindTo(this);
  for (const OutboxEntry& row : rows) {
    if (row.entity != SettingsSyncAdapter::kEntity) continue;
    Task<std::optional<LocalSettingRecord>> reading = config_.settings->localSettingRecord(row.uid);
    const std::optional<LocalSettingRecord> local = co_await reading;
    if (!local) continue;
    // The same value is written back with a fresh stamp; a deletion stays a deletion and carries
    // no payload.
    Task<void> applied = config_.settings->applySettingRecord(row.uid, local->deleted, hlc_.nextHlcText(),
                                                              local->deleted ? std::nullopt : local->payload);
    co_await applied;
  }
}

Task<void> SyncEngine::saveCursor(qint64 cursor) {
  co_await bindTo(this);
  // Stored first: if the write fails, the cursor in memory keeps its old value and the changes are
  // pulled again rather than skipped.
  Task<void> saved = store_.syncMetaPut(sync_meta::kCursor, QString::number(cursor));
  co_await saved;
  cursor_ = cursor;
}

// Pull.

Task<void> SyncEngine::pullPass() {
  co_await bindTo(this);
  bool snapshotRan = false;
  Task<std::optional<QString>> pendingRead = store_.syncMetaGet(sync_meta::kSnapshotPending);
  // The await binds tighter than the comparison, so the stored text is compared, and an absent
  // entry counts as not pending.
  const bool snapshotPending = co_await pendingRead == kEngineOne;
  if (snapshotDue_ || snapshotPending) {
    snapshotDue_ = false;
    snapshotRan = true;
    Task<void> snapshot = snapshotPass();
    co_await snapshot;
  }
  for (;;) {
    const qint64 since = cursor_;
    PullPage page;
    bool gone = false;
    try {
      Task<PullPage> pulling = api_->pullChanges(kFamily, since);
      page = co_await pulling;
    } catch (const SyncApiException& e) {
      // A 410 means that the server no longer serves changes from this cursor, so a snapshot
      // replaces them. A second one after a snapshot in the same pass is thrown, which keeps the
      // two from alternating forever.
      if (e.status != 410 || snapshotRan) throw;
      gone = true;
    }
    if (gone) {
      snapshotRan = true;
      Task<void> snapshot = snapshotPass();
      co_await snapshot;
      continue;
    }
    // Checked before applying, so nothing from a page of a newer schema is stored.
    if (page.maxSchemaVersion > 1) throw SyncSchemaTooNew();
    Task<void> applied = applyPullPage(page);
    co_await applied;
    // The second condition guards against a server that reports more without advancing: asked from
    // 100 and answered with 100, the loop would never end.
    if (!page.hasMore || page.nextCursor <= since) co_return;
  }
}

Task<void> SyncEngine::applyPullPage(PullPage page) {
  co_await bindTo(this);
  // The store may run the work after the engine is gone (a shutdown during a pass).
  Task<void> applying = persistence_.runClockBatch<void>([this, page]() {
    return store_.runInSyncTransaction<void>([this, self = QPointer<SyncEngine>(this), page]() -> Task<void> {
      // The pointer is tested before anything else uses this, and throwing makes the work fail
      // instead of committing an empty page.
      if (!self) throw TaskCanceled();
      co_await bindTo(this);
      QList<std::pair<QString, QString>> ties;
      for (const PulledChange& pulled : page.changes) {
        // This device's own changes come back in the pull and are already held here.
        if (pulled.deviceId == deviceId_) continue;
        Task<ApplyOutcome> judging = applyRemoteRecord(pulled.change);
        const ApplyOutcome outcome = co_await judging;
        if (outcome == ApplyOutcome::applied && pulled.change.entity == SettingsSyncAdapter::kEntity &&
            exchange_)
          exchange_->markDue();
        if (outcome == ApplyOutcome::tieKeptLocal) ties.append({pulled.change.entity, pulled.change.uid});
      }
      Task<void> republished = republishKeptTies(ties);
      co_await republished;
      Task<int> retried = retryParkedRecords();
      co_await retried;
      // Written in the same transaction as the records, so a crash cannot leave the cursor ahead
      // of what was stored.
      Task<void> saved = store_.syncMetaPut(sync_meta::kCursor, QString::number(page.nextCursor));
      co_await saved;
    });
  });
  co_await applying;
  // Only a committed page moves the cursor.
  cursor_ = page.nextCursor;
}

Task<void> SyncEngine::snapshotPass() {
  co_await bindTo(this);
  auto seen = std::make_shared<QHash<QString, QSet<QString>>>();
  std::optional<QString> token;
  std::optional<qint64> snapshotCursor;
  for (;;) {
    Task<SnapshotPage> fetching = api_->fetchSnapshot(kFamily, token);
    const SnapshotPage page = co_await fetching;
    if (page.maxSchemaVersion > 1) throw SyncSchemaTooNew();
    // The first page's cursor is kept: changes made while later pages were being fetched lie after
    // it and are pulled next.
    if (!snapshotCursor) snapshotCursor = page.cursor;
    Task<void> applied = applySnapshotPage(page, seen);
    co_await applied;
    // A repeated token would fetch the same page endlessly, so it ends the loop as well.
    if (!page.hasMore || !page.nextAfter || page.nextAfter == token) break;
    token = page.nextAfter;
  }
  // Values the account no longer holds go, unless they wait to be sent.
  Task<QStringList> liveReading = config_.settings->liveSettingUids();
  const QStringList live = co_await liveReading;
  Task<QSet<QString>> queuedReading = store_.outboxUidsForEntity(SettingsSyncAdapter::kEntity);
  const QSet<QString> queued = co_await queuedReading;
  const QSet<QString> held = seen->value(SettingsSyncAdapter::kEntity);
  for (const QString& uid : live) {
    // A queued key missing from the snapshot is a local change not yet sent, so it must survive.
    if (held.contains(uid) || queued.contains(uid)) continue;
    Task<std::optional<LocalSettingRecord>> reading = config_.settings->localSettingRecord(uid);
    const std::optional<LocalSettingRecord> local = co_await reading;
    if (!local || local->deleted) continue;
    Task<void> removed = config_.settings->applySettingRecord(uid, true, hlc_.nextHlcText(), std::nullopt);
    co_await removed;
  }
  Task<qint64> pruned = store_.pruneParkedNotIn(*seen);
  co_await pruned;
  // The cursor is saved after the cleanup, and the pending mark is removed last: a snapshot
  // started by that mark and broken off on the way is taken again in the next pass.
  Task<void> saved = saveCursor(*snapshotCursor);
  co_await saved;
  Task<void> done = store_.syncMetaPut(sync_meta::kSnapshotPending, std::nullopt);
  co_await done;
}

Task<void> SyncEngine::applySnapshotPage(SnapshotPage page,
                                         std::shared_ptr<QHash<QString, QSet<QString>>> seen) {
  co_await bindTo(this);
  Task<void> applying = persistence_.runClockBatch<void>([this, page, seen]() {
    return store_.runInSyncTransaction<void>(
        [this, self = QPointer<SyncEngine>(this), page, seen]() -> Task<void> {
          if (!self) throw TaskCanceled();
          co_await bindTo(this);
          QList<std::pair<QString, QString>> ties;
          // Each uid is noted whatever the verdict on it, because the cleanup after the last page
          // removes what was not seen. Unlike in a pull, this device's own records are judged too.
          for (const SyncChange& change : page.state) {
            (*seen)[change.entity].insert(change.uid);
            Task<ApplyOutcome> judging = applyRemoteRecord(change);
            const ApplyOutcome outcome = co_await judging;
            if (outcome == ApplyOutcome::tieKeptLocal) ties.append({change.entity, change.uid});
          }
          Task<void> republished = republishKeptTies(ties);
          co_await republished;
          Task<int> retried = retryParkedRecords();
          co_await retried;
        });
  });
  co_await applying;
}

Task<ApplyOutcome> SyncEngine::applyRemoteRecord(SyncChange change) {
  co_await bindTo(this);
  // Done even for records that are skipped afterwards, so that stamps made here later sort after
  // every stamp met.
  hlc_.observeHlc(change.hlc);
  if (change.entity != SettingsSyncAdapter::kEntity) co_return ApplyOutcome::skippedUnknownEntity;
  SettingsSyncAdapter* settings = config_.settings;
  Task<std::optional<LocalSettingRecord>> localReading = settings->localSettingRecord(change.uid);
  const std::optional<LocalSettingRecord> local = co_await localReading;
  Task<std::optional<ParkedRecord>> parkedReading = store_.getParkedRecord(change.entity, change.uid);
  const std::optional<ParkedRecord> parked = co_await parkedReading;
  // The parked version counts as well: a deletion parked here with a later stamp keeps an older
  // live value from coming back.
  const IncomingVerdict verdict = judgeIncomingRecord(change, engineHeldOf(local), engineHeldOf(parked));
  if (verdict == IncomingVerdict::skippedOlder) co_return ApplyOutcome::skippedOlder;
  if (verdict == IncomingVerdict::tieKeptLocal) co_return ApplyOutcome::tieKeptLocal;
  // A live value is applied whether or not the key is held here; a deletion is applied only to a
  // key that has a local record.
  if (!change.deleted || local) {
    Task<void> applied = settings->applySettingRecord(change.uid, change.deleted, change.hlc,
                                                      change.deleted ? std::nullopt : change.payload);
    co_await applied;
    if (parked) {
      Task<void> unparked = store_.deleteParkedRecord(change.entity, change.uid);
      co_await unparked;
    }
    if (!change.deleted) parkedRetry_ = true;
    co_return ApplyOutcome::applied;
  }
  // A deletion of something never seen here: its stamp keeps older values out.
  Task<void> parking = store_.putParkedRecord(
      ParkedRecord{change.entity, change.uid, change.hlc, std::nullopt, clock_->nowMs()});
  co_await parking;
  co_return ApplyOutcome::parked;
}

Task<int> SyncEngine::retryParkedRecords() {
  co_await bindTo(this);
  if (!parkedRetry_) co_return 0;
  // Cleared before the sweep and set again when a live remote record is applied, so pages that
  // bring nothing new skip the listing.
  parkedRetry_ = false;
  int count = 0;
  bool appliedInSweep = true;
  while (appliedInSweep) {
    appliedInSweep = false;
    Task<QList<ParkedRecord>> listing = store_.listLiveParkedRecords();
    const QList<ParkedRecord> records = co_await listing;
    for (const ParkedRecord& record : records) {
      if (record.entity != SettingsSyncAdapter::kEntity) continue;
      Task<std::optional<LocalSettingRecord>> reading = config_.settings->localSettingRecord(record.uid);
      const std::optional<LocalSettingRecord> local = co_await reading;
      // A parked value is applied when the local stamp is equal or lower and dropped when it is
      // higher. It leaves the parked list either way, so the sweeps come to an end.
      if (!local || local->hlc <= record.hlc) {
        Task<void> applied =
            config_.settings->applySettingRecord(record.uid, false, record.hlc, record.payload);
        co_await applied;
        ++count;
        appliedInSweep = true;
      }
      Task<void> removed = store_.deleteParkedRecord(record.entity, record.uid);
      co_await removed;
    }
  }
  co_return count;
}

Task<void> SyncEngine::republishKeptTies(QList<std::pair<QString, QString>> ties) {
  co_await bindTo(this);
  for (const auto& [entity, uid] : ties) {
    Task<std::optional<LocalSettingRecord>> reading = config_.settings->localSettingRecord(uid);
    const std::optional<LocalSettingRecord> local = co_await reading;
    if (!local) continue;
    // Two versions with the same stamp could leave devices with different values. The kept one
    // gets a new, later stamp and is queued, so the others take it over.
    Task<void> applied = config_.settings->applySettingRecord(uid, local->deleted, hlc_.nextHlcText(),
                                                              local->deleted ? std::nullopt : local->payload);
    co_await applied;
    Task<void> queued = store_.enqueueOutbox(entity, uid, clock_->nowMs());
    co_await queued;
  }
}

}  // namespace velodia
