/*
 * Runs one backup cycle for the account bound to an UploadEngine and publishes its course as
 * status changes. runOrJoinBackupCycle starts a cycle or shares the one in flight; runBackupCycle
 * reads the settings, runs the steps, turns their failure into a stop reason or a wait, and then
 * updates the counts and the stall time. The steps pull the catalog first, since the generation,
 * the storage plan and the uploads depend on it. The engine holds the state that outlasts a cycle:
 * the status, the full-apply flag, the wanted identities and the stop flag. Stopping clears the
 * owner and waits for the cycle to end.
 */
#include "app/cloud/media/backup_cycle.h"

#include "app/cloud/cloud_errors.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/media_records.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/media_api_error.h"
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/storage/app_database.h"
#include "app/storage/sqlite_connection.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace velodia {

// How far a cycle got, kept apart from its frame so a failure leaves it readable.
struct BackupCycleProgress {
  BackupSettings settings;
  // Completed upload passes; the loop in the steps ends after the first, so this is 0 or 1.
  int batches = 0;
  int identified = 0;
  bool again = false;
};

namespace {

void publishCycleChanges(UploadEngine* engine, const BackupStatusChanges& changes) {
  // The changes are laid over the current status, so a publisher names just the fields it means to
  // alter.
  engine->status().publish(backupStatusCopyWith(engine->status().current(), changes));
}

QString backupWaitName(BackupWait kind) {
  switch (kind) {
    case BackupWait::offline: return QStringLiteral("offline");
    case BackupWait::wifi: return QStringLiteral("wifi");
    case BackupWait::paused: return QStringLiteral("paused");
    case BackupWait::budget: return QStringLiteral("budget");
    case BackupWait::rateLimited: return QStringLiteral("rateLimited");
  }
  return {};
}

void deleteEveryTransferRow(SqliteConnection& connection) {
  // There is no condition, so the whole table is emptied, whatever a row's direction or state.
  connection.execute(QStringLiteral("DELETE FROM \"transfer_queue_model\""));
}

}  // namespace

StoragePlan storagePlanOf(const MediaUsage& usage) {
  StoragePlan plan;
  const bool accountQuota = usage.account && usage.account->quotaBytes > 0;
  plan.allowed = usage.quotaBytes > 0 || accountQuota;
  // Reserved bytes count as taken: a quota of 100 with 70 used and 30 reserved leaves 0 and is
  // full. Overuse is clamped to 0 and is full too. Without an account quota above 0 the plan does
  // not count as full.
  plan.full =
      accountQuota && std::max<qint64>(0, usage.quotaBytes - usage.usedBytes - usage.reservedBytes) == 0;
  return plan;
}

bool isResumePending(const UploadEngine& engine) {
  const std::optional<qint64>& at = engine.status().current().resumeAt;
  // The moment itself no longer counts as pending, which matches the >= test that clears the time
  // in applyPausedUntil.
  return at && engine.services().clock->nowMs() < *at;
}

Task<void> enterWaiting(UploadEngine* engine, qint64 atMs, BackupWait kind) {
  co_await bindTo(engine);
  BackupStatusChanges changes;
  changes.phase = BackupPhase::waiting;
  // Optional fields are given as functions, so setting a field to none differs from leaving it
  // alone.
  changes.resumeAt = [atMs] { return std::optional<qint64>(atMs); };
  changes.stopReason = [kind] { return std::optional<QString>(backupWaitName(kind)); };
  changes.waitKind = [kind] { return std::optional<BackupWait>(kind); };
  publishCycleChanges(engine, changes);
  // The wait is published before it is stored, and a failed write is swallowed by settle, so the
  // published wait holds either way. The kind is not stored, just the time.
  Task<Settled<void>> writing = settle(engine->settings->writePausedUntil(atMs));
  co_await writing;
}

