#pragma once

#include "app/core/task.h"

#include <QDateTime>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace velodia {

// A running timer; destroying it stops it.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

// Every "now" and every timer of the program goes through a clock, so tests
// can drive time by hand.
class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds since the epoch.
  virtual qint64 nowMs() const = 0;
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }

  // Calls `callback` on the UI thread after `delayMs` (and every `delayMs` when
  // repeating) until the timer is stopped or destroyed.
  virtual std::unique_ptr<Timer> startTimer(qint64 delayMs, std::function<void()> callback,
                                            bool repeating = false) = 0;

  // Completes after `delayMs`.
  Task<void> delay(qint64 delayMs);

  // The wall clock with Qt timers.
  static Clock& system();
};

// A clock that only moves when told to. Timers fire in due order, each seeing
// `nowMs()` at its own due time.
class ManualClock : public Clock {
 public:
  explicit ManualClock(qint64 startMs = 1'700'000'000'000);
  ~ManualClock() override;

  qint64 nowMs() const override { return now_; }
  std::unique_ptr<Timer> startTimer(qint64 delayMs, std::function<void()> callback,
                                    bool repeating = false) override;

  // Moves time forward, firing every timer that falls due on the way.
  void advance(qint64 ms);
  void setNow(qint64 ms) { now_ = ms; }
  int pendingTimers() const { return int(timers_.size()); }

 private:
  class ManualTimer;
  struct Entry {
    qint64 id;
    qint64 period;  // 0 for single shot
    std::function<void()> callback;
  };
  void remove(qint64 id);
  bool has(qint64 id) const;

  std::set<ManualTimer*> live_;  // handed-out timers, detached when the clock goes
  qint64 now_;
  qint64 nextId_ = 1;
  std::multimap<std::pair<qint64, qint64>, Entry> timers_;  // (due, id) -> entry
};

}  // namespace velodia
