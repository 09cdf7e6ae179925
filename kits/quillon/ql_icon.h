#pragma once

#include "kits/quillon/ql_icons.h"

#include <QWidget>

#include <optional>

namespace quillon {

// A `size` x `size` box holding one tinted icon; the tint defaults to the
// scheme's `icon` role.
class QlIcon : public QWidget {
 public:
  QlIcon(QlIcons icon, int size, std::optional<QlColor> color = std::nullopt, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QlIcons icon_;
  int size_;
  std::optional<QlColor> color_;
};

QlColor defaultIconColor(const QWidget* widget);

}  // namespace quillon
