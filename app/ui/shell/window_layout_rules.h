#pragma once

#include "kits/harbeck/hb_window_layout.h"

namespace velodia {

// The shell keeps saved bounds only with a width and a height above 0: a
// window restored to no size could not be seen or grabbed.
harbeck::HbWindowLayout withUsableBounds(harbeck::HbWindowLayout layout);

}  // namespace velodia
