#pragma once

// Reads a shown window's accessibility tree as a screen reader walks it and
// lists what would trip one up: an interactive node without a name, two
// controls of one container under the same name, a toggle that says nothing
// of its state, a button holding buttons, a focusable label, a table or list
// without the Table interface, a slider without a spoken value, a hidden node
// that says it is showing or takes focus, a focus moved to a row or tile
// without its focus event. The kits' events are heard through their observer
// (Qt hands no event to an update handler on the offscreen platform).

#include <QAccessible>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace velodia::testing {

class AccessibilityTreeCheck {
 public:
  AccessibilityTreeCheck();
  ~AccessibilityTreeCheck();
  AccessibilityTreeCheck(const AccessibilityTreeCheck&) = delete;
  AccessibilityTreeCheck& operator=(const AccessibilityTreeCheck&) = delete;

  // Walks the tree under `root`; what is wrong is kept under `screen`.
  void look(QWidget* root, const QString& screen);
  QStringList findings() const { return findings_; }
  // Every finding, one a line.
  QString report() const { return findings_.join('\n'); }

  // The node with keyboard focus under `root`, the deepest one.
  static QAccessibleInterface* focusedNode(QWidget* root);
  // "Role 'name'" parts from the root to `node`.
  static QString pathOf(QAccessibleInterface* node);

 private:
  struct Seen {
    QAccessibleInterface* node;
    QAccessible::Event type;
  };
  void walk(QAccessibleInterface* node, const QString& screen, bool parentHidden, int depth,
            std::vector<QAccessibleInterface*>& interactive);
  void checkNames(const std::vector<QAccessibleInterface*>& interactive, const QString& screen);
  void add(const QString& screen, QAccessibleInterface* node, const QString& problem);

  QStringList findings_;
  std::vector<Seen> events_;
  QMetaObject::Connection focusWatch_;
};

}  // namespace velodia::testing
