#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace velodia {

// The error of a task whose coroutine was bound to an object that is gone.
class TaskCanceled : public std::exception {
 public:
  const char* what() const noexcept override { return "task canceled"; }
};

namespace detail {

// Runs `fn` on the UI thread on a later turn of its event loop.
void postToUi(std::function<void()> fn);
// An object on `context`'s thread that lives as long as that thread runs its loop: follow-ups
// for `context` are posted through it, so the thread that finishes a task never touches
// `context`, which its own thread may be destroying meanwhile. Call it on `context`'s thread.
QObject* threadAnchor(QObject* context);
// Runs `fn` on `anchor`'s thread on a later turn.
void postVia(QObject* anchor, std::function<void()> fn);

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Shared between a task's producer and its waiters; it may be completed on a
// worker thread, but every waiter runs its follow-up on the UI thread.
template <typename T>
class TaskState {
 public:
  // True once the value is set and every waiter registered before has been
  // dispatched, so a caller seeing it done also sees the follow-ups posted.
  bool done() const {
    std::lock_guard lock(mutex_);
    return settled_;
  }
  bool failed() const {
    std::lock_guard lock(mutex_);
    return done_ && error_ != nullptr;
  }
  std::exception_ptr error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }
  template <typename... A>
  void setValue(A&&... a) {
    finish([&] { value_.emplace(std::forward<A>(a)...); });
  }
  void setError(std::exception_ptr e) {
    finish([&] { error_ = std::move(e); });
  }
  void onDone(std::function<void()> waiter) {
    {
      std::lock_guard lock(mutex_);
      if (!done_) {
        waiters_.push_back(std::move(waiter));
        return;
      }
    }
    waiter();
  }
  const Stored<T>& get() const {
    std::lock_guard lock(mutex_);
    if (!done_) throw std::logic_error("task not finished");
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }

 private:
  template <typename F>
  void finish(F set) {
    std::vector<std::function<void()>> waiters;
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      set();
      done_ = true;
      waiters.swap(waiters_);
    }
    for (auto& w : waiters) w();
    std::lock_guard lock(mutex_);
    settled_ = true;
  }

  mutable std::mutex mutex_;
  bool done_ = false;
  bool settled_ = false;
  std::optional<Stored<T>> value_;
  std::exception_ptr error_;
  std::vector<std::function<void()>> waiters_;
};

struct BindContext {
  QObject* object;
};

}  // namespace detail

// Binds the running coroutine to `object`: once `object` is destroyed, the
// coroutine is not resumed again and its task fails with TaskCanceled.
//   co_await bindTo(this);
inline detail::BindContext bindTo(QObject* object) {
  return {object};
}

template <typename T = void>
class Task;

namespace detail {

template <typename T>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
  QPointer<QObject> context;
  bool bound = false;

  // Tasks start at once and run until their first wait.
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() { state->setError(std::current_exception()); }

  std::suspend_never await_transform(BindContext bind) {
    context = bind.object;
    bound = true;
    return {};
  }
  template <typename A>
  A&& await_transform(A&& awaitable) {
    return std::forward<A>(awaitable);
  }
};

template <typename T>
struct TaskPromise : PromiseBase<T> {
  Task<T> get_return_object();
  template <typename V>
  void return_value(V&& v) {
    this->state->setValue(std::forward<V>(v));
  }
};

template <>
struct TaskPromise<void> : PromiseBase<void> {
  Task<void> get_return_object();
  void return_void() { this->state->setValue(); }
};

template <typename T>
struct TaskAwaiter {
  std::shared_ptr<TaskState<T>> state;

  bool await_ready() const { return state->done(); }

  template <typename P>
  void await_suspend(std::coroutine_handle<P> handle) {
    state->onDone([handle] {
      postToUi([handle] {
        auto& promise = handle.promise();
        if (promise.bound && !promise.context) {
          promise.state->setError(std::make_exception_ptr(TaskCanceled()));
          handle.destroy();
          return;
        }
        handle.resume();
      });
    });
  }

  decltype(auto) await_resume() const {
    if constexpr (std::is_void_v<T>)
      state->get();
    else
      return T(state->get());
  }
};

}  // namespace detail

