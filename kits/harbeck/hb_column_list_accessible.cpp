// What screen readers see of the column list: a table with a header row.
#include "kits/harbeck/hb_column_list.h"

#include "kits/harbeck/hb_foundations.h"

namespace harbeck {

// Child 0 of the table is the header row, so data row 4 is child 5. The interface is looked up
// through Qt instead of being built here, and the cast is there because that lookup takes a
// non-const object. A row outside 0 .. rowCount_ - 1 gives null.
QAccessibleInterface* HbColumnList::accessibleRow(int row) const {
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(const_cast<HbColumnList*>(this));
  return table && row >= 0 && row < rowCount_ ? table->child(1 + row) : nullptr;
}

quillon::QlAccessibleInfo HbColumnList::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::Table;
  info.name = semanticsLabel_;
  info.focusable = true;
  return info;
}

// The table: a header row of column titles and resize handles, then one row
// per data row with one cell per shown column.
class HbColumnListAccessible : public quillon::QlAccessibleControl {
 public:
  explicit HbColumnListAccessible(HbColumnList* list)
      : QlAccessibleControl(list, list), list_(list), table_(tableSource(list)) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast to the table interface has to come before the conversion to void*: a base class may
    // sit at another address than table_ itself, and the receiver casts the pointer straight back.
    // table_ is a member, so the pointer lasts as long as this object.
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(&table_);
    return QlAccessibleControl::interface_cast(type);
  }

  // 100 data rows give 101 children, an empty table still has its header row, and a destroyed list
  // has none.
  int childCount() const override { return list_ ? 1 + list_->rowCount_ : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return virtualChildIndex(this, child);
  }
  QAccessibleInterface* child(int index) const override {
    if (!list_ || index < 0 || index >= childCount()) return nullptr;
    return index == 0 ? headerNode(list_) : rowNode(list_, index - 1);
  }

 private:
  // The nodes outlive this interface (Qt may replace it), so they hold the
  // list, never the interface.
  static QAccessibleInterface* headerNode(HbColumnList* owner) {
    QPointer<HbColumnList> list = owner;
    // Keys into nodes_ are shared out by range: -1 is the header row, -1000 - c a title, -100000 -
    // c a handle, and zero upwards the data rows and cells. A new kind of node needs a range that
    // meets none of these.
    return owner->nodes_.get(-1, [list] {
      // Created with an empty source that is set at the end, because the source's child function
      // needs this node's address as the parent of the titles and handles.
      auto* header = new HbVirtualNode(list, nullptr, 0, {});
      HbVirtualSource src;
      src.info = [list] {
        HbVirtualInfo i;
        i.role = QAccessible::Row;
        if (!list) return i;
        i.rect = list->header()->geometry();
        // Named by its titles, as a screen reader reads a header row.
        QStringList titles;
        for (const auto& c : list->shownColumns()) titles << c.label;
        i.name = titles.join(QStringLiteral(", "));
        return i;
      };
      // Each shown column's title, then its resize handle when it has one.
      src.childCount = [list] {
        if (!list) return 0;
        int n = 0;
        // Has to count by the same rule child walks by: three columns, two of them resizable, give
        // 5.
        for (const auto& c : list->shownColumns()) n += list->header()->isResizable(c) ? 2 : 1;
        return n;
      };
      // Counts titles and handles in order until the count meets index. With column 0 resizable
      // and column 1 not, index 0 is title 0, index 1 its handle and index 2 title 1.
      src.child = [list, header](int index) -> QAccessibleInterface* {
        if (!list) return nullptr;
        const auto columns = list->shownColumns();
        int n = 0;
        for (int c = 0; c < int(columns.size()); ++c) {
          if (n == index) return headerCellNode(list, header, c, n);
          ++n;
          if (list->header()->isResizable(columns[c])) {
            if (n == index) return handleNode(list, header, c, n);
            ++n;
          }
        }
        return nullptr;
      };
      header->setSource(src);
      return header;
    });
  }

  static QAccessibleInterface* headerCellNode(HbColumnList* owner, QAccessibleInterface* parent, int c,
                                              int index) {
    QPointer<HbColumnList> list = owner;
    // Keyed by position among the shown columns, not by column key, so after a column is hidden
    // the node describes whichever column now stands at c. That is why the callbacks read
    // shownColumns afresh and check c against its size.
    return owner->nodes_.get(-1000 - c, [list, parent, c, index] {
      HbVirtualSource src;
      src.info = [list, c] {
        HbVirtualInfo i;
        i.role = QAccessible::ColumnHeader;
        if (!list) return i;
        const auto columns = list->shownColumns();
        if (c >= int(columns.size())) return i;
        const HbColumn& col = columns[c];
        i.name = col.label;
        const auto& strings = harbeckStringsOf(list);
        if (list->sort() && list->sort()->column == col.key) {
          i.value = list->sort()->direction == HbSortDirection::ascending ? strings.sortedAscending()
                                                                          : strings.sortedDescending();
          // Qt's AT-SPI bridge drops the value text of a header; its description is read.
          i.description = i.value;
        }
        // cellRect is in header coordinates; adding the header's position gives list coordinates,
        // which the row and cell rectangles use too.
        i.rect = list->header()->cellRect(col.key).translated(list->header()->pos());
        i.actions << QAccessibleActionInterface::pressAction();
        return i;
      };
      src.place = [c] { return HbCellPlace{-1, c}; };
      src.act = [list, c](const QString& action) {
        if (!list || action != QAccessibleActionInterface::pressAction()) return;
        const auto columns = list->shownColumns();
        if (c < int(columns.size())) list->sortBy(columns[c].key);
      };
      return new HbVirtualNode(list, parent, index, src);
    });
  }

  static QAccessibleInterface* handleNode(HbColumnList* owner, QAccessibleInterface* parent, int c,
                                          int index) {
    QPointer<HbColumnList> list = owner;
    return owner->nodes_.get(-100000 - c, [list, parent, c, index] {
      HbVirtualSource src;
      // Looks the column up at each call and gives nothing when the list is gone or c is past the
      // last shown column. Callers that test the result therefore need no null check of their own
      // on list.
      const auto column = [list, c]() -> std::optional<HbColumn> {
        if (!list) return std::nullopt;
        const auto columns = list->shownColumns();
        if (c >= int(columns.size())) return std::nullopt;
        return columns[c];
      };
      src.info = [list, column] {
        HbVirtualInfo i;
        i.role = QAccessible::Slider;
        const auto col = column();
        if (!col) return i;
        i.name = harbeckStringsOf(list).resizeColumnLabel(col->label);
        // A 120 px column with a minimum of 40 reports 120, and its steps lead to 136 and 104. The
        // upper end of the range is built as in clampColumnWidth, so it cannot fall below the
        // minimum.
        const auto steps = columnResizeSteps(*col, list->columnWidthOf(*col));
        i.value = QString::number(steps.value);
        i.range = HbVirtualInfo::Range{double(steps.value), col->minWidth,
                                       std::max(col->minWidth, HbColumn::kMaxWidth), 16};
        i.rect = list->header()->handleRect(col->key).translated(list->header()->pos());
        i.actions << QAccessibleActionInterface::increaseAction()
                  << QAccessibleActionInterface::decreaseAction();
        return i;
      };
      // Takes the same two steps as a header drag: a live width, then finishResize to report it.
      // Any other action returns before finishResize, as no live width was set for it.
      src.act = [list, column](const QString& action) {
        const auto col = column();
        if (!col) return;
        const auto steps = columnResizeSteps(*col, list->columnWidthOf(*col));
        if (action == QAccessibleActionInterface::increaseAction())
          list->setLiveWidth(col->key, steps.increased);
        else if (action == QAccessibleActionInterface::decreaseAction())
          list->setLiveWidth(col->key, steps.decreased);
        else
          return;
        list->finishResize(col->key);
      };
      return new HbVirtualNode(list, parent, index, src);
    });
  }

  static QAccessibleInterface* rowNode(HbColumnList* owner, int r) {
    QPointer<HbColumnList> list = owner;
    // The row number sits above ten low bits, which are 0 for the row itself and c + 1 for its
    // cells: row 3 is 3072 and its first cell 3073. Widening to qint64 comes before the shift
    // because an int would overflow from row 2,097,152 on.
    return owner->nodes_.get(qint64(r) << 10, [list, r] {
      auto* node = new HbVirtualNode(list, nullptr, 1 + r, {});
      HbVirtualSource src;
      src.info = [list, r] {
        HbVirtualInfo i;
        i.role = QAccessible::Row;
        if (!list) return i;
        i.name = list->rowSemanticsLabel_ ? list->rowSemanticsLabel_(r) : QString();
        i.state.selectable = true;
        i.state.selected = list->selection().isRowSelected(r);
        i.state.focusable = true;
        // Keyboard focus belongs to the list, so the selection's focused row counts as focused
        // only while the list has it.
        i.state.focused = list->hasFocus() && list->selection().focused() == r;
        const QRect rr = list->rowRect(r);
        i.rect = QRect(list->viewport()->mapTo(list, rr.topLeft()), rr.size());
        i.state.offscreen = !rr.intersects(list->viewport()->rect());
        i.actions << QAccessibleActionInterface::pressAction();
        return i;
      };
      // A press selects this row alone, replacing a selection of several rows.
      src.act = [list, r](const QString& action) {
        if (list && action == QAccessibleActionInterface::pressAction())
          list->commitSelection(list->selection().selectOnly(r));
      };
      src.place = [r] { return HbCellPlace{r, -1}; };
      src.childCount = [list] { return list ? int(list->shownColumns().size()) : 0; };
      src.child = [list, node, r](int c) -> QAccessibleInterface* {
        return list ? cellNode(list, node, r, c) : nullptr;
      };
      node->setSource(src);
      return node;
    });
  }

  static QAccessibleInterface* cellNode(HbColumnList* owner, QAccessibleInterface* parent, int r, int c) {
    QPointer<HbColumnList> list = owner;
    // c + 1 has to fit in the ten low bits, so columns 0 .. 1022 stay clear of the next row's
    // keys.
    return owner->nodes_.get((qint64(r) << 10) | (c + 1), [list, parent, r, c] {
      HbVirtualSource src;
      src.info = [list, r, c] {
        HbVirtualInfo i;
        i.role = QAccessible::Cell;
        if (!list) return i;
        const auto columns = list->shownColumns();
        if (c >= int(columns.size())) return i;
        i.name = list->cellText(r, columns[c]);
        const auto span = list->columnSpan(c);
        const QRect rr = list->rowRect(r);
        i.rect = QRect(list->viewport()->mapTo(list, QPoint(int(span.first), rr.top())),
                       QSize(int(span.second - span.first), rr.height()));
        i.state.selectable = true;
        i.state.selected = list->selection().isRowSelected(r);
        i.state.offscreen = !rr.intersects(list->viewport()->rect());
        return i;
      };
      src.place = [r, c] { return HbCellPlace{r, c}; };
      // Searches the header row's children because the handles between titles make a title's child
      // index differ from its column number. Handles are passed over by their role.
      src.columnHeaders = [list, c]() -> QList<QAccessibleInterface*> {
        if (!list) return {};
        QAccessibleInterface* header = headerNode(list);
        // The header row holds each title, then its handle when it has one.
        for (int i = 0, n = header->childCount(); i < n; ++i) {
          QAccessibleInterface* cell = header->child(i);
          if (cell && cell->role() == QAccessible::ColumnHeader && cell->tableCellInterface() &&
              cell->tableCellInterface()->columnIndex() == c)
            return {cell};
        }
        return {};
      };
      return new HbVirtualNode(list, parent, c, src);
    });
  }

  static HbTableSource tableSource(HbColumnList* owner) {
    QPointer<HbColumnList> list = owner;
    HbTableSource t;
    t.rowCount = [list] { return list ? list->rowCount_ : 0; };
    t.columnCount = [list] { return list ? int(list->shownColumns().size()) : 0; };
    // Goes through accessibleRow and the row's own child function, so a table lookup and a walk
    // down the tree reach a cell by the same path.
    t.cell = [list](int r, int c) -> QAccessibleInterface* {
      QAccessibleInterface* row = list ? list->accessibleRow(r) : nullptr;
      return row ? row->child(c) : nullptr;
    };
    t.selectedRows = [list] {
      return list ? std::vector<int>(list->selection().selected().begin(), list->selection().selected().end())
                  : std::vector<int>{};
    };
    t.setRowSelected = [list](int r, bool on) {
      // The owner holds the selection, so without a callback to tell it of a change the request is
      // refused. A row already in the wanted state counts as done, and nothing is committed.
      if (!list || !list->onSelectionChanged_) return false;
      const HbRowSelection& now = list->selection();
      if (now.isRowSelected(r) == on) return true;
      std::set<int> rows = now.selected();
      if (on)
        rows.insert(r);
      else
        rows.erase(r);
      // Adding row 7 to {2, 5} gives {2, 5, 7} with focus and anchor on 7. Removing a row leaves
      // both where they were, even when they are on that row.
      list->commitSelection(HbRowSelection(std::move(rows), on ? std::optional<int>(r) : now.focused(),
                                           on ? std::optional<int>(r) : now.anchor()));
      return true;
    };
    return t;
  }

  QPointer<HbColumnList> list_;
  HbVirtualTable table_;
};

// The argument is not needed because the list is itself the widget. The nodes live in the list's
// nodes_, so an interface created later works with the same cache.
QAccessibleInterface* HbColumnList::createAccessibleInterface(QWidget*) {
  return new HbColumnListAccessible(this);
}

}  // namespace harbeck
