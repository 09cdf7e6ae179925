#include "kits/harbeck/hb_virtual_accessible.h"

#include <QWindow>

namespace harbeck {

QWindow* HbVirtualNode::window() const {
  return owner_ && owner_->window() ? owner_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* HbVirtualNode::parent() const {
  if (parent_) return parent_;
  return owner_ ? QAccessible::queryAccessibleInterface(owner_.data()) : nullptr;
}

int HbVirtualNode::indexOfChild(const QAccessibleInterface* child) const {
  return virtualChildIndex(this, child);
}

int virtualChildIndex(const QAccessibleInterface* parent, const QAccessibleInterface* child) {
  const auto* node = dynamic_cast<const HbVirtualNode*>(child);
  if (!node || !parent) return -1;
  const int i = node->index();
  return i >= 0 && i < parent->childCount() && parent->child(i) == child ? i : -1;
}

QAccessibleInterface* HbVirtualNode::childAt(int x, int y) const {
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
  if (auto it = ids_.find(key); it != ids_.end())
    if (auto* found = QAccessible::accessibleInterface(it->second)) return found;
  QAccessibleInterface* made = make();
  ids_[key] = QAccessible::registerAccessibleInterface(made);
  return made;
}

void HbVirtualNodeCache::clear() {
  for (const auto& [key, id] : ids_) QAccessible::deleteAccessibleInterface(id);
  ids_.clear();
}

}  // namespace harbeck
