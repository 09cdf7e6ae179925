/*
 * Checks when HbWindowLayoutController writes to the preferences, using a recording store and a
 * manual clock. Window bounds change in memory at once but are saved only after 500 ms without
 * another change, or earlier through a flush. Pane changes skip the delay: each one signals and
 * saves immediately.
 */
#include "kits/harbeck/hb_window_layout_controller.h"

#include "app/core/clock.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include "tests/support/await.h"

using namespace harbeck;

namespace {

// Records every write the controller makes.
struct Writes {
  std::vector<std::pair<QString, QString>> log;
  // The write callback captures this, so a Writes object has to outlive the controller that uses
  // it. The tests declare it first for that reason. Reads find nothing stored.
  HbPrefsAccess access() {
    return {[](QString) { return velodia::readyTask(std::optional<QString>()); },
            [this](QString key, QString text) {
              log.emplace_back(key, text);
              return velodia::readyTask();
            }};
  }
  int countOf(const QString& key) const {
    return int(std::count_if(log.begin(), log.end(), [&](const auto& w) { return w.first == key; }));
  }
};

HbWindowBounds frame(double width) {
  return {{0, 0, width, 600}, false};
}

}  // namespace

TEST(HbWindowLayoutController, MovesAreSavedOnceAfterTheyStop) {
  velodia::ManualClock clock;
  Writes writes;
  HbWindowLayoutController controller(HbWindowPrefs(writes.access()), {}, clock);
  controller.onBoundsChanged(frame(800));
  clock.advance(200);
  controller.onBoundsChanged(frame(900));
  clock.advance(200);
  controller.onBoundsChanged(frame(1000));
  EXPECT_EQ(controller.layout().bounds, frame(1000));
  // Each change restarts the wait. The last one came at 400 ms, so the save is due at 900 ms: 499
  // ms more is too early, and the next millisecond triggers it.
  clock.advance(499);
  EXPECT_TRUE(writes.log.empty());
  clock.advance(1);
  ASSERT_EQ(writes.log.size(), 1u);
  EXPECT_EQ(writes.log[0].first, "desktop_window_bounds");
  EXPECT_EQ(windowBoundsFromJsonText(writes.log[0].second), frame(1000));
  // The save is not repeated, and the two earlier sizes are never written.
  clock.advance(5000);
  EXPECT_EQ(writes.log.size(), 1u);
}

TEST(HbWindowLayoutController, QuittingRightAfterAResizeStillSavesIt) {
  velodia::ManualClock clock;
  Writes writes;
  HbWindowLayoutController controller(HbWindowPrefs(writes.access()), {}, clock);
  controller.onBoundsChanged(frame(700));
  clock.advance(100);
  velodia::testing::await(controller.flushPendingWindowLayout());
  EXPECT_EQ(writes.countOf("desktop_window_bounds"), 1);
  // The flush also removes the waiting timer, which could otherwise write the same bounds again.
  EXPECT_EQ(clock.pendingTimers(), 0);
  velodia::testing::await(controller.flushPendingWindowLayout());  // nothing left to save
  EXPECT_EQ(writes.countOf("desktop_window_bounds"), 1);

  controller.onBoundsChanged(frame(750));
  // Disposing drops the pending save instead of writing it, so 750 never reaches the store and the
  // count stays at 1.
  controller.disposeLayoutController();
  clock.advance(1000);
  EXPECT_EQ(writes.countOf("desktop_window_bounds"), 1);
}

TEST(HbWindowLayoutController, PaneChangesNotifyAndSaveAtOnce) {
  velodia::ManualClock clock;
  Writes writes;
  HbWindowLayoutController controller(HbWindowPrefs(writes.access()), {}, clock);
  QSignalSpy changed(&controller, &HbWindowLayoutController::layoutChanged);
  // 260 is the default width, so setting it changes nothing and must neither signal nor write.
  controller.setSidebarWidth(260);  // unchanged
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(writes.log.empty());
  controller.setSidebarWidth(300);
  controller.toggleInspector();
  controller.setInspectorWidth(400);
  EXPECT_EQ(changed.count(), 3);
  EXPECT_FALSE(controller.layout().inspectorVisible);
  // The clock was never advanced, so these writes did not wait for a timer. They keep the order of
  // the calls, and widths are stored with a decimal.
  EXPECT_EQ(writes.log, (std::vector<std::pair<QString, QString>>{{"desktop_sidebar_width", "300.0"},
                                                                  {"desktop_inspector_visible", "false"},
                                                                  {"desktop_inspector_width", "400.0"}}));
}
