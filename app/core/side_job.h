#pragma once

#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace velodia {

// Work run beside the caller's own on a pool thread. When no thread has taken
// it up by the time the caller joins, the caller runs it itself, so a pool
// whose threads all wait on such jobs still gets on. The destructor joins.
class SideJob {
 public:
  explicit SideJob(std::function<void()> work, QThreadPool* pool = nullptr);
  ~SideJob();
  SideJob(const SideJob&) = delete;
  SideJob& operator=(const SideJob&) = delete;

  // Returns once the work is done; rethrows what it threw.
  void join();

 private:
  struct State {
    std::function<void()> work;
    std::mutex lock;
    std::condition_variable finished;
    bool claimed = false;
    bool done = false;
    std::exception_ptr error;
  };
  static void runOnce(State& state);
  std::shared_ptr<State> state_;
  bool joined_ = false;
};

}  // namespace velodia
