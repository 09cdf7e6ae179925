#pragma once

// How a pop-up menu unrolls as it opens, shared by the select and the
// context menu: the menu's height grows from the top while its items fade in
// one after another, and the surface itself fades in over the first third.

#include "kits/quillon/ql_color.h"

#include <optional>
#include <vector>

class QWidget;

namespace harbeck {

struct HbMenuReveal {
  // True at the end (or with no items): draw the items as they are.
  bool identity = true;
  // The share of the column's height shown, from the top.
  double heightFactor = 1;
  std::vector<double> opacities;  // one per item
};

// The reveal of `itemCount` items at progress `t` (0..1).
HbMenuReveal menuRevealChildren(int itemCount, double t);

// The look of a menu surface; unset fields take the theme's or their defaults.
struct HbMenuStyle {
  std::optional<quillon::QlColor> background, shadow, border;
  std::optional<double> borderWidth, radius, padding;
  std::optional<double> minWidth, minHeight;
};

// The theme's menu style merged over `style` (the theme's values win), with
// the surface colours faded in by min(3 t, 1).
HbMenuStyle menuRevealStyle(const QWidget* context, double t, const HbMenuStyle& style);

}  // namespace harbeck
