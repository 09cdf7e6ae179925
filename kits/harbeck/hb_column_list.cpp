#include "kits/harbeck/hb_column_list.h"

#include "app/core/clock.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_list_math.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_scrollbar.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <cmath>

namespace harbeck {

HbColumnList::HbColumnList(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  useKitScrollbar(this);
  // Columns the user turns on stay reachable: past the viewport the table scrolls sideways.
  setHorizontalScrollBar(new HbScrollbar(Qt::Horizontal));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setViewportMargins(0, kHeaderHeight, 0, 0);
  header_ = new HbColumnHeader(this);
  connect(&HbFocusHighlight::instance(), &HbFocusHighlight::changed, this, [this] { viewport()->update(); });
}

HbColumnList::~HbColumnList() = default;

void HbColumnList::contentChanged() {
  nodes_.clear();
  updateScrollRange();
  viewport()->update();
  header_->update();
}

void HbColumnList::setColumns(std::vector<HbColumn> columns) {
  columns_ = std::move(columns);
  contentChanged();
}

void HbColumnList::setRowCount(int count) {
  if (count == rowCount_) return;
  rowCount_ = std::max(0, count);
  if (hovered_ && *hovered_ >= rowCount_) hovered_.reset();
  contentChanged();
}

void HbColumnList::setCellText(CellText text) {
  cellText_ = std::move(text);
  viewport()->update();
}

void HbColumnList::setCellPainter(CellPainter painter) {
  cellPainter_ = std::move(painter);
  viewport()->update();
}

void HbColumnList::setCellTooltip(CellTooltip tooltip) {
  cellTooltip_ = std::move(tooltip);
  QPointer<HbColumnList> self(this);
  HbTooltip::attachSpots(viewport(), [self](QPoint at) -> std::optional<HbTooltipSpot> {
    if (!self || !self->cellTooltip_) return std::nullopt;
    const std::optional<int> row = self->rowAt(at);
    if (!row) return std::nullopt;
    const auto columns = self->shownColumns();
    for (int c = 0; c < int(columns.size()); ++c) {
      const auto span = self->columnSpan(c);
      if (at.x() < span.first || at.x() >= span.second) continue;
      const QRect r = self->rowRect(*row);
      const QRectF content(span.first + kCellPad, r.top(), span.second - span.first - 2 * kCellPad,
                           r.height());
      return self->cellTooltip_(*row, columns[c], content, at);
    }
    return std::nullopt;
  });
}

void HbColumnList::setSelection(const HbRowSelection& selection) {
  if (selection == selection_) return;
  const HbRowSelection before = selection_;
  selection_ = selection;
  viewport()->update();
  postRowSelectionEvents(this, before.selected(), selection_.selected(), before.focused(),
                         selection_.focused(), [this](int row) { return accessibleRow(row); });
}

QAccessibleInterface* HbColumnList::accessibleRow(int row) const {
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(const_cast<HbColumnList*>(this));
  return table && row >= 0 && row < rowCount_ ? table->child(1 + row) : nullptr;
}

void HbColumnList::setSort(std::optional<HbColumnSort> sort) {
  sort_ = std::move(sort);
  header_->update();
}

void HbColumnList::setColumnWidths(HbColumnWidths widths) {
  widths_ = std::move(widths);
  updateScrollRange();
  viewport()->update();
  header_->update();
}

void HbColumnList::setOnColumnResized(std::function<void(const QString&, double)> f) {
  onColumnResized_ = std::move(f);
  header_->update();
}

void HbColumnList::setHiddenColumns(std::set<QString> hidden) {
  std::vector<QString> shown;
  for (const QString& key : hidden_)
    if (!hidden.count(key)) shown.push_back(key);
  hidden_ = std::move(hidden);
  contentChanged();
  // A column just turned on comes into view, even past the viewport's edge.
  for (const QString& key : shown) scrollColumnIntoView(key);
}

void HbColumnList::scrollColumnIntoView(const QString& key) {
  const auto columns = shownColumns();
  const double w = viewport()->width();
  for (int c = 0; c < int(columns.size()); ++c) {
    if (columns[c].key != key) continue;
    const auto span = columnSpan(c);
    auto* across = horizontalScrollBar();
    const double h = horizontalOffset();
    // In reading order: past the far edge moves on, before the near edge moves back.
    const double beyond = isRightToLeft() ? -span.first : span.second - w;
    const double before = isRightToLeft() ? span.second - w : -span.first;
    if (beyond > 0)
      across->setValue(int(std::ceil(h + beyond)));
    else if (before > 0)
      across->setValue(int(std::floor(h - before)));
    return;
  }
}

QString HbColumnList::cellText(int row, const HbColumn& column) const {
  return cellText_ ? cellText_(row, column) : QString();
}

std::vector<HbColumn> HbColumnList::shownColumns() const {
  return visibleColumns(columns_, hidden_);
}

std::vector<double> HbColumnList::shownWidths() const {
  return layoutColumnWidths(shownColumns(), viewport()->width(), widths_, live_);
}

double HbColumnList::columnWidthOf(const HbColumn& column) const {
  return columnWidth(column, widths_, live_);
}

std::pair<double, double> HbColumnList::columnSpan(int index) const {
  const auto widths = shownWidths();
  double x = 0;
  for (int i = 0; i < index && i < int(widths.size()); ++i) x += widths[i];
  const double w = index < int(widths.size()) ? widths[index] : 0;
  const double h = horizontalOffset();
  if (isRightToLeft()) return {viewport()->width() - x - w + h, viewport()->width() - x + h};
  return {x - h, x + w - h};
}

double HbColumnList::contentWidth() const {
  double total = 0;
  for (double w : shownWidths()) total += w;
  return total;
}

double HbColumnList::horizontalOffset() const {
  return horizontalScrollBar()->value();
}

QRect HbColumnList::rowRect(int row) const {
  return QRect(0, int(std::lround(row * double(kRowHeight) - scrollOffset())), viewport()->width(),
               kRowHeight);
}

std::optional<int> HbColumnList::rowAt(QPoint p) const {
  if (p.y() < 0 || p.y() >= viewport()->height()) return std::nullopt;
  const int row = int(std::floor((p.y() + scrollOffset()) / kRowHeight));
  if (row < 0 || row >= rowCount_) return std::nullopt;
  return row;
}

double HbColumnList::scrollOffset() const {
  return verticalScrollBar()->value();
}

int HbColumnList::rowsPerPageNow() const {
  return rowsPerPage(viewport()->height() > 0 ? std::optional<double>(viewport()->height()) : std::nullopt,
                     kRowHeight);
}

void HbColumnList::updateScrollRange() {
  const int h = viewport()->height();
  auto* bar = verticalScrollBar();
  bar->setRange(0, std::max(0, int(std::ceil(double(rowCount_) * kRowHeight)) - h));
  bar->setPageStep(std::max(1, h));
  bar->setSingleStep(kRowHeight);
  const int w = viewport()->width();
  auto* across = horizontalScrollBar();
  across->setRange(0, std::max(0, int(std::ceil(contentWidth())) - w));
  across->setPageStep(std::max(1, w));
  across->setSingleStep(kRowHeight);
}

void HbColumnList::scrollRowIntoView(int row) {
  if (viewport()->height() <= 0) return;
  auto* bar = verticalScrollBar();
  bar->setValue(int(
      std::lround(offsetShowingRow(row, kRowHeight, bar->value(), viewport()->height(), bar->maximum()))));
}

void HbColumnList::layoutHeader() {
  const QRect vp = viewport()->geometry();
  header_->setGeometry(vp.left(), vp.top() - kHeaderHeight, vp.width(), kHeaderHeight);
  // Over the scrollbar, which lies over the whole side: the last title keeps its resize handle.
  header_->raise();
}

void HbColumnList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
  layoutHeader();
}

