/*
 * Paints a count on a rounded tile and reports the same text as its accessible name. The text is
 * derived from the value on each use, so setValue just has to refresh layout, painting and the
 * name. Size hint and painting share one text style, which keeps the measured width true to what
 * is drawn.
 */
#include "kits/harbeck/hb_count_badge.h"

#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cmath>

namespace harbeck {

namespace {
quillon::QlTextStyle badgeStyle(const QWidget* w) {
  return quillon::kitTextStyle(w, 12, quillon::kitThemeOf(w).textSecondary);
}
}  // namespace

QString countBadgeText(qint64 value, qint64 max) {
  // A value equal to max is still shown in full: with 999, 999 gives "999" and 1000 gives "999+".
  return value <= max ? QString::number(value) : QString::number(max) + QLatin1Char('+');
}

HbCountBadge::HbCountBadge(qint64 value, qint64 max, QWidget* parent)
    : QWidget(parent), value_(value), max_(max) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(kHeight);
}

void HbCountBadge::setValue(qint64 value) {
  if (value == value_) return;
  value_ = value;
  updateGeometry();
  update();
  QAccessibleEvent event(this, QAccessible::NameChanged);
  quillon::postAccessibleEvent(event);
}

QSize HbCountBadge::sizeHint() const {
  const double w = QFontMetricsF(badgeStyle(this).font).horizontalAdvance(text());
  // Text 19.3 wide gives 20 + 12 = 32; a digit 7 wide would give 19 and is raised to 24.
  return {std::max(kMinWidth, int(std::ceil(w)) + 2 * kPadH), kHeight};
}

quillon::QlAccessibleInfo HbCountBadge::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::StaticText;
  info.name = text();
  return info;
}

bool HbCountBadge::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbCountBadge::paintEvent(QPaintEvent*) {
  const quillon::QlColorScheme& s = quillon::kitThemeOf(this);
  QPainter p(this);
  fillRounded(p, QRectF(rect()), kRadius, quillon::hoverOverlayColor(s));
  const quillon::QlTextStyle style = badgeStyle(this);
  const QFontMetricsF fm(style.font);
  const QString shown = text();
  const QRectF inner = QRectF(rect()).adjusted(kPadH, 0, -kPadH, 0);
  // Scaled down, never elided, when the tile is narrower than its digits.
  const double natural = fm.horizontalAdvance(shown);
  // Text 18 wide in an inner width of 12 is drawn at two thirds. The second test keeps an empty
  // width out of the division.
  const double scale = natural > inner.width() && natural > 0 ? inner.width() / natural : 1.0;
  p.setFont(style.font);
  p.setPen(style.color.toQColor());
  // The origin moves to the centre before scaling, so the digits shrink in place.
  p.translate(inner.center());
  p.scale(scale, scale);
  const double lineHeight = style.font.pixelSize() * 1.2;
  p.drawText(QRectF(-natural / 2, -lineHeight / 2, natural, lineHeight), Qt::AlignCenter | Qt::TextDontClip,
             shown);
}

}  // namespace harbeck
