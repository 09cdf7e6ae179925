/*
 * Derives the barrier colour from the given scheme, so it follows the theme.
 */
#include "app/ui/shell/dialog_barrier.h"

namespace velodia {

quillon::QlColor dialogBarrierColor(const quillon::QlColorScheme& scheme) {
  return quillon::lerp(scheme.background, scheme.text, 0.5).withAlpha(0.3);
}

}  // namespace velodia
