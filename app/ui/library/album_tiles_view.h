#pragma once

#include "app/model/library_index.h"
#include "kits/harbeck/hb_menu_model.h"
#include "kits/harbeck/hb_virtual_accessible.h"
#include "kits/quillon/ql_accessible.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QObject>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace velodia {

// A scroll view of album tiles that are painted, not widgets: the albums grid
// and an artist's strip of albums. It owns what both do alike: painting the
// tiles in view, hover, a click that opens, a secondary click that opens the
// album's menu, and one accessibility node per tile. Where the tiles lie is
// the subclass's.
class AlbumTilesView : public QAbstractScrollArea, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kDragSlop = 4;
  static constexpr double kTileInset = 4, kTileRadius = 8, kBorder = 2;

  explicit AlbumTilesView(QWidget* parent = nullptr);
  ~AlbumTilesView() override;

  void setAlbums(QList<AlbumPtr> albums);
  void setOpenAction(std::function<void(const AlbumPtr&)> open) { open_ = std::move(open); }
  void setMenuBuilder(std::function<harbeck::HbMenuEntries(const AlbumPtr&)> menu) {
    menu_ = std::move(menu);
  }
  void setSemanticsLabel(const QString& label) { label_ = label; }

  const QList<AlbumPtr>& albums() const { return albums_; }
  static QString tileKey(const AlbumGroup& album) { return QStringLiteral("album-") + album.key; }
  // In viewport() coordinates; empty for a key that has no tile.
  QRect tileRect(const QString& key) const;
  virtual QRectF tileRectAt(int index) const = 0;
  virtual std::optional<int> tileAt(QPoint viewportPosition) const = 0;
  // The tile drawn selected, if any.
  virtual std::optional<int> highlightedIndex() const { return std::nullopt; }
  QString tileLabel(int index) const;
  // Tiles per row, as the table screen readers walk reads them.
  virtual int tileColumns() const { return std::max(1, int(albums_.size())); }
  QAccessibleInterface* accessibleTile(int index) const;

  quillon::QlAccessibleInfo accessibleInfo() const override;
  QAccessibleInterface* createAccessibleInterface(QWidget* self) override;

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  // The tiles' width now; their pictures are that less the inset and border.
  virtual double tileWidth() const = 0;
  // The first and last index that `dirty` (in viewport() coordinates) may
  // touch; first > last when none.
  virtual std::pair<int, int> tilesIn(const QRect& dirty) const = 0;
  virtual void relayout() = 0;
  // Before a tile's menu opens (the grid selects the tile).
  virtual void menuOpening(int) {}

  // The picture's side in whole pixels.
  double artSide() const { return std::floor(std::max(0.0, tileWidth() - 2 * (kTileInset + kBorder))); }
  void openAlbum(int index);
  void openMenu(int index, QPoint global);

 private:
  friend class AlbumTilesAccessible;
  void setHovered(std::optional<int> index);
  void paintTile(QPainter& p, int index, const QRectF& box, bool selected, const QImage& glyph);

  QList<AlbumPtr> albums_;
  std::function<void(const AlbumPtr&)> open_;
  std::function<harbeck::HbMenuEntries(const AlbumPtr&)> menu_;
  QString label_;
  std::optional<int> hovered_;
  // The primary press waiting for its release on the same tile.
  std::optional<int> pressed_;
  QPoint pressAt_;
  mutable harbeck::HbVirtualNodeCache nodes_;
};

}  // namespace velodia
