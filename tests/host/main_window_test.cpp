#include "host/main_window.h"
#include "host/single_instance.h"

#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUuid>

using namespace velodia;
using velodia::testing::drainEvents;

namespace {

// Answers each close request as told, the way the App's window code does.
struct Answering {
  host::MainWindow window;
  bool refuse = true;
  int requests = 0;

  Answering() {
    window.setEventListener(
        [this](const seam::NativeWindowEvent& e, std::shared_ptr<seam::NativeWindowDelivery> delivery) {
          if (e.kind == seam::NativeWindowEvent::CloseRequest) {
            ++requests;
            if (refuse) window.cancelClose(e.request);
          }
          delivery->complete(true);
        });
  }
};

}  // namespace

TEST(MainWindowTest, CloseAsksTheListenerFirst) {
  Answering a;
  QSignalSpy gone(&a.window, &host::MainWindow::closedForGood);
  a.window.show();
  a.window.close();
  drainEvents();
  EXPECT_EQ(a.requests, 1);
  EXPECT_TRUE(a.window.isVisible());
  EXPECT_EQ(gone.count(), 0);

  a.refuse = false;
  a.window.close();
  drainEvents();
  EXPECT_EQ(a.requests, 2);
  EXPECT_FALSE(a.window.isVisible());
  EXPECT_EQ(gone.count(), 1);
}

TEST(MainWindowTest, WithoutListenerTheCloseGoesAhead) {
  host::MainWindow window;
  QSignalSpy gone(&window, &host::MainWindow::closedForGood);
  window.show();
  window.close();
  drainEvents();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(gone.count(), 1);
}

TEST(SingleInstanceTest, SecondLaunchAsksTheFirstToReopen) {
  const QString name = "velodia-test-" + QUuid::createUuid().toString(QUuid::Id128);
  host::SingleInstance first(name);
  host::SingleInstance none(name + "-none");
  EXPECT_FALSE(none.notifyRunningInstance());
  ASSERT_TRUE(first.listen());
  QSignalSpy reopened(&first, &host::SingleInstance::reopenRequested);

  host::SingleInstance second(name);
  EXPECT_TRUE(second.notifyRunningInstance());
  EXPECT_TRUE(reopened.wait(2000));
  EXPECT_EQ(reopened.count(), 1);
}
