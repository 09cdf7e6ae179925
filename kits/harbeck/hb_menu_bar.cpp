/*
 * Draws a row of top-level menu titles above a child widget and opens a panel under the chosen
 * one. HbMenuBar owns the model and lends the strip a pointer to it; a font change swaps the strip
 * but keeps the model. Mouse handlers go straight to openAt(), while window keys enter through the
 * application-wide eventFilter() and reach openAt() by way of openFromKeyboard(), which also
 * focuses the first item. Alt alone starts keyboard mode, where the strip holds the focus and
 * keyPressEvent() moves highlight_. Painting, hit tests, panel placement and accessibility all
 * take their geometry from titleRect().
 */
#include "kits/harbeck/hb_menu_bar.h"

#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_virtual_accessible.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"

#include "kits/harbeck/hb_modal_layer.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace harbeck {

HbMenuBar::HbMenuBar(HbMenuBarModel model, QWidget* child, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), child_(child) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // rebuild() finds the column through layout(), so the layout must be installed before this call.
  // The child follows with stretch 1 and takes the height the fixed strip leaves.
  rebuild();
  if (child_) column->addWidget(child_, 1);
}

void HbMenuBar::setModel(HbMenuBarModel model) {
  // Assigned into the same member, so the strip's pointer to the model stays valid and its next
  // paint reads the new titles.
  model_ = std::move(model);
  strip_->update();
  strip_->updateGeometry();
}

void HbMenuBar::rebuild() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  // A new strip, so every title is measured again with the new fonts.
  auto* fresh = new HbMenuStrip(&model_, this);
  fresh->setObjectName("menu-bar");
  // strip_ is null only on the constructor's call. Later calls put the new strip in the old one's
  // place, so the child stays below it.
  if (strip_) {
    column->replaceWidget(strip_, fresh);
    strip_->deleteLater();
  } else {
    column->insertWidget(0, fresh);
  }
  strip_ = fresh;
  // A child created after its parent is on screen starts hidden, as happens on a font change.
  fresh->show();
}

bool HbMenuBar::event(QEvent* event) {
  if (event->type() == QEvent::ApplicationFontChange) {
    ++rebuilds_;
    rebuild();
  }
  return QWidget::event(event);
}

HbMenuStrip::HbMenuStrip(const HbMenuBarModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  // Without tracking, moves arrive only while a button is down, and neither hover nor sliding
  // between open menus would work.
  setMouseTracking(true);
  setFixedHeight(kHeight);
  // Not a Tab stop: F10, Alt and Alt+letter reach it from anywhere in the window.
  setFocusPolicy(Qt::NoFocus);
  // On the application, the filter sees a key before the focused widget does, so it must sort out
  // which keys belong to this window.
  qApp->installEventFilter(this);
}

// Replays the choice for all menus up to this one, since each depends on the letters taken before
// it: "File" gets F, then "Format" finds F taken and gets O. The result is a null QChar when no
// letter or digit is free or the index is out of range.
QChar HbMenuStrip::accessKey(int menu) const {
  QString taken;
  for (int i = 0; i <= menu && i < int(model_->menus.size()); ++i) {
    QChar key;
    for (const QChar c : model_->menus[i].label) {
      const QChar upper = c.toUpper();
      if (upper.isLetterOrNumber() && !taken.contains(upper)) {
        key = upper;
        break;
      }
    }
    if (i == menu) return key;
    if (!key.isNull()) taken += key;
  }
  return {};
}

void HbMenuStrip::openFromKeyboard(int menu) {
  const int n = int(model_->menus.size());
  if (n == 0) return;
  // Side steps may pass either end: with 4 menus, 4 becomes 0 and -1 becomes 3. The inner + n is
  // needed because % keeps the sign in C++.
  menu = ((menu % n) + n) % n;
  highlight_ = menu;
  // The menu answers to the focus the person had, not to the strip.
  QWidget* back = keyboardMode_ ? returnFocus_.data() : nullptr;
  if (keyboardMode_) leaveKeyboardMode(false);
  if (back && back->isVisible()) back->setFocus(Qt::OtherFocusReason);
  // openAt() does nothing when this menu is already the open one, so the old panel is closed
  // first.
  if (open_) open_->closeAll();
  openAt(menu);
  if (HbMenuPanel* panel = open_) {
    QPointer<HbMenuStrip> self(this);
    // The panel may outlive the strip, hence the guarded pointer. Each panel opened here gets its
    // own callback, with its own index to step from.
    panel->setOnSideStep([self, menu](int step) {
      if (self) self->openFromKeyboard(menu + step);
    });
    panel->focusFirst();
  }
}

