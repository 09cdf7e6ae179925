#pragma once

#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QRectF>
#include <QWidget>

class QPainter;

namespace quillon {

// The three sizes; this program uses `xs`.
enum class QlSwitchSize { regular, small, xs };

struct QlSwitchGeometry {
  double trackWidth, trackHeight, trackRadius, thumbEdge, thumbRadius;
  static constexpr double kThumbInset = 3;
};
QlSwitchGeometry switchGeometry(QlSwitchSize size);
// The thumb's square inside a track at `origin`; `position` 0 is off (left), 1 on (right).
QRectF switchThumbRect(const QlSwitchGeometry& g, double position, QPointF origin = {});

// `position` runs 0..1 (already eased) while the value changes; the track colour follows it.
void paintSwitch(QPainter& painter, QPointF origin, const QlSwitchGeometry& g, const QlColorScheme& scheme,
                 double position);

// Draws a state only: the row around it handles the click and passes the new value back.
class QlSwitch : public QWidget, public QlAccessibleNode {
  Q_OBJECT
 public:
  explicit QlSwitch(QlSwitchSize size = QlSwitchSize::xs, QWidget* parent = nullptr);

  void setValue(bool value);
  bool value() const { return value_; }
  QlSwitchSize switchSize() const { return size_; }
  // The thumb's travel 0..1, eased.
  double position() const { return position_.value(); }

  QSize sizeHint() const override;
  QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QlSwitchSize size_;
  bool value_ = false;
  QlTween position_{0};
};

}  // namespace quillon