Task<void> recordCycleFailure(UploadEngine* engine, std::exception_ptr failure) {
  co_await bindTo(engine);
  const qint64 now = engine->services().clock->nowMs();
  std::optional<QString> stopReason;
  bool mediaNotAllowed = false;
  // The handlers below can only note what to do, because C++ forbids co_await inside a catch
  // block; the wait itself is entered after them.
  std::optional<std::pair<qint64, BackupWait>> wait;
  try {
    std::rethrow_exception(failure);
  } catch (const TransferNetworkException& e) {
    stopReason = QStringLiteral("network_") + e.code;
  } catch (const SyncNetworkException& e) {
    stopReason = QStringLiteral("network_") + errorTypeName(e);
  } catch (const SyncApiException& e) {
    stopReason = errorTypeName(e);
  } catch (const SyncSignedOutException&) {
    stopReason = QStringLiteral("signed_out");
  } catch (const SyncSessionLostException&) {
    stopReason = QStringLiteral("session_lost");
  } catch (const MediaCanceledException&) {
    // The account changed under the call; the new binding starts over.
  } catch (const MediaRateLimited& e) {
    // At 1,000,000 ms, a reply asking for 30 seconds gives a resume time of 1,030,000 ms.
    wait = std::pair(now + e.retryAfterSeconds * 1000, BackupWait::rateLimited);
  } catch (const MediaBudgetExhausted& e) {
    wait = std::pair(jitteredExpiryMs(e.resumeAtMs, engine->random), BackupWait::budget);
  } catch (const MediaApiError& e) {
    // This code has a status flag of its own and sets no stop reason.
    if (e.code == QLatin1String("media_not_allowed"))
      mediaNotAllowed = true;
    else
      stopReason = errorTypeName(e);
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"), QStringLiteral("o ciclo falhou: ") + errorTypeName(e));
    stopReason = errorTypeName(e);
  } catch (...) {
    logLine(QStringLiteral("backup"), QStringLiteral("o ciclo falhou: ") + errorTypeName(failure));
    stopReason = errorTypeName(failure);
  }
  if (wait) {
    Task<void> waiting = enterWaiting(engine, wait->first, wait->second);
    co_await waiting;
    co_return;
  }
  BackupStatusChanges changes;
  // Without a reason the field is left alone. runBackupCycle cleared it at the start, so a
  // canceled call shows none.
  if (stopReason) changes.stopReason = [stopReason] { return stopReason; };
  if (mediaNotAllowed) changes.mediaNotAllowed = true;
  publishCycleChanges(engine, changes);
}

