/*
 * Drives coroutine tasks, the follow-ups attached to them, settled outcomes, a clock moved by
 * hand, and log lines. Several tests hold a TaskSource, start work that waits on its task and then
 * set the value themselves, so the test picks the moment of completion. Follow-ups whose context
 * lives on the test's thread arrive through the event loop, which is why drainEvents comes before
 * their effects are checked. Tests that use runInBackground involve a real second thread.
 */
#include "app/core/task.h"
#include "app/core/clock.h"
#include "app/core/log.h"

#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <optional>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::drainEvents;

namespace {

// The awaits run one after the other, so b is not looked at until a has its value, and the sum
// needs both.
Task<int> addLater(Task<int> a, Task<int> b) {
  const int x = co_await a;
  const int y = co_await b;
  co_return x + y;
}

Task<int> failing() {
  co_await readyTask();
  throw std::invalid_argument("bad");
}

// The gate is taken by value, so the coroutine frame keeps its own copy while suspended. The flag
// is a plain pointer and must outlive the frame. Binding comes first, so that it is in place when
// the wait at the gate begins.
Task<void> boundWork(QObject* owner, TaskSource<int> gate, bool* resumed) {
  co_await bindTo(owner);
  co_await gate.task();
  *resumed = true;
}

// The message carries a path on purpose: the log test looks for it in the line and must not find
// it.
struct SomeDomainError : std::runtime_error {
  SomeDomainError() : std::runtime_error("/secret/path/file.mp3") {}
};

}  // namespace

TEST(TaskTest, CoroutinesChainValuesAndFailures) {
  TaskSource<int> a, b;
  Task<int> sum = addLater(a.task(), b.task());
  EXPECT_FALSE(sum.isDone());
  a.setValue(2);
  b.setValue(40);
  EXPECT_EQ(await(sum), 42);

  EXPECT_THROW(await(failing()), std::invalid_argument);
}

TEST(TaskTest, BackgroundWorkComesBackOnTheUiThread) {
  QThread* ui = QThread::currentThread();
  QThread* worker = nullptr;
  Task<int> t = runInBackground([&] {
    worker = QThread::currentThread();
    return 7;
  });
  QThread* followUp = nullptr;
  QObject context;
  t.then(&context, [&](int v) {
    followUp = QThread::currentThread();
    EXPECT_EQ(v, 7);
  });
  await(t);
  drainEvents();
  EXPECT_NE(worker, ui);
  EXPECT_EQ(followUp, ui);

  // The explicit int return type is needed, as a lambda that only throws would otherwise be
  // deduced to return void.
  EXPECT_THROW(await(runInBackground([]() -> int { throw std::runtime_error("x"); })), std::runtime_error);
}

TEST(TaskTest, DestroyedReceiversGetNoLateCallback) {
  TaskSource<int> source;
  bool called = false;
  {
    // This receiver dies at the end of the block, before the source gets its value.
    QObject gone;
    source.task().then(&gone, [&](int) { called = true; });
  }
  // A null context is treated like a receiver that is gone: the follow-up is dropped.
  source.task().then(nullptr, [&](int) { called = true; });
  source.setValue(1);
  drainEvents();
  EXPECT_FALSE(called);

  // A coroutine bound to an object stops once the object is gone.
  TaskSource<int> gate;
  bool resumed = false;
  auto owner = std::make_unique<QObject>();
  Task<void> work = boundWork(owner.get(), gate, &resumed);
  // The work is suspended at the gate when its owner goes. Opening the gate afterwards ends it
  // with TaskCanceled instead of running the line that sets the flag.
  owner.reset();
  gate.setValue(1);
  EXPECT_THROW(await(work), TaskCanceled);
  EXPECT_FALSE(resumed);
}

TEST(TaskTest, ThenFollowsUpOnTheContextsOwnThread) {
  QThread loop;
  loop.start();
  auto context = std::make_unique<QObject>();
  context->moveToThread(&loop);
  // Atomic because the loop's thread writes it while this thread polls it.
  std::atomic<QThread*> followUp = nullptr;
  Task<int> done = runInBackground([] { return 1; });
  done.then(context.get(), [&](int) { followUp = QThread::currentThread(); });
  EXPECT_TRUE(velodia::testing::waitUntil([&] { return followUp.load() != nullptr; }));
  EXPECT_EQ(followUp.load(), &loop);
  loop.quit();
  loop.wait();
  // Deleted only after the thread has ended, so no event can be running on the object meanwhile.
  context.reset();

  // Finished on a worker while the context lives, gone before its thread's next turn.
  bool called = false;
  auto gone = std::make_unique<QObject>();
  Task<int> late = runInBackground([] { return 2; });
  late.then(gone.get(), [&](int) { called = true; });
  while (!late.isDone()) QThread::yieldCurrentThread();
  // The wait above runs no events on this thread, so the follow-up cannot have been delivered yet.
  // Deleting the context now must drop it.
  gone.reset();
  drainEvents();
  EXPECT_FALSE(called);
}

