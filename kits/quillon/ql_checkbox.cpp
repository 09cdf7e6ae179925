/*
 * Draws a checkbox whose look follows a progress number from 0 to 1 rather than a plain on or off.
 * Setting the value changes the state at once and starts a tween towards it; the tween has the
 * widget repainted, and each paint passes its current progress to the drawing function. That
 * function needs no widget, so other painters can use it with any square.
 */
#include "kits/quillon/ql_checkbox.h"

#include "kits/quillon/ql_motion.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillon {

QRectF checkboxMarkRect(const QRectF& box) {
  // Scales with the width: a 24 px box gives an 18 px mark, a 48 px box 36 px.
  const double side = box.width() * QlCheckboxGeometry::kMark / QlCheckboxGeometry::kBox;
  return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
}

void paintCheckbox(QPainter& p, const QRectF& box, const QlColorScheme& s, double checked, bool enabled) {
  const double scale = box.width() / QlCheckboxGeometry::kBox;
  const double border = QlCheckboxGeometry::kBorder * scale;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Multiplies the painter's opacity, so a fade already set by the caller is kept.
  p.setOpacity(p.opacity() * (enabled ? 1.0 : QlCheckboxGeometry::kDisabledOpacity));

  // Fades in from the accent at zero alpha, not from transparent black, so the half-way colours
  // keep the accent's hue.
  const QlColor fill = lerp(s.accent.withAlpha(0), s.accent, checked);
  const QlColor line = lerp(s.text, s.accent, checked);
  // A pen straddles its path, so the path moves in by half the border to keep the stroke inside
  // the box. At 24 px that is 0.75, and a radius of 5.25 puts the outer edge at 6.
  const QRectF inner = box.adjusted(border / 2, border / 2, -border / 2, -border / 2);
  const double radius = QlCheckboxGeometry::kRadius * scale;
  p.setPen(QPen(line.toQColor(), border));
  p.setBrush(fill.toQColor());
  p.drawRoundedRect(inner, radius - border / 2, radius - border / 2);

  if (checked > 0) {
    // A rounded tick in the mark's square, in the proportions of an 18 px mark.
    const QRectF m = checkboxMarkRect(box);
    QPainterPath tick;
    tick.moveTo(m.left() + m.width() * 0.2, m.top() + m.height() * 0.52);
    tick.lineTo(m.left() + m.width() * 0.41, m.top() + m.height() * 0.72);
    tick.lineTo(m.left() + m.width() * 0.8, m.top() + m.height() * 0.3);
    QColor onAccent = s.onAccent.toQColor();
    // The tick fades in at full size, on top of any transparency its colour already has.
    onAccent.setAlphaF(onAccent.alphaF() * checked);
    p.setPen(QPen(onAccent, 2 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  }
  p.restore();
}

QlCheckbox::QlCheckbox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(24, 24);
}

void QlCheckbox::setValue(bool value) {
  // Returning early also leaves a running animation alone when the same value is set again.
  if (value == value_) return;
  value_ = value;
  progress_.animateTo(value ? 1 : 0, motionDuration(motion::checkbox, this), this);
  update();
}

// Changes the drawing and the accessible state but not QWidget's own enabled flag, so event
// delivery is unaffected.
void QlCheckbox::setEnabledLook(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  update();
}

QlAccessibleInfo QlCheckbox::accessibleInfo() const {
  QlAccessibleInfo info;
  info.role = QAccessible::CheckBox;
  info.checkable = true;
  info.checked = value_;
  info.disabled = !enabled_;
  return info;
}

bool QlCheckbox::event(QEvent* event) {
  // Polish arrives after construction and before the first show, so the object is complete by
  // then.
  if (event->type() == QEvent::Polish) adoptKitAccessible(this);
  return QWidget::event(event);
}

void QlCheckbox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double side = std::min(width(), height());
  // Uses the largest centred square: in a 40 x 24 widget it is 24 wide and starts at x = 8.
  paintCheckbox(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), kitThemeOf(this),
                progress_.value(), enabled_);
}

}  // namespace quillon
