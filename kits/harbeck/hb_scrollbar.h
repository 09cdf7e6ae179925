#pragma once

#include "kits/quillon/ql_animation.h"

#include <QScrollBar>

#include <memory>

class QAbstractScrollArea;

namespace velodia {
class Timer;
}

namespace harbeck {

// The scrollbar of every kit scroll view: no track, only a thumb 8 px
// thick (radius 4, 2 px in from the side, at least 18 px long) in the
// secondary text colour at 40 %. It lies over the content it scrolls and
// takes none of the view's width. It shows while the view scrolls and fades
// out over 300 ms, 2 s after scrolling stops; with reduced motion it appears
// and goes at once.
class HbScrollbar : public QScrollBar {
  Q_OBJECT
 public:
  static constexpr int kThickness = 8, kCrossMargin = 2, kMinThumb = 18, kFadeMs = 300, kHoldMs = 2000;

  explicit HbScrollbar(QWidget* parent = nullptr) : HbScrollbar(Qt::Vertical, parent) {}
  explicit HbScrollbar(Qt::Orientation orientation, QWidget* parent = nullptr);
  ~HbScrollbar() override;

  // The thumb's opacity 0..1.
  double thumbOpacity() const { return fade_.value(); }
  // The thumb in the bar's coordinates; empty when there is nothing to scroll.
  QRectF thumbRect() const;

  QSize sizeHint() const override {
    const int across = kThickness + 2 * kCrossMargin;
    return orientation() == Qt::Vertical ? QSize(across, 40) : QSize(40, across);
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void wake();

  quillon::QlTween fade_{0};
  std::unique_ptr<velodia::Timer> hold_;
};

// Puts the kit scrollbar on a vertically scrolling view.
void useKitScrollbar(QAbstractScrollArea* view);

}  // namespace harbeck
