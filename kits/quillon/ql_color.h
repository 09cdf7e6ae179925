#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

namespace quillon {

// An sRGB colour held as four fractions 0..1, so interpolation and alpha
// changes stay exact; only the hexadecimal form rounds.
struct QlColor {
  double a = 0, r = 0, g = 0, b = 0;

  static QlColor fromArgb(std::uint32_t argb);
  // Each component rounded half up from fraction x 255.
  std::uint32_t toArgb() const;
  // "AARRGGBB", upper case.
  QString hex() const;
  QColor toQColor() const;

  QlColor withAlpha(double alpha) const { return {alpha, r, g, b}; }

  bool operator==(const QlColor& o) const = default;
};

QlColor lerp(const QlColor& a, const QlColor& b, double t);
// `overlay` painted over `base` (source over).
QlColor alphaBlend(const QlColor& overlay, const QlColor& base);

}  // namespace quillon
