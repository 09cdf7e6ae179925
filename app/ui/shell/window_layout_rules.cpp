/*
 * Clears saved bounds without a positive width and height, so 800 by 0 counts as unsaved.
 */
#include "app/ui/shell/window_layout_rules.h"

namespace velodia {

harbeck::HbWindowLayout withUsableBounds(harbeck::HbWindowLayout layout) {
  if (layout.bounds && (layout.bounds->rect.width() <= 0 || layout.bounds->rect.height() <= 0))
    layout.bounds.reset();
  return layout;
}

}  // namespace velodia
