/*
 * Lays out, scrolls and hit-tests a single horizontal row of fixed-width album tiles. The free
 * functions work in content coordinates counted from the leading edge; the widget's overrides add
 * the scroll offset and mirror for right-to-left. The scroll bar holds the offset in effect, while
 * wanted_ holds the one asked for, and relayout reconciles the two whenever the size or the
 * request changes.
 */
#include "app/ui/library/artist_albums_strip.h"

#include "app/ui/library/albums_grid_layout.h"
#include "kits/harbeck/hb_scrollbar.h"

#include <QResizeEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velodia {

namespace {
using StripL = ArtistAlbumsStripLayout;
constexpr double kStripStride = StripL::kTileWidth + StripL::kGap;
}  // namespace

double artistAlbumsStripHeight(double textHeight) {
  return StripL::kTileWidth + textHeight + 4;
}

QRectF artistStripTileRect(int index, double textHeight) {
  return QRectF(StripL::kInset + index * kStripStride, 0, StripL::kTileWidth,
                StripL::kTileWidth + textHeight);
}

double artistStripContentWidth(int count) {
  if (count <= 0) return 0;
  return 2 * StripL::kInset + count * StripL::kTileWidth + (count - 1) * StripL::kGap;
}

std::optional<int> artistStripTileAt(double contentX, double y, int count, double textHeight) {
  const double x = contentX - StripL::kInset;
  if (x < 0 || y < 0 || y >= StripL::kTileWidth + textHeight) return std::nullopt;
  const int index = int(std::floor(x / kStripStride));
  // The second test rejects the gap: content x 125 is 115 past the inset, within stride 0 but
  // beyond its 112 px tile.
  if (index >= count || x - index * kStripStride >= StripL::kTileWidth) return std::nullopt;
  return index;
}

ArtistAlbumsStrip::ArtistAlbumsStrip(QWidget* parent) : AlbumTilesView(parent) {
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(int(std::ceil(artistAlbumsStripHeight(albumTextHeight()))));
  // Laid over the blank below the tiles' text rather than taking height from them.
  bar_ = new harbeck::HbScrollbar(Qt::Horizontal, this);
  bar_->hide();
  connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
    // Scrolling by the user replaces the wanted offset; relayout blocks this signal, so a value
    // clamped there does not.
    wanted_ = value;
    viewport()->update();
  });
}

ArtistAlbumsStrip::~ArtistAlbumsStrip() = default;

QSize ArtistAlbumsStrip::sizeHint() const {
  return {int(std::ceil(artistStripContentWidth(int(albums().size())))), height()};
}

double ArtistAlbumsStrip::scrollOffset() const {
  return bar_->value();
}

void ArtistAlbumsStrip::setScrollOffset(double offset) {
  wanted_ = offset;
  relayout();
}

void ArtistAlbumsStrip::relayout() {
  const int width = viewport()->width();
  const double content = artistStripContentWidth(int(albums().size()));
  const int range = std::max(0, int(std::ceil(content - width)));
  {
    // Laying out neither forgets the wanted offset nor shows the thumb.
    const QSignalBlocker hold(bar_);
    // The range must be set before the value, because the bar clamps the value to it. Five albums
    // are 596 px wide, so a 400 px viewport gives a range of 196, and a wanted offset of 300 shows
    // as 196 until the row narrows.
    bar_->setRange(0, range);
    bar_->setPageStep(std::max(1, width));
    bar_->setSingleStep(int(kStripStride / 2));
    bar_->setValue(int(std::lround(wanted_)));
  }
  // With the bar's signals blocked, the repaint has to be asked for here.
  viewport()->update();
  bar_->setGeometry(0, height() - bar_->height(), this->width(), bar_->height());
  bar_->setVisible(range > 0);
  bar_->raise();
}

void ArtistAlbumsStrip::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

void ArtistAlbumsStrip::wheelEvent(QWheelEvent* event) {
  // Either wheel moves the row: most mice have only the vertical one.
  const QPoint pixels = event->pixelDelta(), angle = event->angleDelta();
  const auto larger = [](QPoint d) { return std::abs(d.x()) >= std::abs(d.y()) ? d.x() : d.y(); };
  // Pixel deltas are used as they are; otherwise one wheel notch of 120 moves by one stride, 116
  // px.
  const int delta =
      !pixels.isNull() ? larger(pixels) : int(std::lround(larger(angle) / 120.0 * kStripStride));
  // An ignored event goes on to the parent, so a row that fits does not stop the page from
  // scrolling.
  if (bar_->maximum() <= 0 || delta == 0) {
    event->ignore();
    return;
  }
  event->accept();
  bar_->setValue(bar_->value() - delta);
}

QRectF ArtistAlbumsStrip::tileRectAt(int index) const {
  QRectF box = artistStripTileRect(index, albumTextHeight()).translated(-scrollOffset(), 0);
  // Mirrors the box within the viewport: at width 400, a tile spanning 10 to 122 moves to 278 to
  // 390. tileAt applies the same mirror to the point before adding the offset.
  if (isRightToLeft()) box.moveLeft(viewport()->width() - box.right());
  return box;
}

std::optional<int> ArtistAlbumsStrip::tileAt(QPoint p) const {
  const double x = isRightToLeft() ? viewport()->width() - p.x() : p.x();
  return artistStripTileAt(x + scrollOffset(), p.y(), int(albums().size()), albumTextHeight());
}

std::pair<int, int> ArtistAlbumsStrip::tilesIn(const QRect& dirty) const {
  const double w = viewport()->width();
  // QRect::right() is the last pixel inside, hence the 1 added on that side. The resulting indices
  // are inclusive, and last is below first when no tile is touched, as with an empty album list.
  const double from = isRightToLeft() ? w - dirty.right() - 1 : dirty.left();
  const double to = isRightToLeft() ? w - dirty.left() : dirty.right() + 1;
  const int first = std::max(0, int(std::floor((from + scrollOffset() - StripL::kInset) / kStripStride)));
  const int last = std::min(int(albums().size()) - 1,
                            int(std::floor((to + scrollOffset() - StripL::kInset) / kStripStride)));
  return {first, last};
}

}  // namespace velodia
