/*
 * Draws an on/off switch from a table of sizes and a position between 0 and 1. The widget keeps
 * the logical value apart from the animated position: setting the value changes the first at once
 * and starts a tween on the second, and painting reads only the tween. Geometry is looked up again
 * from the size whenever it is needed, so nothing has to be kept in step.
 */
#include "kits/quillon/ql_switch.h"

#include "kits/quillon/ql_motion.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace quillon {

QlSwitchGeometry switchGeometry(QlSwitchSize size) {
  switch (size) {
    case QlSwitchSize::regular: return {52, 30, 10, 24, 7};
    case QlSwitchSize::small: return {52, 27, 9, 21, 6};
    case QlSwitchSize::xs: return {40.8, 24.3, 8.1, 18.9, 5.4};
  }
  return {40.8, 24.3, 8.1, 18.9, 5.4};
}

// For `xs`, left is 3 and right is 40.8 - 3 - 18.9 = 18.9, so position 0.5 puts the thumb at x
// 10.95 and y 2.7.
QRectF switchThumbRect(const QlSwitchGeometry& g, double position, QPointF origin) {
  const double left = QlSwitchGeometry::kThumbInset;
  const double right = g.trackWidth - QlSwitchGeometry::kThumbInset - g.thumbEdge;
  return {origin.x() + left + (right - left) * position, origin.y() + (g.trackHeight - g.thumbEdge) / 2,
          g.thumbEdge, g.thumbEdge};
}

void paintSwitch(QPainter& p, QPointF origin, const QlSwitchGeometry& g, const QlColorScheme& s,
                 double position) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(lerp(s.switchTrackOff, s.switchTrackOn, position).toQColor());
  p.drawRoundedRect(QRectF(origin, QSizeF(g.trackWidth, g.trackHeight)), g.trackRadius, g.trackRadius);
  p.setBrush(s.switchThumb.toQColor());
  p.drawRoundedRect(switchThumbRect(g, position, origin), g.thumbRadius, g.thumbRadius);
  p.restore();
}

QlSwitch::QlSwitch(QlSwitchSize size, QWidget* parent) : QWidget(parent), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(sizeHint());
}

QSize QlSwitch::sizeHint() const {
  const QlSwitchGeometry g = switchGeometry(size_);
  // Rounded up so the fractional track fits: `xs` gives 41 by 25, and paintEvent centres the track
  // in what is left over.
  return {int(std::ceil(g.trackWidth)), int(std::ceil(g.trackHeight))};
}

void QlSwitch::setValue(bool value) {
  // An unchanged value must not restart a running animation.
  if (value == value_) return;
  value_ = value;
  position_.animateTo(value ? 1 : 0, motionDuration(motion::switchToggle, this), this,
                      QlCurve::easeInOutCubic);
  update();
}

QlAccessibleInfo QlSwitch::accessibleInfo() const {
  QlAccessibleInfo info;
  info.role = QAccessible::CheckBox;  // the role that carries on/off to AT-SPI
  info.checkable = true;
  info.checked = value_;
  return info;
}

bool QlSwitch::event(QEvent* event) {
  if (event->type() == QEvent::Polish) adoptKitAccessible(this);
  return QWidget::event(event);
}

void QlSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QlSwitchGeometry g = switchGeometry(size_);
  paintSwitch(p, QPointF((width() - g.trackWidth) / 2, (height() - g.trackHeight) / 2), g, kitThemeOf(this),
              position_.value());
}

}  // namespace quillon
