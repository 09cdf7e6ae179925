/*
 * Turns the callbacks a view supplies into Qt accessibility objects for things it only paints.
 * Nodes and tables keep no copy of the content: each query runs the callbacks again, and a node
 * whose owner is gone answers with empty values. The cache holds Qt's ids for the nodes so that
 * repeated lookups give the same object, which child lookups by identity depend on. The free
 * functions at the end report selection and focus changes for those nodes.
 */
#include "kits/harbeck/hb_virtual_accessible.h"

#include "kits/quillon/ql_accessible.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace harbeck {

QWindow* HbVirtualNode::window() const {
  return owner_ && owner_->window() ? owner_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* HbVirtualNode::parent() const {
  if (parent_) return parent_;
  return owner_ ? QAccessible::queryAccessibleInterface(owner_.data()) : nullptr;
}

QAccessible::State HbVirtualNode::state() const {
  QAccessible::State s = info().state;
  if (owner_ && !owner_->isVisible()) {
    s.invisible = true;
    s.focusable = false;
    s.focused = false;
  }
  return s;
}

QAccessibleInterface* HbVirtualNode::table() const {
  return owner_ ? QAccessible::queryAccessibleInterface(owner_.data()) : nullptr;
}

int HbVirtualNode::indexOfChild(const QAccessibleInterface* child) const {
  return virtualChildIndex(this, child);
}

// The node's stored index is only a hint: it counts if it is in range and the parent still gives
// this very node there. A node with index 3 under a parent that now has 3 children yields -1.
int virtualChildIndex(const QAccessibleInterface* parent, const QAccessibleInterface* child) {
  const auto* node = dynamic_cast<const HbVirtualNode*>(child);
  if (!node || !parent) return -1;
  const int i = node->index();
  return i >= 0 && i < parent->childCount() && parent->child(i) == child ? i : -1;
}

QAccessibleInterface* HbVirtualNode::childAt(int x, int y) const {
  // x and y are screen coordinates, as rect() gives them. Only direct children are tested, and the
  // first hit wins where they overlap.
  for (int i = 0; i < childCount(); ++i)
    if (auto* c = child(i); c && c->rect().contains(x, y)) return c;
  return nullptr;
}

QString HbVirtualNode::text(QAccessible::Text t) const {
  const HbVirtualInfo i = info();
  switch (t) {
    case QAccessible::Name: return i.name;
    case QAccessible::Value: return i.value;
    case QAccessible::Description: return i.description;
    default: return {};
  }
}

QRect HbVirtualNode::rect() const {
  if (!owner_) return {};
  const QRect r = info().rect;
  return QRect(owner_->mapToGlobal(r.topLeft()), r.size());
}

QAccessibleInterface* HbVirtualNodeCache::get(qint64 key,
                                              const std::function<QAccessibleInterface*()>& make) {
  // Ids are kept instead of pointers because Qt may have deleted an interface; its id then finds
  // nothing, and a new node replaces the entry. No iterator is held while make() runs, so it may
  // call get() itself.
  if (auto it = ids_.find(key); it != ids_.end())
    if (auto* found = QAccessible::accessibleInterface(it->second)) return found;
  QAccessibleInterface* made = make();
  ids_[key] = QAccessible::registerAccessibleInterface(made);
  return made;
}

void HbVirtualNodeCache::clear() {
  // Deletes the interfaces too, so pointers handed out by get() must not be used after this.
  for (const auto& [key, id] : ids_) QAccessible::deleteAccessibleInterface(id);
  ids_.clear();
}

QAccessibleInterface* HbVirtualTable::cellAt(int row, int column) const {
  if (!source_.cell || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
  return source_.cell(row, column);
}

QList<QAccessibleInterface*> HbVirtualTable::selectedCells() const {
  QList<QAccessibleInterface*> cells;
  const int columns = columnCount();
  for (int row : rows())
    for (int c = 0; c < columns; ++c)
      if (auto* cell = cellAt(row, c)) cells << cell;
  return cells;
}

QList<int> HbVirtualTable::selectedRows() const {
  const auto selected = rows();
  return QList<int>(selected.begin(), selected.end());
}

bool HbVirtualTable::isRowSelected(int row) const {
  const auto selected = rows();
  // Relies on the source giving its rows in ascending order.
  return std::binary_search(selected.begin(), selected.end(), row);
}

bool HbVirtualTable::selectRow(int row) {
  if (!source_.setRowSelected || row < 0 || row >= rowCount()) return false;
  return source_.setRowSelected(row, true);
}

bool HbVirtualTable::unselectRow(int row) {
  if (!source_.setRowSelected || row < 0 || row >= rowCount()) return false;
  return source_.setRowSelected(row, false);
}

void postNodeEvent(QAccessibleInterface* node, QAccessible::Event type) {
  if (!node) return;
  QAccessibleEvent event(node, type);
  quillon::postAccessibleEvent(event);
}

namespace {
// Past this many rows changing at once (select all) one event stands for them.
constexpr std::size_t kNamedSelectionChanges = 64;
}  // namespace

void postRowSelectionEvents(QWidget* view, const std::set<int>& before, const std::set<int>& after,
                            std::optional<int> focusedBefore, std::optional<int> focusedAfter,
                            const std::function<QAccessibleInterface*(int row)>& rowNode) {
  std::vector<int> added, removed;
  // From {1, 2, 3} to {2, 3, 4}, added is {4} and removed is {1}. Both lists count towards the
  // limit: 64 changes are still named one by one, 65 become a single event.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
  if (added.size() + removed.size() > kNamedSelectionChanges) {
    QAccessibleEvent event(view, QAccessible::Selection);
    quillon::postAccessibleEvent(event);
  } else {
    for (int row : removed) postNodeEvent(rowNode(row), QAccessible::SelectionRemove);
    for (int row : added) postNodeEvent(rowNode(row), QAccessible::SelectionAdd);
  }
  // Comes after the selection events. A first focused row counts as a change, since an empty
  // optional differs from a set one.
  if (view->hasFocus() && focusedAfter && focusedAfter != focusedBefore)
    postNodeEvent(rowNode(*focusedAfter), QAccessible::Focus);
}

void postRowFocusSoon(QWidget* view, const std::function<QAccessibleInterface*()>& focusedNode) {
  // Focus taken twice before the loop runs is told once.
  static const char* const kPending = "hbRowFocusPending";
  if (view->property(kPending).toBool()) return;
  view->setProperty(kPending, true);
  QPointer<QWidget> guard = view;
  // The callback is copied and runs later, so what it captures must live until then. When two
  // calls fall together, the first one's callback is used. The flag is cleared before the focus
  // check, so that a view which lost focus meanwhile can still queue an event next time.
  QTimer::singleShot(0, view, [guard, focusedNode] {
    if (!guard) return;
    guard->setProperty(kPending, false);
    if (guard->hasFocus()) postNodeEvent(focusedNode(), QAccessible::Focus);
  });
}

}  // namespace harbeck
