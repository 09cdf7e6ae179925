/*
 * Event handlers record hover, press and focus in flags, and refreshStates turns these into one
 * state set and tells the subclass and listeners when it differs from the last. The setters for
 * the callbacks also work out the focus policy again, since it depends on which callbacks exist.
 * Mouse release, activation keys and the accessibility press action all end in activate().
 * Callbacks run last in their handlers because they may delete the widget.
 */
#include "kits/harbeck/hb_interactive.h"

#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_modifiers.h"
#include "kits/harbeck/hb_row_selection.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace harbeck {

HbInteractive::HbInteractive(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The highlight can change without any event reaching this widget, so its states must be worked
  // out again here.
  connect(&HbFocusHighlight::instance(), &HbFocusHighlight::changed, this, [this] { refreshStates(); });
  applyFocusPolicy();
  applyCursor();
  lastStates_ = states();
}

HbInteractive::~HbInteractive() = default;

void HbInteractive::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  // Forgetting the press here means that a release still to come is ignored, even if a new
  // callback is set in between.
  if (!onPressed_) pressed_ = false;
  applyFocusPolicy();
  applyCursor();
  refreshStates();
}

void HbInteractive::setOnDoubleTap(std::function<void()> onDoubleTap) {
  onDoubleTap_ = std::move(onDoubleTap);
}

void HbInteractive::setOnContextMenu(std::function<void(QPoint)> onContextMenu) {
  onContextMenu_ = std::move(onContextMenu);
  applyFocusPolicy();
}

void HbInteractive::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  refreshStates();
  // Setting `checked` in `changed` marks which state changed, not its new value; accessibleInfo
  // gives the value.
  if (toggle_) {
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    quillon::postAccessibleEvent(event);
  }
}

void HbInteractive::setToggle(bool toggle) {
  toggle_ = toggle;
}

void HbInteractive::setSelectable(bool selectable) {
  selectable_ = selectable;
}

void HbInteractive::setFocusOnClick(bool focusOnClick) {
  focusOnClick_ = focusOnClick;
}

void HbInteractive::setFocusable(bool focusable) {
  focusable_ = focusable;
  applyFocusPolicy();
}

void HbInteractive::setCursorShape(std::optional<Qt::CursorShape> cursor) {
  cursor_ = cursor;
  applyCursor();
}

void HbInteractive::setSemanticsLabel(const QString& label) {
  if (label == semanticsLabel_) return;
  semanticsLabel_ = label;
  QAccessibleEvent event(this, QAccessible::NameChanged);
  quillon::postAccessibleEvent(event);
}

void HbInteractive::setExcludeChildSemantics(bool exclude) {
  excludeChildSemantics_ = exclude;
}

void HbInteractive::setIsButton(bool isButton) {
  isButton_ = isButton;
}

// The focus inputs are the flag kept by the focus events, Qt's present answer and the highlight
// setting. A change in any input needs a refreshStates call to be noticed.
HbStates HbInteractive::states() const {
  return hbStateSet(
      {hovered_, pressed_, focused_, hasFocus(), focusHighlightVisible(), selected_, isActionEnabled()});
}

// The new set is stored before anyone is told, so a nested call from statesUpdated or a slot
// compares against it and stops instead of repeating the notice.
void HbInteractive::refreshStates() {
  const HbStates now = states();
  if (now == lastStates_) return;
  lastStates_ = now;
  statesUpdated(now);
  update();
  Q_EMIT statesChanged(now);
}

// A surface with just a context menu can still take focus although it counts as disabled. TabFocus
// keeps Qt from focusing it on a click, which leaves that choice to activate(). Focus already held
// is given up once the surface can no longer take it.
void HbInteractive::applyFocusPolicy() {
  const bool canFocus = focusable_ && (onPressed_ || onContextMenu_);
  setFocusPolicy(canFocus ? Qt::TabFocus : Qt::NoFocus);
  if (!canFocus && hasFocus()) clearFocus();
}

void HbInteractive::applyCursor() {
  setCursor(cursor_.value_or(onPressed_ ? Qt::PointingHandCursor : Qt::ArrowCursor));
}

// Focus moves before the callback runs, because the surface may be gone afterwards.
void HbInteractive::activate() {
  if (!onPressed_) return;
  if (focusOnClick_ && focusable_) setFocus(Qt::MouseFocusReason);
  auto onPressed = onPressed_;  // the callback may replace the configuration or delete the surface
  onPressed();
}

// Callers must check that onContextMenu_ is set, since calling an empty std::function throws. The
// local copy keeps the callable alive if the callback replaces it or deletes the surface.
void HbInteractive::openContextMenu(QPoint globalPosition) {
  auto onContextMenu = onContextMenu_;
  onContextMenu(globalPosition);
}

