/*
 * Walks the accessibility nodes under a window and collects, as lines of text, whatever would
 * mislead a screen reader. One look lets pending events run, walks the tree to judge its nodes,
 * and gathers the showing, named controls on the way; that list then serves the search for
 * duplicate names and for controls reachable behind a dialog. An observer installed by the
 * constructor records accessibility events meanwhile, so look can tell whether a focused row was
 * announced. Findings pile up over several looks, each under its screen's name.
 */
#include "tests/support/ui/accessibility_tree_check.h"

#include "kits/quillon/ql_accessible.h"

#include <QApplication>
#include <QMap>
#include <QMetaEnum>
#include <QRegularExpression>

namespace velodia::testing {

namespace {

// Roles that need a name even when the node cannot take focus. walk also asks for one on any other
// focusable node except a cell, so a role missing here is exempt only while it is not focusable.
bool treeCheckNeedsName(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Row:
    case QAccessible::ListItem:
    case QAccessible::ColumnHeader:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::MenuBar:
    case QAccessible::PopupMenu:
    case QAccessible::StatusBar:
    case QAccessible::Dialog:
    case QAccessible::Window: return true;
    default: return false;
  }
}

// Rows of a list may share a name (two songs of one title); controls may not.
bool treeCheckNameMustBeUnique(QAccessibleInterface* node) {
  // The cases listed here win over the default: Row, ListItem, ColumnHeader, Link, Table and List
  // also need a name and would otherwise come back true. A focusable node of an unlisted role
  // counts as a control.
  switch (node->role()) {
    case QAccessible::Row:
    case QAccessible::Cell:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::ColumnHeader:
    case QAccessible::StaticText:
    // Links that read alike lead to the same place (the artist of a song).
    case QAccessible::Link:
    case QAccessible::Table:
    case QAccessible::List: return false;
    default: return treeCheckNeedsName(node->role()) || node->state().focusable;
  }
}

bool treeCheckIsContainer(QAccessible::Role role) {
  return role == QAccessible::Window || role == QAccessible::Dialog || role == QAccessible::PopupMenu ||
         role == QAccessible::MenuBar || role == QAccessible::AlertMessage;
}

// Qt's AT-SPI bridge: showing is visible and not offscreen.
bool treeCheckShowing(const QAccessible::State& s) {
  return !s.invisible && !s.offscreen;
}

// Gives the area in which a name has to be unique, so a "Close" button in the window does not
// clash with one in a dialog. The search starts at the parent; nodes with no container share the
// null group.
QAccessibleInterface* treeCheckContainerOf(QAccessibleInterface* node) {
  for (QAccessibleInterface* p = node->parent(); p; p = p->parent())
    if (treeCheckIsContainer(p->role())) return p;
  return nullptr;
}

// Bounds one look, together with the depth limit in walk, so a tree that leads back into itself
// still ends. Hidden nodes count too, and nodes beyond the limit are left unread.
constexpr int kTreeCheckMaxNodes = 40000;

}  // namespace

AccessibilityTreeCheck::AccessibilityTreeCheck() {
  // The lambda holds this, so the destructor has to take the observer away before events_ is gone.
  // The recorded node pointers are later only compared with the focused node, not followed, as a
  // node may be deleted meanwhile.
  quillon::setAccessibleEventObserver([this](QAccessibleEvent& event) {
    events_.push_back({event.accessibleInterface(), event.type()});
  });
  // A new focus widget: only the focus events after it count.
  focusWatch_ = QObject::connect(qApp, &QApplication::focusChanged, [this] { events_.clear(); });
}

AccessibilityTreeCheck::~AccessibilityTreeCheck() {
  quillon::setAccessibleEventObserver({});
  // The lambda was connected without a receiver object of its own, so the connection would outlive
  // this checker if it were not cut here.
  QObject::disconnect(focusWatch_);
}

QString AccessibilityTreeCheck::pathOf(QAccessibleInterface* node) {
  QStringList parts;
  // Climbs up to the application node, which is left out, and prepends each part, so the outermost
  // comes first: Window 'Main' > Button 'Play'.
  for (QAccessibleInterface* n = node; n && n->role() != QAccessible::Application; n = n->parent()) {
    QString part = QStringLiteral("%1 '%2'").arg(
        QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(n->role())),
        n->text(QAccessible::Name));
    // Unnamed containers are told apart by what they are.
    if (n->object() && n->text(QAccessible::Name).isEmpty())
      part += QStringLiteral(" (%1)").arg(QString::fromLatin1(n->object()->metaObject()->className()));
    parts.prepend(part);
  }
  return parts.join(QStringLiteral(" > "));
}

