#pragma once

#include "kits/harbeck/hb_platform.h"

#include "app/messages/harbeck_localizations.h"

#include <optional>

class QWidget;

namespace harbeck {

// The platform the interface is themed for: this build's own, unless one is
// chosen (tests of Apple conventions, the gallery).
HbPlatform themePlatform(const QWidget* context = nullptr);
void setThemePlatform(std::optional<HbPlatform> platform);
inline bool isApplePlatform(const QWidget* context) {
  return isApplePlatform(themePlatform(context));
}

// The control kit's catalogue installed above `context`, else the English one.
const velodia::HarbeckLocalizations& harbeckStringsOf(const QWidget* context);

}  // namespace harbeck
