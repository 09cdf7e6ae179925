/*
 * Paints a drop marker as a plain child widget that stays hidden until its owner places it with
 * showAt.
 */
#include "kits/harbeck/hb_drop_indicator.h"

#include "kits/quillon/ql_color_scheme.h"

#include <QPainter>

namespace harbeck {

HbDropIndicator::HbDropIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("drop-indicator"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void HbDropIndicator::showAt(int x0, int x1, int y) {
  // An x1 left of x0 gives width 0, so reversed ends draw nothing.
  setGeometry(x0, y, std::max(0, x1 - x0), kThickness);
  raise();
  show();
}

void HbDropIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& s = quillon::kitThemeOf(this);
  p.fillRect(rect(), (s.highContrast ? s.text : s.accent).toQColor());
}

}  // namespace harbeck
