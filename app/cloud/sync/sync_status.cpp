/*
 * Turns sync states, errors and statuses into debug text, and derives and publishes new statuses.
 * A Change passed to the feed goes through copyWith, and the result reaches publish, which signals
 * only when it differs from the current status.
 */
#include "app/cloud/sync/sync_status.h"

namespace velodia {

QString syncStateDebugText(SyncState state) {
  // Indexed by the enum's value, so the order must match SyncState: syncing is 2 and reads
  // "syncing". A new state needs its name at the same position.
  static const char* const names[] = {"off",   "idle",      "syncing",     "offline",
                                      "error", "signedOut", "needsUpdate", "accountSwitchPending"};
  return QStringLiteral("SyncState.") + QLatin1String(names[int(state)]);
}

QString SyncError::debugText() const {
  QString text = QStringLiteral("SyncError(") + kind;
  if (message) text += QStringLiteral(": ") + *message;
  return text + QLatin1Char(')');
}

QString SyncStatus::debugText() const {
  return QStringLiteral("SyncStatus(") + syncStateDebugText(state) + QStringLiteral(" pending=") +
         QString::number(pending) + QStringLiteral(" realtime=") +
         (realtime ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" lastSyncAt=") +
         (lastSyncAtMs ? QString::number(*lastSyncAtMs) : QStringLiteral("null")) +
         QStringLiteral(" error=") + (error ? error->debugText() : QStringLiteral("null")) + QLatin1Char(')');
}

SyncStatus SyncStatus::copyWith(const Change& change) const {
  SyncStatus next = *this;
  if (change.state_) next.state = *change.state_;
  // An absent value leaves the old one in place; only the clear flag, applied afterwards, empties
  // the field.
  if (change.lastSyncAtMs_) next.lastSyncAtMs = change.lastSyncAtMs_;
  if (change.clearLastSyncAt_) next.lastSyncAtMs.reset();
  if (change.pending_) next.pending = *change.pending_;
  if (change.realtime_) next.realtime = *change.realtime_;
  if (change.error_) next.error = change.error_;
  if (change.clearError_) next.error.reset();
  return next;
}

bool SyncStatusFeed::publish(const SyncStatus& status) {
  if (status == current_) return false;
  // Stored before the signal, so slots that read current() see the new status.
  current_ = status;
  Q_EMIT statusChanged();
  return true;
}

}  // namespace velodia