void HbMenuStrip::enterKeyboardMode() {
  if (model_->menus.empty()) return;
  // Saved before setFocus() below, or the strip would record itself as the place to return to.
  returnFocus_ = QApplication::focusWidget();
  keyboardMode_ = true;
  highlight_ = 0;
  setFocus(Qt::ShortcutFocusReason);
  update();
  QAccessibleEvent event(this, QAccessible::Focus);
  // The child number is the title's index, the same one HbMenuStripAccessible::child() takes.
  event.setChild(highlight_);
  quillon::postAccessibleEvent(event);
}

void HbMenuStrip::leaveKeyboardMode(bool restoreFocus) {
  if (!keyboardMode_) return;
  // Cleared before focus moves: setFocus() below runs focusOutEvent(), which then finds nothing
  // left to undo.
  keyboardMode_ = false;
  update();
  QPointer<QWidget> back = returnFocus_;
  returnFocus_ = nullptr;
  // Focus goes back only if the strip still has it, so a widget that has taken it since is not
  // robbed.
  if (restoreFocus && hasFocus() && back && back->isVisible()) back->setFocus(Qt::OtherFocusReason);
}

bool HbMenuStrip::windowKey(QKeyEvent* event) {
  // The keypad flag only tells where a key sits, so it must not spoil the exact modifier
  // comparisons below.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  if (key == Qt::Key_F10 && mods == Qt::NoModifier) {
    if (open_) {
      open_->closeAll();
    } else {
      openFromKeyboard(0);
    }
    // F10 is consumed even when there are no menus and openFromKeyboard() did nothing.
    return true;
  }
  if (mods == Qt::AltModifier && key >= Qt::Key_A && key <= Qt::Key_Z) {
    const QChar letter(char16_t(u'A' + (key - Qt::Key_A)));
    for (int i = 0; i < int(model_->menus.size()); ++i) {
      if (accessKey(i) == letter) {
        openFromKeyboard(i);
        return true;
      }
    }
  }
  return false;
}

bool HbMenuStrip::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Alt held while the window loses the keys (Alt+Tab) is not Alt alone.
  if (type == QEvent::WindowDeactivate && watched == window()) altArmed_ = false;
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* target = qobject_cast<QWidget*>(watched);
  // Keys of this window only, and none while a dialog holds it.
  if (!target || target->window() != window() || !isVisible() || HbModalLayer::topOf(window())) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // A key passes the filter once for each widget it climbs through; the first counts.
  QWidget* focus = QApplication::focusWidget();
  if (target != (focus ? focus : window())) return false;
  const bool altKey = key->key() == Qt::Key_Alt;
  if (type == QEvent::KeyPress) {
    if (altKey && !key->isAutoRepeat()) {
      // Alt pressed while Shift or Ctrl is down does not arm. Alt itself is masked out, so it
      // makes no difference whether the event already reports it.
      altArmed_ = (key->modifiers() & ~Qt::AltModifier & ~Qt::KeypadModifier) == Qt::NoModifier;
      if (!altHeld_) {
        altHeld_ = true;
        update();
      }
      return false;
    }
    // Any other key makes this a chord, so letting go of Alt after Alt+F does not start keyboard
    // mode.
    if (!altKey) altArmed_ = false;
    if (open_ && key->key() == Qt::Key_F10) {
      open_->closeAll();
      return true;
    }
    if (windowKey(key)) {
      key->accept();
      return true;
    }
    return false;
  }
  // Release.
  if (altKey) {
    altHeld_ = false;
    update();
    if (altArmed_ && !key->isAutoRepeat()) {
      altArmed_ = false;
      // Alt alone works as a toggle: a second tap leaves keyboard mode and gives the focus back.
      // With a panel open it does neither.
      if (keyboardMode_)
        leaveKeyboardMode(true);
      else if (!open_)
        enterKeyboardMode();
    }
  }
  return false;
}

