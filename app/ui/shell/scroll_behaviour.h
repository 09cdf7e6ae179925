#pragma once

#include "kits/harbeck/hb_platform.h"

#include <Qt>

namespace velodia {

// Whether a scrolling view gets the kit's scrollbar: vertical views on desktop
// platforms do; every other view keeps the toolkit's own.
constexpr bool usesKitScrollbar(Qt::Orientation axis, harbeck::HbPlatform platform) {
  return axis == Qt::Vertical && harbeck::isDesktopPlatform(platform);
}

}  // namespace velodia
