/*
 * Checks what the account card says and when it shows a sync state. The title and subtitle
 * functions are run over tables with a fixed time, and the display timing runs on a manual clock
 * that moves when a test advances it. The last test sends statuses from the engine's feed through
 * the window actions to the card, where an engine state becomes a window state that is shown or
 * held back.
 */
#include "app/ui/shell/account_card.h"

#include "app/cloud/sync/sync_status.h"
#include "app/core/clock.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/ui/shell/service_window_actions.h"

#include <gtest/gtest.h>

using namespace velodia;

namespace {

// Without a time the status counts as never synced, which the idle row of the subtitle table
// relies on.
WindowSyncStatus syncStatusOf(WindowSyncState state, std::optional<QDateTime> last = std::nullopt) {
  WindowSyncStatus s;
  s.state = state;
  s.lastSyncAt = last;
  return s;
}

}  // namespace

TEST(AccountCard, TitleFallbacks) {
  // The order is trimmed name, email, name as stored, then the first eight characters of the id. A
  // blank name without an email comes back with its spaces; the id is used when there is no name
  // at all.
  const std::vector<std::pair<WindowAccountUser, QString>> cases{
      {{"0123456789abcdef", QString("  Ana  "), QString("ana@example.com")}, "Ana"},
      {{"0123456789abcdef", QString("   "), QString("ana@example.com")}, "ana@example.com"},
      {{"0123456789abcdef", QString("   "), std::nullopt}, "   "},
      {{"0123456789abcdef", std::nullopt, std::nullopt}, "01234567"},
  };
  for (const auto& [user, title] : cases) EXPECT_EQ(accountCardTitle(user), title);
}

