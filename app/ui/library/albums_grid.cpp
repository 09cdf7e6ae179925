#include "app/ui/library/albums_grid.h"

#include "app/messages/localization_scope.h"
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/song_texts.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_keyboard_grid.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_row_selection.h"
#include "kits/harbeck/hb_scrollbar.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"
#include "kits/quillon/ql_typography.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <cmath>

namespace velodia {

void AlbumsGridState::select(int index) {
  if (selected_ == index) return;
  selected_ = index;
  Q_EMIT stateChanged();
}

void AlbumsGridState::setFocused(bool focused, int albumCount) {
  if (focused == focused_) return;
  focused_ = focused;
  if (focused && !selected_ && albumCount > 0) selected_ = 0;
  Q_EMIT stateChanged();
}

AlbumsGridView::AlbumsGridView(AlbumsGridState& state, QWidget* parent)
    : QAbstractScrollArea(parent), state_(&state) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  harbeck::useKitScrollbar(this);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  connect(&state, &AlbumsGridState::stateChanged, viewport(), qOverload<>(&QWidget::update));
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (state_) state_->setScrollOffset(value);
  });
  connect(&ArtworkDecodeCache::instance(), &ArtworkDecodeCache::decoded, this,
          [this](const QString&, int width) {
            if (width == artworkPixelWidth(artSide(), devicePixelRatioF())) viewport()->update();
          });
}

AlbumsGridView::~AlbumsGridView() {
  // The state outlives the view; a later view takes the focus anew.
  if (state_) state_->setFocused(false, 0);
}

void AlbumsGridView::setAlbums(QList<AlbumPtr> albums) {
  albums_ = std::move(albums);
  nodes_.clear();
  if (hovered_ && *hovered_ >= albums_.size()) hovered_.reset();
  pressed_.reset();
  relayout();
  viewport()->update();
}

void AlbumsGridView::relayout() {
  const QSize size = viewport()->size();
  layout_ = albumsGridLayout(size.width(), size.height(), albumTextHeight());
  if (state_) state_->setLayout(layout_.columns, layout_.rowExtent);
  auto* bar = verticalScrollBar();
  const double content = albumsGridContentHeight(layout_, int(albums_.size()));
  const QSignalBlocker hold(bar);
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
  if (isRightToLeft()) box.moveLeft(viewport()->width() - box.right());
  return box;
}

QRect AlbumsGridView::tileRect(const QString& key) const {
  for (int i = 0; i < albums_.size(); ++i)
    if (tileKey(*albums_[i]) == key) return tileRectAt(i).toAlignedRect();
  return {};
}

std::optional<int> AlbumsGridView::tileAt(QPoint p) const {
  if (albums_.isEmpty() || layout_.rowExtent <= 0) return std::nullopt;
  const double y = p.y() + scrollOffset() - AlbumsGridLayout::kInset;
  if (y < 0) return std::nullopt;
  const int row = int(std::floor(y / layout_.rowExtent));
  const double x = isRightToLeft() ? viewport()->width() - p.x() : p.x();
  const double column =
      std::floor((x - AlbumsGridLayout::kInset) / (layout_.tileWidth + AlbumsGridLayout::kGap));
  if (column < 0 || column >= layout_.columns) return std::nullopt;
  const int index = row * layout_.columns + int(column);
  if (index < 0 || index >= albums_.size()) return std::nullopt;
  // The gaps between tiles belong to none.
  if (!tileRectAt(index).contains(QPointF(p))) return std::nullopt;
  return index;
}

std::optional<int> AlbumsGridView::highlightedIndex() const {
  if (!state_ || !state_->focused()) return std::nullopt;
  return clampedAlbumSelection(state_->selectedIndex(), int(albums_.size()));
}

QString AlbumsGridView::tileLabel(int index) const {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope || index < 0 || index >= albums_.size()) return {};
  const AlbumGroup& album = *albums_[index];
  return scope->core().joinWithDot(album.title, artistOrUnknown(album.albumArtist, scope->core()));
}

void AlbumsGridView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

void AlbumsGridView::scrollContentsBy(int, int) {
  viewport()->update();
}

void AlbumsGridView::selectAndReveal(int index) {
  if (!state_) return;
  state_->select(index);
  auto* bar = verticalScrollBar();
  if (viewport()->height() <= 0) return;
  const auto target = albumsGridScrollTarget(index, state_->columns(), state_->rowExtent(), bar->value(),
                                             viewport()->height(), bar->maximum());
  if (target) bar->setValue(int(std::lround(*target)));
}

