/*
 * Pure functions that turn pointer positions, keys and wheel deltas into slider values, and values
 * into fractions of the track. Nothing here keeps state: the caller passes the current value,
 * range and body width and gets a number back. Fractions run from the reading start, so
 * right-to-left layout is mirrored where x is converted and in the horizontal keys. Key and scroll
 * targets start from the clamped value but may overshoot the range, so the result still needs
 * clamping.
 */
#include "kits/harbeck/hb_slider_math.h"

#include <QPoint>

#include <algorithm>
#include <cmath>

namespace harbeck {

namespace {

bool blockedByModifiers(Qt::KeyboardModifiers modifiers) {
  return (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != Qt::NoModifier;
}

// +1 for the key that raises in the reading direction, -1 for the one that lowers.
int horizontalSign(int key, bool rightToLeft) {
  if (key == Qt::Key_Right) return rightToLeft ? -1 : 1;
  if (key == Qt::Key_Left) return rightToLeft ? 1 : -1;
  return 0;
}

}  // namespace

// For both kit metrics the box is two insets wide, so the thumb's centre lies at left + inset, and
// fractionAt() there gives the fraction back. With inset 7, body 214 and fraction 0.25 the track
// is 200 and left is 50, or 150 right to left.
double HbSliderMetrics::thumbBoxLeft(double bodyWidth, double fraction, bool rightToLeft) const {
  return trackWidth(bodyWidth) * (rightToLeft ? 1 - fraction : fraction);
}

double HbSliderMetrics::fractionAt(double x, double bodyWidth, bool rightToLeft) const {
  const double track = trackWidth(bodyWidth);
  if (track <= 0) return 0;
  const double f = std::clamp((x - inset) / track, 0.0, 1.0);
  return rightToLeft ? 1 - f : f;
}

double sliderClamp(double value, double min, double max) {
  // std::clamp is undefined when the low bound exceeds the high one; here an inverted range
  // collapses to min.
  return std::clamp(value, min, std::max(min, max));
}

double sliderFraction(double value, double min, double max) {
  if (max <= min) return 0;
  return (sliderClamp(value, min, max) - min) / (max - min);
}

double sliderValueAt(double x, double bodyWidth, double min, double max, bool rightToLeft) {
  if (kValueSliderMetrics.trackWidth(bodyWidth) <= 0) return min;
  return min + kValueSliderMetrics.fractionAt(x, bodyWidth, rightToLeft) * (max - min);
}

std::optional<double> sliderKeyTarget(int key, Qt::KeyboardModifiers modifiers, double value,
                                      const HbSliderSteps& s, bool rightToLeft) {
  if (blockedByModifiers(modifiers)) return std::nullopt;
  // A value of 1.3 in 0..1 counts as 1, so Down with step 0.05 gives 0.95, not 1.25.
  const double v = sliderClamp(value, s.min, s.max);
  switch (key) {
    case Qt::Key_Home: return s.min;
    case Qt::Key_End: return s.max;
    case Qt::Key_PageUp: return v + s.pageStep;
    case Qt::Key_PageDown: return v - s.pageStep;
    case Qt::Key_Up: return v + s.step;
    case Qt::Key_Down: return v - s.step;
    default: break;
  }
  if (const int sign = horizontalSign(key, rightToLeft)) return v + sign * s.step;
  return std::nullopt;
}

double sliderScrollDirection(const QPoint& angleDelta) {
  // Down (toward the user) is a negative angle in Qt and a positive delta in
  // the rule, so -(down) is the angle itself; right is a negative x angle.
  if (angleDelta.y() != 0) return angleDelta.y();
  return -angleDelta.x();
}

std::optional<double> sliderScrollTarget(const QPoint& angleDelta, double value, const HbSliderSteps& s) {
  const double d = sliderScrollDirection(angleDelta);
  if (d == 0) return std::nullopt;
  // Only the sign of the delta counts: 15 and 120 both move one step.
  return sliderClamp(value, s.min, s.max) + (d > 0 ? s.step : -s.step);
}

bool mediaSliderEnabled(HbMicros duration) {
  return duration >= HbMicros(1);
}

HbMicros mediaClamp(HbMicros position, HbMicros duration) {
  if (position < HbMicros(0)) return HbMicros(0);
  return position > duration ? duration : position;
}

double mediaFraction(HbMicros position, HbMicros duration) {
  if (!mediaSliderEnabled(duration)) return 0;
  return std::clamp(double(mediaClamp(position, duration).count()) / double(duration.count()), 0.0, 1.0);
}

HbMicros mediaPositionAt(double x, double bodyWidth, HbMicros duration, bool rightToLeft) {
  if (kMediaSliderMetrics.trackWidth(bodyWidth) <= 0) return HbMicros(0);
  const double f = kMediaSliderMetrics.fractionAt(x, bodyWidth, rightToLeft);
  // Rounds to the nearest microsecond: half of 3 µs gives 2.
  return HbMicros(std::llround(double(duration.count()) * f));
}

std::optional<HbMicros> mediaKeyTarget(int key, Qt::KeyboardModifiers modifiers, HbMicros position,
                                       HbMicros duration, HbMicros step, bool rightToLeft) {
  if (blockedByModifiers(modifiers)) return std::nullopt;
  if (key == Qt::Key_Home) return HbMicros(0);
  if (key == Qt::Key_End) return duration;
  // The result may leave the media: Left at 2 s with a 5 s step gives -3 s in left-to-right
  // layout.
  if (const int sign = horizontalSign(key, rightToLeft)) return mediaClamp(position, duration) + sign * step;
  return std::nullopt;
}

}  // namespace harbeck
