#pragma once

#include "app/core/task.h"

#include <exception>
#include <utility>

namespace velodia::testing {

// A fake's answer: fails with `failure` when set; while `holding`, a fresh
// `held` the test settles later; otherwise `value` at once.
template <class T>
Task<T> failedHeldOrReady(const std::exception_ptr& failure, bool holding, TaskSource<T>& held, T value) {
  if (failure) {
    TaskSource<T> failing;
    failing.setError(failure);
    return failing.task();
  }
  if (holding) {
    held = TaskSource<T>();
    return held.task();
  }
  return readyTask(std::move(value));
}

}  // namespace velodia::testing
