/*
 * Drives the window holder and the close service against a fake host and a fake native window,
 * then checks what reached that window. Setup comes first in the tests that show, hide or close
 * it, and attaching the service is what brings the close hooks into a close request. Close
 * requests and host messages are answered later through the event loop, so the tests wait for a
 * result or drain events before they check it.
 */
#include "app/ui/window/window_service.h"
#include "app/core/log.h"
#include "app/ui/window/native_window_holder.h"

#include "tests/support/await.h"
#include "tests/support/fake_host.h"
#include "tests/support/fake_native_window.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace velodia;
using namespace velodia::testing;
using harbeck::HbWindowBounds;

namespace {

// Members are built in declaration order: the host and window exist before the holder takes them,
// and the holder before the service.
struct WindowFixture : ::testing::Test {
  FakeHost host;
  FakeNativeWindow window;
  NativeWindowHolder holder{&window, host.appMessenger()};
  QStringList errors;
  WindowService service{holder, HbCloseAction::hide,
                        [this](std::exception_ptr e) { errors << errorTypeName(e); }};
  QStringList ran;

  // The returned hook notes its name when it is called and hands back a finished task; false
  // refuses the close.
  WindowService::Hook hook(QString name, bool answer) {
    return [this, name, answer] {
      ran << name;
      return readyTask(answer);
    };
  }
};

TEST_F(WindowFixture, SavedBoundsAreUsedOnlyWhenOnScreen) {
  struct Case {
    const char* name;
    std::optional<HbWindowBounds> saved;
    bool usesSaved;
  };
  const Case cases[] = {
      {"absent", std::nullopt, false},
      {"zero width", HbWindowBounds{{100, 100, 100, 700}, false}, false},
      {"mostly off screen", HbWindowBounds{{1800, 900, 2800, 1700}, false}, false},
      {"title strip off screen", HbWindowBounds{{100, -100, 1100, 600}, false}, false},
      {"on screen", HbWindowBounds{{100, 100, 1100, 700}, false}, true},
  };
  for (const Case& c : cases) {
    // A fresh window and holder for each case keep one case's recorded calls and bounds out of the
    // next.
    FakeNativeWindow w;
    NativeWindowHolder h(&w, host.appMessenger());
    h.setUpMainWindow(c.saved);
    EXPECT_EQ(w.title, "Velodia") << c.name;
    EXPECT_EQ(w.minimumSize, QSize(900, 600)) << c.name;
    EXPECT_TRUE(w.visible) << c.name;
    if (c.usesSaved) {
      // Saved bounds are edges (left, top, right, bottom), while QRect takes a size: 1100 - 100
      // gives width 1000, and 700 - 100 gives height 600.
      EXPECT_EQ(w.rect, QRect(100, 100, 1000, 600)) << c.name;
    } else {
      EXPECT_EQ(w.rect.size(), QSize(1280, 820)) << c.name;
      EXPECT_TRUE(w.calls.contains("center")) << c.name;
    }
  }
  FakeNativeWindow w;
  NativeWindowHolder h(&w, host.appMessenger());
  h.setUpMainWindow(HbWindowBounds{{100, 100, 1100, 700}, true});
  EXPECT_EQ(w.calls.mid(0, 2), (QStringList{"setBounds", "maximize"}));
}

TEST_F(WindowFixture, CloseButtonRunsHooksHidesAndReopenShows) {
  holder.setUpMainWindow(std::nullopt);
  service.attachWindowService();
  service.addBeforeCloseHook(hook("import", true), "import");
  service.addBeforeCloseHook(hook("player", true), "player");
  QSignalSpy visibility(&holder, &NativeWindowHolder::visibilityChanged);

  // The returned number identifies this request; finding it among the canceled ones shows that the
  // native close was turned down and the window hidden instead.
  const quint64 request = window.requestClose();
  ASSERT_TRUE(waitUntil([&] { return window.canceled.contains(request); }));
  EXPECT_EQ(ran, (QStringList{"import", "player"}));
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(window.closed);

  host.sendToApp("harbeck/window", "reopen");
  ASSERT_TRUE(waitUntil([&] { return window.visible; }));
  drainEvents();
  // Setup showed the window before the spy existed, so only the hide and the reopen count. A wrong
  // count must end the test here, since the next lines index both entries.
  ASSERT_EQ(visibility.count(), 2);
  EXPECT_EQ(visibility[0][0].toBool(), false);
  EXPECT_EQ(visibility[1][0].toBool(), true);

  // Showing a visible window or hiding a hidden one says nothing.
  holder.showWindow();
  drainEvents();
  EXPECT_EQ(visibility.count(), 2);
}

TEST_F(WindowFixture, RefusedQuitKeepsTheWindowAndASecondQuitCloses) {
  holder.setUpMainWindow(std::nullopt);
  service.attachWindowService();
  service.addBeforeCloseHook(hook("a", false), "a");
  // This lambda is no coroutine, so it throws from the call itself and not through a task.
  service.addBeforeCloseHook([]() -> Task<bool> { throw std::runtime_error("boom"); }, "throws");
  service.addBeforeCloseHook(hook("c", true), "c");

  await(service.quitApp());
  EXPECT_EQ(ran, (QStringList{"a", "c"}));  // every hook ran after the refusal
  EXPECT_EQ(errors, QStringList{"runtime_error"});
  EXPECT_FALSE(window.closed);
  EXPECT_TRUE(window.visible);

  await(service.quitApp());
  ASSERT_TRUE(waitUntil([&] { return window.closed; }));
  EXPECT_TRUE(service.isClosing());
}

TEST_F(WindowFixture, CloseBeforeTheServiceIsAttachedOnlyHides) {
  holder.setUpMainWindow(std::nullopt);
  const quint64 request = window.requestClose();
  ASSERT_TRUE(waitUntil([&] { return window.canceled.contains(request); }));
  EXPECT_FALSE(window.closed);
  EXPECT_FALSE(window.visible);
}

TEST_F(WindowFixture, RemovedHooksDoNotRun) {
  // The removed hook would refuse, so the true result below also shows that its answer was not
  // used.
  const int id = service.addBeforeCloseHook(hook("gone", false), "gone");
  service.addBeforeCloseHook(hook("kept", true), "kept");
  service.removeBeforeCloseHook(id);
  EXPECT_TRUE(await(service.runBeforeCloseHooks()));
  EXPECT_EQ(ran, QStringList{"kept"});
}

TEST_F(WindowFixture, TitleBarCallsReachTheWindowOnlyOnceItIsSetUp) {
  holder.performTitleBarDoubleClick();
  holder.startWindowDrag();
  EXPECT_FALSE(holder.hasNativeWindow());
  EXPECT_FALSE(window.calls.contains("doubleClick"));
  holder.setUpMainWindow(std::nullopt);
  holder.performTitleBarDoubleClick();
  holder.startWindowDrag();
  // Exactly one call each: those made before setup were dropped, not kept and replayed.
  EXPECT_EQ(window.calls.count("doubleClick"), 1);
  EXPECT_EQ(window.calls.count("drag"), 1);
}

}  // namespace
