/*
 * Draws and runs pop-up menus as plain child widgets of the window they belong to. showContextMenu
 * builds a root panel and records it as the open one; that panel builds a further panel for a
 * submenu, and the two point at each other, so the chain can be walked both ways. An
 * application-wide event filter sees presses before their targets do, closes the chain when one
 * lands outside it, and notes the press so that the opener does not reopen the menu. Painting, hit
 * testing and the accessible nodes share one row geometry, and closing runs through closeSelf.
 */
#include "kits/harbeck/hb_context_menu.h"

#include "kits/harbeck/hb_entrance_motion.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_menu_reveal.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_shortcut_label.h"
#include "kits/harbeck/hb_virtual_accessible.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icon.h"
#include "kits/quillon/ql_icons.h"
#include "kits/quillon/ql_typography.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace harbeck {

namespace {

// The root panel of the open chain; submenus are reached from it through openSubmenu(). A
// QPointer, because the window that parents the panel can be destroyed first.
QPointer<HbMenuPanel> hbMenuOpenTop;

}  // namespace

// Needs a live QApplication on the first call, since the constructor installs the filter on qApp.
// The object is not deleted, so no destructor runs during static teardown.
HbMenuPressTracker& HbMenuPressTracker::instance() {
  static HbMenuPressTracker* tracker = new HbMenuPressTracker;
  return *tracker;
}

HbMenuPressTracker::HbMenuPressTracker() {
  qApp->installEventFilter(this);
}

// True when the last press recorded is the one that closed a menu over this same anchor. Say press
// 7 closes the menu and stores count 7: if the opener's handler then asks for a menu, the count is
// still 7 and the request is refused. After press 8 the counts differ and the menu opens. The
// record is cleared whatever the answer, so it can refuse one request at most.
bool HbMenuPressTracker::takeIsClosingPress(QWidget* anchor) {
  const bool same = hasClosing_ && closingAnchor_ == anchor && closingCount_ == count_;
  hasClosing_ = false;
  closingAnchor_ = nullptr;
  return same;
}

// Returns false on all paths, so the filter watches without swallowing and the press still reaches
// the widget under the pointer.
bool HbMenuPressTracker::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // Qt hands a press to the window object before the widgets; counting starts with the widget
      // delivery.
      if (!watched->isWidgetType()) break;
      auto* e = static_cast<QMouseEvent*>(event);
      // A press climbs the parents when ignored; count it once.
      if (!down_ || e->globalPosition().toPoint() != lastGlobal_ || e->buttons() != lastButtons_) {
        // A second button pressed while the first is held changes buttons() and so counts as a new
        // press. These fields must be set before closeAll() below, because closeSelf reads them to
        // decide whether the press fell on the opener.
        ++count_;
        down_ = true;
        lastButtons_ = e->buttons();
        lastGlobal_ = e->globalPosition().toPoint();
        if (hbMenuOpenTop) {
          HbMenuPanel* top = hbMenuOpenTop;
          bool inside = false;
          // A press in any open submenu counts as inside, so the whole chain is asked and not just
          // the root.
          for (HbMenuPanel* p = top; p; p = p->openSubmenu())
            inside = inside || p->containsGlobal(lastGlobal_);
          if (!inside) top->closeAll();
        }
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      // On a release, buttons() holds what is still down, so the press ends when the last button
      // comes up.
      if (e->buttons() == Qt::NoButton) down_ = false;
      break;
    }
    default: break;
  }
  return false;
}

HbMenuPanel* openContextMenu() {
  return hbMenuOpenTop;
}

