/*
 * Supplies the current time and timers in two ways: from the system clock and Qt, or from a map of
 * pending callbacks moved by hand. In the hand-driven clock, startTimer files an entry under its
 * due time and id, and advance takes entries out in that order and runs them. The timer handed
 * back holds an id and a pointer to the clock, so stopping it means finding that entry again.
 * Clock::delay builds a task on either kind.
 */
#include "app/core/clock.h"

#include <QTimer>

namespace velodia {

namespace {

class SystemTimer : public Timer {
 public:
  SystemTimer(qint64 delayMs, std::function<void()> callback, bool repeating) : timer_(new QTimer) {
    timer_->setSingleShot(!repeating);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, std::move(callback));
    // QTimer takes an int, so a negative delay becomes 0 and one above 2147483647 ms (about 24.8
    // days) is cut to that.
    timer_->start(int(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
  }
  // The timer may be destroyed from inside its own callback, so Qt deletes it later.
  ~SystemTimer() override {
    // Deletion waits for the event loop; without this stop the callback could still run after the
    // owner let go.
    timer_->stop();
    timer_->deleteLater();
  }
  void stop() override { timer_->stop(); }
  bool isActive() const override { return timer_->isActive(); }

 private:
  QTimer* timer_;
};

class SystemClock : public Clock {
 public:
  qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
  std::unique_ptr<Timer> startTimer(qint64 delayMs, std::function<void()> callback, bool repeating) override {
    return std::make_unique<SystemTimer>(delayMs, std::move(callback), repeating);
  }
};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

Task<void> Clock::delay(qint64 delayMs) {
  TaskSource<void> source;
  // The callback holds the holder and the holder owns the timer. This cycle keeps the timer
  // running after delay returns; otherwise it would be destroyed here and the task would not
  // complete.
  auto holder = std::make_shared<std::unique_ptr<Timer>>();
  *holder = startTimer(delayMs, [source, holder]() mutable {
    source.setValue();
    holder.reset();  // drops this callback's hold; the timer ends with the last one
  });
  return source.task();
}

class ManualClock::ManualTimer : public Timer {
 public:
  ManualTimer(ManualClock* clock, qint64 id) : clock_(clock), id_(id) { clock_->live_.insert(this); }
  ~ManualTimer() override {
    stop();
    if (clock_) clock_->live_.erase(this);
  }
  void stop() override {
    if (clock_) clock_->remove(id_);
  }
  bool isActive() const override { return clock_ && clock_->has(id_); }
  void detach() { clock_ = nullptr; }

 private:
  ManualClock* clock_;
  qint64 id_;
};

ManualClock::ManualClock(qint64 startMs) : now_(startMs) {}
ManualClock::~ManualClock() {
  // Timers may outlive the clock, and pending callbacks may own timers: detach
  // them all before any callback is destroyed.
  for (ManualTimer* t : live_) t->detach();
  live_.clear();
  auto pending = std::move(timers_);
  timers_.clear();
  pending.clear();
}

std::unique_ptr<Timer> ManualClock::startTimer(qint64 delayMs, std::function<void()> callback,
                                               bool repeating) {
  const qint64 id = nextId_++;
  delayMs = std::max<qint64>(delayMs, 0);
  // Ids grow, so timers due at the same moment fire in the order they were started. A repeating
  // period is at least 1 ms, since with 0 the entry would come back at the same due time and
  // advance would not end.
  timers_.emplace(std::pair(now_ + delayMs, id),
                  Entry{id, repeating ? std::max<qint64>(delayMs, 1) : 0, std::move(callback)});
  return std::make_unique<ManualTimer>(this, id);
}

void ManualClock::remove(qint64 id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.id == id) {
      timers_.erase(it);
      return;
    }
  }
}

bool ManualClock::has(qint64 id) const {
  for (const auto& [key, entry] : timers_)
    if (entry.id == id) return true;
  return false;
}

// With now at 1000 and a repeating 100 ms timer, advance(250) fires at 1100 and 1200, then leaves
// now at 1250 and the next firing at 1300.
void ManualClock::advance(qint64 ms) {
  const qint64 target = now_ + std::max<qint64>(ms, 0);
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    auto node = timers_.extract(timers_.begin());
    // setNow may have jumped past the due time, and firing a late timer must not turn the clock
    // back.
    now_ = std::max(now_, node.key().first);
    Entry entry = std::move(node.mapped());
    auto callback = entry.callback;
    // Filed again before the callback runs, so a callback that stops its own timer finds this
    // entry and removes it.
    if (entry.period > 0) timers_.emplace(std::pair(now_ + entry.period, entry.id), entry);
    callback();
  }
  now_ = target;
}

}  // namespace velodia