void HbMenuStrip::keyPressEvent(QKeyEvent* event) {
  if (!keyboardMode_) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int n = int(model_->menus.size());
  event->accept();
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
      // The comparison flips the direction for right-to-left layouts: Right gives +1 normally and
      // -1 when mirrored, and Left the reverse.
      const int step = (event->key() == Qt::Key_Right) != isRightToLeft() ? 1 : -1;
      // Wraps at both ends: with 3 titles, stepping back from 0 gives -1, then 2.
      highlight_ = ((highlight_ + step) % n + n) % n;
      update();
      QAccessibleEvent focus(this, QAccessible::Focus);
      focus.setChild(highlight_);
      quillon::postAccessibleEvent(focus);
      break;
    }
    case Qt::Key_Home:
      highlight_ = 0;
      update();
      break;
    case Qt::Key_End:
      highlight_ = n - 1;
      update();
      break;
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: openFromKeyboard(highlight_); break;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: leaveKeyboardMode(true); break;
    // Takes back the accept() above, so keys the strip has no use for go on to its parent.
    default: event->ignore();
  }
}

void HbMenuStrip::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Focus has already gone elsewhere, by a click for instance, so the mode ends without sending it
  // back.
  if (keyboardMode_) {
    keyboardMode_ = false;
    returnFocus_ = nullptr;
    update();
  }
}

QSize HbMenuStrip::sizeHint() const {
  return {200, kHeight};
}

// Sums the widths of the titles before this one. A first title 31.2 px wide rounds up to 32, plus
// 20 of padding makes 52: it spans x 4 to 55 and the next starts at 56, with no gap between them.
// Right to left, the same offsets count from the right edge. An unknown index gives an empty
// rectangle, which contains no point.
QRect HbMenuStrip::titleRect(int menu) const {
  const auto style = quillon::bodyTextStyle(this);
  int x = 4;
  for (int i = 0; i < int(model_->menus.size()); ++i) {
    const int w = int(std::ceil(textWidth(style, model_->menus[i].label))) + 2 * kTitlePad;
    if (i == menu)
      return isRightToLeft() ? QRect(width() - x - w, 2, w, kHeight - 5) : QRect(x, 2, w, kHeight - 5);
    x += w;
  }
  return {};
}

std::optional<int> HbMenuStrip::titleAt(QPoint p) const {
  for (int i = 0; i < int(model_->menus.size()); ++i)
    if (titleRect(i).contains(p)) return i;
  return std::nullopt;
}

void HbMenuStrip::openAt(int menu) {
  // A repeated press on the open title leaves its panel alone instead of reopening it.
  if (open_ && openIndex_ == menu) return;
  if (open_) open_->closeAll();
  const HbSubmenu& m = model_->menus[menu];
  const QRect r = titleRect(menu);
  auto* panel = showContextMenu(this, m.enabled ? m.children : HbMenuEntries{},
                                mapToGlobal(r.bottomLeft() + QPoint(0, 2)));
  open_ = panel;
  // Means something only while open_ is set; openMenu() checks that first, so a stale index does
  // no harm.
  openIndex_ = menu;
  if (panel) {
    panel->setObjectName("menu-bar-panel");
    panel->setAccessibleLabel(m.label);
    connect(panel, &HbMenuPanel::closed, this, [this, panel] {
      // An old panel may report its closing after the next one is stored; the comparison keeps it
      // from clearing the new one.
      if (open_ == panel) open_ = nullptr;
      update();
    });
  }
  update();
}

void HbMenuStrip::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  if (const auto i = titleAt(event->position().toPoint())) openAt(*i);
}

void HbMenuStrip::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}

void HbMenuStrip::mouseMoveEvent(QMouseEvent* event) {
  const auto i = titleAt(event->position().toPoint());
  if (i != hovered_) {
    hovered_ = i;
    update();
  }
  // With one menu open, moving along the bar opens the others.
  if (i && open_ && openIndex_ != *i) openAt(*i);
}

void HbMenuStrip::leaveEvent(QEvent*) {
  hovered_.reset();
  update();
}

