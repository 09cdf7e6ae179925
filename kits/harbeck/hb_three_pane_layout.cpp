/*
 * Lays out a centre between two sliding side panes and lets the pointer resize them. relayout()
 * combines the widget's width, the owner's params, any width left by a drag and the two tweens
 * into geometry_, then places the children; painting and new drags read that same geometry.
 * setParams() aims the tweens, and a frame ticker repeats relayout() while they run. The handles
 * turn mouse moves into start, update and end calls, whose outcome goes to the owner through
 * callbacks.
 */
#include "kits/harbeck/hb_three_pane_layout.h"

#include "app/core/clock.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace harbeck {

// The tweens start at their end values, so the first showing does not slide. Any of the three
// widgets may be null, but both handles must exist before relayout() uses them.
HbThreePaneLayout::HbThreePaneLayout(QWidget* sidebar, QWidget* centre, QWidget* inspector,
                                     const Params& params, QWidget* parent)
    : QWidget(parent),
      sidebarContent_(sidebar),
      centre_(centre),
      inspectorContent_(inspector),
      sidebarPane_(new QWidget(this)),
      inspectorPane_(new QWidget(this)),
      params_(params),
      sidebar_(params.sidebarVisible ? 1 : 0),
      inspector_(params.inspectorVisible ? 1 : 0) {
  sidebarPane_->setObjectName("sidebar-pane");
  inspectorPane_->setObjectName("inspector-pane");
  if (sidebarContent_) sidebarContent_->setParent(sidebarPane_);
  if (inspectorContent_) inspectorContent_->setParent(inspectorPane_);
  if (centre_) centre_->setParent(this);
  sidebarHandle_ = new HbPaneHandle(this, true);
  inspectorHandle_ = new HbPaneHandle(this, false);
  relayout();
}

HbThreePaneLayout::~HbThreePaneLayout() = default;

// The comparison needs the old params, so it comes before the assignment. After a drag from 260 to
// 300, passing 260 again keeps 300 on screen, while passing 300 drops the drag width and uses the
// param.
void HbThreePaneLayout::setParams(const Params& params) {
  if (params.sidebarWidth != params_.sidebarWidth) sidebarDrag_.reset();
  if (params.inspectorWidth != params_.inspectorWidth) inspectorDrag_.reset();
  params_ = params;
  moveToTargets();
  relayout();
}

double HbThreePaneLayout::sidebarReveal() const {
  return paneRevealCurve(sidebar_.value());
}

double HbThreePaneLayout::inspectorReveal() const {
  return paneRevealCurve(inspector_.value());
}

void HbThreePaneLayout::moveToTargets() {
  const auto move = [this](quillon::QlTween& tween, bool shown) {
    const double target = shown ? 1 : 0;
    // A tween already at its target, or on its way there, is left alone, so repeated setParams()
    // calls do not restart a slide.
    if (tween.target() == target && (tween.value() == target || tween.isRunning())) return;
    tween.animateTo(target, quillon::motionDuration(quillon::motion::sidePane, this), this);
  };
  move(sidebar_, params_.sidebarVisible);
  // A narrow window hides the inspector without touching params_, so it returns when the window
  // widens.
  move(inspector_, params_.inspectorVisible && wide_);
  syncTicker();
  // At 16 ms a frame, the eleventh lands at 176 of the 180 ms, so a timer adds one closing layout.
  if (isAnimating()) {
    // Frames come every 16 ms; the last one may fall short of the end.
    settle_ = quillon::kitClock().startTimer(quillon::motion::sidePane, [this] {
      settle_.reset();
      relayout();
      syncTicker();
    });
  }
}

void HbThreePaneLayout::syncTicker() {
  if (isAnimating()) {
    if (!frames_)
      frames_ = quillon::QlAnimationTicker::instance().onEveryFrame([this](qint64) {
        relayout();
        // Stopping means releasing frames_, which holds this very callback; the queued call lets
        // it return first.
        if (!isAnimating())
          QMetaObject::invokeMethod(
              this, [this] { syncTicker(); }, Qt::QueuedConnection);
      });
  } else {
    frames_.reset();
  }
}

