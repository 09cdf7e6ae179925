#pragma once

#include "kits/quillon/ql_color.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace quillon {

enum class QlBrightness { light, dark };

// The defining colours of a light scheme; unset optionals take derived values.
struct QlLightSchemeArgs {
  QlColor accent, background, icon, surface, line, text;
  std::optional<QlColor> textSecondary{}, placeholder{}, lineTint{}, switchTrackOn{}, switchTrackOff{},
      dividerStrong{};
};

// The defining colours of a dark scheme; unset optionals take derived values.
struct QlDarkSchemeArgs {
  QlColor accent, background, icon, onAccent, switchOn, surface, line, text;
  std::optional<QlColor> textSecondary{}, placeholder{}, lineTint{}, switchTrackOff{}, dividerStrong{};
};

// The one set of colours every control and screen paints from. Never changes
// after construction.
struct QlColorScheme {
  QlColor background, text, textSecondary, cursor, placeholder, surface, icon, buttonSecondary, disabledFill,
      accent, onAccent, divider, dividerStrong, elevatedSurface, elevatedBorder, fieldBorder,
      tooltipBackground, tooltipBorderStrong, switchTrackOn, switchTrackOff, switchThumb, skeletonBase,
      skeletonHighlight, themeTint;
  bool highContrast = false;

  static QlColorScheme light(const QlLightSchemeArgs& args);
  static QlColorScheme dark(const QlDarkSchemeArgs& args);

  // Every role interpolated; the flag flips at t >= 0.5 (or t not a number).
  QlColorScheme lerp(const QlColorScheme& other, double t) const;
  // An object that is not a scheme leaves this scheme as it is.
  QlColorScheme lerp(const QlColorScheme* other, double t) const { return other ? lerp(*other, t) : *this; }

  bool operator==(const QlColorScheme& o) const = default;
};

using QlColorRole = QlColor QlColorScheme::*;
// The 24 roles by name, in table order.
const std::vector<std::pair<QString, QlColorRole>>& qlColorRoles();

const QlColorScheme& standardLightScheme();
const QlColorScheme& standardDarkScheme();
const QlColorScheme& highContrastScheme();

// Process-wide fall-backs for views without a scheme of their own; the
// application root replaces them when the appearance settings change.
const QlColorScheme& defaultLightScheme();
const QlColorScheme& defaultDarkScheme();
void setDefaultSchemes(const QlColorScheme& light, const QlColorScheme& dark);

// Gives a widget tree its own scheme (the theme's scheme extension); null removes it.
void setSchemeOf(QWidget* widget, std::shared_ptr<const QlColorScheme> scheme);

// The scheme for a place in the widget tree: the nearest scheme set on the
// widget or an ancestor, else the application theme's, else the default
// scheme of the palette's brightness.
const QlColorScheme& kitThemeOf(const QWidget* widget);
QlColor schemeTextColor(const QWidget* widget);

QlColor hoverOverlayColor(const QlColorScheme& s);
QlColor pressedOverlayColor(const QlColorScheme& s);
QlColor pressTintColor(const QlColorScheme& s);

struct QlShadow {
  QlColor color;
  double dx = 0, dy = 0, blur = 0, spread = 0;
  bool operator==(const QlShadow&) const = default;
};
std::vector<QlShadow> cardShadows(const QlColorScheme& s);

// A 2-px outline, no fill, with a line of the window's background just inside
// it, so the ring stands apart from a fill of its own colour.
struct QlFocusRing {
  QlColor border;
  double width = 2;
  double radius = 6;
  QlColor gap;
  // High contrast: a second, 1-px line inside the gap, so a control with a
  // border of the ring's colour still changes when it takes the focus.
  bool inner = false;
};
QlFocusRing focusRingDecoration(const QlColorScheme& s, double borderRadius = 6);
QlFocusRing focusRingDecoration(const QWidget* widget, double borderRadius = 6);

}  // namespace quillon
