/*
 * Computes one frame of a menu's opening from its progress t: menuRevealChildren() gives the
 * height and item opacities, menuRevealStyle() the surface colours. Both keep no state and treat
 * NaN as finished.
 */
#include "kits/harbeck/hb_menu_reveal.h"

#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_app_theme.h"

#include <cmath>

namespace harbeck {

namespace {

// An interval of the reveal with an ease-out curve inside it.
double hbRevealInterval(double begin, double end, double t) {
  if (t == 0 || t == 1) return t;
  const double local = std::clamp((t - begin) / (end - begin), 0.0, 1.0);
  if (local == 0 || local == 1) return local;
  return quillon::cubicBezier(0, 0, 0.58, 1, local);
}

}  // namespace

HbMenuReveal menuRevealChildren(int itemCount, double t) {
  HbMenuReveal reveal;
  if (std::isnan(t) || t >= 1 || itemCount <= 0) {
    reveal.opacities.assign(std::max(0, itemCount), 1.0);
    return reveal;
  }
  t = std::max(0.0, t);
  reveal.identity = false;
  // Spreads the starts over 0.6 so the last item ends at 1. Four items start at 0, 0.2, 0.4 and
  // 0.6; at t = 0.5 their progress before easing is 1, 0.75, 0.25 and 0. A single item avoids the
  // division by zero.
  const double step = itemCount >= 2 ? 0.6 / (itemCount - 1) : 0;
  reveal.heightFactor = t <= 0 ? 0 : quillon::cubicBezier(0.05, 0.7, 0.1, 1.0, t);
  for (int j = 0; j < itemCount; ++j)
    reveal.opacities.push_back(hbRevealInterval(j * step, j * step + 0.4, t));
  return reveal;
}

HbMenuStyle menuRevealStyle(const QWidget*, double t, const HbMenuStyle& style) {
  HbMenuStyle base = style;
  if (const auto* theme = quillon::currentApplicationTheme()) {
    const auto& m = theme->menu;
    base.background = m.background;
    // Only the shadow falls back to the caller's; minimum sizes are left untouched.
    base.shadow = m.shadow ? m.shadow : style.shadow;
    base.border = m.border;
    base.borderWidth = m.borderWidth;
    base.radius = m.radius;
    base.padding = m.padding;
  }
  // At t = 0.2 each alpha is scaled by 0.6; from a third onwards the colours are returned
  // unscaled.
  const double k = std::min(3 * (std::isnan(t) ? 1 : t), 1.0);
  if (k >= 1) return base;
  const auto fade = [k](std::optional<quillon::QlColor>& c) {
    if (c) *c = c->withAlpha(c->a * std::max(0.0, k));
  };
  fade(base.background);
  fade(base.shadow);
  fade(base.border);
  return base;
}

}  // namespace harbeck
