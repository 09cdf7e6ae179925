/*
 * Draws a table of equally high rows, asking callbacks for the cell contents and painting just the
 * rows in the dirty area. Selection, sort, widths and hidden columns are held as the owner set
 * them: input is turned into a proposed value and reported, and the picture changes once the owner
 * passes it back through a setter. The exception is the width of a column being dragged, kept in
 * live_ until the drag ends. Painting, hit tests, tooltips and the header share the same span and
 * row geometry. A change of rows, columns or widths must also refresh the scroll ranges.
 */
#include "kits/harbeck/hb_column_list.h"

#include "app/core/clock.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_list_math.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_scrollbar.h"
#include "kits/quillon/ql_color_scheme.h"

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
  // Keeps a strip free above the viewport. The header is placed there as a child of the list, so
  // vertical scrolling leaves it still.
  setViewportMargins(0, kHeaderHeight, 0, 0);
  header_ = new HbColumnHeader(this);
  // With the list as context object the connection ends when the list is destroyed.
  connect(&HbFocusHighlight::instance(), &HbFocusHighlight::changed, this, [this] { viewport()->update(); });
}

HbColumnList::~HbColumnList() = default;

void HbColumnList::contentChanged() {
  nodes_.clear();
  // The ranges come before the repaint because the bars' values are the scroll offsets, and
  // setRange pulls a value back when the content has shrunk.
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
  // A hovered row that no longer exists is forgotten; the next pointer move finds a new one.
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
  // The function is handed to the viewport's tooltip, so it checks that the list still exists and
  // reads cellTooltip_ at the time of the call.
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
      // The same inset area that painting hands to the cell painter, so a tooltip can measure
      // against what is drawn.
      const QRectF content(span.first + kCellPad, r.top(), span.second - span.first - 2 * kCellPad,
                           r.height());
      return self->cellTooltip_(*row, columns[c], content, at);
    }
    return std::nullopt;
  });
}

void HbColumnList::setSelection(const HbRowSelection& selection) {
  // Stops here when the owner passes back an unchanged selection, so no accessibility events are
  // posted for it.
  if (selection == selection_) return;
  // The old selection is kept because the events are worked out from the difference between the
  // two.
  const HbRowSelection before = selection_;
  selection_ = selection;
  viewport()->update();
  postRowSelectionEvents(this, before.selected(), selection_.selected(), before.focused(),
                         selection_.focused(), [this](int row) { return accessibleRow(row); });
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
  // Collected before hidden_ is replaced, since afterwards the newly shown keys can't be told
  // apart.
  std::vector<QString> shown;
  for (const QString& key : hidden_)
    if (!hidden.count(key)) shown.push_back(key);
  hidden_ = std::move(hidden);
  // Must run before the scrolling below: until the range has grown, the bar would cut the new
  // offset to its old maximum.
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
    // The span already has the current offset in it, so both values are the distance still to
    // scroll. In a 300 px viewport at offset 0, a column at 280 to 360 is 60 beyond and the offset
    // becomes 60; at offset 100, one at -40 to 20 is 40 before and it also becomes 60.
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

// Laid out afresh on each call from the current viewport width, so there is no cache to
// invalidate, but loops should not call it needlessly.
std::vector<double> HbColumnList::shownWidths() const {
  return layoutColumnWidths(shownColumns(), viewport()->width(), widths_, live_);
}

double HbColumnList::columnWidthOf(const HbColumn& column) const {
  return columnWidth(column, widths_, live_);
}

// Columns run from the right edge in a right-to-left layout, where scrolling moves them right.
// With widths 100 and 80, offset 30 and a 300 px viewport, index 1 spans 70 to 150, or 150 to 230
// right-to-left. An index past the end gives an empty span after the last column.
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

// In viewport coordinates and not clipped, so a row scrolled out of view gets a rectangle outside
// the viewport.
QRect HbColumnList::rowRect(int row) const {
  return QRect(0, int(std::lround(row * double(kRowHeight) - scrollOffset())), viewport()->width(),
               kRowHeight);
}

std::optional<int> HbColumnList::rowAt(QPoint p) const {
  if (p.y() < 0 || p.y() >= viewport()->height()) return std::nullopt;
  // If rows were 24 px high, y 10 at offset 50 would give 60 / 24 = 2.5 and so row 2. The space
  // below the last row belongs to no row.
  const int row = int(std::floor((p.y() + scrollOffset()) / kRowHeight));
  if (row < 0 || row >= rowCount_) return std::nullopt;
  return row;
}

double HbColumnList::scrollOffset() const {
  return verticalScrollBar()->value();
}

int HbColumnList::rowsPerPageNow() const {
  // Before the first layout there is no height to divide, so the choice is left to rowsPerPage.
  return rowsPerPage(viewport()->height() > 0 ? std::optional<double>(viewport()->height()) : std::nullopt,
                     kRowHeight);
}

void HbColumnList::updateScrollRange() {
  const int h = viewport()->height();
  auto* bar = verticalScrollBar();
  // The maximum is the part that doesn't fit: 240 px of rows in a 100 px viewport give 140, and
  // rows that all fit give 0.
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
  // Without a height no offset can show the row, so the bar is left alone.
  if (viewport()->height() <= 0) return;
  auto* bar = verticalScrollBar();
  bar->setValue(int(
      std::lround(offsetShowingRow(row, kRowHeight, bar->value(), viewport()->height(), bar->maximum()))));
}

void HbColumnList::layoutHeader() {
  const QRect vp = viewport()->geometry();
  // Sharing the viewport's left edge and width is what lets the header use columnSpan directly.
  header_->setGeometry(vp.left(), vp.top() - kHeaderHeight, vp.width(), kHeaderHeight);
  // Over the scrollbar, which lies over the whole side: the last title keeps its resize handle.
  header_->raise();
}

void HbColumnList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Column widths depend on the viewport's width, so a resize can change the horizontal range as
  // well as the vertical one.
  updateScrollRange();
  layoutHeader();
}