void HbColumnList::scrollContentsBy(int dx, int) {
  viewport()->update();
  if (dx != 0) header_->update();
}

void HbColumnList::setLiveWidth(const QString& key, double width) {
  live_[key] = width;
  updateScrollRange();
  viewport()->update();
  header_->update();
}

void HbColumnList::finishResize(const QString& key) {
  auto it = live_.find(key);
  if (it == live_.end()) return;
  const double width = it->second;
  live_.erase(it);
  updateScrollRange();
  if (onColumnResized_) {
    auto report = onColumnResized_;
    report(key, width);
  }
  viewport()->update();
  header_->update();
}

void HbColumnList::sortBy(const QString& key) {
  if (!onSortChanged_) return;
  auto report = onSortChanged_;
  report(nextColumnSort(sort_, key));
}

void HbColumnList::openHeaderMenu(QPoint global) {
  if (!onColumnVisibilityChanged_) return;
  showContextMenu(header_, columnHeaderMenu(columns_, hidden_, onColumnVisibilityChanged_), global);
}

void HbColumnList::commitSelection(const HbRowSelection& next) {
  if (next == selection_ || !onSelectionChanged_) return;
  auto report = onSelectionChanged_;
  report(next);
}

void HbColumnList::apply(const HbRowPointer::Result& result) {
  QPointer<HbColumnList> self(this);
  if (result.changed) commitSelection(*result.changed);
  if (self && result.activate && onActivate_) {
    auto activate = onActivate_;
    activate(*result.activate);
  }
}

