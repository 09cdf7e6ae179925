#pragma once

#include "app/model/library_index.h"
#include "app/ui/library/albums_grid_layout.h"
#include "kits/harbeck/hb_menu_model.h"
#include "kits/harbeck/hb_virtual_accessible.h"
#include "kits/quillon/ql_accessible.h"

#include <QAbstractScrollArea>
#include <QObject>
#include <QPointer>

#include <cmath>
#include <functional>
#include <optional>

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
class AlbumsGridView : public QAbstractScrollArea, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kDragSlop = 4;
  static constexpr double kTileInset = 4, kTileRadius = 8, kBorder = 2;

  explicit AlbumsGridView(AlbumsGridState& state, QWidget* parent = nullptr);
  ~AlbumsGridView() override;

  void setAlbums(QList<AlbumPtr> albums);
  void setOpenAction(std::function<void(const AlbumPtr&)> open) { open_ = std::move(open); }
  void setMenuBuilder(std::function<harbeck::HbMenuEntries(const AlbumPtr&)> menu) {
    menu_ = std::move(menu);
  }
  void setSemanticsLabel(const QString& label) { label_ = label; }

  const QList<AlbumPtr>& albums() const { return albums_; }
  AlbumsGridState& state() const { return *state_; }
  AlbumsGridLayout currentLayout() const { return layout_; }
  static QString tileKey(const AlbumGroup& album) { return QStringLiteral("album-") + album.key; }
  // In viewport() coordinates; empty for a key that has no tile.
  QRect tileRect(const QString& key) const;
  QRectF tileRectAt(int index) const;
  std::optional<int> tileAt(QPoint viewportPosition) const;
  // The tile drawn selected: the clamped selection while the grid has focus.
  std::optional<int> highlightedIndex() const;
  QString tileLabel(int index) const;
  double scrollOffset() const;

  quillon::QlAccessibleInfo accessibleInfo() const override;
  QAccessibleInterface* createAccessibleInterface(QWidget* self) override;

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class AlbumsGridAccessible;
  void relayout();
  // The picture's side: the tile less its inset and border, in whole pixels.
  double artSide() const { return std::floor(std::max(0.0, layout_.tileWidth - 2 * (kTileInset + kBorder))); }
  void selectAndReveal(int index);
  void openAlbum(int index);
  void openMenu(int index, QPoint global);
  void setHovered(std::optional<int> index);
  void paintTile(QPainter& p, int index, const QRectF& box, bool selected, const QImage& glyph);

  QPointer<AlbumsGridState> state_;
  QList<AlbumPtr> albums_;
  std::function<void(const AlbumPtr&)> open_;
  std::function<harbeck::HbMenuEntries(const AlbumPtr&)> menu_;
  QString label_;
  AlbumsGridLayout layout_;
  std::optional<int> hovered_;
  // The primary press waiting for its release on the same tile.
  std::optional<int> pressed_;
  QPoint pressAt_;
  mutable harbeck::HbVirtualNodeCache nodes_;
};

}  // namespace velodia
