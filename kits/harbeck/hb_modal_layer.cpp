#include "kits/harbeck/hb_modal_layer.h"

#include "kits/harbeck/hb_focus_order.h"
#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_motion.h"

#include "app/core/clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace harbeck {

namespace {

constexpr char kModalLayerProperty[] = "hbModalLayer";
quint64 hbModalLayersOpened = 0;

QRect hbModalLerpRect(const QRect& a, const QRect& b, double t) {
  const auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
  return {mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height())};
}

}  // namespace

void HbModalContent::dismiss() {
  if (auto* layer = HbModalLayer::of(modalWidget())) layer->maybePop();
}

// Below the top open layer of its window (and not inside it or stacked over
// it, as pop-up menus and toasts are), a control is out of reach.
bool hbCoveredByModalLayer(const QWidget* widget) {
  const HbModalLayer* top = widget ? HbModalLayer::topOf(widget->window()) : nullptr;
  if (!top || !top->isVisible() || widget == top || top->isAncestorOf(widget)) return false;
  const QWidget* below = widget;
  while (below && below->parentWidget() != top->parentWidget()) below = below->parentWidget();
  if (!below) return false;
  const QObjectList& stack = top->parentWidget()->children();
  return stack.indexOf(below) < stack.indexOf(top);
}

HbModalLayer::HbModalLayer(QWidget* context, HbModalOptions options)
    : QWidget(context->window()), options_(options), order_(++hbModalLayersOpened) {
  quillon::setAccessibleBlockedCheck(&hbCoveredByModalLayer);
  setObjectName(QStringLiteral("modal-barrier"));
  setAttribute(Qt::WA_TranslucentBackground);
  focusBefore_ = QApplication::focusWidget();
  // The barrier takes no focus itself; Tab and clicks stay inside it.
  setFocusPolicy(Qt::NoFocus);
  setGeometry(parentWidget()->rect());
  parentWidget()->installEventFilter(this);
  // A focused control of the dialog that goes away leaves the focus with the
  // dialog, never with nothing (keys would then reach the window behind). A
  // control that turns disabled while focused (Update while a save runs) hands
  // the focus on along the window's chain, out from under the barrier, where
  // Escape and Tab no longer reach the dialog: it comes back too.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (closed_) return;
    if (now) {
      // Only a control behind the barrier: a pop-up menu or a toast over it keeps the focus.
      if (!old || !isAncestorOf(old) || now->window() != window()) return;
      if (topOf(parentWidget()) != this || !hbCoveredByModalLayer(now)) return;
      if (QWidget* content = contentWidget()) content->setFocus(Qt::OtherFocusReason);
      return;
    }
    QPointer<HbModalLayer> self(this);
    QTimer::singleShot(0, this, [self] {
      if (!self || self->closed_ || QApplication::focusWidget() || topOf(self->parentWidget()) != self)
        return;
      if (!self->window()->isActiveWindow()) return;
      if (QWidget* content = self->contentWidget()) content->setFocus(Qt::OtherFocusReason);
    });
  });
  show();
  raise();
}

HbModalLayer::~HbModalLayer() {
  disconnect(focusWatch_);
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  // Gone with its window: whoever waits hears "dismissed" rather than nothing ever.
  if (auto onClosed = std::exchange(onClosed_, nullptr)) onClosed({});
}

void HbModalLayer::setContent(HbModalContent* content) {
  content_ = content;
  QWidget* w = content->modalWidget();
  w->setParent(this);
  w->setProperty(kModalLayerProperty, QVariant::fromValue<QObject*>(this));
  placeContent(false);
  w->show();
}

QRect HbModalLayer::contentRectFor(QSize layerSize) const {
  if (!content_) return {};
  const QSize size = content_->sizeWithin(layerSize);
  return {(layerSize.width() - size.width()) / 2, (layerSize.height() - size.height()) / 2, size.width(),
          size.height()};
}

void HbModalLayer::placeContent(bool animate) {
  QWidget* w = contentWidget();
  if (!w) return;
  const QRect target = contentRectFor(size());
  const int ms = quillon::motionDuration(kInsetMs, this);
  if (!animate || ms == 0 || w->geometry() == target) {
    insetFrames_.reset();
    w->setGeometry(target);
    return;
  }
  insetFrom_ = w->geometry();
  insetTo_ = target;
  insetStartMs_ = quillon::kitClock().nowMs();
  insetFrames_ = quillon::QlAnimationTicker::instance().onEveryFrame([this, ms](qint64 now) {
    const double t = std::clamp(double(now - insetStartMs_) / ms, 0.0, 1.0);
    if (QWidget* c = contentWidget())
      c->setGeometry(
          hbModalLerpRect(insetFrom_, insetTo_, quillon::applyCurve(quillon::QlCurve::decelerate, t)));
    update();
    if (t >= 1) insetFrames_.reset();
  });
}

void HbModalLayer::setDismissAction(std::function<void()> action, std::function<bool()> isEnabled) {
  dismissAction_ = std::move(action);
  dismissEnabled_ = std::move(isEnabled);
}

bool HbModalLayer::runDismissAction() {
  if (!dismissAction_ || (dismissEnabled_ && !dismissEnabled_())) return false;
  auto action = dismissAction_;
  action();
  return true;
}