namespace {

Task<void> applyPausedUntil(UploadEngine* engine) {
  Task<std::optional<qint64>> reading = engine->settings->readPausedUntil();
  const std::optional<qint64> pausedUntil = co_await reading;
  const qint64 now = engine->services().clock->nowMs();
  const BackupStatus& status = engine->status().current();
  // Brings a stored pause back after the status was reset, as bindUploadEngine does. With 5,000
  // stored, nothing published and the clock at 3,000, the resume time becomes 5,000. A published
  // time that is later than the stored one stays.
  if (pausedUntil && (!status.resumeAt || *pausedUntil > *status.resumeAt) && now < *pausedUntil) {
    BackupStatusChanges changes;
    changes.resumeAt = [pausedUntil] { return pausedUntil; };
    // The store holds no kind, so a pause read back is shown as a budget wait whatever first
    // caused it.
    changes.waitKind = [] { return std::optional<BackupWait>(BackupWait::budget); };
    publishCycleChanges(engine, changes);
    co_return;
  }
  // Once the time is reached it is cleared in the status and in the store, so that the upload part
  // of this same cycle can run.
  if (status.resumeAt && now >= *status.resumeAt) {
    BackupStatusChanges changes;
    changes.resumeAt = [] { return std::optional<qint64>(); };
    changes.waitKind = [] { return std::optional<BackupWait>(); };
    publishCycleChanges(engine, changes);
    Task<void> clearing = engine->settings->writePausedUntil(std::nullopt);
    co_await clearing;
  }
}

Task<int> countQuotaRows(UploadEngine* engine) {
  Task<QList<TransferRow>> loading = engine->queue().loadTransferRows(TransferDirection::up);
  const QList<TransferRow> rows = co_await loading;
  co_return int(std::count_if(rows.begin(), rows.end(),
                              [](const TransferRow& r) { return r.state == TransferState::quota; }));
}

// Steps that may fail; their failure becomes the status's stop reason.
Task<void> runBackupCycleSteps(UploadEngine* engine, QString owner, bool forced,
                               std::shared_ptr<BackupCycleProgress> progress) {
  co_await bindTo(engine);
  BackupCycleSteps* steps = engine->cycleSteps;
  BackupSettingsStore* store = engine->settings;
  // This comes before the other steps because the later isResumePending tests must also see a
  // stored pause.
  Task<void> pausing = applyPausedUntil(engine);
  co_await pausing;

  Task<CatalogPullResult> pulling = steps->pullCatalog();
  const CatalogPullResult pulled = co_await pulling;
  const qint64 generation = steps->catalogGeneration();
  Task<std::optional<qint64>> readingSeen = store->readSeenGeneration(owner);
  const std::optional<qint64> seen = co_await readingSeen;

  // A generation of 0 or a missing seen value proves no change on its own, so an account met for
  // the first time does not lose its queue here; the pull can still report a change itself.
  if (pulled.generationChanged || (seen && generation != 0 && generation != *seen)) {
    // The account's library was deleted or rebuilt: what was queued for the
    // old one means nothing now.
    Task<void> clearingRows = engine->services().database->run(deleteEveryTransferRow);
    co_await clearingRows;
    Task<void> clearingRequests = steps->clearDeleteRequests();
    co_await clearingRequests;
    Task<bool> taking = store->takeDeletedHereMark();
    const bool deletedHere = co_await taking;
    // Backup is switched off wherever the deletion was made; the mark just decides whether it is
    // also reported as made elsewhere.
    if (progress->settings.enabled) {
      Task<void> switching = store->switchBackupOff(owner);
      co_await switching;
    }
    if (!deletedHere) {
      Task<void> marking = store->setBackupDeletedElsewhere(true);
      co_await marking;
    }
    // The switch-off changed the stored settings, and the steps below decide by progress->settings
    // whether to upload.
    Task<BackupSettings> rereading = store->readBackupSettings(owner);
    progress->settings = co_await rereading;
    engine->fullMediaApply = true;
  }
  // Stored after the clean-up on purpose: with 4 seen and 5 now, a failure above leaves 4 in the
  // store, and the next cycle finds the difference again and repeats the clean-up. A missing value
  // differs from a number too, so the first one is written here.
  if (generation != 0 && seen != generation) {
    Task<void> writingSeen = store->writeSeenGeneration(owner, generation);
    co_await writingSeen;
  }
  {
    BackupStatusChanges changes;
    changes.needsNewerApp = steps->newerSliceFormat();
    publishCycleChanges(engine, changes);
  }

  const QSet<QString> changedKeys = steps->takeChangedMediaKeys();
  std::optional<QSet<QString>> scope;
  // An unset scope asks for the whole catalog, a set one for the changed keys alone.
  if (!engine->fullMediaApply) scope = changedKeys;
  Task<QSet<qint64>> applying = steps->applyCatalogMedia(scope);
  const QSet<qint64> wanted = co_await applying;
  // Cleared after the apply has succeeded; a failure leaves the flag set, and the next cycle
  // applies everything again.
  engine->fullMediaApply = false;
  // The wanted ids add up over cycles until another binding empties the set.
  engine->identityWanted.unite(wanted);

  const MediaUsage usage = pulled.head.usage;
  const StoragePlan plan = storagePlanOf(usage);
  bool quotaFull = engine->status().current().quotaFull;
  if (plan.full) {
    quotaFull = true;
  } else if (quotaFull) {
    // Full is only ever set here, so it must also be cleared here once space
    // was freed, even when no batch opens to find out.
    Task<int> counting = countQuotaRows(engine);
    if (co_await counting == 0) quotaFull = false;
  }
  {
    BackupStatusChanges changes;
    changes.usage = [usage] { return std::optional<MediaUsage>(usage); };
    // Written on both outcomes, so a plan that allows media again also removes the flag left by an
    // earlier refusal.
    changes.mediaNotAllowed = !plan.allowed;
    changes.quotaFull = quotaFull;
    publishCycleChanges(engine, changes);
  }
  if (!plan.allowed) {
    BackupStatusChanges changes;
    changes.phase = BackupPhase::stopped;
    publishCycleChanges(engine, changes);
    co_return;
  }
  if (!steps->catalogReady()) {
    const bool newer = steps->newerSliceFormat();
    BackupStatusChanges changes;
    // This ends the steps without an exception, so the reason set here is not replaced by
    // recordCycleFailure. Uploads and the catalog steps at the end are skipped.
    changes.stopReason = [newer] {
      return std::optional<QString>(newer ? QStringLiteral("needs_update")
                                          : QStringLiteral("catalog_behind"));
    };
    publishCycleChanges(engine, changes);
    co_return;
  }

  {
    BackupStatusChanges changes;
    changes.phase = BackupPhase::preparing;
    publishCycleChanges(engine, changes);
  }
  Task<int> identifying = steps->assignContentIds(progress->settings.enabled);
  progress->identified = co_await identifying;
  Task<void> planning = steps->planUploads(pulled.head);
  co_await planning;

  if (progress->settings.enabled) {
    std::optional<BackupWait> wait;
    // A forced cycle passes over the user's pause but still has to pass the network check.
    if (progress->settings.userPaused && !forced) {
      wait = BackupWait::paused;
    } else {
      Task<BackupNetwork> reading = steps->networkState();
      const BackupNetwork network = co_await reading;
      wait = networkBlockReason(network, progress->settings);
    }
    // A pending resume time keeps its own kind, such as budget. Otherwise the new value is
    // published even when it is none, which removes an old wait.
    if (!isResumePending(*engine)) {
      BackupStatusChanges changes;
      changes.waitKind = [wait] { return wait; };
      publishCycleChanges(engine, changes);
    }
    if (!wait) {
      Task<void> preparing = steps->prepareTransfers();
      co_await preparing;
      // One pass at most runs in a cycle: a completed one ends the loop by its count, another
      // outcome by the break. The caller learns from "again" that another pass was asked for. A
      // stop or a resume time set during preparation prevents the pass.
      while (progress->batches == 0 && !engine->stop && !isResumePending(*engine)) {
        Task<UploadBatchOutcome> passing = steps->runUploadPass();
        const UploadBatchOutcome outcome = co_await passing;
        if (outcome == UploadBatchOutcome::again) progress->again = true;
        if (outcome != UploadBatchOutcome::completed) break;
        ++progress->batches;
      }
    }
  } else if (!isResumePending(*engine)) {
    BackupStatusChanges changes;
    changes.waitKind = [] { return std::optional<BackupWait>(); };
    publishCycleChanges(engine, changes);
  }

  // The closing steps also run when backup is off or waiting, since they concern the catalog and
  // not the media uploads. A failure in one skips those after it.
  Task<void> caps = steps->publishDeviceCaps();
  co_await caps;
  Task<void> syncing = steps->runCatalogSync();
  co_await syncing;
  Task<void> pushing = steps->publishPendingChanges();
  co_await pushing;
  Task<void> compacting = steps->compactCatalog();
  co_await compacting;
}

// Failures are ignored: the stall time is a hint for the screens.
Task<void> maintainStallTime(UploadEngine* engine, bool enabled, bool progressed) {
  const BackupStatus& status = engine->status().current();
  const bool pending = enabled && status.waiting + status.inFlight + status.failed > 0;
  const qint64 now = engine->services().clock->nowMs();
  BackupSettingsStore* store = engine->settings;
  if (pending && !progressed) {
    Task<std::optional<qint64>> reading = store->readStalledSince();
    const std::optional<qint64> since = co_await reading;
    // The first stalled moment is kept: written at 1,000, it still reads 1,000 after a cycle
    // without progress at 5,000. A completed batch at 9,000 moves it to 9,000, and with nothing
    // pending it is removed.
    if (!since) {
      Task<void> writing = store->writeStalledSince(now);
      co_await writing;
    }
  } else if (pending) {
    Task<void> writing = store->writeStalledSince(now);
    co_await writing;
  } else {
    Task<void> removing = store->writeStalledSince(std::nullopt);
    co_await removing;
  }
}

void forgetRunningCycle(UploadEngine* engine,
                        const std::shared_ptr<detail::TaskState<BackupCycleResult>>& state) {
  // Comparing the state keeps the late callback of an old cycle from forgetting a newer one.
  if (engine->runningCycle && engine->runningCycle->state() == state) engine->runningCycle.reset();
}

}  // namespace