// isVisible() is also false while a parent is hidden, so this gives null before the window is
// shown.
HbPaneHandle* HbThreePaneLayout::sidebarHandle() const {
  return sidebarHandle_->isVisible() ? sidebarHandle_ : nullptr;
}

HbPaneHandle* HbThreePaneLayout::inspectorHandle() const {
  return inspectorHandle_->isVisible() ? inspectorHandle_ : nullptr;
}

void HbThreePaneLayout::resizeEvent(QResizeEvent*) {
  relayout();
}

void HbThreePaneLayout::relayout() {
  const double W = width();
  const bool wide = isWideLayout(W, params_.wideThreshold);
  // wide_ changes before the call is queued, so one crossing of the threshold queues one call and
  // the repeated relayout() does not queue another at the same width.
  if (wide != wide_) {
    wide_ = wide;
    QMetaObject::invokeMethod(
        this,
        [this] {
          moveToTargets();
          // A tween that jumps straight to its target brings no frames, so the result is laid out
          // here.
          relayout();
        },
        Qt::QueuedConnection);
  }
  HbThreePaneInput in;
  in.availableWidth = W;
  in.sidebarWidth = sidebarDrag_.value_or(params_.sidebarWidth);
  in.inspectorWidth = inspectorDrag_.value_or(params_.inspectorWidth);
  in.sidebarReveal = sidebarReveal();
  in.inspectorReveal = inspectorReveal();
  in.centreMinWidth = params_.centreMinWidth;
  geometry_ = threePaneGeometry(in);
  const auto& g = geometry_;
  const int h = height();
  const bool rtl = isRightToLeft();
  // Positions from the reading-start side; mirrored for right-to-left.
  const auto place = [&](QWidget* w, double start, double width) {
    // With W 1000, a 260 wide sidebar at start 0 lands at x 0, or at 740 right to left.
    const int x = int(std::lround(rtl ? W - start - width : start));
    w->setGeometry(x, 0, int(std::lround(width)), h);
  };
  const double sidebarShown = g.sidebarVisible ? g.sidebarShownWidth : 0;
  const double inspectorShown = g.inspectorVisible ? g.inspectorShownWidth : 0;
  sidebarPane_->setVisible(g.sidebarVisible);
  inspectorPane_->setVisible(g.inspectorVisible);
  place(sidebarPane_, 0, sidebarShown);
  // The extra pixel leaves room for the divider that paintEvent() draws.
  const double centreStart = sidebarShown + (g.sidebarVisible ? 1 : 0);
  if (centre_) place(centre_, centreStart, g.centreWidth);
  place(inspectorPane_, W - inspectorShown, inspectorShown);
  // The contents keep their full width and stay against the centre.
  if (sidebarContent_) {
    const int cw = int(std::lround(g.sidebarContentWidth));
    // A pane 100 wide with 260 wide content puts it at x -160: the pane clips the outer part and
    // the inner edge meets the centre.
    sidebarContent_->setGeometry(rtl ? 0 : sidebarPane_->width() - cw, 0, cw, h);
  }
  if (inspectorContent_) {
    const int cw = int(std::lround(g.inspectorContentWidth));
    inspectorContent_->setGeometry(rtl ? inspectorPane_->width() - cw : 0, 0, cw, h);
  }
  const bool sidebarHandle = g.sidebarHandleStart && !sidebar_.isRunning();
  const bool inspectorHandle = g.inspectorHandleStart && !inspector_.isRunning();
  sidebarHandle_->setVisible(sidebarHandle);
  if (sidebarHandle) {
    place(sidebarHandle_, *g.sidebarHandleStart, pane::handleWidth);
    // The handle overlaps the pane and the centre, so it must lie on top to receive the mouse.
    sidebarHandle_->raise();
  }
  inspectorHandle_->setVisible(inspectorHandle);
  if (inspectorHandle) {
    // The inspector's handle start counts from the far edge: with W 1400 and start 316, an 8 wide
    // handle begins at 1076.
    place(inspectorHandle_, W - *g.inspectorHandleStart - pane::handleWidth, pane::handleWidth);
    inspectorHandle_->raise();
  }
  // The dividers are painted by this widget, so moving the children alone would not redraw them.
  update();
}

