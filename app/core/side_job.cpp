#include "app/core/side_job.h"

namespace velodia {

SideJob::SideJob(std::function<void()> work, QThreadPool* pool) : state_(std::make_shared<State>()) {
  state_->work = std::move(work);
  // The pool's copy keeps the state alive past a caller that ran it first.
  (pool ? pool : QThreadPool::globalInstance())->start([state = state_] { runOnce(*state); });
}

SideJob::~SideJob() {
  if (joined_) return;
  try {
    join();
  } catch (...) {
    // The caller left by an error of its own; this one goes with it.
  }
}

void SideJob::runOnce(State& state) {
  {
    const std::lock_guard<std::mutex> hold(state.lock);
    if (state.claimed) return;
    state.claimed = true;
  }
  std::exception_ptr error;
  try {
    state.work();
  } catch (...) {
    error = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> hold(state.lock);
    state.done = true;
    state.error = error;
    state.work = nullptr;  // what it captured goes now, not with the pool's copy
  }
  state.finished.notify_all();
}

void SideJob::join() {
  joined_ = true;
  runOnce(*state_);
  std::unique_lock<std::mutex> hold(state_->lock);
  state_->finished.wait(hold, [this] { return state_->done; });
  if (state_->error) std::rethrow_exception(state_->error);
}

}  // namespace velodia
