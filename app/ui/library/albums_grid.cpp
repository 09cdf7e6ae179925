/*
 * Lays the album tiles out in rows that scroll vertically and moves a selection through them by
 * keyboard. relayout derives layout_ from the viewport's size, and painting, hit testing and keys
 * all read it together with the scroll bar's value. Selection, focus and scroll offset live in the
 * shared AlbumsGridState, whose signal repaints the viewport. Code that changes the highlight
 * reads it before and after the change, so that screen readers hear of the difference.
 */
#include "app/ui/library/albums_grid.h"

#include "kits/harbeck/hb_keyboard_grid.h"
#include "kits/harbeck/hb_modifiers.h"
#include "kits/harbeck/hb_scrollbar.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace velodia {

void AlbumsGridState::select(int index) {
  if (selected_ == index) return;
  // Stored as given; readers clamp it to the number of albums.
  selected_ = index;
  Q_EMIT stateChanged();
}

void AlbumsGridState::setFocused(bool focused, int albumCount) {
  if (focused == focused_) return;
  focused_ = focused;
  // Set before the signal, so one emission covers both focus and selection. An earlier selection
  // is kept.
  if (focused && !selected_ && albumCount > 0) selected_ = 0;
  Q_EMIT stateChanged();
}

AlbumsGridView::AlbumsGridView(AlbumsGridState& state, QWidget* parent)
    : AlbumTilesView(parent), state_(&state) {
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  harbeck::useKitScrollbar(this);
  connect(&state, &AlbumsGridState::stateChanged, viewport(), qOverload<>(&QWidget::update));
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (state_) state_->setScrollOffset(value);
  });
}

AlbumsGridView::~AlbumsGridView() {
  // The state outlives the view; a later view takes the focus anew.
  if (state_) state_->setFocused(false, 0);
}

void AlbumsGridView::relayout() {
  const QSize size = viewport()->size();
  layout_ = albumsGridLayout(size.width(), size.height(), albumTextHeight());
  if (state_) state_->setLayout(layout_.columns, layout_.rowExtent);
  auto* bar = verticalScrollBar();
  const double content = albumsGridContentHeight(layout_, int(albums().size()));
  // Setting the range can clamp the bar's value, and the signal would write that into the state.
  // With a wanted offset of 900 and a range ending at 300, the bar shows 300, the state keeps 900,
  // and a later, larger range restores it.
  const QSignalBlocker hold(bar);
  // Rounded up so the last fraction of a pixel can be reached: content of 1000.4 in a height of
  // 600 gives a maximum of 401.
  bar->setRange(0, std::max(0, int(std::ceil(content - size.height()))));
  bar->setPageStep(std::max(1, size.height()));
  bar->setSingleStep(std::max(1, int(std::lround(layout_.rowExtent / 3))));
  // The state keeps the wanted offset: a size too small to hold it yet clamps only the bar.
  if (state_) bar->setValue(int(std::lround(state_->scrollOffset())));
}

double AlbumsGridView::scrollOffset() const {
  return verticalScrollBar()->value();
}

QRectF AlbumsGridView::tileRectAt(int index) const {
  QRectF box = albumTileRect(layout_, index).translated(0, -scrollOffset());
  // The layout counts from the left, so the box is mirrored for right-to-left. In a width of 800,
  // a box from 16 to 176 moves to 624 to 784.
  if (isRightToLeft()) box.moveLeft(viewport()->width() - box.right());
  return box;
}

std::optional<int> AlbumsGridView::tileAt(QPoint p) const {
  if (albums().isEmpty() || layout_.rowExtent <= 0) return std::nullopt;
  const double y = p.y() + scrollOffset() - AlbumsGridLayout::kInset;
  if (y < 0) return std::nullopt;
  const int row = int(std::floor(y / layout_.rowExtent));
  // Mirrored as in tileRectAt, so that both agree on which column is the first.
  const double x = isRightToLeft() ? viewport()->width() - p.x() : p.x();
  const double column =
      std::floor((x - AlbumsGridLayout::kInset) / (layout_.tileWidth + AlbumsGridLayout::kGap));
  // Without the upper bound, a point right of the last column would count as the first tile of the
  // next row.
  if (column < 0 || column >= layout_.columns) return std::nullopt;
  const int index = row * layout_.columns + int(column);
  if (index < 0 || index >= albums().size()) return std::nullopt;
  // The gaps between tiles belong to none.
  if (!tileRectAt(index).contains(QPointF(p))) return std::nullopt;
  return index;
}