// Returns null when the request comes from the press that just closed this menu, or when there is
// no context to find a window from. A menu that is still open is closed first, which keeps one
// chain open at a time.
HbMenuPanel* showContextMenu(QWidget* context, const HbMenuEntries& entries, QPoint globalPosition) {
  auto& tracker = HbMenuPressTracker::instance();
  if (tracker.takeIsClosingPress(context)) return nullptr;
  if (hbMenuOpenTop) hbMenuOpenTop->closeAll();
  QWidget* overlay = context ? context->window() : nullptr;
  if (!overlay) return nullptr;
  auto* panel = new HbMenuPanel(overlay, context, entries, nullptr);
  panel->setObjectName("context-menu");
  hbMenuOpenTop = panel;
  // The constructor has already fixed the panel's size, so it can be clamped to the window before
  // it is shown.
  panel->placeAt(overlay->mapFromGlobal(globalPosition));
  panel->show();
  panel->raise();
  panel->setFocus(Qt::PopupFocusReason);
  return panel;
}

// The focus widget is captured here, before the panel takes focus, so that closeSelf can give it
// back.
HbMenuPanel::HbMenuPanel(QWidget* overlay, QWidget* anchor, const HbMenuEntries& entries,
                         HbMenuPanel* parentPanel)
    : QWidget(overlay),
      overlay_(overlay),
      anchor_(anchor),
      entries_(normalizeMenuEntries(entries)),
      parentPanel_(parentPanel),
      focusBefore_(QApplication::focusWidget()),
      entrance_(new HbEntranceMotion(this, true)) {
  // Makes sure the filter is installed before the first press that may have to close this panel.
  HbMenuPressTracker::instance();
  leading_ = menuHasLeadingColumn(entries_);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
  // Three rows and one divider give 8 + 3 * 28 + 9 = 101. entryRect adds up the same heights, so a
  // new kind of row has to be known in both places.
  int height = 2 * kPadding;
  for (const auto& e : entries_) height += e.isDivider() ? kDividerHeight : kRowHeight;
  resize(kRowWidth + 2 * kPadding, height);
}

// The submenu is a child of the overlay and not of this panel, so Qt's parent ownership would
// leave it behind. Each panel deletes the next one down.
HbMenuPanel::~HbMenuPanel() {
  if (submenu_) delete submenu_.data();
}

void HbMenuPanel::placeAt(QPoint p) {
  // Kept inside the window: a menu near the right or bottom edge opens toward the inside.
  if (!overlay_) return;
  const QSize room = overlay_->size();
  // The outer max wins when the panel is larger than the window. In a window 800 wide, a panel of
  // 308 asked for at 700 lands at 492; in one 200 wide the min gives -108 and the panel starts at
  // 0, keeping its top left in view.
  p.setX(std::max(0, std::min(p.x(), room.width() - width())));
  p.setY(std::max(0, std::min(p.y(), room.height() - height())));
  move(p);
}

double HbMenuPanel::revealProgress() const {
  return entrance_->progress();
}

// Rows differ in height, so the position is summed from the top: after a row and a divider, entry
// 2 starts at 4 + 28 + 9 = 41. An index outside the list gives a null rectangle, which contains no
// point.
QRect HbMenuPanel::entryRect(int index) const {
  int y = kPadding;
  for (int i = 0; i < int(entries_.size()); ++i) {
    const int h = entries_[i].isDivider() ? kDividerHeight : kRowHeight;
    if (i == index) return QRect(kPadding, y, kRowWidth, h);
    y += h;
  }
  return {};
}

// Also returns the index of a divider, so callers go through isEnabledEntry before acting on it.
// The padding around the rows gives -1.
int HbMenuPanel::entryAt(QPoint pos) const {
  for (int i = 0; i < int(entries_.size()); ++i)
    if (entryRect(i).contains(pos)) return i;
  return -1;
}

// An item is enabled when it has something to run. A submenu entry counts as enabled whatever its
// own flag says, and a divider, being neither, does not. Indexes out of range, such as the -1 for
// no entry, are answered with false.
bool HbMenuPanel::isEnabledEntry(int index) const {
  if (index < 0 || index >= int(entries_.size())) return false;
  if (const auto* item = entries_[index].item()) return bool(item->onSelected);
  return entries_[index].submenu() != nullptr;
}