void AccessibilityTreeCheck::add(const QString& screen, QAccessibleInterface* node, const QString& problem) {
  findings_ << QStringLiteral("%1: %2: %3").arg(screen, problem, pathOf(node));
}

// Goes down one level at a time, to a child that has focus or else to a widget holding the
// application's focus widget. found keeps the last focused node met: through an unfocused panel to
// a focused list and its focused row, it ends on the row. Null when none was met.
QAccessibleInterface* AccessibilityTreeCheck::focusedNode(QWidget* root) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(root);
  QAccessibleInterface* found = node && node->state().focused ? node : nullptr;
  while (node) {
    QAccessibleInterface* next = nullptr;
    for (int i = 0, n = node->childCount(); i < n && !next; ++i) {
      QAccessibleInterface* c = node->child(i);
      if (!c) continue;
      const QAccessible::State s = c->state();
      if (s.focused) {
        next = c;
      } else if (!s.invisible && c->childCount() > 0) {
        // The focus may lie deeper inside a container that has none itself.
        if (c->object() && c->object()->isWidgetType()) {
          auto* w = static_cast<QWidget*>(c->object());
          if (w->isAncestorOf(QApplication::focusWidget()) || w == QApplication::focusWidget()) next = c;
        }
      }
    }
    node = next;
    if (node && node->state().focused) found = node;
  }
  return found;
}

void AccessibilityTreeCheck::look(QWidget* root, const QString& screen) {
  QCoreApplication::processEvents();
  QAccessibleInterface* top = QAccessible::queryAccessibleInterface(root);
  if (!top) {
    findings_ << screen + QStringLiteral(": no accessibility node for the window");
    return;
  }
  std::vector<QAccessibleInterface*> interactive;
  walk(top, screen, false, 0, interactive);
  checkNames(interactive, screen);

  // An open dialog leaves nothing behind it within reach.
  bool dialogOpen = false;
  for (QAccessibleInterface* node : interactive)
    dialogOpen = dialogOpen || node->role() == QAccessible::Dialog;
  if (dialogOpen) {
    for (QAccessibleInterface* node : interactive) {
      // The window node encloses the dialog and has no dialog above it, so it would be reported
      // every time.
      if (node->role() == QAccessible::Window) continue;
      bool above = false;
      // Starts with the node itself, so the dialog passes its own test; popup menus and alerts
      // pass too, wherever they hang in the tree.
      for (QAccessibleInterface* n = node; n && !above; n = n->parent())
        above = n->role() == QAccessible::Dialog || n->role() == QAccessible::PopupMenu ||
                n->role() == QAccessible::AlertMessage;
      if (!above) add(screen, node, QStringLiteral("within reach behind an open dialog"));
    }
  }

  // A row, cell or tile that has the focus was named by a focus event.
  if (QAccessibleInterface* focused = focusedNode(root); focused && !focused->object()) {
    bool told = false;
    for (const Seen& e : events_) told = told || (e.node == focused && e.type == QAccessible::Focus);
    if (!told) add(screen, focused, QStringLiteral("focused without a focus event"));
  }
}

