#pragma once

#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_icons.h"

#include <QWidget>

#include <optional>

namespace quillon {

// A `size` x `size` box holding one tinted icon; the tint defaults to the
// scheme's `icon` role. Decorative: the control around it carries the meaning,
// so it stays out of the accessibility tree.
class QlIcon : public QWidget, public QlAccessibleNode {
 public:
  QlIcon(QlIcons icon, int size, std::optional<QlColor> color = std::nullopt, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {size_, size_}; }
  QlAccessibleInfo accessibleInfo() const override {
    QlAccessibleInfo info;
    info.hidden = true;
    return info;
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QlIcons icon_;
  int size_;
  std::optional<QlColor> color_;
};

QlColor defaultIconColor(const QWidget* widget);

}  // namespace quillon
