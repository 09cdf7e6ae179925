#pragma once

#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QRectF>
#include <QWidget>

class QPainter;

namespace quillon {

// The drawn checkbox: a 24 x 24 box, corner radius 6, a 1.5 px border and an
// 18 px check mark, drawn scaled into any square.
struct QlCheckboxGeometry {
  static constexpr double kBox = 24, kRadius = 6, kBorder = 1.5, kMark = 18;
  static constexpr double kDisabledOpacity = 0.35;
};
// The mark's square inside `box`, centred.
QRectF checkboxMarkRect(const QRectF& box);

// `checked` runs 0..1 while the value changes: fill, border and mark follow it.
void paintCheckbox(QPainter& painter, const QRectF& box, const QlColorScheme& scheme, double checked,
                   bool enabled);

// Draws a state only: the row or button around it flips the value.
class QlCheckbox : public QWidget, public QlAccessibleNode {
  Q_OBJECT
 public:
  explicit QlCheckbox(QWidget* parent = nullptr);

  void setValue(bool value);
  bool value() const { return value_; }
  void setEnabledLook(bool enabled);
  bool enabledLook() const { return enabled_; }
  // 0..1 while a change animates.
  double checkedProgress() const { return progress_.value(); }

  QSize sizeHint() const override { return {24, 24}; }
  QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool value_ = false;
  bool enabled_ = true;
  QlTween progress_{0};
};

}  // namespace quillon
