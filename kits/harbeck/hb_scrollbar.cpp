/*
 * Draws a scrollbar as a fading thumb over the scrolled content and makes presses hit what is
 * drawn. The style works out the slider's rectangle for Qt's own mouse handling, while thumbRect
 * works out the same place along the bar for painting, so a change to one formula has to be made
 * in the other. A change of value wakes the bar: the fade runs to 1, a hold timer starts, and when
 * it ends the fade runs back to 0.
 */
#include "kits/harbeck/hb_scrollbar.h"

#include "app/core/clock.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace harbeck {

namespace {

// The kit scrollbar's own style, whatever the application's: laid over the
// view it scrolls (the view keeps its whole width or height), no arrows, and
// the thumb where the bar paints it, so pressing and dragging hit what shows.
class HbScrollbarStyle : public QProxyStyle {
 public:
  HbScrollbarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
      // An overlap equal to the bar's full extent is what leaves the view its whole width; the two
      // metrics must stay equal.
      case PM_ScrollView_ScrollBarOverlap:
      case PM_ScrollBarExtent: return HbScrollbar::kThickness + 2 * HbScrollbar::kCrossMargin;
      case PM_ScrollBarSliderMin: return HbScrollbar::kMinThumb;
      default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sc,
                       const QWidget* widget) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sc, widget);
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    // Widened before subtracting, since the span between two int limits may not fit an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int thumb = length;
    if (range > 0)
      thumb = std::clamp(int(qint64(bar->pageStep) * length / (range + bar->pageStep)),
                         std::min(length, int(HbScrollbar::kMinThumb)), length);
    // The thumb's share of the length is page / (range + page): length 200, range 300 and page 100
    // give 50. The lower bound is cut to the bar's length so that clamp's limits stay in order on
    // a bar shorter than the minimum thumb.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb,
                                              bar->upsideDown);
    const auto along = [&](int from, int len) {
      const QRect part = horizontal ? QRect(r.left() + from, r.top(), len, r.height())
                                    : QRect(r.left(), r.top() + from, r.width(), len);
      // Positions are counted from the reading side, so a horizontal bar is mirrored here for
      // right-to-left layouts.
      return horizontal ? visualRect(bar->direction, r, part) : part;
    };
    switch (sc) {
      case SC_ScrollBarGroove: return r;
      case SC_ScrollBarSlider: return range > 0 ? along(start, thumb) : QRect();
      case SC_ScrollBarSubPage: return along(0, start);
      case SC_ScrollBarAddPage: return along(start + thumb, length - start - thumb);
      default: return {};
    }
  }
};

QStyle* hbScrollbarStyle() {
  // Shared by every kit scrollbar and kept for the life of the program.
  static QStyle* style = new HbScrollbarStyle;
  return style;
}

}  // namespace

HbScrollbar::HbScrollbar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
  // setStyle does not take ownership, which is what lets all bars share one style object.
  setStyle(hbScrollbarStyle());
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
  // Each change of value replaces the timer, so the hold is counted from the latest one.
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
  // Leaves before the division by the range below.
  if (range <= 0 || along <= 0) return {};
  const double total = range + pageStep();
  const double length = std::min<double>(along, std::max<double>(kMinThumb, along * pageStep() / total));
  // The thumb travels over the length it does not cover: with 200 along, a thumb of 50 and value
  // 150 of 0 to 300, it starts at 75.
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
  // The fade multiplies the 40 %, so a half-faded thumb is drawn at 20 % of the colour's own
  // alpha.
  fillRounded(p, thumb, kThickness / 2.0,
              scheme.textSecondary.withAlpha(scheme.textSecondary.a * 0.4 * opacity));
}

void useKitScrollbar(QAbstractScrollArea* view) {
  // The view takes ownership of the new bar and deletes the one it had.
  view->setVerticalScrollBar(new HbScrollbar);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

}  // namespace harbeck