// A hidden panel contains nothing, so one that has closed but still waits for deletion does not
// make a press count as inside.
bool HbMenuPanel::containsGlobal(QPoint global) const {
  return isVisible() && rect().contains(mapFromGlobal(global));
}

// Moves the highlight and tells assistive technology about it; -1 clears it silently. The early
// return keeps mouse moves within one row from announcing it again. The child number sent is the
// entry index, which HbMenuAccessible::child must keep to.
void HbMenuPanel::setFocused(int index) {
  if (index == focused_) return;
  focused_ = index;
  update();
  if (index >= 0) {
    QAccessibleEvent e(this, QAccessible::Focus);
    e.setChild(index);
    quillon::postAccessibleEvent(e);
  }
}

// Steps by +1 or -1 to the next enabled entry, passing over dividers and disabled items. If none
// is left in that direction the highlight stays where it is.
void HbMenuPanel::moveFocus(int step, bool fromEnd) {
  const int n = int(entries_.size());
  if (n == 0) return;
  // fromEnd starts one place outside the list, because the loop steps before it tests: with 5
  // entries, +1 starts at -1 and tries 0 first, -1 starts at 5 and tries 4 first.
  int i = fromEnd ? (step > 0 ? -1 : n) : focused_;
  for (int k = 0; k < n; ++k) {
    i += step;
    if (i < 0 || i >= n) return;  // the ends hold
    if (isEnabledEntry(i)) {
      setFocused(i);
      return;
    }
  }
}

void HbMenuPanel::openSubmenuAt(int index, bool focusFirst) {
  const auto* sub = index >= 0 && index < int(entries_.size()) ? entries_[index].submenu() : nullptr;
  // A submenu carries the index of its opener in the hbIndex property. Moving the mouse within the
  // opener's row therefore keeps the panel instead of rebuilding it.
  if (submenu_ && submenu_->property("hbIndex").toInt() == index) {
    if (focusFirst) submenu_->moveFocus(1, true);
    return;
  }
  if (submenu_) submenu_->closeSelf();
  if (!sub || !overlay_) return;
  // A disabled submenu hands its panel an empty list in place of its children.
  auto* panel = new HbMenuPanel(overlay_, anchor_, sub->enabled ? sub->children : HbMenuEntries{}, this);
  panel->setProperty("hbIndex", index);
  submenu_ = panel;
  const QRect r = entryRect(index);
  // Overlaps the parent by its padding and lines up the first row with the opener: a row at 41
  // puts the submenu's top at 37, and its own padding of 4 brings its first row back to 41.
  QPoint at = mapTo(overlay_, QPoint(width() - kPadding, r.top() - kPadding));
  // Without room on the right the submenu goes to the left. With this panel at x 500 in a window
  // 1000 wide, 804 + 308 passes the edge, so it moves to 500 - 308 = 192. placeAt still clamps the
  // result.
  if (at.x() + panel->width() > overlay_->width())
    at.setX(mapTo(overlay_, QPoint(0, 0)).x() - panel->width());
  panel->placeAt(at);
  panel->show();
  panel->raise();
  // A submenu opened by hovering leaves keyboard focus in the parent; one opened by key or click
  // takes it and highlights its first enabled entry.
  if (focusFirst) {
    panel->setFocus(Qt::OtherFocusReason);
    panel->moveFocus(1, true);
  }
}

void HbMenuPanel::activateEntry(int index) {
  if (!isEnabledEntry(index)) return;
  if (entries_[index].submenu()) {
    openSubmenuAt(index, true);
    return;
  }
  // The action is copied and run after closing, so it finds the menu hidden and focus given back,
  // and is free to open another menu or destroy the window. Nothing here may use the panel after
  // the call.
  auto action = entries_[index].item()->onSelected;
  closeAll();
  action();
}

