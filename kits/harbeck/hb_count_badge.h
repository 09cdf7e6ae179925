#pragma once

#include "kits/quillon/ql_accessible.h"

#include <QWidget>

namespace harbeck {

// The digits of `value`, or "999+" style once it passes `max`.
QString countBadgeText(qint64 value, qint64 max = 999);

// A small number on a rounded tile: 24 px high, at least 24 wide.
class HbCountBadge : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kHeight = 24, kMinWidth = 24, kPadH = 6, kRadius = 6;

  explicit HbCountBadge(qint64 value, qint64 max = 999, QWidget* parent = nullptr);

  void setValue(qint64 value);
  QString text() const { return countBadgeText(value_, max_); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {kMinWidth, kHeight}; }
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  qint64 value_, max_;
};

}  // namespace harbeck