void HbColumnList::scrollContentsBy(int dx, int) {
  // Repaints at the new offset instead of moving pixels. The header follows sideways scrolling
  // alone.
  viewport()->update();
  if (dx != 0) header_->update();
}

void HbColumnList::setLiveWidth(const QString& key, double width) {
  // Overrides the width for display while the handle moves; the owner hears of it from
  // finishResize.
  live_[key] = width;
  updateScrollRange();
  viewport()->update();
  header_->update();
}

void HbColumnList::finishResize(const QString& key) {
  auto it = live_.find(key);
  // A handle pressed and let go without a move has no live width, so nothing is reported.
  if (it == live_.end()) return;
  const double width = it->second;
  // Dropped before the report, so that a width the owner sets in response takes effect. If the
  // owner ignores the report, the column goes back to its former width.
  live_.erase(it);
  updateScrollRange();
  if (onColumnResized_) {
    // Called through a copy, so the running function survives if the owner replaces the callback
    // from inside it. The other reports do the same.
    auto report = onColumnResized_;
    report(key, width);
  }
  viewport()->update();
  header_->update();
}

void HbColumnList::sortBy(const QString& key) {
  if (!onSortChanged_) return;
  auto report = onSortChanged_;
  // sort_ stays as it is; the arrow in the header changes when the owner calls setSort.
  report(nextColumnSort(sort_, key));
}

void HbColumnList::openHeaderMenu(QPoint global) {
  if (!onColumnVisibilityChanged_) return;
  showContextMenu(header_, columnHeaderMenu(columns_, hidden_, onColumnVisibilityChanged_), global);
}

void HbColumnList::commitSelection(const HbRowSelection& next) {
  // Without a listener nobody could accept the proposal, so the selection stays fixed.
  if (next == selection_ || !onSelectionChanged_) return;
  auto report = onSelectionChanged_;
  report(next);
}

void HbColumnList::apply(const HbRowPointer::Result& result) {
  QPointer<HbColumnList> self(this);
  if (result.changed) commitSelection(*result.changed);
  // Activation follows the selection, so the owner already knows the row. The selection callback
  // may have deleted the list, which is why self is tested before any member.
  if (self && result.activate && onActivate_) {
    auto activate = onActivate_;
    activate(*result.activate);
  }
}

void HbColumnList::openRowContextMenu(int row, QPoint global) {
  QPointer<HbColumnList> self(this);
  // A click outside the selection selects that row first, so the menu acts on what is marked; a
  // click inside a multiple selection leaves it whole.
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
    // True when the menu came from a press without the right button, such as a left click with a
    // modifier. Its release arrives as a left release and has to be swallowed in releaseRow.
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
  // Called even for a release that is then dropped, so pointer_ still learns that the button is
  // up.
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
  // Repaints just the row left and the row entered, since a full repaint on each move would call
  // every visible cell's callback.
  if (before) viewport()->update(rowRect(*before));
  if (row) viewport()->update(rowRect(*row));
}

