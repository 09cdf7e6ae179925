#include "host/main_window.h"
#include "host/single_instance.h"

#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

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
  QTemporaryDir dir, elsewhere;
  host::SingleInstance first(dir.path());
  host::SingleInstance none(elsewhere.path());
  EXPECT_FALSE(none.notifyRunningInstance());
  ASSERT_EQ(first.claim(0), host::SingleInstance::Claim::first);
  QSignalSpy reopened(&first, &host::SingleInstance::reopenRequested);
  EXPECT_TRUE(QFile::exists(dir.filePath("velodia.socket")));

  host::SingleInstance second(dir.path());
  EXPECT_EQ(second.claim(0), host::SingleInstance::Claim::handedOver);
  // The request may have come in while the claim waited on its socket.
  EXPECT_TRUE(velodia::testing::waitUntil([&] { return reopened.count() >= 1; }));
  EXPECT_EQ(reopened.count(), 1);
}

// Two launches at the same moment: the one that lost the lock waits for the
// other to listen and hands over; it never becomes a second instance.
TEST(SingleInstanceTest, SimultaneousStartsEndWithOneInstance) {
  QTemporaryDir dir;
  host::SingleInstance first(dir.path());
  ASSERT_TRUE(first.tryLock());  // started, not yet listening
  QSignalSpy reopened(&first, &host::SingleInstance::reopenRequested);
  host::SingleInstance::Claim secondClaim = host::SingleInstance::Claim::first;
  std::thread second([&] {
    host::SingleInstance late(dir.path());
    secondClaim = late.claim(60000);
  });
  ASSERT_TRUE(first.listen());
  second.join();
  EXPECT_EQ(secondClaim, host::SingleInstance::Claim::handedOver);
  // The request may have come in while the claim waited on its socket.
  EXPECT_TRUE(velodia::testing::waitUntil([&] { return reopened.count() >= 1; }));

  // A holder that never answers is waited for, then refused.
  host::SingleInstance silent(dir.path() + "/silent");
  ASSERT_TRUE(silent.tryLock());
  host::SingleInstance another(dir.path() + "/silent");
  EXPECT_EQ(another.claim(50), host::SingleInstance::Claim::failed);
}

TEST(SingleInstanceTest, SocketLeftByACrashedRunIsTakenOver) {
  QTemporaryDir dir;
  {
    host::SingleInstance crashed(dir.path());
    ASSERT_EQ(crashed.claim(0), host::SingleInstance::Claim::first);
  }
  // The file may stay behind; the free lock says nobody owns it.
  QFile(dir.filePath("velodia.socket")).open(QIODevice::WriteOnly);
  host::SingleInstance next(dir.path());
  EXPECT_EQ(next.claim(0), host::SingleInstance::Claim::first);
  host::SingleInstance after(dir.path());
  EXPECT_EQ(after.claim(0), host::SingleInstance::Claim::handedOver);
}

TEST(SingleInstanceTest, LivesInTheUsersRuntimeFolder) {
  QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  EXPECT_EQ(host::SingleInstance::defaultFolder(), runtime.path());
  if (before.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", before);
}