void HbColumnList::openRowContextMenu(int row, QPoint global) {
  QPointer<HbColumnList> self(this);
  if (!selection_.isRowSelected(row)) commitSelection(selection_.selectOnly(row));
  if (self && onRowContextMenu_) {
    auto open = onRowContextMenu_;
    open(row, global);
  }
}

void HbColumnList::pressRow(QMouseEvent* event) {
  contextPress_ = false;
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  const auto row = rowAt(event->position().toPoint());
  if (!row) return;
  const HbModifiers modifiers = HbModifiers::fromQt(event->modifiers());
  const HbPlatform platform = themePlatform(this);
  if (isContextClick(event->button(), modifiers, platform)) {
    contextPress_ = !(event->buttons() & Qt::RightButton);
    apply(pointer_.contextClick(selection_, *row));
    openRowContextMenu(*row, event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  apply(pointer_.press(selection_, *row, modifiers, platform, quillon::kitClock().nowMs(),
                       event->globalPosition()));
}

void HbColumnList::releaseRow(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const auto result = pointer_.release(selection_, event->globalPosition());
  if (contextPress_) {
    contextPress_ = false;
    return;
  }
  apply(result);
}

void HbColumnList::setHovered(std::optional<int> row) {
  if (row == hovered_) return;
  const auto before = hovered_;
  hovered_ = row;
  if (before) viewport()->update(rowRect(*before));
  if (row) viewport()->update(rowRect(*row));
}

bool HbColumnList::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      pressRow(static_cast<QMouseEvent*>(event));
      event->accept();
      return true;
    case QEvent::MouseButtonRelease:
      releaseRow(static_cast<QMouseEvent*>(event));
      event->accept();
      return true;
    case QEvent::MouseMove:
      setHovered(rowAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
      return true;
    case QEvent::Enter: {
      auto* e = static_cast<QEnterEvent*>(event);
      setHovered(rowAt(e->position().toPoint()));
      return true;
    }
    case QEvent::Leave: setHovered(std::nullopt); return true;
    default: return QAbstractScrollArea::viewportEvent(event);
  }
}

void HbColumnList::keyPressEvent(QKeyEvent* event) {
  const auto result = rowSelectionKey(selection_, event->key(), HbModifiers::fromQt(event->modifiers()),
                                      rowCount_, rowsPerPageNow(), themePlatform(this));
  if (!result.handled) {
    event->ignore();  // left for the window's shortcuts
    return;
  }
  event->accept();
  QPointer<HbColumnList> self(this);
  if (result.changed) commitSelection(*result.changed);
  if (!self) return;
  if (result.scrollTo) scrollRowIntoView(*result.scrollTo);
  if (result.activate && onActivate_) {
    auto activate = onActivate_;
    activate(*result.activate);
  }
  if (result.contextMenu) {
    const int f = *result.contextMenu;
    scrollRowIntoView(f);
    if (viewport()->height() <= 0) return;
    const double y = std::clamp(kHeaderHeight + f * double(kRowHeight) - scrollOffset() + kRowHeight / 2.0,
                                0.0, double(height()));
    openRowContextMenu(f, mapToGlobal(QPoint(int(width() / 3.0), int(y))));
  }
}

void HbColumnList::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();  // menus open from the press and the keys
}

