/*
 * Fills a BackupSnapshot, turns it into a WindowBackupSummary with windowBackupSummaryOf and
 * compares the whole result, then changes the wait kind alone to see which fields follow it.
 */
#include "app/ui/shell/window_backup_summary.h"

#include <gtest/gtest.h>

using namespace velodia;

namespace {

TEST(WindowBackupSummary, TheWindowReadsTheOverviewsStatusAndCounts) {
  BackupSnapshot o;
  o.binding = BackupBinding::otherOwner;
  o.settings.enabled = true;
  o.settings.userPaused = true;
  // The counts are all different, 1 to 7, so two crossed fields break the comparison; quota 5, for
  // one, must arrive as quotaHeld 5.
  o.status.waiting = 1;
  o.status.inFlight = 2;
  o.status.failed = 3;
  o.status.held = 4;
  o.status.quota = 5;
  // A default MediaUsage is still a value, hence hasUsage below.
  o.status.usage = MediaUsage{};
  o.status.mediaNotAllowed = true;
  o.status.quotaFull = true;
  o.status.waitKind = BackupWait::budget;
  o.status.resumeAt = 1'700'000'000'000;
  o.status.stopReason = QString("network_down");
  o.pendingSongs = 6;
  o.cloudTrashCount = 7;
  WindowBackupSummary expected;
  expected.binding = WindowBackupBinding::otherOwner;
  expected.enabled = true;
  expected.userPaused = true;
  expected.queued = 1;
  expected.inFlight = 2;
  expected.failed = 3;
  expected.held = 4;
  expected.quotaHeld = 5;
  expected.hasUsage = true;
  expected.notAllowed = true;
  expected.quotaFull = true;
  expected.waitingForBudget = true;
  expected.budgetWaitEnds = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
  expected.lastError = QString("network_down");
  expected.toSendCount = 6;
  expected.cloudTrashCount = 7;
  EXPECT_EQ(windowBackupSummaryOf(o), expected);

  // A wait's end belongs to the daily limit alone; offline is a network wait.
  o.status.waitKind = BackupWait::offline;
  // resumeAt is still set from above, so an empty budgetWaitEnds comes from the wait kind and not
  // from a missing time.
  const WindowBackupSummary offline = windowBackupSummaryOf(o);
  EXPECT_FALSE(offline.waitingForBudget);
  EXPECT_FALSE(offline.budgetWaitEnds);
  EXPECT_TRUE(offline.waitingForNetwork);
  EXPECT_EQ(windowBackupSummaryOf(BackupSnapshot{}).binding, WindowBackupBinding::signedOut);
}

}  // namespace