quillon::QlAccessibleInfo HbInteractive::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = isButton_ ? QAccessible::Button : QAccessible::Grouping;
  info.name = semanticsLabel_;
  info.disabled = !isActionEnabled();
  info.focusable = focusPolicy() != Qt::NoFocus;
  if (toggle_) {
    info.checkable = true;
    info.checked = selected_;
  } else {
    info.selectable = selectable_;
    info.selected = selected_;
  }
  // With an empty label mergeChildren stays false, even when child semantics are excluded.
  info.mergeChildren = excludeChildSemantics_ && !semanticsLabel_.isEmpty();
  if (isActionEnabled()) info.actions << QAccessibleActionInterface::pressAction();
  if (hasContextMenu()) info.actions << QAccessibleActionInterface::showMenuAction();
  if (info.focusable) info.actions << QAccessibleActionInterface::setFocusAction();
  return info;
}

void HbInteractive::doAccessibleAction(const QString& action) {
  if (action == QAccessibleActionInterface::pressAction()) {
    activate();
  } else if (action == QAccessibleActionInterface::showMenuAction()) {
    if (onContextMenu_) openContextMenu(mapToGlobal(QPoint(width() / 2, height() / 2)));
  } else if (action == QAccessibleActionInterface::setFocusAction()) {
    setFocus(Qt::OtherFocusReason);
  }
}

void HbInteractive::paintSurface(QPainter&, HbStates) {}

bool HbInteractive::event(QEvent* event) {
  // Polish comes after construction, so virtual calls such as accessibleInfo already reach the
  // subclass.
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbInteractive::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSurface(p, states());
}

void HbInteractive::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  refreshStates();
  QWidget::enterEvent(event);
}

void HbInteractive::leaveEvent(QEvent* event) {
  hovered_ = false;
  refreshStates();
  QWidget::leaveEvent(event);
}

void HbInteractive::mousePressEvent(QMouseEvent* event) {
  const HbModifiers modifiers = HbModifiers::fromQt(event->modifiers());
  if (onContextMenu_ && isContextClick(event->button(), modifiers, themePlatform(this))) {
    // Consumed here: an enclosing surface never opens its menu for this press,
    // and the primary press of a Control-click never activates.
    event->accept();
    openContextMenu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() == Qt::LeftButton && onPressed_) {
    event->accept();
    pressed_ = true;
    refreshStates();
    return;
  }
  // An ignored press goes on to the parent widget, which lets an enclosing surface handle it.
  event->ignore();
}

void HbInteractive::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) {
    event->ignore();
    return;
  }
  event->accept();
  // The press is cleared and shown as ended before activate(), after which the widget may not
  // exist. A release outside the rectangle stops here, so dragging off the control cancels the
  // click.
  pressed_ = false;
  refreshStates();
  if (rect().contains(event->position().toPoint())) activate();
}

// The first click of the pair has already run onPressed on its release. With a double-tap action
// pressed_ stays false here, so the second release is ignored and onPressed runs once, not twice.
void HbInteractive::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onDoubleTap_) {
    event->accept();
    auto onDoubleTap = onDoubleTap_;
    onDoubleTap();
    return;
  }
  // Without a double-tap action the second click is one more click.
  mousePressEvent(event);
}

void HbInteractive::keyPressEvent(QKeyEvent* event) {
  // Keypad Enter carries KeypadModifier, which would otherwise make it fail the test for no
  // modifiers.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  const bool menuKey = (key == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                       (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
  if (menuKey) {
    if (!onContextMenu_) {
      event->ignore();
      return;
    }
    event->accept();
    // A surface with no area opens no menu, but the key is still consumed.
    if (width() > 0 && height() > 0) openContextMenu(mapToGlobal(QPoint(width() / 2, height() / 2)));
    return;
  }
  const bool activationKey = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
  if (activationKey && modifiers == Qt::NoModifier && onPressed_) {
    event->accept();
    // Repeats of a held key are consumed without activating, so holding Enter runs the callback
    // once.
    if (!event->isAutoRepeat()) activate();
    return;
  }
  event->ignore();
}

void HbInteractive::focusInEvent(QFocusEvent* event) {
  focused_ = true;
  refreshStates();
  QWidget::focusInEvent(event);
}

void HbInteractive::focusOutEvent(QFocusEvent* event) {
  focused_ = false;
  refreshStates();
  QWidget::focusOutEvent(event);
}

void HbInteractive::contextMenuEvent(QContextMenuEvent* event) {
  // Menus open from the press and the keys above; Qt's own menu event only
  // stops here when this surface has a menu.
  if (onContextMenu_)
    event->accept();
  else
    event->ignore();
}

// A widget hidden under the pointer or in mid-press must not come back looking hovered or pressed,
// and a release after hiding must not activate it.
void HbInteractive::hideEvent(QHideEvent* event) {
  hovered_ = false;
  pressed_ = false;
  refreshStates();
  QWidget::hideEvent(event);
}

}  // namespace harbeck
