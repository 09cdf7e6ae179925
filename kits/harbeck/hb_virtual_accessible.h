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
#include <set>
#include <vector>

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

// Where a node sits in its owner's table (a cell, a row, a tile of a grid).
struct HbCellPlace {
  int row = -1, column = -1;
};

struct HbVirtualSource {
  std::function<HbVirtualInfo()> info;
  std::function<void(const QString& action)> act;
  std::function<int()> childCount;
  std::function<QAccessibleInterface*(int)> child;
  // Set on the nodes of a table: their place and the header cells over them.
  std::function<HbCellPlace()> place;
  std::function<QList<QAccessibleInterface*>()> columnHeaders;
};

class HbVirtualNode : public QAccessibleInterface,
                      public QAccessibleActionInterface,
                      public QAccessibleValueInterface,
                      public QAccessibleTableCellInterface {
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
  // A node of a hidden view is hidden too.
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::ValueInterface && info().range)
      return static_cast<QAccessibleValueInterface*>(this);
    if (type == QAccessible::TableCellInterface && source_.place)
      return static_cast<QAccessibleTableCellInterface*>(this);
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

  bool isSelected() const override { return state().selected; }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    return source_.columnHeaders && isValid() ? source_.columnHeaders() : QList<QAccessibleInterface*>();
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return place().column; }
  int rowIndex() const override { return place().row; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  // The owner's own interface, which carries the table.
  QAccessibleInterface* table() const override;

 private:
  HbCellPlace place() const { return source_.place && isValid() ? source_.place() : HbCellPlace{}; }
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

// The table of a kit view whose rows (or tiles) are virtual nodes. Selection
// is by whole rows; Qt 6.4 has no selection interface, so the table's
// selected rows and the nodes' selected state carry it.
struct HbTableSource {
  std::function<int()> rowCount, columnCount;
  std::function<QAccessibleInterface*(int row, int column)> cell;
  std::function<std::vector<int>()> selectedRows;  // ascending
  // Absent where the view's selection cannot be changed from outside.
  std::function<bool(int row, bool selected)> setRowSelected;
};

class HbVirtualTable : public QAccessibleTableInterface {
 public:
  explicit HbVirtualTable(HbTableSource source) : source_(std::move(source)) {}

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override;
  int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
  QList<QAccessibleInterface*> selectedCells() const override;
  QString columnDescription(int) const override { return {}; }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return int(rows().size()); }
  int columnCount() const override { return source_.columnCount ? source_.columnCount() : 0; }
  int rowCount() const override { return source_.rowCount ? source_.rowCount() : 0; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override;
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override;
  bool selectRow(int row) override;
  bool selectColumn(int) override { return false; }
  bool unselectRow(int row) override;
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

 private:
  std::vector<int> rows() const { return source_.selectedRows ? source_.selectedRows() : std::vector<int>{}; }
  HbTableSource source_;
};

// Sends `type` (Focus, SelectionAdd, SelectionRemove, ...) for a virtual node
// through the kits' event path.
void postNodeEvent(QAccessibleInterface* node, QAccessible::Event type);

// What a screen reader must hear when a view's selection moves from `before`
// to `after`: each row that turned selected or unselected (one Selection event
// on the view when too many did to name them), and, while the view has focus,
// the focus on the new focused row. `rowNode` gives a row's node.
void postRowSelectionEvents(QWidget* view, const std::set<int>& before, const std::set<int>& after,
                            std::optional<int> focusedBefore, std::optional<int> focusedAfter,
                            const std::function<QAccessibleInterface*(int row)>& rowNode);

// The focus event on the focused row of a view that just took focus. Qt sends
// the view's own focus event after focusInEvent returns, so this one goes
// out just after it.
void postRowFocusSoon(QWidget* view, const std::function<QAccessibleInterface*()>& focusedNode);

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
