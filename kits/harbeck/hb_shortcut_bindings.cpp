/*
 * Turns key presses that reach a wrapper widget into calls of named actions. Two maps meet in
 * dispatch: one gives the shortcut of an intent, the other its action, and the theme's platform
 * picks which combination of the shortcut counts. A press that runs nothing is ignored, so Qt
 * passes it on to the parent widget.
 */
#include "kits/harbeck/hb_shortcut_bindings.h"

#include "kits/harbeck/hb_foundations.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace harbeck {

namespace {

// The keypad keeps its own Enter, + and −; other keypad keys (digits with num
// lock) are the plain keys.
int bindingKey(int key, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  // The keypad bit is folded into the key code, so the keypad's + and the main + compare as
  // different keys.
  if (keypad && (key == Qt::Key_Enter || key == Qt::Key_Plus || key == Qt::Key_Minus))
    return key | int(Qt::KeypadModifier);
  return key;
}

}  // namespace

bool keyEventMatches(const HbKeyCombination& c, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
  if (autoRepeat && !c.includeRepeats) return false;
  if (bindingKey(key, modifiers) != c.key) return false;
  // Modifiers must be equal, not merely included: Ctrl+Shift+S does not trigger a combination of
  // Ctrl+S.
  return c.control == modifiers.testFlag(Qt::ControlModifier) &&
         c.shift == modifiers.testFlag(Qt::ShiftModifier) && c.alt == modifiers.testFlag(Qt::AltModifier) &&
         c.meta == modifiers.testFlag(Qt::MetaModifier);
}

HbShortcutBindings::HbShortcutBindings(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);  // out of the Tab order; it focuses itself when shown
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void HbShortcutBindings::setChild(QWidget* child) {
  // Without this check, setting the same child again would schedule it for deletion and then put
  // it back in the layout.
  if (child_ == child) return;
  if (child_) child_->deleteLater();
  child_ = child;
  if (child_) layout()->addWidget(child_);
}

void HbShortcutBindings::setShortcuts(std::shared_ptr<const HbShortcutMap> shortcuts) {
  if (shortcuts == shortcuts_) return;
  shortcuts_ = std::move(shortcuts);
  Q_EMIT shortcutsChanged();
}

void HbShortcutBindings::setActions(std::map<QString, HbAction> actions) {
  actions_ = std::move(actions);
}

HbShortcutBindings* HbShortcutBindings::of(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget())
    if (auto* b = qobject_cast<HbShortcutBindings*>(const_cast<QWidget*>(w))) return b;
  return nullptr;
}

std::shared_ptr<const HbShortcutMap> HbShortcutBindings::shortcutsOf(const QWidget* context) {
  auto* b = of(context);
  return b ? b->shortcuts() : nullptr;
}

bool HbShortcutBindings::dispatch(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
  if (!shortcuts_) return false;
  const HbPlatform platform = themePlatform(this);
  // Intents are tried in the map's key order. One with no action, or a disabled one, is passed
  // over, so a later intent on the same key can still run.
  for (const auto& [intent, shortcut] : *shortcuts_) {
    if (!keyEventMatches(shortcut.activatorFor(platform), key, modifiers, autoRepeat)) continue;
    auto it = actions_.find(intent);
    if (it == actions_.end() || !it->second.invoke) continue;
    if (it->second.isEnabled && !it->second.isEnabled()) continue;
    auto invoke = it->second.invoke;  // the action may rebind the shortcuts
    invoke();
    // Return at once: the action may have replaced the map this loop walks, so the iterator must
    // not be advanced after the call.
    return true;
  }
  return false;
}

void HbShortcutBindings::keyPressEvent(QKeyEvent* event) {
  if (dispatch(event->key(), event->modifiers(), event->isAutoRepeat()))
    event->accept();
  else
    event->ignore();
}

void HbShortcutBindings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QWidget* focused = QApplication::focusWidget();
  // Focus in another window does not count, but a control already focused in this window keeps it.
  if (!focused || focused->window() != window()) setFocus(Qt::OtherFocusReason);
}

}  // namespace harbeck