std::pair<int, int> AlbumsGridView::tilesIn(const QRect& dirty) const {
  if (layout_.rowExtent <= 0) return {0, -1};
  const double offset = scrollOffset();
  const int rows = albumsGridRowCount(layout_, int(albums().size()));
  const double top = offset + dirty.top() - AlbumsGridLayout::kInset;
  const double bottom = offset + dirty.bottom() - AlbumsGridLayout::kInset;
  const int first = std::max(0, int(std::floor(top / layout_.rowExtent)));
  const int last = std::min(rows - 1, int(std::floor(bottom / layout_.rowExtent)));
  // Whole rows: rows 1 to 2 of 4 columns give 4 to 11, even if the list ends sooner. Below a last
  // row 2, first is 3 and the result is 12 to 11, which means none.
  return {first * layout_.columns, (last + 1) * layout_.columns - 1};
}

std::optional<int> AlbumsGridView::highlightedIndex() const {
  if (!state_ || !state_->focused()) return std::nullopt;
  return clampedAlbumSelection(state_->selectedIndex(), int(albums().size()));
}

void AlbumsGridView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

void AlbumsGridView::scrollContentsBy(int, int) {
  // Tile places are computed from the bar's value when painting, so a scroll moves nothing else.
  viewport()->update();
}

void AlbumsGridView::selectAndReveal(int index) {
  if (!state_) return;
  // Must be read before select, which changes what highlightedIndex returns.
  const auto before = highlightedIndex();
  state_->select(index);
  postHighlightEvents(before);
  auto* bar = verticalScrollBar();
  if (viewport()->height() <= 0) return;
  const auto target = albumsGridScrollTarget(index, state_->columns(), state_->rowExtent(), bar->value(),
                                             viewport()->height(), bar->maximum());
  // The bar's valueChanged carries the new offset into the state.
  if (target) bar->setValue(int(std::lround(*target)));
}

void AlbumsGridView::menuOpening(int index) {
  if (!state_) return;
  const auto before = highlightedIndex();
  // Selects without scrolling, so a clicked tile stays under the pointer while its menu opens.
  state_->select(index);
  postHighlightEvents(before);
}

void AlbumsGridView::postHighlightEvents(std::optional<int> before) {
  const auto after = highlightedIndex();
  const auto asSet = [](std::optional<int> i) { return i ? std::set<int>{*i} : std::set<int>{}; };
  harbeck::postRowSelectionEvents(this, asSet(before), asSet(after), before, after,
                                  [this](int index) { return accessibleTile(index); });
}

void AlbumsGridView::keyPressEvent(QKeyEvent* event) {
  // Keypad keys carry this extra modifier, which would make the exact comparisons below fail.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const harbeck::HbModifiers modifiers = harbeck::HbModifiers::fromQt(mods);
  const int key = event->key();
  const int count = int(albums().size());
  const auto current = clampedAlbumSelection(state_ ? state_->selectedIndex() : std::nullopt, count);
  const bool menuKey =
      (key == Qt::Key_Menu && mods == Qt::NoModifier) || (key == Qt::Key_F10 && mods == Qt::ShiftModifier);
  if (menuKey && current) {
    event->accept();
    // Scrolling comes first because the menu's position is taken from where the tile then lies.
    selectAndReveal(*current);
    openMenu(*current, viewport()->mapToGlobal(tileRectAt(*current).center().toPoint()));
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (modifiers.control || modifiers.alt || modifiers.meta) {
      // Left for a parent or shortcut to handle; Shift alone does not stop the key from opening.
      event->ignore();
      return;
    }
    event->accept();
    // Held down, the key opens once.
    if (!event->isAutoRepeat() && current) openAlbum(*current);
    return;
  }
  const harbeck::HbGridKeyResult result = harbeck::gridKey({count, layout_.columns}, current, key, modifiers,
                                                           layout_.rowsPerPage, isRightToLeft(), false);
  if (!result.handled) {
    event->ignore();
    return;
  }
  event->accept();
  // A handled key may bring no new index; it is still consumed.
  if (result.focusIndex) selectAndReveal(*result.focusIndex);
}

void AlbumsGridView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // Normally none, as the state is not yet focused; setFocused may also select the first album.
  const auto before = highlightedIndex();
  if (state_) state_->setFocused(true, int(albums().size()));
  viewport()->update();
  // The view's own focus event follows this; the tile's goes out after it.
  const auto after = highlightedIndex();
  const auto asSet = [](std::optional<int> i) { return i ? std::set<int>{*i} : std::set<int>{}; };
  // The new index is passed as both old and new focus, so this call reports no focus move, only
  // the selection change.
  harbeck::postRowSelectionEvents(this, asSet(before), asSet(after), after, after,
                                  [this](int index) { return accessibleTile(index); });
  // The index is looked up when the callback runs, so a highlight that has moved or gone by then
  // is respected.
  harbeck::postRowFocusSoon(this, [this]() -> QAccessibleInterface* {
    const auto lit = highlightedIndex();
    return lit ? accessibleTile(*lit) : nullptr;
  });
}

void AlbumsGridView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  const auto before = highlightedIndex();
  // Only the highlight ends; the selection stays in the state and shows again when focus returns.
  if (state_) state_->setFocused(false, int(albums().size()));
  viewport()->update();
  postHighlightEvents(before);
}

}  // namespace velodia
