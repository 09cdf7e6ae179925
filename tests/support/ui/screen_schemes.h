#pragma once

#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QWidget>

#include <memory>

namespace velodia::testing {

// The standard light or dark scheme with Noto Sans, on the whole application
// and on `window`, as the screen shots are taken in.
inline void applyStandardScheme(QWidget* window, bool dark) {
  using namespace quillon;
  setDefaultSchemes(standardLightScheme(), standardDarkScheme());
  const QlColorScheme& s = dark ? standardDarkScheme() : standardLightScheme();
  applyApplicationTheme(
      themeForFont(dark ? QlBrightness::dark : QlBrightness::light, QlFontFamily::notoSans, s));
  setSchemeOf(window, std::make_shared<const QlColorScheme>(s));
  window->update();
}

// The high-contrast scheme, likewise.
inline void applyContrastScheme(QWidget* window) {
  using namespace quillon;
  setDefaultSchemes(highContrastScheme(), highContrastScheme());
  applyApplicationTheme(defaultThemeForFont(QlFontFamily::notoSans));
  setSchemeOf(window, std::make_shared<const QlColorScheme>(highContrastScheme()));
  window->update();
}

}  // namespace velodia::testing
