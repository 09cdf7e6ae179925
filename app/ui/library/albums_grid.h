#pragma once

#include "app/ui/library/album_tiles_view.h"
#include "app/ui/library/albums_grid_layout.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <utility>

namespace velodia {

// What lasts of the albums grid while its section is shown, across rebuilds
// of the view: the selection (an index, so a changed list may point it at
// another album: it is clamped, never cleared), the focus flag and the scroll
// position. The column count and row extent are written by layout and
// announce nothing.
class AlbumsGridState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  std::optional<int> selectedIndex() const { return selected_; }
  bool focused() const { return focused_; }
  int columns() const { return columns_; }
  double rowExtent() const { return rowExtent_; }
  double scrollOffset() const { return scrollOffset_; }

  void select(int index);
  // Gaining focus with albums and nothing selected selects the first.
  void setFocused(bool focused, int albumCount);
  void setLayout(int columns, double rowExtent) {
    columns_ = columns;
    rowExtent_ = rowExtent;
  }
  void setScrollOffset(double offset) { scrollOffset_ = offset; }

 Q_SIGNALS:
  void stateChanged();

 private:
  std::optional<int> selected_;
  bool focused_ = false;
  int columns_ = 1;
  double rowExtent_ = 0;
  double scrollOffset_ = 0;
};

// The albums section's body: tiles painted only where they are in view, so
// 10,000 albums cost what a screenful does. Tiles are not widgets: tileRect
// gives the place of "album-<key>".
class AlbumsGridView : public AlbumTilesView {
  Q_OBJECT
 public:
  explicit AlbumsGridView(AlbumsGridState& state, QWidget* parent = nullptr);
  ~AlbumsGridView() override;

  AlbumsGridState& state() const { return *state_; }
  AlbumsGridLayout currentLayout() const { return layout_; }
  QRectF tileRectAt(int index) const override;
  std::optional<int> tileAt(QPoint viewportPosition) const override;
  // The tile drawn selected: the clamped selection while the grid has focus.
  std::optional<int> highlightedIndex() const override;
  int tileColumns() const override { return std::max(1, layout_.columns); }
  double scrollOffset() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  double tileWidth() const override { return layout_.tileWidth; }
  std::pair<int, int> tilesIn(const QRect& dirty) const override;
  void relayout() override;
  void menuOpening(int index) override;

 private:
  void selectAndReveal(int index);
  // Tells screen readers the highlighted tile moved from `before`.
  void postHighlightEvents(std::optional<int> before);

  QPointer<AlbumsGridState> state_;
  AlbumsGridLayout layout_;
};

}  // namespace velodia
