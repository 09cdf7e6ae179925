#pragma once

// HbColumnList: the kit's table. A header of column titles over a list of
// 28 px rows that paints only the rows in view, so it costs the same for 100
// rows or 100,000. The owner holds everything that lasts (rows, selection,
// sort, widths, hidden columns) and hears of every change through the
// callbacks; the table keeps only hover, a width while it is being dragged
// and the memory of the last press. Rows are not widgets: rowRect gives a
// row's place so tests and screens can point at it.

#include "kits/harbeck/hb_columns.h"
#include "kits/harbeck/hb_row_selection.h"
#include "kits/harbeck/hb_tooltip.h"
#include "kits/harbeck/hb_virtual_accessible.h"
#include "kits/quillon/ql_accessible.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <optional>

namespace harbeck {

class HbColumnHeader;

class HbColumnList : public QAbstractScrollArea, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 28, kHeaderHeight = 28, kCellPad = 8;

  // Paints one cell's content into `content` (the cell less 8 px either side).
  using CellPainter = std::function<void(QPainter&, const QRectF& content, int row, const HbColumn&)>;
  using CellText = std::function<QString(int row, const HbColumn&)>;
  // The tooltip of a painted place in a cell (an icon) under `at`, both in viewport() coordinates.
  using CellTooltip =
      std::function<std::optional<HbTooltipSpot>(int row, const HbColumn&, const QRectF& content, QPoint at)>;

  explicit HbColumnList(QWidget* parent = nullptr);
  ~HbColumnList() override;

  void setColumns(std::vector<HbColumn> columns);
  void setRowCount(int count);
  // The text a cell shows (and speaks); a cell painter, when set, draws instead.
  void setCellText(CellText text);
  void setCellPainter(CellPainter painter);
  void setCellTooltip(CellTooltip tooltip);
  void setSelection(const HbRowSelection& selection);
  void setOnSelectionChanged(std::function<void(const HbRowSelection&)> f) {
    onSelectionChanged_ = std::move(f);
  }
  void setSort(std::optional<HbColumnSort> sort);
  void setOnSortChanged(std::function<void(const HbColumnSort&)> f) { onSortChanged_ = std::move(f); }
  void setColumnWidths(HbColumnWidths widths);
  // Without it no column can be resized.
  void setOnColumnResized(std::function<void(const QString& key, double width)> f);
  void setHiddenColumns(std::set<QString> hidden);
  // Without it the header opens no menu.
  void setOnColumnVisibilityChanged(std::function<void(const QString& key, bool visible)> f) {
    onColumnVisibilityChanged_ = std::move(f);
  }
  void setOnActivate(std::function<void(int row)> f) { onActivate_ = std::move(f); }
  void setOnRowContextMenu(std::function<void(int row, QPoint global)> f) {
    onRowContextMenu_ = std::move(f);
  }
  void setSemanticsLabel(const QString& label) { semanticsLabel_ = label; }
  void setRowSemanticsLabel(std::function<QString(int row)> f) { rowSemanticsLabel_ = std::move(f); }

  const std::vector<HbColumn>& columns() const { return columns_; }
  int rowCount() const { return rowCount_; }
  const HbRowSelection& selection() const { return selection_; }
  const std::optional<HbColumnSort>& sort() const { return sort_; }
  const std::set<QString>& hiddenColumns() const { return hidden_; }
  bool canResizeColumns() const { return bool(onColumnResized_); }
  bool hasHeaderMenu() const { return bool(onColumnVisibilityChanged_); }
  QString cellText(int row, const HbColumn& column) const;

  // The visible columns with their widths for the current size.
  std::vector<HbColumn> shownColumns() const;
  std::vector<double> shownWidths() const;
  // x range of visible column `index` (reading direction and sideways scroll
  // applied), in viewport and header coordinates.
  std::pair<double, double> columnSpan(int index) const;
  // The shown columns' widths added up; wider than the viewport, the table scrolls sideways.
  double contentWidth() const;
  double horizontalOffset() const;
  double columnWidthOf(const HbColumn& column) const;

  HbColumnHeader* header() const { return header_; }
  // Where row `row` is, in viewport() coordinates.
  QRect rowRect(int row) const;
  std::optional<int> rowAt(QPoint viewportPosition) const;
  std::optional<int> hoveredRow() const { return hovered_; }
  double scrollOffset() const;
  void scrollRowIntoView(int row);
  void scrollColumnIntoView(const QString& key);
  int rowsPerPageNow() const;

  // Resizing by the header: a live width while a drag runs, then the report.
  void setLiveWidth(const QString& key, double width);
  void finishResize(const QString& key);
  void openHeaderMenu(QPoint global);
  void sortBy(const QString& key);
  void commitSelection(const HbRowSelection& next);

  quillon::QlAccessibleInfo accessibleInfo() const override;
  QAccessibleInterface* createAccessibleInterface(QWidget* self) override;
  // The accessibility node of data row `row`.
  QAccessibleInterface* accessibleRow(int row) const;

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  friend class HbColumnListAccessible;
  void updateScrollRange();
  void layoutHeader();
  void contentChanged();
  void pressRow(QMouseEvent* event);
  void releaseRow(QMouseEvent* event);
  void openRowContextMenu(int row, QPoint global);
  void setHovered(std::optional<int> row);
  void apply(const HbRowPointer::Result& result);

  std::vector<HbColumn> columns_;
  int rowCount_ = 0;
  CellText cellText_;
  CellPainter cellPainter_;
  CellTooltip cellTooltip_;
  HbRowSelection selection_;
  std::function<void(const HbRowSelection&)> onSelectionChanged_;
  std::optional<HbColumnSort> sort_;
  std::function<void(const HbColumnSort&)> onSortChanged_;
  HbColumnWidths widths_;
  HbColumnWidths live_;
  std::function<void(const QString&, double)> onColumnResized_;
  std::set<QString> hidden_;
  std::function<void(const QString&, bool)> onColumnVisibilityChanged_;
  std::function<void(int)> onActivate_;
  std::function<void(int, QPoint)> onRowContextMenu_;
  QString semanticsLabel_;
  std::function<QString(int)> rowSemanticsLabel_;

  HbColumnHeader* header_;
  HbRowPointer pointer_;
  std::optional<int> hovered_;
  bool contextPress_ = false;
  mutable HbVirtualNodeCache nodes_;
};

// The header row: click a title to sort, drag the line at a title's right
// edge to resize, secondary click for the menu of columns.
class HbColumnHeader : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHandleWidth = 8;

  explicit HbColumnHeader(HbColumnList* list);

  // In header coordinates; empty for a column that is not shown.
  QRect cellRect(const QString& key) const;
  QRect handleRect(const QString& key) const;
  bool isResizable(const HbColumn& column) const;
  std::optional<int> hoveredCell() const { return hovered_; }
  std::optional<int> resizingCell() const { return resizing_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  void leaveEvent(QEvent* event) override;

 private:
  std::optional<int> cellAt(double x) const;
  std::optional<int> handleAt(double x) const;

  HbColumnList* list_;
  std::optional<int> hovered_, handleHovered_, resizing_, pressedCell_;
  double dragStartX_ = 0, dragStartWidth_ = 0;
};

}  // namespace harbeck
