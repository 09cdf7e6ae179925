/*
 * Checks how saved window layout values are read back and how window moves are written. The first
 * test feeds raw text values through the preferences stack into a layout and tests clamping,
 * fallbacks and the parsing of bounds. The second drives the layout controller with a
 * hand-advanced clock and records each write on its way to the store, so the moment of issue can
 * be told apart from the later storing in the backend.
 */
#include "app/core/clock.h"
#include "app/platform/settings_store.h"
#include "app/ui/shell/window_layout_rules.h"
#include "app/ui/window/window_prefs_access.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>
#include <QThreadPool>

using namespace velodia;
using harbeck::HbWindowBounds;
using harbeck::HbWindowLayout;
using harbeck::HbWindowLayoutController;
using harbeck::HbWindowPrefs;
using velodia::testing::await;

namespace {

// An in-memory backend: content plays the stored file, and written logs the key of each write in
// order, repeats included. Removing a key leaves no trace in written.
class LayoutPrefsBackend : public PreferencesBackend {
 public:
  QVariantMap content;
  QStringList written;
  QVariantMap loadAll() override { return content; }
  void write(const QString& key, const QString& value) override {
    content.insert(key, value);
    written << key;
  }
  void remove(const QString& key) override { content.remove(key); }
};

// Goes through the real chain from backend to prefs, then applies withUsableBounds, so a case sees
// the loaded values after both steps. Each call builds its own store, and nothing carries over
// between cases.
HbWindowLayout layoutFrom(QVariantMap stored) {
  auto backend = std::make_shared<LayoutPrefsBackend>();
  backend->content = std::move(stored);
  PreferencesStore prefs(backend);
  return withUsableBounds(await(HbWindowPrefs(windowPrefsAccess(SettingsStore(prefs))).load()));
}

}  // namespace

TEST(WindowLayoutPrefs, StoredValuesTable) {
  struct Case {
    const char* name;
    QVariantMap stored;
    std::function<bool(const HbWindowLayout&)> check;
  };
  // Each row stores only the keys it is about. Widths outside the range move to its nearer end
  // (150 gives 200, 900 gives 480), while text that is no number gives the default 260.
  const Case cases[] = {
      {"defaults", {}, [](const HbWindowLayout& l) { return l == HbWindowLayout{}; }},
      {"narrow sidebar clamps up",
       {{"desktop_sidebar_width", "150"}},
       [](const HbWindowLayout& l) { return l.sidebarWidth == 200; }},
      {"wide sidebar clamps down",
       {{"desktop_sidebar_width", "900"}},
       [](const HbWindowLayout& l) { return l.sidebarWidth == 480; }},
      {"no number",
       {{"desktop_sidebar_width", "wide"}},
       [](const HbWindowLayout& l) { return l.sidebarWidth == 260; }},
      {"inspector range",
       {{"desktop_inspector_width", "100"}},
       [](const HbWindowLayout& l) { return l.inspectorWidth == 280; }},
      {"hidden only for false",
       {{"desktop_sidebar_visible", "no"}, {"desktop_inspector_visible", "false"}},
       [](const HbWindowLayout& l) { return l.sidebarVisible && !l.inspectorVisible; }},
      {"bounds",
       {{"desktop_window_bounds", R"({"x":10,"y":20,"width":900,"height":600,"maximized":true})"}},
       [](const HbWindowLayout& l) {
         // The stored form has a size, the layout has edges: 10 + 900 gives right 910 and 20 + 600
         // gives bottom 620.
         return l.bounds == HbWindowBounds{{10, 20, 910, 620}, true};
       }},
      {"maximized as text is not maximized",
       {{"desktop_window_bounds", R"({"x":10,"y":20,"width":900,"height":600,"maximized":"true"})"}},
       [](const HbWindowLayout& l) { return l.bounds && !l.bounds->maximized; }},
      {"zero width",
       {{"desktop_window_bounds", R"({"x":0,"y":0,"width":0,"height":600})"}},
       [](const HbWindowLayout& l) { return !l.bounds; }},
      {"text y",
       {{"desktop_window_bounds", R"({"x":0,"y":"top","width":800,"height":600})"}},
       [](const HbWindowLayout& l) { return !l.bounds; }},
      {"missing key",
       {{"desktop_window_bounds", R"({"x":0,"width":800,"height":600})"}},
       [](const HbWindowLayout& l) { return !l.bounds; }},
  };
  // The rows share one expectation, so the name is what tells which of them failed.
  for (const Case& c : cases) EXPECT_TRUE(c.check(layoutFrom(c.stored))) << c.name;
}

TEST(WindowLayoutPrefs, ThreeSecondsOfMovesWriteTheBoundsOnceAndQuittingFlushes) {
  auto backend = std::make_shared<LayoutPrefsBackend>();
  PreferencesStore prefs(backend);
  const harbeck::HbPrefsAccess store = windowPrefsAccess(SettingsStore(prefs));
  QStringList issued;  // writes as the controller issues them
  // Wraps the real write so that the key is noted before the call is passed on. The lambda refers
  // to issued and store, which therefore have to outlive the controller.
  const harbeck::HbPrefsAccess recorded{store.read, [&](QString key, QString text) {
                                          issued << key;
                                          return store.write(key, text);
                                        }};
  ManualClock clock;
  HbWindowLayoutController controller(HbWindowPrefs(recorded), {}, clock);
  // Sends 61 moves, 50 ms apart. Each arrives before 500 ms of quiet have passed and so puts the
  // write off again.
  for (int t = 0; t <= 3000; t += 50) {
    controller.onBoundsChanged({{double(t), 0, double(t) + 800, 600}, false});
    clock.advance(50);
  }
  EXPECT_TRUE(issued.isEmpty());
  // The loop ended with 50 ms after the last move; 449 more make 499, one short of the pause.
  clock.advance(449);
  EXPECT_TRUE(issued.isEmpty());
  clock.advance(1);
  EXPECT_EQ(issued, QStringList{"desktop_window_bounds"});
  // Stored by the preferences' own worker.
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return !backend->written.isEmpty(); }));
  // Lets the pool's tasks finish before content is read on this thread.
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_TRUE(backend->content.value("desktop_window_bounds").toString().contains("\"x\":3000"))
      << backend->content.value("desktop_window_bounds").toString().toStdString();

  // A move, then quitting within the 500 ms: written during the close.
  controller.onBoundsChanged({{1, 2, 801, 602}, false});
  // Only 100 of the 500 ms pass, so the second write has to come from the flush.
  clock.advance(100);
  await(controller.flushPendingWindowLayout());
  EXPECT_EQ(issued.size(), 2);
  // Runs well past the pause to show that the flush left no timer behind that would write the same
  // bounds again.
  clock.advance(1000);
  EXPECT_EQ(issued.size(), 2);
}