void AlbumsGridView::openAlbum(int index) {
  if (index < 0 || index >= albums_.size() || !open_) return;
  // After this event: opening the album replaces the page this grid is on.
  QPointer<AlbumsGridView> self(this);
  const AlbumPtr album = albums_[index];
  QTimer::singleShot(0, this, [self, album] {
    if (self && self->open_) {
      auto open = self->open_;
      open(album);
    }
  });
}

void AlbumsGridView::openMenu(int index, QPoint global) {
  if (index < 0 || index >= albums_.size()) return;
  QPointer<AlbumsGridView> self(this);
  const AlbumPtr album = albums_[index];
  if (state_) state_->select(index);
  if (!self || !menu_) return;
  harbeck::showContextMenu(this, menu_(album), global);
}

void AlbumsGridView::setHovered(std::optional<int> index) {
  if (index == hovered_) return;
  hovered_ = index;
  viewport()->update();
}

bool AlbumsGridView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      event->accept();
      QPointer<AlbumsGridView> self(this);
      if (!hasFocus()) setFocus(Qt::MouseFocusReason);
      if (!self) return true;
      const auto index = tileAt(e->position().toPoint());
      pressed_.reset();
      if (!index) return true;
      const harbeck::HbModifiers modifiers = harbeck::HbModifiers::fromQt(e->modifiers());
      if (harbeck::isContextClick(e->button(), modifiers, harbeck::themePlatform(this))) {
        openMenu(*index, e->globalPosition().toPoint());
        return true;
      }
      if (e->button() == Qt::LeftButton) {
        pressed_ = index;
        pressAt_ = e->position().toPoint();
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      event->accept();
      if (e->button() != Qt::LeftButton || !pressed_) return true;
      const int index = *pressed_;
      pressed_.reset();
      if (tileAt(e->position().toPoint()) == index) openAlbum(index);
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (pressed_ && (e->position().toPoint() - pressAt_).manhattanLength() > kDragSlop) pressed_.reset();
      setHovered(tileAt(e->position().toPoint()));
      return true;
    }
    case QEvent::Enter:
      setHovered(tileAt(static_cast<QEnterEvent*>(event)->position().toPoint()));
      return true;
    case QEvent::Leave: setHovered(std::nullopt); return true;
    default: return QAbstractScrollArea::viewportEvent(event);
  }
}

void AlbumsGridView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const harbeck::HbModifiers modifiers = harbeck::HbModifiers::fromQt(mods);
  const int key = event->key();
  const int count = int(albums_.size());
  const auto current = clampedAlbumSelection(state_ ? state_->selectedIndex() : std::nullopt, count);
  const bool menuKey =
      (key == Qt::Key_Menu && mods == Qt::NoModifier) || (key == Qt::Key_F10 && mods == Qt::ShiftModifier);
  if (menuKey && current) {
    event->accept();
    selectAndReveal(*current);
    openMenu(*current, viewport()->mapToGlobal(tileRectAt(*current).center().toPoint()));
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (modifiers.control || modifiers.alt || modifiers.meta) {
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
  if (result.focusIndex) selectAndReveal(*result.focusIndex);
}

void AlbumsGridView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (state_) state_->setFocused(true, int(albums_.size()));
  viewport()->update();
}

void AlbumsGridView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  if (state_) state_->setFocused(false, int(albums_.size()));
  viewport()->update();
}

bool AlbumsGridView::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QAbstractScrollArea::event(event);
}

void AlbumsGridView::paintTile(QPainter& p, int index, const QRectF& box, bool selected,
                               const QImage& glyph) {
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
  const AlbumGroup& album = *albums_[index];
  const QRectF frame = box.adjusted(kTileInset, kTileInset, -kTileInset, -kTileInset);
  if (hovered_ == index) harbeck::fillRounded(p, frame, kTileRadius, quillon::hoverOverlayColor(scheme));
  if (selected) harbeck::strokeRounded(p, frame, kTileRadius, scheme.accent, kBorder);
  const double pad = kTileInset + kBorder;
  // On whole pixels the picture is copied, not resampled.
  const double side = artSide();
  const QRectF art(std::round(box.left() + pad), std::round(box.top() + pad), side, side);
  paintArtwork(p, art, album.artworkKey, true, false, quillon::QlIcons::disc, scheme, devicePixelRatioF(),
               glyph);
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter);
  const double titleHeight = 1.35 * 14, artistHeight = 1.35 * 12;
  const QRectF title(art.left(), art.bottom() + 4, side, titleHeight);
  harbeck::drawElidedLine(p, title, quillon::bodyTextStyle(this), album.title, align);
  const LocalizationScope* scope = LocalizationScope::find(this);
  const QString artist =
      scope ? artistOrUnknown(album.albumArtist, scope->core()) : album.albumArtist.value_or(QString());
  harbeck::drawElidedLine(p, QRectF(art.left(), title.bottom(), side, artistHeight),
                          quillon::captionTextStyle(this), artist, align);
}

