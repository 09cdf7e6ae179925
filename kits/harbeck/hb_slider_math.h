#pragma once

#include <Qt>

#include <chrono>
#include <optional>

class QPoint;

namespace harbeck {

using HbMicros = std::chrono::microseconds;

// The measures of a slider body: 28 high; the track runs between two insets.
struct HbSliderMetrics {
  double inset;       // 7 for HbSlider, 6 for HbMediaSlider
  double thumbLarge;  // hovered, focused or dragging: 14 / 12
  double thumbSmall;  // otherwise: 10 / 8
  static constexpr double kBodyHeight = 28, kTrackHeight = 4, kTrackRadius = 2;

  double trackWidth(double bodyWidth) const { return bodyWidth - 2 * inset > 0 ? bodyWidth - 2 * inset : 0; }
  // The left edge of the thumb's box (as wide as the large thumb).
  double thumbBoxLeft(double bodyWidth, double fraction, bool rightToLeft) const;
  // The reading-start fraction 0..1 at a point of the body.
  double fractionAt(double x, double bodyWidth, bool rightToLeft) const;
};

inline constexpr HbSliderMetrics kValueSliderMetrics{7, 14, 10};
inline constexpr HbSliderMetrics kMediaSliderMetrics{6, 12, 8};

// --- HbSlider: a number in min..max

double sliderClamp(double value, double min, double max);
double sliderFraction(double value, double min, double max);
// `min` while the track has no width.
double sliderValueAt(double x, double bodyWidth, double min, double max, bool rightToLeft);

struct HbSliderSteps {
  double min = 0, max = 1, step = 0.05, pageStep = 0.25;
};
// The value a key asks for (before clamping), from clamp(value); nothing when
// the key passes on (unlisted, or with Control, Alt or Meta held).
std::optional<double> sliderKeyTarget(int key, Qt::KeyboardModifiers modifiers, double value,
                                      const HbSliderSteps& steps, bool rightToLeft);
// The scroll amount: minus the vertical delta (in the toolkit's sense, down
// positive) when there is one, else the horizontal one (right positive).
// Qt's angleDelta counts away-from-user and leftward as positive.
double sliderScrollDirection(const QPoint& angleDelta);
std::optional<double> sliderScrollTarget(const QPoint& angleDelta, double value, const HbSliderSteps& steps);

// --- HbMediaSlider: a position in a piece of media

// Enabled from 1 µs of duration.
bool mediaSliderEnabled(HbMicros duration);
HbMicros mediaClamp(HbMicros position, HbMicros duration);
double mediaFraction(HbMicros position, HbMicros duration);
// Whole microseconds; 0 while the track has no width.
HbMicros mediaPositionAt(double x, double bodyWidth, HbMicros duration, bool rightToLeft);
// Home, End and the horizontal arrows; everything else passes on.
std::optional<HbMicros> mediaKeyTarget(int key, Qt::KeyboardModifiers modifiers, HbMicros position,
                                       HbMicros duration, HbMicros step, bool rightToLeft);

}  // namespace harbeck