// closeSelf works downwards, so starting it at the root closes the whole chain.
void HbMenuPanel::closeAll() {
  HbMenuPanel* top = this;
  while (top->parentPanel_) top = top->parentPanel_;
  top->closeSelf();
}

void HbMenuPanel::closeSelf() {
  // Handlers of closed() and of focus changes can ask for closing again; the flag makes the second
  // call do nothing.
  if (closing_) return;
  closing_ = true;
  // Submenus close first: each hands focus to its parent, and the root then hands it to the widget
  // that had it before the menu.
  if (submenu_) submenu_->closeSelf();
  auto& tracker = HbMenuPressTracker::instance();
  // The press that closes a menu over its opener must not open it again.
  if (!parentPanel_ && tracker.pointerDown() && tracker.lastButtons() == Qt::LeftButton && anchor_ &&
      QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size()).contains(tracker.lastGlobal()))
    tracker.rememberClosingPress(anchor_);
  // Cleared before closed() is emitted, so a handler may open a new menu without finding this one
  // still on record.
  if (hbMenuOpenTop == this) hbMenuOpenTop = nullptr;
  hide();
  if (parentPanel_) {
    parentPanel_->setFocus(Qt::OtherFocusReason);
  } else if (focusBefore_ && focusBefore_->isVisible()) {
    focusBefore_->setFocus(Qt::OtherFocusReason);
  }
  Q_EMIT closed();
  // Deferred, because closing is often asked for from inside this panel's own mouse or key
  // handler.
  deleteLater();
}

