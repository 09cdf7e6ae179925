/*
 * Moves values by time instead of stepping them: a tween keeps its two ends and a start time, and
 * starting one registers its owner widget with the ticker. Each tick asks the registered widgets
 * to repaint, and their painting reads the tween again at the new time. The timer is created on
 * the first registration and dropped by a tick that leaves nothing registered, so an idle kit
 * causes no wake-ups. Ticker and tweens share the installed clock, so times from two clocks must
 * not be mixed.
 */
#include "kits/quillon/ql_animation.h"

#include "app/core/clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quillon {

namespace {

velodia::Clock*& installedClock() {
  static velodia::Clock* clock = nullptr;
  return clock;
}

}  // namespace

// Bisects for the curve parameter s whose x equals t, then returns y at that s. This needs x to
// rise with s, which holds while x1 and x2 lie in 0..1. Forty halvings narrow s to about 1e-12.
// With (0.42, 0, 0.58, 1) and t = 0.5, x is 0.5 at s = 0.5, and y there is 0.5 too.
double cubicBezier(double x1, double y1, double x2, double y2, double t) {
  const auto at = [](double a, double b, double s) {
    return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
  };
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    if (at(x1, x2, s) < t)
      lo = s;
    else
      hi = s;
  }
  return at(y1, y2, s);
}

velodia::Clock& kitClock() {
  return installedClock() ? *installedClock() : velodia::Clock::system();
}

// The clock is borrowed, so it must outlive its time as the installed one. The ticker is reset
// first because its timer was started on the old clock; the next registration starts one on the
// new clock.
void setKitClock(velodia::Clock* clock) {
  QlAnimationTicker::instance().reset();
  installedClock() = clock;
}

double applyCurve(QlCurve curve, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (curve) {
    case QlCurve::linear: return t;
    // The ends are returned as they are, since bisection only approaches 0 and 1 and would leave a
    // tiny error there.
    case QlCurve::easeInOutCubic: return t <= 0 || t >= 1 ? t : cubicBezier(0.42, 0, 0.58, 1, t);
    // Fast at first, then slowing: halfway through the time, t = 0.5 gives 0.75.
    case QlCurve::decelerate: return 1 - (1 - t) * (1 - t);
  }
  return t;
}

struct QlAnimationTicker::Impl {
  struct Repaint {
    // Becomes null when the widget is destroyed, so a tick can skip the entry without touching
    // freed memory.
    QPointer<QWidget> widget;
    qint64 untilMs;
  };
  struct Frame {
    std::function<void(qint64)> onFrame;
  };
  std::vector<Repaint> repaints;
  // Weak, so the handle given to the subscriber is what keeps a callback alive; dropping it is the
  // whole of unsubscribing.
  std::vector<std::weak_ptr<Frame>> frames;
  std::unique_ptr<velodia::Timer> timer;

  bool idle() const { return repaints.empty() && frames.empty(); }

  void ensureTimer() {
    if (!timer)
      timer = kitClock().startTimer(
          kFrameMs, [this] { tick(); }, true);
  }

  void tick() {
    const qint64 now = kitClock().nowMs();
    std::vector<Repaint> keep;
    for (Repaint& r : repaints) {
      if (!r.widget) continue;
      r.widget->update();
      // The repaint comes before this test, so the first tick at or after the end still paints the
      // final value. With an end at 100 ms and ticks every 16 ms from 0, the tick at 96 keeps the
      // entry and the one at 112 paints and drops it.
      if (now < r.untilMs) keep.push_back(r);
    }
    repaints = std::move(keep);
    // A callback may add or drop subscriptions: work on a copy.
    std::vector<std::shared_ptr<Frame>> live;
    for (const auto& weak : frames)
      if (auto f = weak.lock()) live.push_back(f);
    frames.assign(live.begin(), live.end());
    // The strong references in the copy keep every callback valid through the loop, even if an
    // earlier one drops its handle; such a callback still runs in this tick. One added during the
    // loop first runs in the next tick.
    for (const auto& f : live) f->onFrame(now);
    std::erase_if(frames, [](const std::weak_ptr<Frame>& w) { return w.expired(); });
    if (idle()) timer.reset();  // the clocks allow a timer to end inside its own callback
  }
};