bool HbColumnList::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends the second press of a quick pair as a double click in place of a press. Treating
    // both alike lets pointer_ see each press, along with its time.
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
    // Painting, resizing, the wheel and the rest still need the base class, which passes them on
    // to the handlers here.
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
  // The selection callback may have destroyed the list, and the scrolling below uses its members.
  if (!self) return;
  if (result.scrollTo) scrollRowIntoView(*result.scrollTo);
  if (result.activate && onActivate_) {
    auto activate = onActivate_;
    activate(*result.activate);
  }
  if (result.contextMenu) {
    const int f = *result.contextMenu;
    // Scrolls first, because the menu's position is computed from the offset after it.
    scrollRowIntoView(f);
    if (viewport()->height() <= 0) return;
    // Middle of the row in the list's own coordinates, hence the header's height: mapToGlobal is
    // called on the list and not on the viewport. The clamp keeps the point within the list when
    // the row is cut off.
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
  // The focused row is looked up when the function runs, so a selection set in the meantime is the
  // one announced; with no focused row it gives null.
  postRowFocusSoon(this, [this]() -> QAccessibleInterface* {
    return selection_.focused() ? accessibleRow(*selection_.focused()) : nullptr;
  });
}

void HbColumnList::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

bool HbColumnList::event(QEvent* event) {
  // Polish comes before the widget is first shown; the event still goes on to the base class,
  // which needs it too.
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
  // bottom() is the last dirty pixel, not one past it, so no extra row is taken. If rows were 24
  // px high, pixels 0 to 99 at offset 50 would cover rows 2 to 6.
  const int last = std::min(rowCount_ - 1, int(std::floor((offset + dirty.bottom()) / kRowHeight)));
  const auto columns = shownColumns();
  std::vector<std::pair<double, double>> spans;
  // Computed once per paint, as each columnSpan call lays out all the shown columns again.
  for (int c = 0; c < int(columns.size()); ++c) spans.push_back(columnSpan(c));
  const auto body = quillon::bodyTextStyle(this);
  const bool ringShown = hasFocus() && focusHighlightVisible();
  const auto hover = quillon::hoverOverlayColor(scheme);
  const auto pressed = quillon::pressedOverlayColor(scheme);
  for (int r = first; r <= last; ++r) {
    const QRectF rowBox(0, r * double(kRowHeight) - offset, viewport()->width(), kRowHeight);
    // A selected row shows no hover tint, so the two overlays never add up.
    if (selection_.isRowSelected(r))
      p.fillRect(rowBox, pressed.toQColor());
    else if (hovered_ == r)
      p.fillRect(rowBox, hover.toQColor());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const QRectF cell(spans[c].first, rowBox.top(), spans[c].second - spans[c].first, kRowHeight);
      if (cell.right() < dirty.left() || cell.left() > dirty.right()) continue;
      const QRectF content = cell.adjusted(kCellPad, 0, -kCellPad, 0);
      // A column narrower than its padding has no room for content, and the callbacks are spared
      // an empty rectangle.
      if (content.width() <= 0) continue;
      // Saved for each cell so that the clip, and any pen or transform a cell painter sets,
      // doesn't reach the next one.
      p.save();
      p.setClipRect(cell);
      // A cell painter replaces the text entirely; cellText_ is then not asked for drawing.
      if (cellPainter_) {
        cellPainter_(p, content, r, columns[c]);
      } else if (cellText_) {
        const Qt::Alignment align =
            (columns[c].alignEnd ? Qt::AlignTrailing : Qt::AlignLeading) | Qt::AlignVCenter;
        // Leading and trailing are turned into left and right here, so an end-aligned column sits
        // at the left in a right-to-left layout.
        drawElidedLine(p, content, body, cellText_(r, columns[c]),
                       QStyle::visualAlignment(layoutDirection(), align));
      }
      p.restore();
    }
    // Drawn after the row's cells so they can't cover it, and one pixel inside the row so the next
    // row's fill doesn't cut it.
    if (ringShown && selection_.focused() == r)
      paintFocusRing(p, rowBox.adjusted(1, 1, -1, -1), quillon::focusRingDecoration(scheme));
  }
}

}  // namespace harbeck