bool HbMenuPanel::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbMenuPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  // The panel unrolls from the top and its rows fade in one after another.
  const double t = revealProgress();
  const HbMenuStyle look = menuRevealStyle(this, t, {});
  const HbMenuReveal reveal = menuRevealChildren(int(entries_.size()), t);
  // While unrolling, just the top share of the panel is painted; the widget keeps its full size,
  // so rows do not move.
  if (!reveal.identity) p.setClipRect(QRectF(0, 0, width(), height() * reveal.heightFactor));
  // The background is fully opaque after a third of the reveal: at t = 0.2 the factor is 0.6.
  const double fade = std::min(3 * t, 1.0);
  const double radius = look.radius.value_or(kRadius);
  // The half pixel inset puts the 1 px outline on whole pixels instead of across two.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  fillRounded(p, box, radius,
              look.background.value_or(scheme.elevatedSurface.withAlpha(scheme.elevatedSurface.a * fade)));
  const auto border =
      scheme.highContrast ? scheme.text.withAlpha(fade) : look.border.value_or(scheme.elevatedBorder);
  strokeRounded(p, box, radius, border, 1);
  const auto body = quillon::bodyTextStyle(this);
  for (int i = 0; i < int(entries_.size()); ++i) {
    const QRect r = entryRect(i);
    const HbMenuEntry& e = entries_[i];
    // setOpacity replaces the earlier value, so each row sets its own and the fades do not
    // multiply.
    p.setOpacity(reveal.opacities[i]);
    if (e.isDivider()) {
      p.fillRect(QRectF(r.left() + 4, r.center().y(), r.width() - 8, 1), scheme.divider.toQColor());
      continue;
    }
    const bool enabled = isEnabledEntry(i);
    if (i == focused_ && enabled) fillRounded(p, r, 6, quillon::pressedOverlayColor(scheme));
    auto style = body;
    if (!enabled) style.color = scheme.textSecondary;
    double x = r.left() + kSidePad;
    // The column is decided once for the whole panel. Rows without an icon or tick, submenu rows
    // included, still skip its width, so all labels start at the same x.
    if (leading_) {
      const QRectF slot(x, r.top() + (r.height() - kLeading) / 2.0, kLeading, kLeading);
      if (const auto* item = e.item()) {
        switch (menuLeadingSlot(item->icon, item->checked)) {
          case HbLeadingSlot::checkMark: {
            QPainterPath tick;
            tick.moveTo(slot.left() + 3, slot.center().y());
            tick.lineTo(slot.left() + 6.5, slot.bottom() - 4);
            tick.lineTo(slot.right() - 3, slot.top() + 4);
            p.setPen(QPen(scheme.icon.toQColor(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(tick);
            break;
          }
          case HbLeadingSlot::icon:
            // Dereferencing the icon relies on menuLeadingSlot answering `icon` just when one is
            // set.
            p.drawImage(slot, quillon::renderIcon(*item->icon, kLeading, quillon::defaultIconColor(this),
                                                  devicePixelRatioF()));
            break;
          case HbLeadingSlot::empty: break;
        }
      }
      x += kLeading + 8;
    }
    // The row fills from the right and the label gets what remains. With r.right() at 303 this
    // starts at 295; a shortcut 40 wide takes 64 and leaves 231, so a label starting at 36 has 195
    // before it is elided.
    double right = r.right() - kSidePad;
    if (e.submenu()) {
      p.setPen(QPen(scheme.icon.toQColor(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const QPointF c(right - 6, r.center().y() + 0.5);
      p.drawPolyline(QPolygonF({c + QPointF(-2, -4), c + QPointF(2, 0), c + QPointF(-2, 4)}));
      right -= 16;
    }
    // Dividers have already left the loop, so an entry without an item is a submenu here.
    const std::optional<PrimaryShortcut>& shortcut = e.item() ? e.item()->shortcut : e.submenu()->shortcut;
    if (shortcut) {
      const QString keys = shortcutLabel(*shortcut, themePlatform(this));
      auto keyStyle = quillon::kitTextStyle(this, 12, scheme.textSecondary);
      const double w = textWidth(keyStyle, keys);
      drawElidedLine(p, QRectF(right - w, r.top(), w + 1, r.height()), keyStyle, keys,
                     Qt::AlignRight | Qt::AlignVCenter);
      right -= w + 24;
    }
    const QString label = e.item() ? e.item()->label : e.submenu()->label;
    drawElidedLine(p, QRectF(x, r.top(), right - x, r.height()), style, label);
  }
}

void HbMenuPanel::mouseMoveEvent(QMouseEvent* event) {
  const int i = entryAt(event->position().toPoint());
  // Crossing a divider, the padding or a disabled item changes nothing, so an open submenu
  // survives the trip.
  if (i < 0 || !isEnabledEntry(i)) return;
  setFocused(i);
  if (entries_[i].submenu())
    openSubmenuAt(i, false);
  else if (submenu_)
    submenu_->closeSelf();
}

void HbMenuPanel::leaveEvent(QEvent*) {
  // With a submenu open the opener stays highlighted while the pointer moves over to it.
  if (!submenu_) setFocused(-1);
}

void HbMenuPanel::mousePressEvent(QMouseEvent* event) {
  event->accept();
}

// The entry under the pointer at release is the one that runs, even if the press began on another
// row. A release off the rows passes -1, which activateEntry ignores.
void HbMenuPanel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  activateEntry(entryAt(event->position().toPoint()));
}

void HbMenuPanel::keyPressEvent(QKeyEvent* event) {
  event->accept();
  switch (event->key()) {
    // With nothing highlighted, Down starts at the top and Up at the bottom.
    case Qt::Key_Down: moveFocus(1, focused_ < 0); break;
    case Qt::Key_Up: moveFocus(-1, focused_ < 0); break;
    case Qt::Key_Home: moveFocus(1, true); break;
    case Qt::Key_End: moveFocus(-1, true); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: activateEntry(focused_); break;
    case Qt::Key_Right:
      if (focused_ >= 0 && entries_[focused_].submenu()) {
        openSubmenuAt(focused_, true);
      } else {
        // On an item: the menu bar's next menu, from any depth.
        HbMenuPanel* top = this;
        while (top->parentPanel_) top = top->parentPanel_;
        if (auto step = top->onSideStep_) step(1);  // the step closes these panels
      }
      break;
    case Qt::Key_Left:
      if (parentPanel_) {
        closeSelf();
      } else if (onSideStep_) {
        // Called through a copy, since the panel that owns the function may close while it runs.
        auto step = onSideStep_;
        step(-1);
      }
      break;
    case Qt::Key_Escape:
      if (parentPanel_)
        closeSelf();
      else
        closeAll();
      break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: break;  // focus stays in the menu
    // Takes back the accept above, so unused keys travel on to the parent widget.
    default: event->ignore();
  }
}

quillon::QlAccessibleInfo HbMenuPanel::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::PopupMenu;
  // A submenu is named by the item that opened it, a menu of the menu bar by its title.
  info.name = accessibleLabel_;
  // A root panel has no hbIndex and reads 0 here, so the parent check below is what tells a
  // submenu apart.
  const int opener = property("hbIndex").toInt();
  if (info.name.isEmpty() && parentPanel_ && opener >= 0 && opener < int(parentPanel_->entries_.size()))
    if (const auto* sub = parentPanel_->entries_[opener].submenu()) info.name = sub->label;
  if (info.name.isEmpty()) info.name = harbeckStringsOf(this).menu();
  info.focusable = true;
  return info;
}

// The panel with one node per entry.
class HbMenuAccessible : public quillon::QlAccessibleControl {
 public:
  explicit HbMenuAccessible(HbMenuPanel* panel) : QlAccessibleControl(panel, panel), panel_(panel) {}
  int childCount() const override { return panel_ ? int(panel_->entries_.size()) : 0; }
  // Child numbers equal entry indexes, dividers included. Nodes are kept in nodes_ and built on
  // first request.
  QAccessibleInterface* child(int index) const override {
    if (!panel_ || index < 0 || index >= childCount()) return nullptr;
    QPointer<HbMenuPanel> panel = panel_;
    return nodes_.get(index, [panel, index] {
      HbVirtualSource src;
      // The callbacks hold a QPointer instead of `this`, so a node that outlives the panel reports
      // empty info and does nothing when pressed. State is read from the panel at each call and so
      // follows the highlight.
      src.info = [panel, index] {
        HbVirtualInfo i;
        if (!panel || index >= int(panel->entries_.size())) return i;
        const HbMenuEntry& e = panel->entries_[index];
        i.rect = panel->entryRect(index);
        if (e.isDivider()) {
          i.role = QAccessible::Separator;
          return i;
        }
        i.role = QAccessible::MenuItem;
        i.name = e.item() ? e.item()->label : e.submenu()->label;
        i.state.disabled = !panel->isEnabledEntry(index);
        i.state.focusable = !i.state.disabled;
        // Focus here means the highlighted row; the rows are not widgets and cannot hold Qt focus.
        i.state.focused = panel->focused_ == index;
        if (const auto* item = e.item(); item && item->checked) {
          i.state.checkable = true;
          i.state.checked = *item->checked;
        }
        if (e.submenu()) i.state.hasPopup = true;
        const std::optional<PrimaryShortcut>& shortcut =
            e.item() ? e.item()->shortcut : e.submenu()->shortcut;
        if (shortcut) i.description = shortcutLabel(*shortcut, themePlatform(panel));
        if (!i.state.disabled) i.actions << QAccessibleActionInterface::pressAction();
        return i;
      };
      src.act = [panel, index](const QString& action) {
        if (panel && action == QAccessibleActionInterface::pressAction()) panel->activateEntry(index);
      };
      return new HbVirtualNode(panel, nullptr, index, src);
    });
  }
  int indexOfChild(const QAccessibleInterface* c) const override { return virtualChildIndex(this, c); }

 private:
  QPointer<HbMenuPanel> panel_;
  mutable HbVirtualNodeCache nodes_;
};

QAccessibleInterface* HbMenuPanel::createAccessibleInterface(QWidget*) {
  return new HbMenuAccessible(this);
}

}  // namespace harbeck
