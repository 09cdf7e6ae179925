#pragma once

#include "app/core/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <stdexcept>

namespace velodia::testing {

// Runs the event loop until `task` ends and answers its value (or rethrows its
// failure). Gives up after `limitMs` of real time so a broken test fails
// instead of hanging.
template <typename T>
decltype(auto) await(const Task<T>& task, int limitMs = 10000) {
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
bool waitUntil(F condition, int limitMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Runs every event that is waiting, and the ones they post, until none is left.
void drainEvents();

}  // namespace velodia::testing