void HbColumnList::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
  postRowFocusSoon(this, [this]() -> QAccessibleInterface* {
    return selection_.focused() ? accessibleRow(*selection_.focused()) : nullptr;
  });
}

void HbColumnList::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

bool HbColumnList::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QAbstractScrollArea::event(event);
}

void HbColumnList::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const auto& scheme = quillon::kitThemeOf(this);
  const double offset = scrollOffset();
  const int h = viewport()->height();
  if (rowCount_ == 0 || h <= 0) return;
  const QRect dirty = event->rect();
  const int first = std::max(0, int(std::floor((offset + dirty.top()) / kRowHeight)));
  const int last = std::min(rowCount_ - 1, int(std::floor((offset + dirty.bottom()) / kRowHeight)));
  const auto columns = shownColumns();
  std::vector<std::pair<double, double>> spans;
  for (int c = 0; c < int(columns.size()); ++c) spans.push_back(columnSpan(c));
  const auto body = quillon::bodyTextStyle(this);
  const bool ringShown = hasFocus() && focusHighlightVisible();
  const auto hover = quillon::hoverOverlayColor(scheme);
  const auto pressed = quillon::pressedOverlayColor(scheme);
  for (int r = first; r <= last; ++r) {
    const QRectF rowBox(0, r * double(kRowHeight) - offset, viewport()->width(), kRowHeight);
    if (selection_.isRowSelected(r))
      p.fillRect(rowBox, pressed.toQColor());
    else if (hovered_ == r)
      p.fillRect(rowBox, hover.toQColor());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const QRectF cell(spans[c].first, rowBox.top(), spans[c].second - spans[c].first, kRowHeight);
      if (cell.right() < dirty.left() || cell.left() > dirty.right()) continue;
      const QRectF content = cell.adjusted(kCellPad, 0, -kCellPad, 0);
      if (content.width() <= 0) continue;
      p.save();
      p.setClipRect(cell);
      if (cellPainter_) {
        cellPainter_(p, content, r, columns[c]);
      } else if (cellText_) {
        const Qt::Alignment align =
            (columns[c].alignEnd ? Qt::AlignTrailing : Qt::AlignLeading) | Qt::AlignVCenter;
        drawElidedLine(p, content, body, cellText_(r, columns[c]),
                       QStyle::visualAlignment(layoutDirection(), align));
      }
      p.restore();
    }
    if (ringShown && selection_.focused() == r)
      paintFocusRing(p, rowBox.adjusted(1, 1, -1, -1), quillon::focusRingDecoration(scheme));
  }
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
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(&table_);
    return QlAccessibleControl::interface_cast(type);
  }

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
    return owner->nodes_.get(-1, [list] {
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
        for (const auto& c : list->shownColumns()) n += list->header()->isResizable(c) ? 2 : 1;
        return n;
      };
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
        const auto steps = columnResizeSteps(*col, list->columnWidthOf(*col));
        i.value = QString::number(steps.value);
        i.range = HbVirtualInfo::Range{double(steps.value), col->minWidth,
                                       std::max(col->minWidth, HbColumn::kMaxWidth), 16};
        i.rect = list->header()->handleRect(col->key).translated(list->header()->pos());
        i.actions << QAccessibleActionInterface::increaseAction()
                  << QAccessibleActionInterface::decreaseAction();
        return i;
      };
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
        i.state.focused = list->hasFocus() && list->selection().focused() == r;
        const QRect rr = list->rowRect(r);
        i.rect = QRect(list->viewport()->mapTo(list, rr.topLeft()), rr.size());
        i.state.offscreen = !rr.intersects(list->viewport()->rect());
        i.actions << QAccessibleActionInterface::pressAction();
        return i;
      };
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
    t.cell = [list](int r, int c) -> QAccessibleInterface* {
      QAccessibleInterface* row = list ? list->accessibleRow(r) : nullptr;
      return row ? row->child(c) : nullptr;
    };
    t.selectedRows = [list] {
      return list ? std::vector<int>(list->selection().selected().begin(), list->selection().selected().end())
                  : std::vector<int>{};
    };
    t.setRowSelected = [list](int r, bool on) {
      if (!list || !list->onSelectionChanged_) return false;
      const HbRowSelection& now = list->selection();
      if (now.isRowSelected(r) == on) return true;
      std::set<int> rows = now.selected();
      if (on)
        rows.insert(r);
      else
        rows.erase(r);
      list->commitSelection(HbRowSelection(std::move(rows), on ? std::optional<int>(r) : now.focused(),
                                           on ? std::optional<int>(r) : now.anchor()));
      return true;
    };
    return t;
  }

  QPointer<HbColumnList> list_;
  HbVirtualTable table_;
};

