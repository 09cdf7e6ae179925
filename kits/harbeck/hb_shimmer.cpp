/*
 * Draws loading placeholders whose moving highlight is timed by one shared clock reading per area.
 * While the area is visible and motion is allowed, HbShimmer holds a frame subscription that
 * repaints it every frame, and the phase is computed from the start time when asked for. Each
 * block looks up its enclosing HbShimmer while painting, takes the colours and phase from it, and
 * shifts the band by its own position. The subscription handle doubles as the running flag:
 * without it there is no phase and the blocks paint flat.
 */
#include "kits/harbeck/hb_shimmer.h"

#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"

#include "app/core/clock.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

namespace harbeck {

using quillon::kitClock;
using quillon::kitThemeOf;
namespace motion = quillon::motion;
using quillon::QlAccessibleInfo;
using quillon::QlAnimationTicker;
using quillon::QlColor;
using quillon::QlMotionNotifier;

HbShimmer::HbShimmer(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
  connect(&QlMotionNotifier::instance(), &QlMotionNotifier::animationsOffChanged, this,
          [this] { syncMotion(); });
  syncMotion();
}

HbShimmer::~HbShimmer() = default;

// The sweep runs only while the area is on screen and motion is allowed.
void HbShimmer::syncMotion() {
  // A sweep that is already running matches neither branch, so calling this again keeps startMs_
  // and the band does not jump back.
  if (animationsOff(this) || !isVisible()) {
    frames_.reset();
  } else if (!frames_) {
    startMs_ = kitClock().nowMs();
    // Updating the area also repaints the blocks lying on it, so they need no timers of their own.
    frames_ = QlAnimationTicker::instance().onEveryFrame([this](qint64) { update(); });
  }
  update();
}

std::optional<double> HbShimmer::animationValue() const {
  if (!frames_) return std::nullopt;
  const qint64 elapsed = kitClock().nowMs() - startMs_;
  // The remainder makes the phase wrap: with a 1500 ms sweep, 1875 ms elapsed gives 375 / 1500 =
  // 0.25. It stays below 1.
  return double(elapsed % motion::loadingShimmer) / motion::loadingShimmer;
}

QlColor HbShimmer::baseColor() const {
  return kitThemeOf(this).skeletonBase;
}
QlColor HbShimmer::highlightColor() const {
  return kitThemeOf(this).skeletonHighlight;
}

QlAccessibleInfo HbShimmer::accessibleInfo() const {
  QlAccessibleInfo info;
  info.role = QAccessible::Grouping;
  info.name = label_;
  info.mergeChildren = true;
  return info;
}

bool HbShimmer::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish: adoptKitAccessible(this); break;
    case QEvent::Show:
      postNameChanged(this);
      syncMotion();
      break;
    case QEvent::Hide: frames_.reset(); break;
    default: break;
  }
  return QWidget::event(event);
}

HbShimmerBlock::HbShimmerBlock(std::optional<int> width, int height, QWidget* parent)
    : QWidget(parent), width_(width), height_(height) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(width ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (width) setFixedWidth(*width);
  setFixedHeight(height);
}

QSize HbShimmerBlock::sizeHint() const {
  return {width_.value_or(0), height_};
}

QlAccessibleInfo HbShimmerBlock::accessibleInfo() const {
  QlAccessibleInfo info;
  info.hidden = true;
  return info;
}

void HbShimmerBlock::paintEvent(QPaintEvent*) {
  const HbShimmer* scope = nullptr;
  // The nearest enclosing HbShimmer wins, at whatever depth the block is nested.
  for (QWidget* w = parentWidget(); w && !scope; w = w->parentWidget()) scope = qobject_cast<HbShimmer*>(w);
  const QColor base = scope ? scope->baseColor().toQColor() : QColor::fromRgba(kLoneColor);
  const QColor highlight = scope ? scope->highlightColor().toQColor() : QColor::fromRgba(kLoneColor);

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const auto phase = scope ? scope->animationValue() : std::nullopt;
  if (phase) {
    // A band a third of the scope wide crossing the scope's box; every block
    // of one scope shows its own slice of the same band.
    const double span = scope->width();
    const double offset = mapTo(scope, QPoint(0, 0)).x();
    // For a scope 300 px wide the centre runs from -100 at phase 0 to 400 at phase 1, with 50 px
    // of band on either side. Both ends lie outside the box, so the wrap is not seen. Subtracting
    // the offset converts to the block's own coordinates: a block at x = 200 sees the phase 0
    // centre at -300.
    const double centre = -span / 3 + *phase * (span * 5 / 3) - offset;
    QLinearGradient band(centre - span / 6, 0, centre + span / 6, 0);
    band.setColorAt(0, base);
    band.setColorAt(0.5, highlight);
    band.setColorAt(1, base);
    p.setBrush(band);
  } else {
    p.setBrush(base);
  }
  p.drawRoundedRect(QRectF(rect()), 4, 4);
}

}  // namespace harbeck