// Judges a node, then its children. The static counter starts anew at depth 0 and so covers the
// whole look, not one branch; recursive calls must pass depth + 1.
void AccessibilityTreeCheck::walk(QAccessibleInterface* node, const QString& screen, bool parentHidden,
                                  int depth, std::vector<QAccessibleInterface*>& interactive) {
  static int walked = 0;
  if (depth == 0) walked = 0;
  if (++walked > kTreeCheckMaxNodes || depth > 60) return;
  const QAccessible::State s = node->state();
  const QAccessible::Role role = node->role();
  bool hidden = parentHidden || s.invisible;
  if (auto* w =
          node->object() && node->object()->isWidgetType() ? static_cast<QWidget*>(node->object()) : nullptr;
      w && !w->isVisible()) {
    if (!s.invisible) add(screen, node, QStringLiteral("hidden but said to be showing"));
    hidden = true;
  }
  // Findings on hidden nodes add up: an invisible, focusable widget that claims to show inside a
  // hidden container gets this one, the one above and the one below.
  if (parentHidden && !s.invisible) add(screen, node, QStringLiteral("showing inside a hidden container"));
  if (hidden && s.focusable) add(screen, node, QStringLiteral("hidden but focusable"));
  const int children = node->childCount();
  if (hidden) {
    // What is inside is not read; it only must not claim to be shown.
    for (int i = 0; i < children; ++i)
      if (QAccessibleInterface* c = node->child(i)) walk(c, screen, true, depth + 1, interactive);
    return;
  }

  const QString name = node->text(QAccessible::Name).trimmed();
  if ((treeCheckNeedsName(role) || s.focusable) && role != QAccessible::Cell && name.isEmpty())
    add(screen, node, QStringLiteral("no name"));
  // Offscreen nodes were checked for a name above but stay out of this list, so a control scrolled
  // away cannot clash with a showing one.
  if (treeCheckShowing(s) && treeCheckNameMustBeUnique(node) && !name.isEmpty()) interactive.push_back(node);

  if ((role == QAccessible::Button || role == QAccessible::PageTab) && s.selected && !s.selectable &&
      !s.checkable)
    add(screen, node, QStringLiteral("a toggle that is not checkable"));
  if (role == QAccessible::StaticText && s.focusable) add(screen, node, QStringLiteral("a focusable label"));
  if ((role == QAccessible::Table || role == QAccessible::List || role == QAccessible::Tree) &&
      !node->tableInterface())
    add(screen, node, QStringLiteral("a table or list without the Table interface"));
  if (role == QAccessible::Slider && !s.disabled) {
    if (node->text(QAccessible::Value).isEmpty())
      add(screen, node, QStringLiteral("a slider without a value text"));
    static const QRegularExpression range(QStringLiteral("^[0-9.]+ – [0-9.]+$"));
    if (range.match(node->text(QAccessible::Description)).hasMatch())
      add(screen, node, QStringLiteral("a slider described by bare numbers"));
  }
  if (role == QAccessible::EditableText && !name.isEmpty() &&
      node->text(QAccessible::Description).trimmed() == name)
    add(screen, node, QStringLiteral("a text field whose description repeats its name"));
  if (role == QAccessible::Dialog && !s.modal) add(screen, node, QStringLiteral("a dialog not marked modal"));

  int selectedTabs = 0;
  for (int i = 0; i < children; ++i) {
    QAccessibleInterface* c = node->child(i);
    if (!c) {
      add(screen, node, QStringLiteral("a child %1 of %2 that is missing").arg(i).arg(children));
      continue;
    }
    // A null parent is let through, and so is a second interface of the same object; only a parent
    // with a different object is a finding.
    if (c->parent() != node && c->parent() && c->parent()->object() != node->object())
      add(screen, c, QStringLiteral("a child whose parent is another node"));
    if (role == QAccessible::Button && c->role() == QAccessible::Button && !c->state().invisible)
      add(screen, node, QStringLiteral("a button holding buttons"));
    if (c->role() == QAccessible::PageTab && !c->state().invisible && c->state().selected) ++selectedTabs;
    walk(c, screen, false, depth + 1, interactive);
  }
  if (selectedTabs > 1) add(screen, node, QStringLiteral("%1 tabs selected at once").arg(selectedTabs));
}

void AccessibilityTreeCheck::checkNames(const std::vector<QAccessibleInterface*>& interactive,
                                        const QString& screen) {
  // The first node with a name stays in the map, so three showing "Play" buttons in one dialog
  // give two findings, both pointing to the first.
  QMap<QPair<QAccessibleInterface*, QString>, QAccessibleInterface*> seen;
  for (QAccessibleInterface* node : interactive) {
    const auto key = qMakePair(treeCheckContainerOf(node), node->text(QAccessible::Name).trimmed());
    if (auto it = seen.find(key); it != seen.end()) {
      add(screen, node, QStringLiteral("the name of another control too (%1)").arg(pathOf(it.value())));
      continue;
    }
    seen.insert(key, node);
  }
}

}  // namespace velodia::testing