bool HbMenuStrip::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbMenuStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  p.fillRect(rect(), scheme.background.toQColor());
  p.fillRect(QRectF(0, height() - 1, width(), 1),
             (scheme.highContrast ? scheme.dividerStrong : scheme.divider).toQColor());
  const auto style = quillon::bodyTextStyle(this);
  for (int i = 0; i < int(model_->menus.size()); ++i) {
    const QRect r = titleRect(i);
    // Tested before hover, so the open title keeps its pressed look under the pointer.
    if (open_ && openIndex_ == i)
      fillRounded(p, r, 6, quillon::pressedOverlayColor(scheme));
    else if (hovered_ == i)
      fillRounded(p, r, 6, quillon::hoverOverlayColor(scheme));
    auto s = style;
    if (!model_->menus[i].enabled) s.color = scheme.textSecondary;
    drawElidedLine(p, r, s, model_->menus[i].label, Qt::AlignCenter);
    if (keyboardMode_ && highlight_ == i) paintFocusRing(p, QRectF(r), quillon::focusRingDecoration(scheme));
    if (altHeld_ || keyboardMode_) {
      // The access letter underlined where it sits in the title.
      const QString& label = model_->menus[i].label;
      // In "Format" with F taken, the key is O and the match is at 1. A title without a key finds
      // no match and gets no line.
      const qsizetype at = label.toUpper().indexOf(accessKey(i));
      if (at >= 0) {
        const double full = textWidth(s, label);
        // Repeats the centring of the title text: with the centre at 30, a 40 px title and 6 px
        // before the letter, the line starts at 30 - 20 + 6 = 16.
        const double left = r.center().x() - full / 2 + textWidth(s, label.left(at));
        const double w = textWidth(s, label.mid(at, 1));
        const QFontMetricsF m(s.font);
        const double y = r.center().y() + m.ascent() / 2 + 1.5;
        p.fillRect(QRectF(left, y, w, 1), s.color.toQColor());
      }
    }
  }
}

quillon::QlAccessibleInfo HbMenuStrip::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::MenuBar;
  info.name = harbeckStringsOf(this).menuBar();
  return info;
}

// Presents each painted title as a child menu item, though the titles are not widgets.
class HbMenuStripAccessible : public quillon::QlAccessibleControl {
 public:
  explicit HbMenuStripAccessible(HbMenuStrip* strip) : QlAccessibleControl(strip, strip), strip_(strip) {}
  int childCount() const override { return strip_ ? int(strip_->model_->menus.size()) : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return virtualChildIndex(this, child);
  }
  QAccessibleInterface* child(int index) const override {
    if (!strip_ || index < 0 || index >= childCount()) return nullptr;
    QPointer<HbMenuStrip> strip = strip_;
    return nodes_.get(index, [strip, index] {
      HbVirtualSource src;
      // A function rather than stored values, so each query reads the current label, state and
      // position. The model may have shrunk since the node was made, hence the second range check.
      src.info = [strip, index] {
        HbVirtualInfo i;
        i.role = QAccessible::MenuItem;
        if (!strip || index >= int(strip->model_->menus.size())) return i;
        i.name = strip->model_->menus[index].label;
        i.state.hasPopup = true;
        i.state.expanded = strip->openMenu() == index;
        // highlighted() is empty outside keyboard mode, and an empty optional equals no index.
        i.state.focused = strip->highlighted() == index && strip->hasFocus();
        i.state.focusable = true;
        if (const QChar key = strip->accessKey(index); !key.isNull())
          i.keyBinding = QStringLiteral("Alt+") + key;
        i.rect = strip->titleRect(index);
        i.actions << QAccessibleActionInterface::showMenuAction();
        return i;
      };
      src.act = [strip, index](const QString& action) {
        if (strip && action == QAccessibleActionInterface::showMenuAction()) strip->openAt(index);
      };
      return new HbVirtualNode(strip, nullptr, index, src);
    });
  }

 private:
  QPointer<HbMenuStrip> strip_;
  mutable HbVirtualNodeCache nodes_;
};

QAccessibleInterface* HbMenuStrip::createAccessibleInterface(QWidget*) {
  return new HbMenuStripAccessible(this);
}

}  // namespace harbeck
