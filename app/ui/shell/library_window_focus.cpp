// Where the keyboard focus goes in the window: Tab and F6 through its regions
// in reading order, and where focus settles when its control goes away.

#include "app/ui/shell/library_window.h"

#include "app/ui/player/transport_bar.h"
#include "app/ui/shell/shell_sidebar.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_focus_order.h"
#include "kits/harbeck/hb_header_bar.h"
#include "kits/harbeck/hb_menu_bar.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_shortcut_bindings.h"
#include "kits/harbeck/hb_status_bar.h"
#include "kits/harbeck/hb_tabs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace velodia {
namespace shell {

void LibraryWindow::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (event->key() == Qt::Key_F6 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
    event->accept();
    moveToRegion(mods == Qt::NoModifier);
    return;
  }
  if (bindings_ && bindings_->dispatch(event->key(), event->modifiers(), event->isAutoRepeat())) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool LibraryWindow::focusNextPrevChild(bool next) {
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus != this && !focus->isVisible()) {
    // The focused control is being hidden: focus goes to the window's own
    // node, not to whatever the focus chain holds next.
    setFocus(Qt::OtherFocusReason);
    return true;
  }
  QList<QWidget*> stops;
  for (const QList<QWidget*>& region : focusRegions()) stops += region;
  QWidget* to = harbeck::nextTabStop(stops, focus, next);
  if (!to) return true;
  to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  harbeck::revealInScrollAreas(to);
  return true;
}

QList<QList<QWidget*>> LibraryWindow::focusRegions() const {
  using harbeck::HbFocusRegion;
  using harbeck::tabStopsOf;
  QList<QList<QWidget*>> regions;
  regions << tabStopsOf(HbFocusRegion{menuBar_ ? menuBar_->strip() : nullptr, false, {}});
  regions << tabStopsOf(HbFocusRegion{sidebar_, true, {}});
  regions << tabStopsOf(HbFocusRegion{toolbar_, false, {}});
  regions << tabStopsOf(HbFocusRegion{drop_, true, {toolbar_, footer_}});
  regions << tabStopsOf(HbFocusRegion{footer_, false, {}});
  regions << tabStopsOf(HbFocusRegion{inspector_, false, {}});
  regions << tabStopsOf(HbFocusRegion{transport_, false, {}});
  // Toasts and other overlays of the window come last; open dialogs keep Tab to themselves.
  QList<QWidget*> over;
  for (QWidget* w : tabStopsOf(HbFocusRegion{window(), false, {const_cast<LibraryWindow*>(this)}}))
    if (!harbeck::HbModalLayer::of(w)) over << w;
  regions << over;
  return regions;
}

int LibraryWindow::regionOf(const QWidget* w, const QList<QList<QWidget*>>& regions) const {
  for (qsizetype i = 0; i < regions.size(); ++i)
    if (regions[i].contains(const_cast<QWidget*>(w))) return int(i);
  // Not a stop itself (the window's node, a hidden control): the region it sits in.
  const QList<QWidget*> roots{
      menuBar_ ? menuBar_->strip() : nullptr, sidebar_, toolbar_, drop_, footer_, inspector_, transport_};
  for (int i = int(roots.size()) - 1; i >= 0; --i)
    if (roots[i] && w && (roots[i] == w || roots[i]->isAncestorOf(w))) return i;
  return -1;
}

void LibraryWindow::moveToRegion(bool forward) {
  if (harbeck::HbModalLayer::topOf(this)) return;
  const QList<QList<QWidget*>> regions = focusRegions();
  const int n = int(regions.size());
  int at = regionOf(QApplication::focusWidget(), regions);
  if (at < 0) at = forward ? n - 1 : 0;
  for (int step = 1; step <= n; ++step) {
    const int i = ((at + (forward ? step : -step)) % n + n) % n;
    if (!regions[i].isEmpty()) {
      regions[i].first()->setFocus(Qt::OtherFocusReason);
      harbeck::revealInScrollAreas(regions[i].first());
      return;
    }
  }
}

bool LibraryWindow::focusIsIdle() const {
  QWidget* focus = QApplication::focusWidget();
  return !focus || focus == this || focus == window() || focus == bindings_;
}

void LibraryWindow::settleFocusLater(bool toSection, int turns) {
  QPointer<LibraryWindow> self(this);
  QTimer::singleShot(0, this, [self, toSection, turns] {
    if (!self || !self->isVisible() || !self->isActiveWindow()) return;
    if (harbeck::HbModalLayer::topOf(self)) return;
    // The section's page that held focus went away with the section.
    const bool leftSection = self->sectionFocusPending_ && self->sectionFocusFrom_ &&
                             QApplication::focusWidget() == self->sectionFocusFrom_ &&
                             !self->sectionFocusFrom_->isVisible();
    if (!self->focusIsIdle() && !leftSection) return;
    if (toSection) {
      const QList<QWidget*> section =
          harbeck::tabStopsOf(harbeck::HbFocusRegion{self->drop_, true, {self->toolbar_, self->footer_}});
      if (!section.isEmpty()) {
        self->sectionFocusPending_ = false;
        section.first()->setFocus(Qt::OtherFocusReason);
        return;
      }
      // A new page shows a turn after it is laid out.
      if (turns > 1) {
        self->settleFocusLater(true, turns - 1);
        return;
      }
    }
    if (QApplication::focusWidget() != self) self->setFocus(Qt::OtherFocusReason);
  });
}

void LibraryWindow::onFocusChanged(QWidget* old) {
  QWidget* focus = QApplication::focusWidget();
  // A control of the section that went away: the section's next page takes focus.
  if (old && focusIsIdle() && drop_ && drop_->isAncestorOf(old) &&
      !(toolbar_ && toolbar_->isAncestorOf(old))) {
    sectionFocusPending_ = true;
    sectionFocusFrom_ = nullptr;
    settleFocusLater(true);
  }
  // Nothing focused, or only the bindings that hold the keys at start: the
  // section's first control at start, the window's own node afterwards.
  if (isVisible() && focusIsIdle() && focus != this) settleFocusLater(!focusSettled_ || sectionFocusPending_);
  if (!focusIsIdle()) {
    focusSettled_ = true;
    // A control the person chose keeps focus when the section changes later.
    if (focus != sectionFocusFrom_) sectionFocusPending_ = false;
  }
  bool typing = false;
  if (focus && isAncestorOf(focus)) {
    if (auto* line = qobject_cast<QLineEdit*>(focus))
      typing = !line->isReadOnly();
    else if (auto* text = qobject_cast<QTextEdit*>(focus))
      typing = !text->isReadOnly();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
      typing = !plain->isReadOnly();
  }
  if (typing == textFieldFocused_) return;
  textFieldFocused_ = typing;
  rebuildCommands();
}

}  // namespace shell
}  // namespace velodia