// A value that arrives later, or a failure. Producers complete it through a
// TaskSource or by being a coroutine; consumers `co_await` it or use then().
// Follow-ups always run on the UI thread.
template <typename T>
class Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Value = detail::Stored<T>;

  Task() : state_(std::make_shared<detail::TaskState<T>>()) {}
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  static Task fromError(std::exception_ptr error) {
    Task t;
    t.state_->setError(std::move(error));
    return t;
  }
  template <typename E>
  static Task fromException(E e) {
    return fromError(std::make_exception_ptr(std::move(e)));
  }

  bool isDone() const { return state_->done(); }
  bool isFailed() const { return state_->failed(); }
  std::exception_ptr error() const { return state_->error(); }
  // The value of a finished task; rethrows its failure.
  decltype(auto) result() const {
    if constexpr (std::is_void_v<T>)
      state_->get();
    else
      return T(state_->get());
  }

  // Calls onValue (or onError) on `context`'s thread on a later turn; nothing is
  // called once `context` is gone.
  template <typename OnValue, typename OnError = std::nullptr_t>
  void then(QObject* context, OnValue onValue, OnError onError = nullptr) const {
    auto state = state_;
    QPointer<QObject> guard(context);
    QObject* anchor = detail::threadAnchor(context);
    state->onDone([state, guard, anchor, onValue = std::move(onValue), onError = std::move(onError)]() {
      // `guard` is read on `context`'s thread only: elsewhere it could pass just before
      // `context` is destroyed.
      detail::postVia(anchor, [state, guard, onValue, onError]() {
        (void)onError;  // unused when no error handler is given
        if (!guard) return;
        if (auto e = state->error()) {
          if constexpr (!std::is_same_v<OnError, std::nullptr_t>) onError(e);
          return;
        }
        if constexpr (std::is_void_v<T>)
          onValue();
        else
          onValue(state->get());
      });
    });
  }

  detail::TaskAwaiter<T> operator co_await() const { return {state_}; }

  const std::shared_ptr<detail::TaskState<T>>& state() const { return state_; }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

template <typename T>
Task<T> detail::TaskPromise<T>::get_return_object() {
  return Task<T>(this->state);
}
inline Task<void> detail::TaskPromise<void>::get_return_object() {
  return Task<void>(this->state);
}

// The producing side of a task, for results that come from callbacks.
template <typename T = void>
class TaskSource {
 public:
  Task<T> task() const { return Task<T>(state_); }
  template <typename... A>
  void setValue(A&&... a) const {
    state_->setValue(std::forward<A>(a)...);
  }
  void setError(std::exception_ptr e) const { state_->setError(std::move(e)); }
  template <typename E>
  void setException(E e) const {
    setError(std::make_exception_ptr(std::move(e)));
  }
  bool isDone() const { return state_->done(); }

 private:
  std::shared_ptr<detail::TaskState<T>> state_ = std::make_shared<detail::TaskState<T>>();
};

template <typename T>
Task<std::decay_t<T>> readyTask(T&& value) {
  TaskSource<std::decay_t<T>> source;
  source.setValue(std::forward<T>(value));
  return source.task();
}
inline Task<void> readyTask() {
  TaskSource<void> source;
  source.setValue();
  return source.task();
}

// The end of a task: its value or its failure. For code that must do its cleanup either way
// before it passes the outcome on.
template <typename T>
class Settled {
 public:
  explicit Settled(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  bool failed() const { return state_->failed(); }
  // The failure, or none.
  std::exception_ptr error() const { return state_->error(); }
  // The value; rethrows the failure.
  decltype(auto) result() const {
    if constexpr (std::is_void_v<T>)
      state_->get();
    else
      return T(state_->get());
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// A task that ends in the same turn as `task` and never fails.
//   Task<Settled<int>> settling = settle(work);
//   const Settled<int> outcome = co_await settling;
//   cleanUp();
//   co_return outcome.result();
template <typename T>
Task<Settled<T>> settle(Task<T> task) {
  TaskSource<Settled<T>> source;
  auto state = task.state();
  state->onDone([source, state] { source.setValue(state); });
  return source.task();
}
// The same for a task still to start; a starter that throws settles as that failure.
template <typename T>
Task<Settled<T>> settle(const std::function<Task<T>()>& start) {
  Task<T> started;
  try {
    started = start();
  } catch (...) {
    started = Task<T>::fromError(std::current_exception());
  }
  return settle(started);
}

// Runs `work` on a worker of `pool` (the shared pool by default) over the
// values it captured; its result or exception comes back as the task's.
template <typename F, typename R = std::invoke_result_t<F>>
Task<R> runInBackground(F work, QThreadPool* pool = nullptr) {
  TaskSource<R> source;
  (pool ? pool : QThreadPool::globalInstance())->start([source, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        source.setValue();
      } else {
        source.setValue(work());
      }
    } catch (...) {
      source.setError(std::current_exception());
    }
  });
  return source.task();
}

}  // namespace velodia