void HbThreePaneLayout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& scheme = quillon::kitThemeOf(this);
  const QColor divider = scheme.divider.toQColor();
  const auto& g = geometry_;
  const double W = width();
  const bool rtl = isRightToLeft();
  const auto line = [&](double start) {
    p.fillRect(QRectF(rtl ? W - start - 1 : start, 0, 1, height()), divider);
  };
  if (g.sidebarVisible) line(g.sidebarShownWidth);
  if (g.inspectorVisible) line(W - g.inspectorShownWidth - 1);
}

// The drag starts from the laid out content width, which can differ from the owner's param. There
// is one drag_ for both panes, so later calls must name the same pane.
void HbThreePaneLayout::startPaneDrag(bool sidebar) {
  const auto& g = geometry_;
  drag_.emplace(sidebar ? g.sidebarContentWidth : g.inspectorContentWidth,
                sidebar ? pane::sidebarMin : pane::inspectorMin,
                sidebar ? pane::sidebarMax : pane::inspectorMax);
}

void HbThreePaneLayout::updatePaneDrag(bool sidebar, double delta) {
  if (!drag_) return;
  switch (drag_->update(delta)) {
    case HbPaneDrag::Update::ignored: return;
    case HbPaneDrag::Update::collapsed: {
      // Collapsing only reports; the pane slides away once the owner passes the new visibility to
      // setParams().
      auto report = sidebar ? onSidebarVisible_ : onInspectorVisible_;
      if (report) report(false);
      return;
    }
    case HbPaneDrag::Update::resized:
      (sidebar ? sidebarDrag_ : inspectorDrag_) = drag_->dragWidth();
      relayout();
      return;
  }
}

void HbThreePaneLayout::endPaneDrag(bool sidebar) {
  if (!drag_) return;
  const auto width = drag_->end();
  // Cleared before the callback, so an owner that calls back in finds no drag under way.
  drag_.reset();
  if (!width) return;
  auto report = sidebar ? onSidebarWidth_ : onInspectorWidth_;
  if (report) report(*width);
}

HbPaneHandle::HbPaneHandle(HbThreePaneLayout* layout, bool sidebar)
    : QWidget(layout), layout_(layout), sidebar_(sidebar) {
  setObjectName(sidebar ? "sidebar-resize-handle" : "inspector-resize-handle");
  setCursor(Qt::SplitHCursor);
}

quillon::QlAccessibleInfo HbPaneHandle::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::Separator;
  info.name = harbeckStringsOf(this).resizePanel();
  // Two handles: each is named with the pane it resizes, when that has a name.
  QWidget* pane = sidebar_ ? layout_->sidebarContent() : layout_->inspectorContent();
  if (QAccessibleInterface* node = pane ? QAccessible::queryAccessibleInterface(pane) : nullptr)
    if (const QString name = node->text(QAccessible::Name); !name.isEmpty())
      info.name += QStringLiteral(", ") + name;
  return info;
}

bool HbPaneHandle::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbPaneHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  event->accept();
  // Global position, because the handle moves with the pane edge and its local coordinates would
  // shift under the pointer. A set lastX_ also marks the drag as live.
  lastX_ = event->globalPosition().x();
  layout_->startPaneDrag(sidebar_);
}

void HbPaneHandle::mouseMoveEvent(QMouseEvent* event) {
  if (!lastX_) return;
  const double x = event->globalPosition().x();
  double delta = x - *lastX_;
  lastX_ = x;
  // The inspector widens toward the centre; right to left mirrors both.
  if (!sidebar_) delta = -delta;
  // For the inspector right to left the two flips cancel: 10 px to the right stays +10 and widens
  // it.
  if (isRightToLeft()) delta = -delta;
  layout_->updatePaneDrag(sidebar_, delta);
}

void HbPaneHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (!lastX_) return;
  event->accept();
  lastX_.reset();
  layout_->endPaneDrag(sidebar_);
}

}  // namespace harbeck
