#pragma once

// The kit's one animation clock. Every kit timer (tooltip delay, toast
// lifetime, title-bar presses) and every animation reads time from
// `kitClock()`, so a test that installs a ManualClock drives all kit motion by
// hand. Animated values are computed from the clock when read; the ticker only
// repaints their widgets, one repeating frame timer for the whole kit.

#include "kits/quillon/ql_color.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace velodia {
class Clock;
}

namespace quillon {

velodia::Clock& kitClock();
// Null restores the system clock. Running animations end at once.
void setKitClock(velodia::Clock* clock);

enum class QlCurve { linear, easeInOutCubic, decelerate };
// The curve at t in 0..1; easeInOutCubic is the cubic Bézier (0.42, 0, 0.58, 1),
// decelerate 1 - (1 - t)^2.
double applyCurve(QlCurve curve, double t);
// y of the cubic Bézier (0,0) (x1,y1) (x2,y2) (1,1) at the point whose x is t.
double cubicBezier(double x1, double y1, double x2, double y2, double t);

// Repaints widgets and calls frame callbacks every 16 ms of the kit clock while
// any animation runs.
class QlAnimationTicker {
 public:
  static constexpr int kFrameMs = 16;
  static QlAnimationTicker& instance();

  // Repaints `widget` on every frame until the clock reaches `untilMs` (one
  // last repaint then). A later call for the same widget extends or shortens it.
  void animate(QWidget* widget, qint64 untilMs);
  void stopAnimating(QWidget* widget);

  // Calls `onFrame` with the clock's time on every frame until the returned
  // handle is dropped.
  [[nodiscard]] std::shared_ptr<void> onEveryFrame(std::function<void(qint64 nowMs)> onFrame);

  // Whether any animation still moves (the frame timer stops at its next tick).
  bool isRunning() const;
  // Forgets every animation and its timer (a new clock was installed).
  void reset();

 private:
  QlAnimationTicker();
  ~QlAnimationTicker();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A number that moves to each new target over a duration of the kit clock.
class QlTween {
 public:
  explicit QlTween(double initial = 0) : from_(initial), to_(initial) {}

  // Starts from the current value. A zero duration, or an owner that is not
  // visible, jumps. `owner` is repainted on every frame.
  void animateTo(double target, int durationMs, QWidget* owner, QlCurve curve = QlCurve::linear);
  void jumpTo(double value);

  double value() const;
  double target() const { return to_; }
  bool isRunning() const;

 private:
  double from_, to_;
  qint64 startMs_ = 0;
  int durationMs_ = 0;
  QlCurve curve_ = QlCurve::linear;
};

// A colour that moves to each new target; used for state tints.
class QlColorTween {
 public:
  explicit QlColorTween(QlColor initial = {}) : from_(initial), to_(initial) {}

  // Does nothing when `target` is already the target.
  void animateTo(const QlColor& target, int durationMs, QWidget* owner);
  void jumpTo(const QlColor& color);

  QlColor value() const;
  const QlColor& target() const { return to_; }
  bool isRunning() const { return progress_.isRunning(); }

 private:
  QlColor from_, to_;
  QlTween progress_{1};
};

}  // namespace quillon
