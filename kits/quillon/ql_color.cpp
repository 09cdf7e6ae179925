/*
 * Converts colours between fractions and packed 8-bit form, and mixes them in fractions so that
 * rounding waits until the packed form is made.
 */
#include "kits/quillon/ql_color.h"

#include <algorithm>
#include <cmath>

namespace quillon {

namespace {
int component(double f) {
  // Out-of-range fractions are clamped. 0.5 gives 127.5, which rounds up to 128.
  return std::clamp(int(std::floor(f * 255.0 + 0.5)), 0, 255);
}
}  // namespace

QlColor QlColor::fromArgb(std::uint32_t argb) {
  return {((argb >> 24) & 0xFF) / 255.0, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
          (argb & 0xFF) / 255.0};
}

std::uint32_t QlColor::toArgb() const {
  return (std::uint32_t(component(a)) << 24) | (std::uint32_t(component(r)) << 16) |
         (std::uint32_t(component(g)) << 8) | std::uint32_t(component(b));
}

QString QlColor::hex() const {
  // Padding to eight digits keeps the leading zeros of a transparent colour.
  return QStringLiteral("%1").arg(toArgb(), 8, 16, QLatin1Char('0')).toUpper();
}

QColor QlColor::toQColor() const {
  return QColor::fromRgba(toArgb());
}

// t is not clamped, so values outside 0..1 extrapolate.
QlColor lerp(const QlColor& x, const QlColor& y, double t) {
  return {x.a + (y.a - x.a) * t, x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t};
}

QlColor alphaBlend(const QlColor& fg, const QlColor& bg) {
  // Also avoids a division by zero below when both colours are fully transparent.
  if (fg.a <= 0) return bg;
  const double back = bg.a * (1 - fg.a);
  const double out = fg.a + back;
  // Weights each colour by the alpha it contributes: half-transparent white over opaque black
  // gives 0.5 * 1 + 0.5 * 0 = 0.5, with alpha 1.
  const auto mix = [&](double f, double b) { return (f * fg.a + b * back) / out; };
  return {out, mix(fg.r, bg.r), mix(fg.g, bg.g), mix(fg.b, bg.b)};
}

}  // namespace quillon