bool HbModalLayer::maybePop(std::any value) {
  if (closed_) return false;
  if (willPop_ && !willPop_()) return false;
  pop(std::move(value));
  return true;
}

void HbModalLayer::pop(std::any value) {
  if (closed_) return;
  const bool hadFocus = isAncestorOf(QApplication::focusWidget());
  closed_ = true;
  hide();
  // Closed under a dialog opened from it: the one above now returns focus to
  // where this one found it, and keeps the keys meanwhile.
  HbModalLayer* above = nullptr;
  for (HbModalLayer* layer : openLayersOf(parentWidget()))
    if (layer->order_ > order_ && (!above || layer->order_ < above->order_)) above = layer;
  if (above) {
    above->focusBefore_ = focusBefore_;
    if (hadFocus) {
      HbModalLayer* top = topOf(parentWidget());
      if (QWidget* content = top ? top->contentWidget() : nullptr) content->setFocus(Qt::OtherFocusReason);
    }
  } else if (focusBefore_ && focusBefore_->isVisible()) {
    // Focus goes back to where it was before the dialog, when that still exists.
    focusBefore_->setFocus(Qt::OtherFocusReason);
  } else if (hadFocus) {
    // Its opener is gone: the window decides where focus rests, not the
    // focus chain of a closed dialog.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  }
  deleteLater();
  if (auto onClosed = std::exchange(onClosed_, nullptr)) onClosed(std::move(value));
}

HbModalLayer* HbModalLayer::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* layer = qobject_cast<HbModalLayer*>(const_cast<QWidget*>(w)))
      return layer->closed_ ? nullptr : layer;
  }
  return nullptr;
}

QList<HbModalLayer*> HbModalLayer::openLayersOf(const QWidget* window) {
  QList<HbModalLayer*> open;
  if (!window) return open;
  for (QObject* child : window->window()->children()) {
    if (auto* layer = qobject_cast<HbModalLayer*>(child); layer && !layer->closed_) open.append(layer);
  }
  std::sort(open.begin(), open.end(), [](HbModalLayer* a, HbModalLayer* b) { return a->order_ < b->order_; });
  return open;
}

HbModalLayer* HbModalLayer::topOf(const QWidget* window) {
  const QList<HbModalLayer*> open = openLayersOf(window);
  return open.isEmpty() ? nullptr : open.last();
}

void HbModalLayer::restack(QWidget* window) {
  for (HbModalLayer* layer : openLayersOf(window)) layer->raise();
}

bool HbModalLayer::event(QEvent* event) {
  // Window shortcuts below the layer stay quiet while it is open.
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

bool HbModalLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
    } else if (event->type() == QEvent::ChildAdded && !closed_) {
      // A later child of the window (a toast, another overlay) goes under the barriers
      // unless it raises itself afterwards; the barriers keep their own order.
      restack(parentWidget());
    }
  }
  return false;
}

bool HbModalLayer::focusNextPrevChild(bool next) {
  if (closed_) return true;
  QList<QWidget*> chain;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (!isAncestorOf(w) || !w->isVisibleTo(this) || !w->isEnabled()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
    chain.append(w);
  }
  if (chain.isEmpty()) return true;
  if (content_) content_->orderTabStops(chain);
  const int at = chain.indexOf(QApplication::focusWidget());
  int to;
  if (at < 0)
    to = next ? 0 : int(chain.size()) - 1;
  else
    to = (at + (next ? 1 : -1) + int(chain.size())) % int(chain.size());
  chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  revealInScrollAreas(chain[to]);
  return true;
}

void HbModalLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), options_.barrierColor.toQColor());
  QWidget* c = contentWidget();
  const auto* theme = quillon::currentApplicationTheme();
  if (!c || !theme || !theme->dialog.shadow) return;
  // A soft shadow under the dialog: a few widening rounded outlines.
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(c->geometry()).translated(0, 4);
  const double radius = theme->dialog.radius;
  for (int i = 1; i <= 8; ++i) {
    QPainterPath path;
    path.addRoundedRect(box.adjusted(-i, -i, i, i), radius + i, radius + i);
    p.fillPath(path,
               theme->dialog.shadow->withAlpha(theme->dialog.shadow->a * 0.06 * (9 - i) / 8).toQColor());
  }
}

void HbModalLayer::mousePressEvent(QMouseEvent* event) {
  // Every press on the barrier stops here; only a dismissible one closes, on release.
  event->accept();
  barrierPressed_ = event->button() == Qt::LeftButton;
}

void HbModalLayer::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const bool pressed = barrierPressed_;
  barrierPressed_ = false;
  if (!pressed || !options_.barrierDismissible || !rect().contains(event->position().toPoint())) return;
  if (QWidget* c = contentWidget(); c && c->geometry().contains(event->position().toPoint())) return;
  maybePop();
}

void HbModalLayer::keyPressEvent(QKeyEvent* event) {
  // Keys the dialog left reach here: Escape dismisses, the rest stop at the
  // barrier so the window below does not act on them.
  event->accept();
  if (event->key() != Qt::Key_Escape || event->isAutoRepeat()) return;
  // Escape is the top dialog's, wherever the key arrived.
  HbModalLayer* top = topOf(parentWidget());
  if (HbModalContent* content = top ? top->content_ : content_) content->dismiss();
}

void HbModalLayer::resizeEvent(QResizeEvent*) {
  placeContent(isVisible());
}

}  // namespace harbeck