Task<BackupCycleResult> runBackupCycle(UploadEngine* engine, bool forced) {
  co_await bindTo(engine);
  if (!engine->owner) co_return BackupCycleResult{};
  // A copy, because stopUploadEngine may reset the engine's owner while this cycle is suspended.
  const QString owner = *engine->owner;
  auto progress = std::make_shared<BackupCycleProgress>();
  Task<BackupSettings> reading = engine->settings->readBackupSettings(owner);
  progress->settings = co_await reading;
  engine->wifiOnly = !progress->settings.mobileData;
  engine->forced = forced;
  {
    BackupStatusChanges changes;
    changes.phase = BackupPhase::planning;
    changes.active = true;
    changes.stopReason = [] { return std::optional<QString>(); };
    publishCycleChanges(engine, changes);
  }

  // Settled rather than awaited directly, so the counts and the stall time are brought up to date
  // after a failure as well. The shared progress still tells how far the steps got.
  Task<Settled<void>> running = settle(runBackupCycleSteps(engine, owner, forced, progress));
  const Settled<void> ran = co_await running;
  std::exception_ptr recordFailure;
  if (ran.failed()) {
    std::exception_ptr failure;
    try {
      ran.result();
    } catch (...) {
      failure = std::current_exception();
    }
    Task<Settled<void>> recording = settle(recordCycleFailure(engine, failure));
    const Settled<void> recorded = co_await recording;
    if (recorded.failed()) {
      try {
        recorded.result();
      } catch (...) {
        // Kept until the closing work is done and then rethrown; a failure of the steps themselves
        // is recorded in the status and does not fail the cycle's task.
        recordFailure = std::current_exception();
      }
    }
  }

  const BackupPhase endPhase = isResumePending(*engine) || engine->status().current().waitKind
                                   ? BackupPhase::waiting
                                   : BackupPhase::idle;
  // The counts come before the stall time, which reads waiting, inFlight and failed from the
  // status.
  Task<void> counting = publishTransferCounts(engine, endPhase);
  co_await counting;
  Task<Settled<void>> stalling =
      settle(maintainStallTime(engine, progress->settings.enabled, progress->batches > 0));
  co_await stalling;
  if (recordFailure) std::rethrow_exception(recordFailure);
  co_return BackupCycleResult{progress->batches, progress->identified, progress->again};
}

