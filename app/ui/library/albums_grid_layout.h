#pragma once

#include <QRectF>

#include <optional>

namespace velodia {

// The albums grid's measures for one available size: a 12 px inset on every
// side and 12 px between tiles both ways.
struct AlbumsGridLayout {
  static constexpr double kInset = 12, kGap = 12, kMinTile = 180;

  int columns = 1;
  double tileWidth = 0;
  double tileHeight = 0;
  double rowExtent = 0;  // tile height plus the gap below it
  int rowsPerPage = 1;

  bool operator==(const AlbumsGridLayout&) const = default;
};

// The two text lines under a tile's picture (body and caption at 1.35 line
// height) and their padding; `textScale` is the system's text scaling.
double albumTextHeight(double textScale = 1.0);

AlbumsGridLayout albumsGridLayout(double width, double height, double textHeight);

// Where tile `index` lies in the content (before scrolling), left to right.
QRectF albumTileRect(const AlbumsGridLayout& layout, int index);
int albumsGridRowCount(const AlbumsGridLayout& layout, int count);
// The content's height: every row and the insets above and below.
double albumsGridContentHeight(const AlbumsGridLayout& layout, int count);

// A stored selection clamped into the albums there are now; none without albums.
std::optional<int> clampedAlbumSelection(std::optional<int> selected, int count);

// The scroll offset that brings the row of `index` into view, or none when
// it is in view already (or nothing is laid out yet).
std::optional<double> albumsGridScrollTarget(int index, int columns, double rowExtent, double offset,
                                             double viewportHeight, double maxOffset);

}  // namespace velodia
