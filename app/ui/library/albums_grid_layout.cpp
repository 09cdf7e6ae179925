/*
 * Turns an available size into the measures of a vertically scrolling tile grid and answers
 * geometry questions from them. albumsGridLayout divides the width into columns; the tile
 * rectangle, row count and content height functions read its result, so they agree when given the
 * same layout. Nothing here keeps state.
 */
#include "app/ui/library/albums_grid_layout.h"

#include <algorithm>
#include <cmath>

namespace velodia {

double albumTextHeight(double textScale) {
  const double body = 14, caption = 12;
  return textScale * 1.35 * body + textScale * 1.35 * caption + 4 + 8;
}

AlbumsGridLayout albumsGridLayout(double width, double height, double textHeight) {
  using L = AlbumsGridLayout;
  AlbumsGridLayout layout;
  // The division treats kMinTile as a tile plus its gap: 800 px gives 788 / 180, so 4 columns of
  // 185 px, while 372 px gives 2 columns of 168 px.
  layout.columns = std::max(1, int(std::floor((width - 2 * L::kInset + L::kGap) / L::kMinTile)));
  const int c = layout.columns;
  layout.tileWidth = std::max(0.0, (width - 2 * L::kInset - (c - 1) * L::kGap) / c);
  layout.tileHeight = layout.tileWidth + textHeight;
  layout.rowExtent = layout.tileHeight + L::kGap;
  layout.rowsPerPage = std::max(1, int(std::floor(height / std::max(layout.rowExtent, 1.0))));
  return layout;
}

QRectF albumTileRect(const AlbumsGridLayout& layout, int index) {
  const int c = std::max(1, layout.columns);
  const int row = index / c, column = index % c;
  return QRectF(AlbumsGridLayout::kInset + column * (layout.tileWidth + AlbumsGridLayout::kGap),
                AlbumsGridLayout::kInset + row * layout.rowExtent, layout.tileWidth, layout.tileHeight);
}

int albumsGridRowCount(const AlbumsGridLayout& layout, int count) {
  const int c = std::max(1, layout.columns);
  return count <= 0 ? 0 : (count + c - 1) / c;
}

double albumsGridContentHeight(const AlbumsGridLayout& layout, int count) {
  const int rows = albumsGridRowCount(layout, count);
  if (rows == 0) return 0;
  // The last row's extent already ends in a 12 px gap, which serves as the bottom inset, so just
  // the top one is added.
  return rows * layout.rowExtent + AlbumsGridLayout::kInset;
}

std::optional<int> clampedAlbumSelection(std::optional<int> selected, int count) {
  if (!selected || count < 1) return std::nullopt;
  return std::clamp(*selected, 0, count - 1);
}

std::optional<double> albumsGridScrollTarget(int index, int columns, double rowExtent, double offset,
                                             double viewportHeight, double maxOffset) {
  if (rowExtent <= 0 || columns < 1) return std::nullopt;
  const int row = index / columns;
  const double y = row * rowExtent + AlbumsGridLayout::kInset;
  if (y < offset) return std::max(0.0, y - AlbumsGridLayout::kInset);
  // Row 3 of 200 px rows starts at 612 and ends at 812; a 500 px viewport at offset 0 needs 812 -
  // 500 + 12 = 324.
  if (y + rowExtent > offset + viewportHeight)
    return std::min(maxOffset, y + rowExtent - viewportHeight + AlbumsGridLayout::kInset);
  return std::nullopt;
}

}  // namespace velodia
