/*
 * Turns the wanted pane widths and reveal amounts into the pixel widths of a row of sidebar,
 * centre and inspector, and follows a drag that resizes one pane. The geometry depends on its
 * input alone, while a drag carries its distance and collapse state from update to update.
 */
#include "kits/harbeck/hb_three_pane_metrics.h"

#include <algorithm>
#include <cmath>

namespace harbeck {

double paneRevealCurve(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  constexpr double x1 = 0.645, y1 = 0.045, x2 = 0.355, y2 = 1.0;
  const auto bezier = [](double a, double b, double s) {
    return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
  };
  // Bisection on x(s) = t; x is monotonic for these control points.
  double lo = 0, hi = 1, s = t;
  for (int k = 0; k < 60; ++k) {
    s = (lo + hi) / 2;
    if (bezier(x1, x2, s) < t)
      lo = s;
    else
      hi = s;
  }
  return bezier(y1, y2, s);
}

HbThreePaneGeometry threePaneGeometry(const HbThreePaneInput& in) {
  HbThreePaneGeometry g;
  const double d = paneRevealCurve(in.sidebarReveal);
  const double e = paneRevealCurve(in.inspectorReveal);
  double s = std::clamp(in.sidebarWidth, pane::sidebarMin, pane::sidebarMax);
  double i = std::clamp(in.inspectorWidth, pane::inspectorMin, pane::inspectorMax);
  // The 2 stands for the two 1-px dividers.
  double v = s * d + i * e + 2 + in.centreMinWidth - in.availableWidth;
  if (v > 0 && e > 0) {
    // One pixel off the content width frees only e pixels on screen, hence v / e. With 900 px
    // available and otherwise default input, v is 162: the inspector gives 40, the sidebar 60, and
    // the centre gets 418.
    const double w = std::min(v / e, i - pane::inspectorMin);
    i -= w;
    v -= w * e;
  }
  if (v > 0 && d > 0) {
    const double w = std::min(v / d, s - pane::sidebarMin);
    s -= w;
  }
  g.sidebarVisible = in.sidebarReveal > 0;
  g.inspectorVisible = in.inspectorReveal > 0;
  g.sidebarContentWidth = s;
  g.inspectorContentWidth = i;
  g.sidebarShownWidth = s * d;
  g.inspectorShownWidth = i * e;
  g.centreWidth = std::max(0.0, in.availableWidth - g.sidebarShownWidth - g.inspectorShownWidth -
                                    (g.sidebarVisible ? 1 : 0) - (g.inspectorVisible ? 1 : 0));
  // Centres the handle on the 1-px divider: a 260 px sidebar gives 256.5.
  if (in.sidebarReveal == 1) g.sidebarHandleStart = s * d + 0.5 - pane::handleWidth / 2;
  if (in.inspectorReveal == 1) g.inspectorHandleStart = i * e + 0.5 - pane::handleWidth / 2;
  return g;
}

HbPaneDrag::Update HbPaneDrag::update(double delta) {
  if (collapsed_) return Update::ignored;
  // Kept unclamped, so an overshoot must be dragged back before the width moves again.
  distance_ += delta;
  const double a = startWidth_ + distance_;
  if (a < min_ - pane::collapseMargin) {
    collapsed_ = true;
    return Update::collapsed;
  }
  dragWidth_ = std::clamp(a, min_, max_);
  return Update::resized;
}

}  // namespace harbeck
