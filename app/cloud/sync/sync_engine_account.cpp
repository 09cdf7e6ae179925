/*
 * Ties the local sync store to one account at a time, and empties or hands it over when the
 * account changes. Owner changes are queued on bindChain_ by bindCatalogOwner, so
 * applyOwnerBinding handles them one after another and either claims the store, clears it, or
 * holds while a switch awaits a decision. Sign-out and deletion first quiesce the passes, then act
 * on the session, then unbind and erase. The clear-pending key links these paths: it is stored
 * before erasing starts and removed last, so the next binding finishes an interrupted clear.
 */
#include "app/cloud/sync/sync_engine.h"

#include "app/cloud/sync/sync_meta_keys.h"

#include "app/core/log.h"

// The engine's account side: binding to an owner, clearing, sign-out,
// account switches and deletion. The passes live in sync_engine.cpp.

namespace velodia {

namespace {

const QString kAccountMetaOne = QStringLiteral("1");

// The meta keys a clear leaves: the clock, the seen marks and the clear's own.
QSet<QString> engineKeysKeptByClear(bool withOwner) {
  QSet<QString> keep{sync_meta::kHlcLast, sync_meta::kHlcOffsetMs, sync_meta::kHlcDevice};
  for (const QString& key : syncedSettingKeys()) keep.insert(sync_meta::kSettingsSeenPrefix + key);
  // With the owner kept, a clear that stops halfway still has its pending mark; clearSyncData
  // removes these keys itself at the end. Deletion passes false and drops them with the rest.
  if (withOwner) keep.unite({sync_meta::kOwnerUserId, sync_meta::kOldUserId, sync_meta::kClearPending});
  return keep;
}

}  // namespace

// Binding.

Task<void> SyncEngine::bindCatalogOwner(std::optional<AccountUser> user, bool force) {
  const std::optional<QString> id = user ? std::optional(user->id) : std::nullopt;
  // A repeated request for the same user joins the existing chain. bindRequested_ tells a first
  // request for no user from no request at all, since lastRequestedUser_ is empty in both cases.
  if (!force && bindRequested_ && id == lastRequestedUser_) return bindChain_;
  bindRequested_ = true;
  lastRequestedUser_ = id;
  bindChain_ = chainBinding(bindChain_, std::move(user));
  return bindChain_;
}

// Waits for the previous binding and swallows its failure, so one failed binding does not block
// those queued behind it.
Task<void> SyncEngine::chainBinding(Task<void> previous, std::optional<AccountUser> user) {
  co_await bindTo(this);
  try {
    co_await previous;
  } catch (...) {
  }
  Task<void> applying = applyOwnerBinding(std::move(user));
  co_await applying;
}

Task<std::optional<QString>> SyncEngine::readOwnerUserId() {
  co_await bindTo(this);
  Task<std::optional<QString>> reading = store_.syncMetaGet(sync_meta::kOwnerUserId);
  const std::optional<QString> owner = co_await reading;
  if (owner) co_return owner;
  Task<std::optional<QString>> oldReading = store_.syncMetaGet(sync_meta::kOldUserId);
  const std::optional<QString> old = co_await oldReading;
  if (!old) co_return std::nullopt;
  // The new key is written before the old one is removed, so an interruption between the two still
  // leaves an owner to find.
  Task<void> moved = store_.syncMetaPut(sync_meta::kOwnerUserId, *old);
  co_await moved;
  Task<void> removed = store_.syncMetaPut(sync_meta::kOldUserId, std::nullopt);
  co_await removed;
  co_return old;
}

Task<void> SyncEngine::adoptDeviceId() {
  co_await bindTo(this);
  if (deviceKnown_) co_return;
  Task<QString> reading = session_->deviceId();
  const QString id = co_await reading;
  deviceId_ = id;
  deviceKnown_ = true;
  hlc_.setDeviceId(id);
  Task<void> written = store_.syncMetaPut(sync_meta::kHlcDevice, id);
  co_await written;
}

Task<void> SyncEngine::applyOwnerBinding(std::optional<AccountUser> user) {
  co_await bindTo(this);
  if (!started_) co_return;
  // Cleared before any waiting, so a binding that fails or is held leaves no bound owner behind.
  boundOwner_.reset();
  if (!user) {
    pendingSwitch_.reset();
    adoptedUser_.reset();
    socket_->stopSyncSocket();
    cancelTimers();
    // If counting fails, the last published count stands in, and the signed-out status still goes
    // out.
    qint64 pending = status_.current().pending;
    try {
      Task<qint64> counting = store_.countOutbox();
      pending = co_await counting;
    } catch (...) {
    }
    publish(SyncStatus::Change().state(SyncState::signedOut).pending(pending).realtime(false).clearError());
    co_return;
  }
  bool clearFailed = false;
  bool held = false;
  try {
    Task<void> identified = adoptDeviceId();
    co_await identified;
    Task<std::optional<QString>> pendingRead = store_.syncMetaGet(sync_meta::kClearPending);
    // A clear left unfinished comes first, because the stored owner and rows cannot be relied on
    // until it is done. The running pass must end before its tables are emptied.
    if (co_await pendingRead) {
      Task<void> quiet = quiesceSync();
      co_await quiet;
      Task<bool> clearing = clearSyncData();
      clearFailed = !co_await clearing;
    }
    std::optional<QString> owner;
    if (!clearFailed) {
      Task<std::optional<QString>> ownerRead = readOwnerUserId();
      owner = co_await ownerRead;
    }
    if (!clearFailed && owner && *owner != user->id) {
      Task<qint64> counting = store_.countOutbox();
      const qint64 unsent = co_await counting;
      // Say the store belongs to A, B signs in and 3 changes are unsent: the binding is held with
      // a pending switch of 3. Once adoptAccountSwitch has named B in adoptedUser_, the same test
      // fails and the store is cleared. With 0 unsent it is cleared without asking.
      if (unsent > 0 && adoptedUser_ != user->id) {
        pendingSwitch_ = PendingAccountSwitch{int(unsent)};
        cancelTimers();
        socket_->stopSyncSocket();
        publish(SyncStatus::Change()
                    .state(SyncState::accountSwitchPending)
                    .pending(unsent)
                    .realtime(false)
                    .clearError());
        held = true;
      } else {
        Task<void> quiet = quiesceSync();
        co_await quiet;
        Task<bool> clearing = clearSyncData();
        clearFailed = !co_await clearing;
        // The store now belongs to nobody, which sends the code below through the claim for a new
        // owner.
        owner.reset();
      }
    }
    if (!clearFailed && !held) {
      pendingSwitch_.reset();
      adoptedUser_.reset();
      if (!owner) {
        Task<void> w1 = saveCursor(0);
        co_await w1;
        Task<void> w2 = store_.syncMetaPut(sync_meta::kFirstSyncDone, std::nullopt);
        co_await w2;
        Task<void> w3 = store_.syncMetaPut(sync_meta::kSettingsAdopt, kAccountMetaOne);
        co_await w3;
        // The owner is written last: if an earlier write fails, the next binding finds no owner
        // and repeats all of these steps.
        Task<void> w4 = store_.syncMetaPut(sync_meta::kOwnerUserId, user->id);
        co_await w4;
      }
      boundOwner_ = user->id;
      if (exchange_) exchange_->markDue();
      Task<qint64> counting = store_.countOutbox();
      const qint64 pending = co_await counting;
      publish(SyncStatus::Change().state(SyncState::idle).pending(pending).clearError());
    }
  } catch (...) {
    publish(SyncStatus::Change()
                .state(SyncState::error)
                .error(SyncError{QStringLiteral("internal"), errorTypeName(std::current_exception()),
                                 std::nullopt}));
    co_return;
  }
  if (clearFailed) {
    markClearFailed();
    co_return;
  }
  if (held) co_return;
  socket_->startSyncSocket();
  // The pass is not awaited, so the binding completes without waiting for the network.
  syncNow();
}

void SyncEngine::markClearFailed() {
  clearFailed_ = true;
  cancelTimers();
  socket_->stopSyncSocket();
  publish(SyncStatus::Change()
              .state(SyncState::error)
              .realtime(false)
              .error(SyncError{QStringLiteral("clear_failed"), std::nullopt, std::nullopt}));
}

Task<void> SyncEngine::quiesceSync() {
  // Timers go first, so that none of them starts another pass during the wait. The caller must
  // await the returned task.
  cancelTimers();
  return passIdle();
}

// Reports failure as false instead of throwing. Callers quiesce first, and the members in memory
// change only after every write has succeeded.
Task<bool> SyncEngine::clearSyncData() {
  co_await bindTo(this);
  try {
    Task<void> marked = store_.syncMetaPut(sync_meta::kClearPending, kAccountMetaOne);
    co_await marked;
    Task<void> outbox = store_.clearOutboxTable();
    co_await outbox;
    Task<QStringList> reset = config_.settings->resetSyncedSettings();
    co_await reset;
    Task<void> parked = store_.clearParkedTable();
    co_await parked;
    // The clock is saved before the meta table is emptied and its keys are kept, so later stamps
    // do not fall behind those already issued.
    Task<void> clockSaved = persistence_.persistClock();
    co_await clockSaved;
    Task<void> meta = store_.clearMetaExcept(engineKeysKeptByClear(true));
    co_await meta;
    // These marks must follow clearMetaExcept, which would delete them.
    for (const QString& key :
         {sync_meta::kSettingsAdopt, sync_meta::kSettingsLeftByOwner, sync_meta::kSnapshotPending}) {
      Task<void> put = store_.syncMetaPut(key, kAccountMetaOne);
      co_await put;
    }
    // The clear-pending key is last in the list, so a failure on the owner keys still leaves the
    // clear to be repeated.
    for (const QString& key : {sync_meta::kOwnerUserId, sync_meta::kOldUserId, sync_meta::kClearPending}) {
      Task<void> removed = store_.syncMetaPut(key, std::nullopt);
      co_await removed;
    }
  } catch (...) {
    co_return false;
  }
  cursor_ = 0;
  snapshotDue_ = false;
  clearFailed_ = false;
  if (exchange_) exchange_->markDue();
  publish(SyncStatus::Change().clearLastSyncAt().pending(0).clearError());
  co_return true;
}

void SyncEngine::resumeSync() {
  if (!started_ || !sessionHeld()) return;
  if (isSyncAllowed()) {
    socket_->reconnectSyncSocketNow();
    if (exchange_) exchange_->markDue();
  }
  syncNow();
}

// Sign-out, switch and deletion.

Task<SignOutResult> SyncEngine::signOutEngine(bool discardUnsent) {
  co_await bindTo(this);
  if (!sessionHeld()) co_return SignOutResult{SignOutStatus::notSignedIn, 0, false, false};
  // Signing out of a held switch just cancels it: the previous owner's rows and unsent changes
  // stay in the store.
  if (pendingSwitch_) {
    Task<void> cancelling = cancelAccountSwitch();
    co_await cancelling;
    co_return SignOutResult{SignOutStatus::signedOut, 0, false, false};
  }
  Task<qint64> counting = store_.countOutbox();
  qint64 unsent = co_await counting;
  bool offline = false;
  // One pass tries to empty the outbox before the decision. If 5 changes wait and 3 get through,
  // the result is unsentChanges with 2, unless discardUnsent lets the sign-out go on and drop
  // them.
  if (unsent >= 1) {
    Task<void> syncing = syncNow();
    co_await syncing;
    Task<qint64> recount = store_.countOutbox();
    unsent = co_await recount;
    offline = status_.current().state == SyncState::offline;
  }
  if (unsent > 0 && !discardUnsent)
    co_return SignOutResult{SignOutStatus::unsentChanges, int(unsent), offline, false};
  signingOut_ = true;
  bool cleared = false;
  // Failures are held back until signingOut_ is lowered, then rethrown.
  std::exception_ptr failure;
  try {
    Task<void> quiet = quiesceSync();
    co_await quiet;
    // Marked before logout, so that if the program ends between logout and clearing, the next
    // binding still erases the data.
    Task<void> marked = store_.syncMetaPut(sync_meta::kClearPending, kAccountMetaOne);
    co_await marked;
    bool loggedOut = false;
    try {
      Task<void> leaving = session_->logout();
      co_await leaving;
      loggedOut = true;
    } catch (...) {
      failure = std::current_exception();
    }
    // Without removing the mark, the next binding would wipe the data of a user who never left.
    if (!loggedOut) {
      // Still signed in: the local state stays as it was.
      Task<void> unmarked = store_.syncMetaPut(sync_meta::kClearPending, std::nullopt);
      co_await unmarked;
    } else {
      Task<void> unbound = bindCatalogOwner(std::nullopt);
      co_await unbound;
      Task<bool> clearing = clearSyncData();
      // A failed clear does not undo the sign-out: the result says signedOut with cleared false,
      // and the mark stays for the next binding.
      cleared = co_await clearing;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  signingOut_ = false;
  if (failure) std::rethrow_exception(failure);
  co_return SignOutResult{SignOutStatus::signedOut, int(unsent), offline, cleared};
}

Task<void> SyncEngine::cancelAccountSwitch() {
  co_await bindTo(this);
  if (!pendingSwitch_) co_return;
  // If logout throws, the switch stays pending. The stored owner is untouched, so that owner can
  // sign in again and find the unsent changes.
  Task<void> leaving = session_->logout();
  co_await leaving;
  Task<void> unbound = bindCatalogOwner(std::nullopt);
  co_await unbound;
  pendingSwitch_.reset();
  adoptedUser_.reset();
}

Task<void> SyncEngine::adoptAccountSwitch() {
  const std::optional<AccountUser> user = session_->currentUser();
  if (!pendingSwitch_ || !user) return readyTask();
  adoptedUser_ = user->id;
  // Forced, because this user's id was already requested and would otherwise just return the
  // finished chain.
  return bindCatalogOwner(user, true);
}

Task<std::optional<PendingAccountSwitch>> SyncEngine::checkAccountSwitch() {
  co_await bindTo(this);
  if (!started_) co_return std::nullopt;
  Task<void> bound = bindCatalogOwner(session_->currentUser());
  co_await bound;
  co_return pendingSwitch_;
}

Task<QString> SyncEngine::deleteAccountEngine(QString confirmation) {
  co_await bindTo(this);
  signingOut_ = true;
  std::exception_ptr failure;
  QString jobId;
  try {
    Task<void> quiet = quiesceSync();
    co_await quiet;
    Task<QString> deleting = session_->deleteAccount(confirmation);
    jobId = co_await deleting;
    Task<void> unbound = bindCatalogOwner(std::nullopt);
    co_await unbound;
    Task<std::optional<QString>> pendingRead = store_.syncMetaGet(sync_meta::kClearPending);
    // A pending clear keeps its mark and is left to the next binding. Otherwise only the meta
    // goes: outbox, parked rows and settings stay, and with no stored owner the next account
    // claims them without a switch.
    if (!co_await pendingRead) {
      Task<void> clockSaved = persistence_.persistClock();
      co_await clockSaved;
      Task<void> meta = store_.clearMetaExcept(engineKeysKeptByClear(false));
      co_await meta;
      cursor_ = 0;
      snapshotDue_ = false;
      publish(SyncStatus::Change().clearLastSyncAt());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  signingOut_ = false;
  // If the deletion failed and the session is still held, syncing must be started again, since
  // quiesceSync cancelled the timers.
  if (sessionHeld()) syncNow();
  if (failure) std::rethrow_exception(failure);
  co_return jobId;
}

}  // namespace velodia
