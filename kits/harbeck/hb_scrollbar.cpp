#include "kits/harbeck/hb_scrollbar.h"

#include "app/core/clock.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"

#include <QAbstractScrollArea>
#include <QPainter>

namespace harbeck {

HbScrollbar::HbScrollbar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (orientation == Qt::Vertical)
    setFixedWidth(kThickness + 2 * kCrossMargin);
  else
    setFixedHeight(kThickness + 2 * kCrossMargin);
  connect(this, &QScrollBar::valueChanged, this, [this] { wake(); });
}

HbScrollbar::~HbScrollbar() = default;

void HbScrollbar::wake() {
  fade_.animateTo(1, quillon::motionDuration(kFadeMs, this), this);
  hold_ = quillon::kitClock().startTimer(kHoldMs, [this] {
    hold_.reset();
    fade_.animateTo(0, quillon::motionDuration(kFadeMs, this), this);
  });
  update();
}

QRectF HbScrollbar::thumbRect() const {
  const bool vertical = orientation() == Qt::Vertical;
  const double along = vertical ? height() : width();
  const double range = maximum() - minimum();
  if (range <= 0 || along <= 0) return {};
  const double total = range + pageStep();
  const double length = std::min<double>(along, std::max<double>(kMinThumb, along * pageStep() / total));
  double start = (along - length) * (value() - minimum()) / range;
  if (vertical) return QRectF(kCrossMargin, start, kThickness, length);
  // A horizontal bar runs from the reading side.
  if (isRightToLeft()) start = along - length - start;
  return QRectF(start, kCrossMargin, length, kThickness);
}

void HbScrollbar::paintEvent(QPaintEvent*) {
  const double opacity = fade_.value();
  const QRectF thumb = thumbRect();
  if (opacity <= 0 || thumb.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  fillRounded(p, thumb, kThickness / 2.0,
              scheme.textSecondary.withAlpha(scheme.textSecondary.a * 0.4 * opacity));
}

void useKitScrollbar(QAbstractScrollArea* view) {
  view->setVerticalScrollBar(new HbScrollbar);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

}  // namespace harbeck
