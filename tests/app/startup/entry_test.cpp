/*
 * Drives velodiaAppMain with a main window and a message hub: a null context returns 1, a full one
 * returns 0 and brings up the window, which a close then hides and the reopen call on
 * harbeck/window shows again.
 */
#include "host/main_window.h"
#include "seam/host_context.h"
#include "seam/messenger.h"
#include "seam/method_channel.h"

#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::drainEvents;

TEST(AppEntryTest, OpensTheWindowHidesOnCloseAndReopens) {
  seam::MessageHub hub;
  host::MainWindow window;
  seam::HostContext context{hub.app(), &window, window.content(), {}};
  EXPECT_EQ(velodiaAppMain(nullptr), 1);
  ASSERT_EQ(velodiaAppMain(&context), 0);
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return window.isVisible(); }));
  EXPECT_EQ(window.windowTitle(), "Velodia");
  EXPECT_EQ(window.minimumSize(), QSize(900, 600));
  EXPECT_EQ(window.size(), QSize(1280, 820));

  window.close();
  drainEvents();
  EXPECT_FALSE(window.isVisible());

  seam::MethodChannel(hub.host(), "harbeck/window").invoke("reopen");
  drainEvents();
  EXPECT_TRUE(window.isVisible());
}
