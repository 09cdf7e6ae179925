#pragma once

#include "kits/quillon/ql_color_scheme.h"

namespace velodia {

// Behind every dialog of the application: halfway between the scheme's
// background and its text, at 30 % opacity.
quillon::QlColor dialogBarrierColor(const quillon::QlColorScheme& scheme);

}  // namespace velodia
