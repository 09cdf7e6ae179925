/*
 * Reduces the backup's snapshot to the flat values the window reads and keeps the latest result.
 * The feed subscribes in its constructor and turns each snapshot that is not null into a summary.
 * It emits changed() only when that summary differs from the stored one.
 */
#include "app/ui/shell/window_backup_summary.h"

namespace velodia {

WindowBackupSummary windowBackupSummaryOf(const BackupSnapshot& o) {
  WindowBackupSummary w;
  w.binding = o.binding == BackupBinding::bound        ? WindowBackupBinding::bound
              : o.binding == BackupBinding::otherOwner ? WindowBackupBinding::otherOwner
                                                       : WindowBackupBinding::signedOut;
  w.enabled = o.settings.enabled;
  w.userPaused = o.settings.userPaused;
  w.queued = o.status.waiting;
  w.inFlight = o.status.inFlight;
  w.failed = o.status.failed;
  w.held = o.status.held;
  w.quotaHeld = o.status.quota;
  w.hasUsage = o.status.usage.has_value();
  w.notAllowed = o.status.mediaNotAllowed;
  w.quotaFull = o.status.quotaFull;
  w.waitingForBudget = o.status.waitKind == BackupWait::budget;
  // The end time is set only for a budget wait with a known resume time; an offline wait leaves it
  // at its default.
  if (w.waitingForBudget && o.status.resumeAt)
    w.budgetWaitEnds = QDateTime::fromMSecsSinceEpoch(*o.status.resumeAt, Qt::UTC);
  w.waitingForNetwork = o.status.waitKind == BackupWait::offline;
  w.lastError = o.status.stopReason;
  w.toSendCount = o.pendingSongs;
  w.cloudTrashCount = o.cloudTrashCount;
  return w;
}

}  // namespace velodia

namespace velodia {

WindowBackupFeed::WindowBackupFeed(BackupSnapshotPublisher* publisher, QObject* parent) : QObject(parent) {
  listener_ = publisher->backupStatusStream([this](BackupSnapshotPtr overview) {
    if (!overview) return;
    WindowBackupSummary next = windowBackupSummaryOf(*overview);
    if (next == summary_) return;
    // Stored before the signal, so a slot that calls summary() reads the new values.
    summary_ = std::move(next);
    Q_EMIT changed();
  });
}

WindowBackupFeed::~WindowBackupFeed() = default;

}  // namespace velodia