TEST(AccountCard, SubtitleTable) {
  const std::unique_ptr<CorvelleSyncLocalizations> sync =
      lookupCorvelleSyncLocalizations(Locale{"en", {}, {}});
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
  using S = WindowSyncState;
  // Ages round down to whole units: 59 s is still just now, 60 s is 1 min, 59 min 59 s is 59 min
  // and 23 h 59 min is 23 h. A last sync 30 s in the future also reads as just now.
  const std::vector<std::pair<WindowSyncStatus, QString>> cases{
      {syncStatusOf(S::idle), "Not synced yet"},
      {syncStatusOf(S::idle, now.addSecs(30)), "Synced just now"},
      {syncStatusOf(S::idle, now.addSecs(-59)), "Synced just now"},
      {syncStatusOf(S::idle, now.addSecs(-60)), "Synced 1 min ago"},
      {syncStatusOf(S::idle, now.addSecs(-59 * 60 - 59)), "Synced 59 min ago"},
      {syncStatusOf(S::idle, now.addSecs(-60 * 60)), "Synced 1 h ago"},
      {syncStatusOf(S::idle, now.addSecs(-(23 * 60 + 59) * 60)), "Synced 23 h ago"},
      {syncStatusOf(S::idle, now.addDays(-1)), "Synced 1 day ago"},
      {syncStatusOf(S::idle, now.addDays(-3)), "Synced 3 days ago"},
      {syncStatusOf(S::syncing), "Syncing…"},
      {syncStatusOf(S::offline), "No connection. We will sync when it is back."},
      {syncStatusOf(S::needsUpdate), "Update Velodia to keep syncing."},
      {syncStatusOf(S::error), "Sync failed. We will try again."},
      {syncStatusOf(S::accountSwitchPending), "Waiting for confirmation: changes from another account"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(accountCardSubtitle(status, *sync, now), text);
}

TEST(AccountCard, SyncingShowsAfterHalfASecondForAtLeastOne) {
  struct Case {
    const char* name;
    qint64 syncMs;
    qint64 shownFrom;  // -1: never
    qint64 shownUntil;
  };
  // A pass ending at 300 never reaches the 500 delay. One ending at 700 appeared at 500 and is
  // held for 1000, until 1500. One of 3000 has outlasted that minimum, so it disappears as soon as
  // it ends.
  const std::vector<Case> cases{
      {"300 ms", 300, -1, -1},
      {"700 ms", 700, 500, 1500},
      {"3 s", 3000, 500, 3000},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ManualClock clock;
    HomeSyncStatus status(&clock, syncStatusOf(WindowSyncState::idle));
    EXPECT_FALSE(status.value().shown);
    EXPECT_TRUE(status.value().canRefresh);
    status.onStatus(syncStatusOf(WindowSyncState::syncing));
    std::vector<bool> shown;
    for (qint64 t = 0; t < 4000; t += 100) {
      // The end of the pass is delivered before the check of the same step, so the 3 s case is
      // already hidden at 3000.
      if (t == tc.syncMs) status.onStatus(syncStatusOf(WindowSyncState::idle));
      const bool isShown = status.value().shown.has_value();
      // The range includes its start and excludes its end; a start of -1 makes it empty.
      const bool expected = tc.shownFrom >= 0 && t >= tc.shownFrom && t < tc.shownUntil;
      EXPECT_EQ(isShown, expected) << "at " << t;
      clock.advance(100);
    }
  }
}

TEST(AccountCard, BlockingStatesShowAtOnceAndDisposeStopsTimers) {
  ManualClock clock;
  HomeSyncStatus status(&clock, syncStatusOf(WindowSyncState::signedOut));
  EXPECT_FALSE(status.value().canRefresh);
  int changes = 0;
  QObject::connect(&status, &HomeSyncStatus::changed, [&] { ++changes; });
  status.onStatus(syncStatusOf(WindowSyncState::offline));
  ASSERT_TRUE(status.value().shown);
  EXPECT_EQ(status.value().shown->state, WindowSyncState::offline);
  EXPECT_TRUE(status.value().canRefresh);
  // Repeating the same status must not emit another change, so the count stays at one.
  status.onStatus(syncStatusOf(WindowSyncState::offline));
  EXPECT_EQ(changes, 1);
  status.onStatus(syncStatusOf(WindowSyncState::idle));
  EXPECT_FALSE(status.value().shown);
  status.onStatus(syncStatusOf(WindowSyncState::syncing));
  // The pass has just started its delay. Disposing must cancel it, so that 2000 later nothing
  // appears and the clock holds no timer.
  status.dispose();
  clock.advance(2000);
  EXPECT_FALSE(status.value().shown);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(AccountCard, FollowsTheSyncEnginesStatus) {
  ManualClock clock;
  SyncStatusFeed feed;
  // Published before the actions exist, so the next checks prove that they pick up the current
  // status and not just later changes.
  feed.publish(SyncStatus::Change().state(SyncState::idle).lastSyncAtMs(90'000));
  ServiceWindowActionPorts ports;
  ports.syncStatus = &feed;
  // Locals are destroyed in reverse order: the card goes before the actions, and both before the
  // feed they read from.
  ServiceWindowActions actions(ports);
  EXPECT_EQ(actions.syncStatus().state, WindowSyncState::idle);
  EXPECT_EQ(actions.syncStatus().lastSyncAt, QDateTime::fromMSecsSinceEpoch(90'000, Qt::UTC));
  AccountCard card(&actions, &clock, AccountCardCommands{}, {});
  ASSERT_NE(card.syncStatus(), nullptr);
  EXPECT_FALSE(card.syncStatus()->value().shown);

  struct Step {
    SyncState engine;
    std::optional<WindowSyncState> shown;
  };
  // Idle and signed out show nothing. Signed out comes last because the refresh check after the
  // loop depends on it.
  const std::vector<Step> steps{
      {SyncState::offline, WindowSyncState::offline},
      {SyncState::idle, std::nullopt},
      {SyncState::error, WindowSyncState::error},
      {SyncState::needsUpdate, WindowSyncState::needsUpdate},
      {SyncState::accountSwitchPending, WindowSyncState::accountSwitchPending},
      {SyncState::signedOut, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(syncStateDebugText(step.engine).toStdString());
    // The clock stands still in this loop, so each state must reach the card without waiting for a
    // timer.
    feed.publish(SyncStatus::Change().state(step.engine));
    const std::optional<WindowSyncStatus>& shown = card.syncStatus()->value().shown;
    EXPECT_EQ(shown ? std::optional(shown->state) : std::nullopt, step.shown);
  }
  EXPECT_FALSE(card.syncStatus()->value().canRefresh);

  // A pass long enough to be seen shows after the delay, with its pending count.
  feed.publish(SyncStatus::Change().state(SyncState::syncing).pending(3));
  EXPECT_FALSE(card.syncStatus()->value().shown);
  // Exactly the delay: the state is visible at 500, not first after it.
  clock.advance(500);
  ASSERT_TRUE(card.syncStatus()->value().shown);
  EXPECT_EQ(card.syncStatus()->value().shown->state, WindowSyncState::syncing);
  EXPECT_EQ(card.syncStatus()->value().shown->pending, 3);
}
