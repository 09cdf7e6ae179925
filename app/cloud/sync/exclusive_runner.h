#pragma once

#include "app/core/task.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class ExclusiveRunner;

// The mark of one exclusive run. Coroutines carry no context of their own, so
// a task passes its run down to the calls it makes; a call that brings the
// run of the same runner, while that run lasts, goes ahead at once instead of
// waiting for itself.
class ExclusiveRun {
 public:
  bool isLiveOn(const ExclusiveRunner* runner) const { return runner_ == runner && live_ && *live_; }

 private:
  friend class ExclusiveRunner;
  ExclusiveRun(const ExclusiveRunner* runner, std::shared_ptr<bool> live)
      : runner_(runner), live_(std::move(live)) {}
  const ExclusiveRunner* runner_ = nullptr;
  std::shared_ptr<bool> live_;
};

// Runs tasks one after another in call order; a failed task fails only its
// own result.
class ExclusiveRunner {
 public:
  template <typename T>
  Task<T> runExclusive(std::function<Task<T>(ExclusiveRun)> task,
                       std::optional<ExclusiveRun> inside = std::nullopt) {
    if (inside && inside->isLiveOn(this)) return task(*inside);
    Task<void> previous = tail_;
    TaskSource<void> done;
    tail_ = done.task();
    return runAfter<T>(previous, std::move(task), done);
  }

  // Completes once every run queued so far has ended.
  Task<void> idle() const { return tail_; }

 private:
  template <typename T>
  Task<T> runAfter(Task<void> previous, std::function<Task<T>(ExclusiveRun)> task, TaskSource<void> done) {
    co_await previous;
    ExclusiveRun run(this, std::make_shared<bool>(true));
    std::exception_ptr failure;
    std::optional<detail::Stored<T>> value;
    try {
      Task<T> running = task(run);
      if constexpr (std::is_void_v<T>) {
        co_await running;
        value.emplace();
      } else {
        value.emplace(co_await running);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    *run.live_ = false;
    done.setValue();
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) co_return std::move(*value);
  }

  Task<void> tail_ = readyTask();
};

}  // namespace velodia
