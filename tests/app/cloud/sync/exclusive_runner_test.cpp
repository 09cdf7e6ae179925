/*
 * Checks that ExclusiveRunner runs one call at a time, except for a nested call that hands in the
 * pass of the run it belongs to. A gate holds the first run open while a second one queues, and
 * the shared log records the order in which they got their turn.
 */
#include "app/cloud/sync/exclusive_runner.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;

namespace {

struct ExclusiveRig {
  ExclusiveRunner runner;
  TaskSource<void> gate;
  QStringList log;
};

// The rig comes as a pointer and the pass by value because this is a coroutine: its parameters
// live in its own frame, so they survive the suspension at the gate.
Task<int> exclusiveHeldRun(ExclusiveRig* rig, ExclusiveRun run) {
  rig->log.append("a starts");
  // A nested call with this run goes ahead at once.
  Task<int> nested = rig->runner.runExclusive<int>(
      [rig](ExclusiveRun) {
        rig->log.append("nested");
        return readyTask(2);
      },
      run);
  const int n = co_await nested;
  Task<void> waiting = rig->gate.task();
  co_await waiting;
  rig->log.append("a ends");
  co_return n;
}

}  // namespace

TEST(ExclusiveRunner, NestedCallsRunAtOnceOthersWaitTheirTurn) {
  ExclusiveRig rig;
  Task<int> a =
      rig.runner.runExclusive<int>([&rig](ExclusiveRun run) { return exclusiveHeldRun(&rig, run); });
  std::optional<ExclusiveRun> kept;
  Task<void> b = rig.runner.runExclusive<void>([&rig, &kept](ExclusiveRun run) {
    kept = run;
    rig.log.append("b");
    return readyTask();
  });
  // Gives b every chance to start; it must still be waiting, as a is held at the gate.
  velodia::testing::drainEvents();
  EXPECT_EQ(rig.log, (QStringList{"a starts", "nested"}));
  EXPECT_FALSE(b.isDone());
  rig.gate.setValue();
  EXPECT_EQ(await(a), 2);
  await(b);
  EXPECT_EQ(rig.log, (QStringList{"a starts", "nested", "a ends", "b"}));

  // A failed run fails only itself; a run that has ended is no pass.
  Task<void> failing = rig.runner.runExclusive<void>(
      [](ExclusiveRun) { return Task<void>::fromException(std::runtime_error("boom")); });
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->isLiveOn(&rig.runner));
  // The pass kept from b is over, so this call queues behind the failing one like any other, and
  // still returns 7.
  Task<int> late = rig.runner.runExclusive<int>([](ExclusiveRun) { return readyTask(7); }, kept);
  EXPECT_THROW(await(failing), std::runtime_error);
  EXPECT_EQ(await(late), 7);
}