QlAnimationTicker::QlAnimationTicker() : impl_(std::make_unique<Impl>()) {}
QlAnimationTicker::~QlAnimationTicker() = default;

QlAnimationTicker& QlAnimationTicker::instance() {
  static QlAnimationTicker ticker;
  return ticker;
}

void QlAnimationTicker::animate(QWidget* widget, qint64 untilMs) {
  // A tween without an owner ends here: its value still moves with the clock, but nothing is
  // repainted for it.
  if (!widget) return;
  for (auto& r : impl_->repaints)
    if (r.widget == widget) {
      r.untilMs = untilMs;
      impl_->ensureTimer();
      return;
    }
  impl_->repaints.push_back({widget, untilMs});
  impl_->ensureTimer();
}

// Leaves the timer running; the next tick ends it if nothing else is registered.
void QlAnimationTicker::stopAnimating(QWidget* widget) {
  std::erase_if(impl_->repaints, [widget](const Impl::Repaint& r) { return r.widget == widget; });
}

std::shared_ptr<void> QlAnimationTicker::onEveryFrame(std::function<void(qint64)> onFrame) {
  auto frame = std::make_shared<Impl::Frame>(Impl::Frame{std::move(onFrame)});
  impl_->frames.push_back(frame);
  impl_->ensureTimer();
  return frame;
}

bool QlAnimationTicker::isRunning() const {
  // Compares times instead of testing for empty lists, because finished or dropped entries stay
  // listed until a tick clears them.
  const qint64 now = kitClock().nowMs();
  for (const auto& r : impl_->repaints)
    if (r.widget && now < r.untilMs) return true;
  for (const auto& f : impl_->frames)
    if (!f.expired()) return true;
  return false;
}

void QlAnimationTicker::reset() {
  impl_->repaints.clear();
  impl_->frames.clear();
  impl_->timer.reset();
}

void QlTween::animateTo(double target, int durationMs, QWidget* owner, QlCurve curve) {
  // Read before any field changes, so a new target starts where the motion stands. A linear 0 to 1
  // over 100 ms, sent back to 0 after 50 ms, starts again from 0.5.
  const double current = value();
  // A widget that is not on screen has nothing to show moving.
  if (durationMs <= 0 || (owner && !owner->isVisible())) {
    jumpTo(target);
    if (owner) owner->update();
    return;
  }
  from_ = current;
  to_ = target;
  curve_ = curve;
  durationMs_ = durationMs;
  startMs_ = kitClock().nowMs();
  QlAnimationTicker::instance().animate(owner, startMs_ + durationMs);
}

void QlTween::jumpTo(double v) {
  from_ = to_ = v;
  // A zero duration marks the tween as at rest: value() then returns the target without reading
  // the clock.
  durationMs_ = 0;
}

double QlTween::value() const {
  if (durationMs_ <= 0) return to_;
  const double t = double(kitClock().nowMs() - startMs_) / durationMs_;
  // Returns the stored target itself, so the final value carries no rounding from the
  // interpolation.
  if (t >= 1) return to_;
  if (t <= 0) return from_;
  return from_ + (to_ - from_) * applyCurve(curve_, t);
}

bool QlTween::isRunning() const {
  return durationMs_ > 0 && kitClock().nowMs() - startMs_ < durationMs_;
}

void QlColorTween::animateTo(const QlColor& target, int durationMs, QWidget* owner) {
  if (target == to_) return;
  // The colour now on show has to be taken before the target and the progress change, as value()
  // depends on both.
  from_ = value();
  to_ = target;
  // Progress rests at 1 after a finished change, so it must go back to 0 first or the next run
  // would go from 1 to 1 and show no motion. If the duration is zero or the owner hidden,
  // animateTo jumps straight on to 1 and the target shows at once.
  progress_.jumpTo(0);
  progress_.animateTo(1, durationMs, owner);
}

void QlColorTween::jumpTo(const QlColor& color) {
  from_ = to_ = color;
  progress_.jumpTo(1);
}

QlColor QlColorTween::value() const {
  const double t = progress_.value();
  return t >= 1 ? to_ : lerp(from_, to_, t);
}

}  // namespace quillon
