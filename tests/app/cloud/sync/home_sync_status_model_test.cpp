/*
 * Checks when the home card shows a sync status and how SyncStatus compares, copies and prints.
 * Statuses are published to a feed that the model listens to, and a manual clock moves time on, so
 * delays are tested without real waiting.
 */
#include "app/cloud/sync/home_sync_status_model.h"

#include <gtest/gtest.h>

using namespace velodia;

namespace {

// What the card shows at each 100 ms step: "-" for nothing, else the state's name.
QStringList statusCardTimeline(const std::function<void(SyncStatusFeed&, qint64)>& script, qint64 untilMs) {
  ManualClock clock;
  SyncStatusFeed feed;
  feed.publish(SyncStatus::Change().state(SyncState::idle));
  HomeSyncStatusModel model(feed, clock);
  QStringList seen;
  for (qint64 t = 0; t <= untilMs; t += 100) {
    script(feed, t);
    const std::optional<SyncStatus>& shown = model.value().shown;
    // Cuts off the 10 characters of "SyncState." and leaves the bare name.
    seen.append(shown ? syncStateDebugText(shown->state).mid(10) : QStringLiteral("-"));
    clock.advance(100);
  }
  return seen;
}

}  // namespace

TEST(HomeSyncStatusModel, ShortPassesNeverFlashAndLongOnesStayReadable) {
  const auto pass = [](qint64 lengthMs, SyncState end) {
    // The values are captured by copy because the returned script outlives this call. The length
    // must be a multiple of 100, or no step would equal it and the pass would not end.
    return [lengthMs, end](SyncStatusFeed& feed, qint64 t) {
      if (t == 0) feed.publish(SyncStatus::Change().state(SyncState::syncing));
      if (t == lengthMs) feed.publish(SyncStatus::Change().state(end));
    };
  };
  const QString s = QStringLiteral("syncing");
  const struct {
    const char* name;
    std::function<void(SyncStatusFeed&, qint64)> script;
    QStringList expected;
  } cases[] = {
      {"a 300 ms pass",
       pass(300, SyncState::idle),
       {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
      {"a 700 ms pass",
       pass(700, SyncState::idle),
       {"-", "-", "-", "-", "-", s, s, s, s, s, s, s, s, s, s, "-", "-"}},
      {"a network failure after 200 ms",
       pass(200, SyncState::offline),
       {"-", "-", "offline", "offline", "offline", "offline", "offline", "offline", "offline", "offline",
        "offline", "offline", "offline", "offline", "offline", "offline", "offline"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statusCardTimeline(c.script, 1'600), c.expected);
  }
}

TEST(HomeSyncStatusModel, BlockedStatesShowAtOnceAndSigningOutHidesTheRefresh) {
  ManualClock clock;
  SyncStatusFeed feed;
  HomeSyncStatusModel model(feed, clock);
  EXPECT_FALSE(model.value().canRefresh);
  int changes = 0;
  QObject::connect(&model, &HomeSyncStatusModel::valueChanged, [&] { ++changes; });
  // The clock is not moved in this test, so the state has to show without any delay.
  feed.publish(SyncStatus::Change().state(SyncState::accountSwitchPending).pending(3));
  ASSERT_TRUE(model.value().shown);
  EXPECT_EQ(model.value().shown->pending, 3);
  EXPECT_TRUE(model.value().canRefresh);
  feed.publish(SyncStatus::Change().state(SyncState::signedOut));
  EXPECT_EQ(model.value().shown, std::nullopt);
  EXPECT_FALSE(model.value().canRefresh);
  // One signal for each of the two publishes, although several fields changed at once.
  EXPECT_EQ(changes, 2);
  // An equal status is not published again.
  EXPECT_FALSE(feed.publish(SyncStatus::Change().state(SyncState::signedOut)));
  // After dispose the model no longer follows the feed, so the error is not shown.
  model.dispose();
  feed.publish(SyncStatus::Change().state(SyncState::error));
  EXPECT_EQ(model.value().shown, std::nullopt);
}

TEST(SyncStatus, EqualityLeavesOutTheErrorStatusAndClearsWin) {
  const SyncStatus a{SyncState::error, 5, 2, true, SyncError{"api", "busy", 429}};
  SyncStatus b = a;
  b.error->status = 503;
  EXPECT_EQ(a, b);
  // Set and clear are both given for the two fields; clearing wins whatever was set before it.
  const SyncStatus cleared = a.copyWith(
      SyncStatus::Change().lastSyncAtMs(9).clearLastSyncAt().error(SyncError{"x", {}, {}}).clearError());
  EXPECT_EQ(cleared.lastSyncAtMs, std::nullopt);
  EXPECT_EQ(cleared.error, std::nullopt);
  EXPECT_EQ(a.debugText(),
            "SyncStatus(SyncState.error pending=2 realtime=true lastSyncAt=5 error=SyncError(api: busy))");
}
