#pragma once

#include "kits/harbeck/hb_primary_shortcut.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QKeyEvent;

namespace harbeck {

// Whether a key event triggers a combination: the same key (the keypad's
// Enter, + and − apart from the main keys), exactly the same control, shift,
// alt and meta, and a repeat only when the combination takes repeats.
bool keyEventMatches(const HbKeyCombination& combination, int key, Qt::KeyboardModifiers modifiers,
                     bool autoRepeat);

using HbShortcutMap = std::map<QString, PrimaryShortcut>;  // intent -> shortcut

struct HbAction {
  std::function<void()> invoke;
  std::function<bool()> isEnabled;  // empty: always enabled
};

// The window's shortcuts around a child. Keys reach it only when the focused
// control left them unaccepted (Qt hands an ignored key to the parent), so a
// text field keeps its own keys. It takes focus itself when shown and nothing
// in its window has focus, so shortcuts work before anything is focused; it is
// never in the Tab order. Descendants read the map through shortcutsOf.
class HbShortcutBindings : public QWidget {
  Q_OBJECT
 public:
  explicit HbShortcutBindings(QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return child_; }

  // Dependants hear of a new map only when it is another map object.
  void setShortcuts(std::shared_ptr<const HbShortcutMap> shortcuts);
  void setActions(std::map<QString, HbAction> actions);
  const std::shared_ptr<const HbShortcutMap>& shortcuts() const { return shortcuts_; }

  // The nearest bindings at or above `context`, and their map.
  static HbShortcutBindings* of(const QWidget* context);
  static std::shared_ptr<const HbShortcutMap> shortcutsOf(const QWidget* context);

  // Runs the intent bound to the key, if any and enabled; true when it ran.
  bool dispatch(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);

 Q_SIGNALS:
  void shortcutsChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* child_ = nullptr;
  std::shared_ptr<const HbShortcutMap> shortcuts_;
  std::map<QString, HbAction> actions_;
};

}  // namespace harbeck