void AlbumsGridView::paintEvent(QPaintEvent* event) {
  if (albums_.isEmpty() || layout_.rowExtent <= 0 || viewport()->height() <= 0) return;
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const QRect dirty = event->rect();
  const double offset = scrollOffset();
  const int rows = albumsGridRowCount(layout_, int(albums_.size()));
  const double top = offset + dirty.top() - AlbumsGridLayout::kInset;
  const double bottom = offset + dirty.bottom() - AlbumsGridLayout::kInset;
  const int first = std::max(0, int(std::floor(top / layout_.rowExtent)));
  const int last = std::min(rows - 1, int(std::floor(bottom / layout_.rowExtent)));
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
  const QImage glyph = quillon::renderIcon(quillon::QlIcons::disc, artworkPlaceholderIconSize(int(artSide())),
                                           scheme.textSecondary, devicePixelRatioF());
  const std::optional<int> highlighted = highlightedIndex();
  for (int r = first; r <= last; ++r) {
    for (int c = 0; c < layout_.columns; ++c) {
      const int i = r * layout_.columns + c;
      if (i >= albums_.size()) break;
      const QRectF box = tileRectAt(i);
      if (!box.intersects(dirty)) continue;
      paintTile(p, i, box, highlighted == i, glyph);
    }
  }
}

quillon::QlAccessibleInfo AlbumsGridView::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::List;
  info.name = label_;
  info.focusable = true;
  return info;
}

// The grid: one list item per album, named by its title and artist.
class AlbumsGridAccessible : public quillon::QlAccessibleControl {
 public:
  explicit AlbumsGridAccessible(AlbumsGridView* grid) : QlAccessibleControl(grid, grid), grid_(grid) {}

  int childCount() const override { return grid_ ? int(grid_->albums_.size()) : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return harbeck::virtualChildIndex(this, child);
  }
  QAccessibleInterface* child(int index) const override {
    if (!grid_ || index < 0 || index >= childCount()) return nullptr;
    QPointer<AlbumsGridView> grid = grid_;
    return grid_->nodes_.get(index, [grid, index] {
      harbeck::HbVirtualSource src;
      src.info = [grid, index] {
        harbeck::HbVirtualInfo i;
        i.role = QAccessible::ListItem;
        if (!grid || index >= grid->albums_.size()) return i;
        i.name = grid->tileLabel(index);
        i.state.selectable = true;
        i.state.focusable = true;
        const bool lit = grid->highlightedIndex() == index;
        i.state.selected = lit;
        i.state.focused = lit && grid->hasFocus();
        const QRect r = grid->tileRectAt(index).toAlignedRect();
        i.rect = QRect(grid->viewport()->mapTo(grid, r.topLeft()), r.size());
        i.state.offscreen = !r.intersects(grid->viewport()->rect());
        i.actions << QAccessibleActionInterface::pressAction()
                  << QAccessibleActionInterface::showMenuAction();
        return i;
      };
      src.act = [grid, index](const QString& action) {
        if (!grid) return;
        if (action == QAccessibleActionInterface::pressAction())
          grid->openAlbum(index);
        else if (action == QAccessibleActionInterface::showMenuAction())
          grid->openMenu(index, grid->viewport()->mapToGlobal(grid->tileRectAt(index).center().toPoint()));
      };
      return new harbeck::HbVirtualNode(grid, nullptr, index, src);
    });
  }

 private:
  QPointer<AlbumsGridView> grid_;
};

QAccessibleInterface* AlbumsGridView::createAccessibleInterface(QWidget*) {
  return new AlbumsGridAccessible(this);
}

}  // namespace velodia
