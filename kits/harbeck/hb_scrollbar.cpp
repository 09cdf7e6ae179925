#include "kits/harbeck/hb_scrollbar.h"

#include "app/core/clock.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"

#include <QAbstractScrollArea>
#include <QPainter>

namespace harbeck {

HbScrollbar::HbScrollbar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(kThickness + 2 * kCrossMargin);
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
  const double range = maximum() - minimum();
  if (range <= 0 || height() <= 0) return {};
  const double total = range + pageStep();
  const double length =
      std::min<double>(height(), std::max<double>(kMinThumb, height() * pageStep() / total));
  const double top = (height() - length) * (value() - minimum()) / range;
  return QRectF(kCrossMargin, top, kThickness, length);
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
