#pragma once

#include "kits/harbeck/hb_title_bar.h"

#include <vector>

class QHBoxLayout;

namespace harbeck {

// The 44 px bar across the top of a window area: leading items, the title in
// all remaining width, trailing items; the window is dragged and
// double-clicked by its empty parts.
class HbHeaderBar : public HbTitleBarArea {
  Q_OBJECT
 public:
  static constexpr int kHeight = 44, kPadH = 8, kSpacing = 2, kAfterLeading = 4;

  HbHeaderBar(QWidget* title, std::vector<QWidget*> leading, std::vector<QWidget*> trailing,
              HbTitleBarWindow* window, QWidget* parent = nullptr);

  QWidget* title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* title_;
};

}  // namespace harbeck
