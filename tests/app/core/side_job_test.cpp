#include "app/core/side_job.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <stdexcept>

using namespace velodia;

namespace {

// A pool of one thread, held busy until released.
struct SideJobBusyPool {
  QThreadPool pool;
  QSemaphore started, release;
  SideJobBusyPool() {
    pool.setMaxThreadCount(1);
    pool.start([this] {
      started.release();
      release.acquire();
    });
    started.acquire();
  }
  ~SideJobBusyPool() {
    release.release();
    pool.waitForDone();
  }
};

}  // namespace

// Jobs whose pool has no free thread: the joining caller runs them, once,
// and what they throw reaches it; a job the pool runs is not run again.
TEST(SideJob, RunsOnceWhetherThePoolOrTheJoinerTakesItUp) {
  {
    SideJobBusyPool busy;
    std::atomic<int> runs{0};
    Qt::HANDLE ranOn = nullptr;
    SideJob job(
        [&] {
          ++runs;
          ranOn = QThread::currentThreadId();
        },
        &busy.pool);
    job.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, QThread::currentThreadId());
  }
  {
    SideJobBusyPool busy;
    SideJob job([] { throw std::invalid_argument("bad"); }, &busy.pool);
    EXPECT_THROW(job.join(), std::invalid_argument);
  }
  {
    QThreadPool pool;
    std::atomic<int> runs{0};
    QSemaphore ran;
    SideJob job(
        [&] {
          ++runs;
          ran.release();
        },
        &pool);
    ASSERT_TRUE(ran.tryAcquire(1, 10000));
    job.join();
    pool.waitForDone();
    EXPECT_EQ(runs, 1);
  }
  {
    // Left without a join (its caller failed): the destructor still waits.
    SideJobBusyPool busy;
    std::atomic<int> runs{0};
    {
      SideJob job([&] { ++runs; }, &busy.pool);
    }
    EXPECT_EQ(runs, 1);
  }
}
