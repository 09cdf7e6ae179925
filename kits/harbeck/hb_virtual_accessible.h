#pragma once

// Accessibility nodes for things a kit view paints but that are no widgets
// (table rows and cells, header cells, menu items, list rows). A view makes
// them on demand through an HbVirtualNodeCache, which registers them with Qt
// and drops them when the view's content changes or the view goes.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace harbeck {

struct HbVirtualInfo {
  QAccessible::Role role = QAccessible::Client;
  QString name;
  QString value;
  QString description;
  QAccessible::State state;
  QStringList actions;
  QRect rect;  // in the owner's coordinates
  // A node that adjusts a number (a column's resize handle): screen readers
  // read a slider's value through the value interface, not its value text.
  struct Range {
    double value, minimum, maximum, step;
  };
  std::optional<Range> range;
  // The key that runs the node's first action (a menu title's Alt+letter).
  QString keyBinding;
};

struct HbVirtualSource {
  std::function<HbVirtualInfo()> info;
  std::function<void(const QString& action)> act;
  std::function<int()> childCount;
  std::function<QAccessibleInterface*(int)> child;
};

class HbVirtualNode : public QAccessibleInterface,
                      public QAccessibleActionInterface,
                      public QAccessibleValueInterface {
 public:
  // `parent` is another virtual node, or null for a child of the owner's own
  // interface (looked up on each call: Qt may replace it). `index` is the
  // node's place among its parent's children.
  HbVirtualNode(QWidget* owner, QAccessibleInterface* parent, int index, HbVirtualSource source)
      : owner_(owner), parent_(parent), index_(index), source_(std::move(source)) {}

  int index() const { return index_; }

  // For nodes whose children need the node itself.
  void setSource(HbVirtualSource source) { source_ = std::move(source); }

  bool isValid() const override { return !owner_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override {
    return source_.child && index >= 0 && index < childCount() ? source_.child(index) : nullptr;
  }
  int childCount() const override { return source_.childCount ? source_.childCount() : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override { return info().role; }
  QAccessible::State state() const override { return info().state; }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::ValueInterface && info().range)
      return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override { return info().actions; }
  void doAction(const QString& action) override {
    if (source_.act && isValid()) source_.act(action);
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    const HbVirtualInfo i = info();
    if (i.keyBinding.isEmpty() || i.actions.isEmpty() || i.actions.first() != action) return {};
    return {i.keyBinding};
  }
  // Changes go through the increase and decrease actions only.
  QVariant currentValue() const override { return rangePart(&HbVirtualInfo::Range::value); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return rangePart(&HbVirtualInfo::Range::maximum); }
  QVariant minimumValue() const override { return rangePart(&HbVirtualInfo::Range::minimum); }
  QVariant minimumStepSize() const override { return rangePart(&HbVirtualInfo::Range::step); }

 private:
  HbVirtualInfo info() const { return isValid() && source_.info ? source_.info() : HbVirtualInfo{}; }
  QVariant rangePart(double HbVirtualInfo::Range::*part) const {
    const auto range = info().range;
    return range ? QVariant((*range).*part) : QVariant();
  }
  QPointer<QWidget> owner_;
  QAccessibleInterface* parent_;
  int index_;
  HbVirtualSource source_;
};

// The index of `child` among the children of `parent` when it is one of its
// virtual nodes, else -1; never walks the children.
int virtualChildIndex(const QAccessibleInterface* parent, const QAccessibleInterface* child);

// Nodes by a key of the owner's choosing (a row, a row and a column, ...).
class HbVirtualNodeCache {
 public:
  ~HbVirtualNodeCache() { clear(); }
  QAccessibleInterface* get(qint64 key, const std::function<QAccessibleInterface*()>& make);
  void clear();

 private:
  std::map<qint64, QAccessible::Id> ids_;
};

}  // namespace harbeck
