#pragma once

#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"

#include <optional>
#include <vector>

namespace quillon {

// The application theme: a scheme, the type scale of a family and the kit's
// component defaults that the style paints menus, tooltips, scrollbars,
// dialogs and dividers from.
struct QlKitTheme {
  QlBrightness brightness = QlBrightness::light;
  QlFontFamily fontFamily = QlFontFamily::notoSans;
  QlColorScheme scheme;
  QlColor windowBackground;
  QlTypeScale typeScale;
  QlColor cursorColor, selectionColor, selectionHandleColor;
  // The toolkit default built from a background, the value 4 and a tint.
  QlColor tintedBackground, tint;
  double tintElevation = 4;

  bool kitDefaults = false;  // set by applyKitTheme
  double densityDelta = -2;
  QlColor hoverColor, focusColor, highlightColor;
  int iconSize = 16;
  QlColor iconColor;

  struct Scrollbar {
    double thickness = 8, radius = 4, crossAxisMargin = 2, minThumbLength = 18;
    QlColor thumb;
  } scrollbar;

  struct Tooltip {
    double paddingH = 8, paddingV = 4, borderWidth = 1, radius = 6;
    QlColor fill, border;
    std::vector<QlShadow> shadows;
    QlTextStyle text;
    int waitMs = 600;
  } tooltip;

  struct Menu {
    QlColor background;
    std::optional<QlColor> shadow;
    double elevation = 8, padding = 4, radius = 8, borderWidth = 1;
    QlColor border;
  } menu;

  struct MenuBar {
    QlColor background;
    double paddingH = 4, paddingV = 0;
  } menuBar;

  struct MenuItem {
    QlTextStyle text;
    QlColor foreground, disabledForeground, icon, disabledIcon, pressedOverlay, hoverOverlay;
    double iconSize = 16, paddingH = 12, minHeight = 28, radius = 6;
  } menuItem;

  struct Dialog {
    QlColor background;
    std::optional<QlColor> shadow;
    double elevation = 12, radius = 12, borderWidth = 0;
    QlColor border;
    QlTextStyle title, content;
  } dialog;

  struct Divider {
    QlColor color;
    double space = 1, thickness = 1;
  } divider;
};

QlKitTheme themeForFont(QlBrightness brightness, QlFontFamily family, const QlColorScheme& scheme);
// The high-contrast theme.
QlKitTheme defaultThemeForFont(QlFontFamily family);
QlKitTheme applyKitTheme(QlKitTheme theme, const QlColorScheme& scheme);

// Installs the theme on the running application: palette, font, and the kit
// style for tooltips, scrollbars and menus. Widgets without a scheme of their
// own then find this theme's scheme through kitThemeOf.
void applyApplicationTheme(const QlKitTheme& theme);
const QlKitTheme* currentApplicationTheme();

}  // namespace quillon