Task<BackupCycleResult> runOrJoinBackupCycle(UploadEngine* engine, bool forced) {
  // A caller that joins gets the running cycle as it was started; its own forced value has no
  // effect.
  if (engine->runningCycle && !engine->runningCycle->isDone()) return *engine->runningCycle;
  Task<BackupCycleResult> cycle = runBackupCycle(engine, forced);
  // A cycle that ended at once is not stored, so there is nothing to forget later.
  if (cycle.isDone()) return cycle;
  engine->runningCycle = cycle;
  auto state = cycle.state();
  cycle.then(
      engine, [engine, state](const BackupCycleResult&) { forgetRunningCycle(engine, state); },
      [engine, state](std::exception_ptr) { forgetRunningCycle(engine, state); });
  return cycle;
}

void bindUploadEngine(UploadEngine* engine, QString owner) {
  // A new binding starts with a full apply and empty identity sets. It does not end a cycle in
  // flight, which goes on with its copy of the former owner; stopUploadEngine is what waits for
  // one.
  engine->owner = std::move(owner);
  engine->fullMediaApply = true;
  engine->identityWanted.clear();
  engine->identityFailed.clear();
  engine->status().publish(BackupStatus{});
}

Task<void> waitForRunningCycle(UploadEngine* engine) {
  co_await bindTo(engine);
  // The flag is read before an upload pass, so a pass under way and the catalog steps still
  // finish.
  engine->stop = true;
  if (!engine->runningCycle) {
    engine->stop = false;
    co_return;
  }
  // A copy of the task, because forgetRunningCycle may reset the engine's own while this waits.
  const Task<BackupCycleResult> running = *engine->runningCycle;
  Task<Settled<BackupCycleResult>> waiting = settle(running);
  const Settled<BackupCycleResult> ended = co_await waiting;
  engine->stop = false;
  // Rethrows the cycle's failure, after the stop flag was lowered so that later cycles can upload
  // again.
  ended.result();
}

Task<void> stopUploadEngine(UploadEngine* engine) {
  co_await bindTo(engine);
  // The owner goes first, so a cycle started during the wait returns an empty result at once.
  engine->owner.reset();
  Task<Settled<void>> waiting = settle(waitForRunningCycle(engine));
  const Settled<void> ended = co_await waiting;
  BackupStatus stopped;
  stopped.phase = BackupPhase::stopped;
  // Published after the wait, or the ending cycle would overwrite it with its own phase. The
  // failure is passed on last, so the status reads stopped even then.
  engine->status().publish(stopped);
  ended.result();
}

}  // namespace velodia