QAccessibleInterface* HbColumnList::createAccessibleInterface(QWidget*) {
  return new HbColumnListAccessible(this);
}

// Header

HbColumnHeader::HbColumnHeader(HbColumnList* list) : QWidget(list), list_(list) {
  setMouseTracking(true);
}

bool HbColumnHeader::isResizable(const HbColumn& column) const {
  return !column.flexible && list_->canResizeColumns();
}

QRect HbColumnHeader::cellRect(const QString& key) const {
  const auto columns = list_->shownColumns();
  for (int i = 0; i < int(columns.size()); ++i) {
    if (columns[i].key != key) continue;
    const auto span = list_->columnSpan(i);
    return QRect(int(std::lround(span.first)), 0, int(std::lround(span.second - span.first)), height());
  }
  return {};
}

QRect HbColumnHeader::handleRect(const QString& key) const {
  const QRect cell = cellRect(key);
  if (cell.isEmpty()) return {};
  // Along the cell's trailing edge.
  if (isRightToLeft()) return QRect(cell.left(), 0, kHandleWidth, height());
  return QRect(cell.right() + 1 - kHandleWidth, 0, kHandleWidth, height());
}

std::optional<int> HbColumnHeader::cellAt(double x) const {
  const auto columns = list_->shownColumns();
  for (int i = 0; i < int(columns.size()); ++i) {
    const auto span = list_->columnSpan(i);
    if (x >= span.first && x < span.second) return i;
  }
  return std::nullopt;
}

std::optional<int> HbColumnHeader::handleAt(double x) const {
  const auto columns = list_->shownColumns();
  for (int i = 0; i < int(columns.size()); ++i) {
    if (!isResizable(columns[i])) continue;
    if (handleRect(columns[i].key).contains(QPoint(int(x), height() / 2))) return i;
  }
  return std::nullopt;
}

void HbColumnHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  const auto divider = scheme.highContrast ? scheme.dividerStrong : scheme.divider;
  const auto columns = list_->shownColumns();
  for (int i = 0; i < int(columns.size()); ++i) {
    const HbColumn& c = columns[i];
    const QRect cell = cellRect(c.key);
    if (hovered_ == i) p.fillRect(cell, quillon::hoverOverlayColor(scheme).toQColor());
    const bool sorted = list_->sort() && list_->sort()->column == c.key;
    auto style = quillon::labelTextStyle(this);
    style.color = sorted ? scheme.text : scheme.textSecondary;
    QRectF content = QRectF(cell).adjusted(HbColumnList::kCellPad, 0, -HbColumnList::kCellPad, 0);
    const double chevron = sorted ? 2 + 16 : 0;
    const double labelWidth =
        std::min(textWidth(style, c.label) + 1, std::max(0.0, content.width() - chevron));
    const bool atEnd = c.alignEnd != isRightToLeft();
    const double start = atEnd ? content.right() - labelWidth - chevron : content.left();
    const QRectF labelBox(isRightToLeft() && !c.alignEnd ? content.right() - labelWidth : start, 0,
                          labelWidth, height());
    p.save();
    p.setClipRect(cell);
    drawElidedLine(p, labelBox, style, c.label);
    if (sorted) {
      const double ix = isRightToLeft() ? labelBox.left() - chevron : labelBox.right() + 2;
      const auto icon = list_->sort()->direction == HbSortDirection::ascending
                            ? quillon::QlIcons::chevronUp
                            : quillon::QlIcons::chevronDown;
      p.drawImage(QRectF(ix, (height() - 16) / 2.0, 16, 16),
                  quillon::renderIcon(icon, 16, scheme.text, devicePixelRatioF()));
    }
    p.restore();
    if (isResizable(c)) {
      const bool lit = handleHovered_ == i || resizing_ == i;
      const auto color = lit ? (scheme.highContrast ? scheme.text : scheme.accent) : divider;
      const double edge = isRightToLeft() ? cell.left() : cell.right() + 1 - 2;
      p.fillRect(QRectF(edge, 0, 2, height()), color.toQColor());
    }
  }
  p.fillRect(QRectF(0, height() - 1, width(), 1), divider.toQColor());
}

void HbColumnHeader::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const double x = event->position().x();
  const HbModifiers modifiers = HbModifiers::fromQt(event->modifiers());
  if (isContextClick(event->button(), modifiers, themePlatform(this))) {
    list_->openHeaderMenu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (auto h = handleAt(x)) {
    const auto columns = list_->shownColumns();
    resizing_ = h;
    dragStartX_ = x;
    dragStartWidth_ = list_->columnWidthOf(columns[*h]);
    update();
    return;
  }
  pressedCell_ = cellAt(x);
}

void HbColumnHeader::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  if (resizing_) {
    const auto columns = list_->shownColumns();
    if (*resizing_ >= int(columns.size())) return;
    const HbColumn& c = columns[*resizing_];
    const double delta = (x - dragStartX_) * (isRightToLeft() ? -1 : 1);
    list_->setLiveWidth(c.key, clampColumnWidth(c, dragStartWidth_ + delta));
    return;
  }
  const auto handle = handleAt(x);
  const auto cell = cellAt(x);
  if (handle != handleHovered_ || cell != hovered_) {
    handleHovered_ = handle;
    hovered_ = cell;
    setCursor(handle ? Qt::SplitHCursor : cell ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
}

void HbColumnHeader::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  if (resizing_) {
    const auto columns = list_->shownColumns();
    const int i = *resizing_;
    resizing_.reset();
    update();
    if (i < int(columns.size())) list_->finishResize(columns[i].key);
    return;
  }
  const auto pressed = pressedCell_;
  pressedCell_.reset();
  if (pressed && pressed == cellAt(event->position().x()) && !handleAt(event->position().x())) {
    const auto columns = list_->shownColumns();
    list_->sortBy(columns[*pressed].key);
  }
}

void HbColumnHeader::leaveEvent(QEvent*) {
  if (hovered_ || handleHovered_) {
    hovered_.reset();
    handleHovered_.reset();
    update();
  }
}

}  // namespace harbeck