TEST(TaskTest, SettleHoldsTheValueOrTheFailure) {
  struct Case {
    const char* name;
    std::function<Task<int>()> start;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"value", [] { return readyTask(3); }, 3},
      {"failure", [] { return Task<int>::fromException(std::runtime_error("x")); }, std::nullopt},
      {"starter throws", []() -> Task<int> { throw std::runtime_error("x"); }, std::nullopt},
      {"from a worker", [] { return runInBackground([] { return 4; }); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starter itself is passed, not its task, so an exception thrown before any task exists
    // also ends up in the outcome.
    Task<Settled<int>> settling = settle(c.start);
    const Settled<int> outcome = await(settling);
    EXPECT_EQ(outcome.failed(), !c.value);
    EXPECT_EQ(outcome.error() != nullptr, !c.value);
    if (c.value) {
      EXPECT_EQ(outcome.result(), *c.value);
    } else {
      EXPECT_THROW(outcome.result(), std::runtime_error);
    }
  }

  // It ends in the turn its task ends, so a waiter resumes no later than on the task itself.
  TaskSource<void> source;
  Task<Settled<void>> settling = settle(source.task());
  EXPECT_FALSE(settling.isDone());
  source.setValue();
  EXPECT_TRUE(settling.isDone());
  // The outer result is the settling task's, the inner one belongs to the outcome and would
  // rethrow a failure.
  EXPECT_NO_THROW(settling.result().result());
}

TEST(TaskTest, ThenIsNeverCalledInsideTheCall) {
  bool called = false;
  QObject context;
  readyTask(5).then(&context, [&](int) { called = true; });
  EXPECT_FALSE(called);
  drainEvents();
  EXPECT_TRUE(called);
}

TEST(ManualClockTest, TimersFireInDueOrderAtTheirOwnTime) {
  ManualClock clock(1000);
  QList<std::pair<QString, qint64>> fired;
  auto b = clock.startTimer(300, [&] { fired.append({"b", clock.nowMs()}); });
  auto a = clock.startTimer(100, [&] { fired.append({"a", clock.nowMs()}); });
  auto r = clock.startTimer(
      250,
      [&] {
        fired.append({"r", clock.nowMs()});
      },
      true);
  auto stopped = clock.startTimer(50, [&] { fired.append({"never", clock.nowMs()}); });
  // Dropping the handle cancels the timer, which would have been due first, at 1050.
  stopped.reset();
  // From 1000 this ends at 1600: a is due at 1100, the repeating r at 1250 and 1500, b at 1300.
  // The next turn of r, 1750, is out of reach. Inside a callback the clock reads the due time, not
  // 1600.
  clock.advance(600);
  const QList<std::pair<QString, qint64>> expected{{"a", 1100}, {"r", 1250}, {"b", 1300}, {"r", 1500}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(clock.nowMs(), 1600);
  EXPECT_TRUE(r->isActive());
  EXPECT_FALSE(a->isActive());
}

TEST(ManualClockTest, DelayCompletesWhenTimeMoves) {
  ManualClock clock;
  Task<void> d = clock.delay(5000);
  clock.advance(4999);
  EXPECT_FALSE(d.isDone());
  clock.advance(1);
  EXPECT_TRUE(d.isDone());
}

TEST(LogTest, LinesNameTheErrorTypeOnly) {
  QStringList lines;
  setLogSink([&](const QString& line) { lines.append(line); });
  try {
    throw SomeDomainError();
  } catch (const std::exception& e) {
    logLine("volume", "falha ao ler (" + errorTypeName(e) + ")");
  }
  logLine("vigia", errorTypeName(std::make_exception_ptr(42)));
  // The sink refers to the local list, so it is removed before the assertion below can leave the
  // test early.
  setLogSink({});
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "volume: falha ao ler (SomeDomainError)");
  EXPECT_FALSE(lines[0].contains("secret"));
  EXPECT_EQ(lines[1], "vigia: int");
}

TEST(ManualClockTest, GoesAwayWithTimersStillPending) {
  // Declared outside the block so that it is destroyed after its clock. It must then read as
  // inactive, and resetting it must not reach for the clock.
  std::unique_ptr<Timer> outlives;
  {
    ManualClock clock;
    Task<void> waiting = clock.delay(1000);
    outlives = clock.startTimer(500, [] {});
    (void)waiting;
  }
  EXPECT_FALSE(outlives->isActive());
  outlives.reset();
}
