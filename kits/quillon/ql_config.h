#pragma once

#include "kits/quillon/ql_theme_types.h"

#include <optional>

class QWidget;

namespace quillon {

enum class QlIconRendering { raster, vector };

// The theming kit's configuration; the defaults are what a view without a
// provided configuration sees.
struct QlConfig {
  QlFontFamily fontFamily = QlFontFamily::notoSans;
  QlIconRendering iconRendering = QlIconRendering::raster;
  bool useSmallIcons = false;

  bool operator==(const QlConfig&) const = default;
};

// The application root provides one configuration for the whole window;
// none restores the defaults.
void provideKitConfig(std::optional<QlConfig> config);
QlConfig kitConfigOf(const QWidget* widget = nullptr);

}  // namespace quillon
