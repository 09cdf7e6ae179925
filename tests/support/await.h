#pragma once

#include "app/core/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <stdexcept>

namespace velodia::testing {

// How long a wait for something that should happen gives it by default. The
// limit only turns a hang into a failure, so it is generous: on a loaded
// machine a thread or a child can stall for seconds.
inline constexpr int kWaitLimitMs = 60000;

// Runs the event loop until `task` ends and answers its value (or rethrows its
// failure). Gives up after `limitMs` of real time so a broken test fails
// instead of hanging.
template <typename T>
decltype(auto) await(const Task<T>& task, int limitMs = kWaitLimitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!task.isDone()) {
    if (timer.elapsed() > limitMs) throw std::runtime_error("task did not finish");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // Let follow-ups posted by the task's end run too.
  QCoreApplication::processEvents();
  return task.result();
}

// Runs the event loop until `condition` holds; false when `limitMs` of real
// time passed first.
template <typename F>
bool waitUntil(F condition, int limitMs = kWaitLimitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// As waitUntil and await, but the thread sleeps between events instead of
// spinning: for long waits on another process (a test child and the fakes
// it talks to), whose work a spinning waiter slows down on a loaded machine.
template <typename F>
bool waitUntilQuietly(F condition, int limitMs = kWaitLimitMs, int checkEveryMs = 5) {
  if (condition()) return true;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  check.start(checkEveryMs);
  loop.exec();
  return condition();
}

template <typename T>
decltype(auto) awaitQuietly(const Task<T>& task, int limitMs = kWaitLimitMs) {
  if (!task.isDone()) {
    QEventLoop loop;
    task.then(
        &loop, [&loop](auto&&...) { loop.quit(); }, [&loop](std::exception_ptr) { loop.quit(); });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // The follow-up can run a moment before the finishing thread marks the task done.
  return await(task, limitMs);
}

// Runs every event that is waiting, and the ones they post, until none is left.
void drainEvents();

// Declared after a folder and before the services that write into it: their
// work still running on the pool's workers ends before the folder goes.
struct PoolDrainedAtEnd {
  ~PoolDrainedAtEnd() {
    QThreadPool::globalInstance()->waitForDone(10'000);
    drainEvents();
  }
};

}  // namespace velodia::testing
