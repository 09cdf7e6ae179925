#pragma once

#include "app/ui/library/album_tiles_view.h"

#include <QRectF>

#include <optional>
#include <utility>

namespace harbeck {
class HbScrollbar;
}

namespace velodia {

// Measures of an artist's row of albums: 112 px tiles 4 px apart, the first
// picture in line with the page's 16 px margin (the tile keeps 6 px round
// its picture), and room for the tiles' two lines of text.
struct ArtistAlbumsStripLayout {
  static constexpr double kTileWidth = 112, kGap = 4, kInset = 10;
};

double artistAlbumsStripHeight(double textHeight);
// Where tile `index` lies in the content (before scrolling), from the leading edge.
QRectF artistStripTileRect(int index, double textHeight);
double artistStripContentWidth(int count);
// The tile under a content point; the gaps and the insets belong to none.
std::optional<int> artistStripTileAt(double contentX, double y, int count, double textHeight);

// The artist page's albums: one row of tiles that scrolls sideways (the
// wheel either way, or the kit's thumb along its bottom edge). It takes no
// keyboard focus and selects nothing.
class ArtistAlbumsStrip : public AlbumTilesView {
  Q_OBJECT
 public:
  explicit ArtistAlbumsStrip(QWidget* parent = nullptr);
  ~ArtistAlbumsStrip() override;

  QRectF tileRectAt(int index) const override;
  std::optional<int> tileAt(QPoint viewportPosition) const override;
  double scrollOffset() const;
  // Kept while the row is too narrow to show it yet: a page built anew
  // takes the offset of the one it replaces before it is laid out.
  void setScrollOffset(double offset);
  harbeck::HbScrollbar* scrollbar() const { return bar_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  double tileWidth() const override { return ArtistAlbumsStripLayout::kTileWidth; }
  std::pair<int, int> tilesIn(const QRect& dirty) const override;
  void relayout() override;

 private:
  harbeck::HbScrollbar* bar_;
  double wanted_ = 0;
};

}  // namespace velodia
