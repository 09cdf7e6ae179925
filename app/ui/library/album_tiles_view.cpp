/*
 * Paints albums as tiles and turns mouse and screen-reader actions on them into opening an album
 * or its menu. The subclass supplies the geometry: tileAt turns a mouse position into an index,
 * while tilesIn and tileRectAt tell paintEvent which tiles to draw and where. Mouse and
 * accessibility actions both end in openAlbum and openMenu, which check the index. Everything here
 * is keyed by the index into albums_, so a new list invalidates whatever was remembered for the
 * old one.
 */
#include "app/ui/library/album_tiles_view.h"

#include "app/messages/localization_scope.h"
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/song_texts.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_modifiers.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_row_selection.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"
#include "kits/quillon/ql_typography.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velodia {

AlbumTilesView::AlbumTilesView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // Without tracking, move events come only while a button is held and hover would not follow the
  // pointer.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  // The cache is one shared instance, so pictures for other views are announced here too. The
  // width is worked out anew at each signal, so a resize or a move to another screen is taken into
  // account.
  connect(&ArtworkDecodeCache::instance(), &ArtworkDecodeCache::decoded, this,
          [this](const QString&, int width) {
            if (width == artworkPixelWidth(artSide(), devicePixelRatioF())) viewport()->update();
          });
}

AlbumTilesView::~AlbumTilesView() = default;

void AlbumTilesView::setAlbums(QList<AlbumPtr> albums) {
  albums_ = std::move(albums);
  // Cached nodes are filed by index, and an index may now mean another album.
  nodes_.clear();
  // The pointer has not moved, so an index that still exists stays hovered. Index 7 is dropped
  // when 5 albums remain.
  if (hovered_ && *hovered_ >= albums_.size()) hovered_.reset();
  // A press begun on the old list must not open whichever album now has that index.
  pressed_.reset();
  // Goes to the subclass, so setAlbums cannot be called from this class's constructor.
  relayout();
  viewport()->update();
}

QRect AlbumTilesView::tileRect(const QString& key) const {
  for (int i = 0; i < albums_.size(); ++i)
    if (tileKey(*albums_[i]) == key) return tileRectAt(i).toAlignedRect();
  return {};
}

QString AlbumTilesView::tileLabel(int index) const {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope || index < 0 || index >= albums_.size()) return {};
  const AlbumGroup& album = *albums_[index];
  return scope->core().joinWithDot(album.title, artistOrUnknown(album.albumArtist, scope->core()));
}

void AlbumTilesView::openAlbum(int index) {
  if (index < 0 || index >= albums_.size() || !open_) return;
  // After this event: opening the album replaces the page these tiles are on.
  QPointer<AlbumTilesView> self(this);
  // Taken now, because by the time the timer fires the index may stand for another album.
  const AlbumPtr album = albums_[index];
  QTimer::singleShot(0, this, [self, album] {
    if (self && self->open_) {
      // The callback may destroy this view and open_ with it; the local copy keeps the running
      // function alive.
      auto open = self->open_;
      open(album);
    }
  });
}

void AlbumTilesView::openMenu(int index, QPoint global) {
  if (index < 0 || index >= albums_.size()) return;
  QPointer<AlbumTilesView> self(this);
  const AlbumPtr album = albums_[index];
  // The hook can emit signals whose handlers destroy the view, so self is tested before menu_ is
  // read. The hook runs even when no menu builder is set.
  menuOpening(index);
  if (!self || !menu_) return;
  harbeck::showContextMenu(this, menu_(album), global);
}

void AlbumTilesView::setHovered(std::optional<int> index) {
  // Called for every mouse move; only a change of tile costs a repaint.
  if (index == hovered_) return;
  hovered_ = index;
  viewport()->update();
}

bool AlbumTilesView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so it has to arm a click like any
    // other press.
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      event->accept();
      QPointer<AlbumTilesView> self(this);
      // setFocus does not ask the policy: a view that takes no focus is left alone.
      if (focusPolicy() != Qt::NoFocus && !hasFocus()) setFocus(Qt::MouseFocusReason);
      // The focus change runs other handlers, which may have destroyed the view.
      if (!self) return true;
      const auto index = tileAt(e->position().toPoint());
      pressed_.reset();
      if (!index) return true;
      const harbeck::HbModifiers modifiers = harbeck::HbModifiers::fromQt(e->modifiers());
      // Tested before the left button: the answer depends on modifiers and platform too, and a
      // press that counts as a context click must not also arm an open.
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
      // A release between tiles gives no index, which never equals the pressed one, so nothing
      // opens.
      if (tileAt(e->position().toPoint()) == index) openAlbum(index);
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      // Moving 2 across and 2 down gives 4 and keeps the click; 3 and 2 gives 5 and cancels it.
      // Coming back to the tile does not arm it again.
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

bool AlbumTilesView::event(QEvent* event) {
  // Polish arrives when the widget is fully constructed, so virtual calls reach the subclass.
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QAbstractScrollArea::event(event);
}

void AlbumTilesView::paintTile(QPainter& p, int index, const QRectF& box, bool selected,
                               const QImage& glyph) {
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
  const AlbumGroup& album = *albums_[index];
  const QRectF frame = box.adjusted(kTileInset, kTileInset, -kTileInset, -kTileInset);
  if (hovered_ == index) harbeck::fillRounded(p, frame, kTileRadius, quillon::hoverOverlayColor(scheme));
  if (selected) harbeck::strokeRounded(p, frame, kTileRadius, scheme.accent, kBorder);
  // A tile 160 wide has a pad of 6 on each side, which leaves artSide 148 for the picture.
  const double pad = kTileInset + kBorder;
  // On whole pixels the picture is copied, not resampled.
  const double side = artSide();
  const QRectF art(std::round(box.left() + pad), std::round(box.top() + pad), side, side);
  paintArtwork(p, art, album.artworkKey, true, false, quillon::QlIcons::disc, scheme, devicePixelRatioF(),
               glyph);
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter);
  // The lines are 18.9 and 16.2 high. With the gap of 4 the text ends 39.1 below the picture, and
  // the subclass's tile height has to leave room for that.
  const double titleHeight = 1.35 * 14, artistHeight = 1.35 * 12;
  const QRectF title(art.left(), art.bottom() + 4, side, titleHeight);
  harbeck::drawElidedLine(p, title, quillon::bodyTextStyle(this), album.title, align);
  const LocalizationScope* scope = LocalizationScope::find(this);
  const QString artist =
      scope ? artistOrUnknown(album.albumArtist, scope->core()) : album.albumArtist.value_or(QString());
  harbeck::drawElidedLine(p, QRectF(art.left(), title.bottom(), side, artistHeight),
                          quillon::captionTextStyle(this), artist, align);
}

void AlbumTilesView::paintEvent(QPaintEvent* event) {
  if (albums_.isEmpty() || tileWidth() <= 0 || viewport()->height() <= 0) return;
  const QRect dirty = event->rect();
  // The range may run past the last album, since the grid answers in whole rows. With 10 albums in
  // 4 columns it can end at 11, and the loop stops at 9.
  const auto [first, last] = tilesIn(dirty);
  if (first > last) return;
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
  // Rendered once per paint and shared by all tiles drawn in it.
  const QImage glyph = quillon::renderIcon(quillon::QlIcons::disc, artworkPlaceholderIconSize(int(artSide())),
                                           scheme.textSecondary, devicePixelRatioF());
  const std::optional<int> highlighted = highlightedIndex();
  for (int i = std::max(0, first); i <= last && i < albums_.size(); ++i) {
    const QRectF box = tileRectAt(i);
    if (box.intersects(dirty)) paintTile(p, i, box, highlighted == i, glyph);
  }
}

quillon::QlAccessibleInfo AlbumTilesView::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::List;
  info.name = label_;
  info.focusable = focusPolicy() != Qt::NoFocus;
  return info;
}

// One list item per album, named by its title and artist; selectable only
// where the view takes the keyboard.
class AlbumTilesAccessible : public quillon::QlAccessibleControl {
 public:
  explicit AlbumTilesAccessible(AlbumTilesView* view)
      : QlAccessibleControl(view, view), view_(view), table_(tableSource(view)) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The table is a member of this object, so the pointer is good only as long as the object is.
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(&table_);
    return QlAccessibleControl::interface_cast(type);
  }

  int childCount() const override { return view_ ? int(view_->albums_.size()) : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return harbeck::virtualChildIndex(this, child);
  }
  QAccessibleInterface* child(int index) const override {
    if (!view_ || index < 0 || index >= childCount()) return nullptr;
    QPointer<AlbumTilesView> view = view_;
    // The node keeps the index, not the album, and reads the view each time it is asked.
    return view_->nodes_.get(index, [view, index] {
      harbeck::HbVirtualSource src;
      src.info = [view, index] {
        harbeck::HbVirtualInfo i;
        i.role = QAccessible::ListItem;
        // A node still held after the list shrank or the view went reports its role and nothing
        // else.
        if (!view || index >= view->albums_.size()) return i;
        i.name = view->tileLabel(index);
        const bool keyboard = view->focusPolicy() != Qt::NoFocus;
        i.state.selectable = keyboard;
        i.state.focusable = keyboard;
        const bool lit = view->highlightedIndex() == index;
        i.state.selected = lit;
        i.state.focused = lit && view->hasFocus();
        const QRect r = view->tileRectAt(index).toAlignedRect();
        // tileRectAt answers in viewport coordinates, while the node's rectangle is relative to
        // the view. The offscreen test below uses the unmapped rectangle.
        i.rect = QRect(view->viewport()->mapTo(view, r.topLeft()), r.size());
        i.state.offscreen = !r.intersects(view->viewport()->rect());
        i.actions << QAccessibleActionInterface::pressAction()
                  << QAccessibleActionInterface::showMenuAction();
        return i;
      };
      src.place = [view, index] {
        const int columns = view ? view->tileColumns() : 1;
        // Tile 9 in 4 columns is row 2, column 1.
        return harbeck::HbCellPlace{index / columns, index % columns};
      };
      src.act = [view, index](const QString& action) {
        if (!view) return;
        if (action == QAccessibleActionInterface::pressAction())
          view->openAlbum(index);
        else if (action == QAccessibleActionInterface::showMenuAction())
          view->openMenu(index, view->viewport()->mapToGlobal(view->tileRectAt(index).center().toPoint()));
      };
      return new harbeck::HbVirtualNode(view, nullptr, index, src);
    });
  }

 private:
  static harbeck::HbTableSource tableSource(AlbumTilesView* owner) {
    QPointer<AlbumTilesView> view = owner;
    harbeck::HbTableSource t;
    t.columnCount = [view] { return view && !view->albums_.isEmpty() ? view->tileColumns() : 0; };
    t.rowCount = [view] {
      if (!view || view->albums_.isEmpty()) return 0;
      const int columns = view->tileColumns();
      // Rounds up so that a partly filled last row counts: 10 albums in 4 columns give 13 / 4 = 3
      // rows.
      return (int(view->albums_.size()) + columns - 1) / columns;
    };
    t.cell = [view](int r, int c) {
      // The last row may have empty cells. Row 2, column 3 of 10 albums in 4 columns is index 11,
      // for which accessibleTile returns null.
      return view ? view->accessibleTile(r * view->tileColumns() + c) : nullptr;
    };
    t.selectedRows = [view] {
      const auto lit = view ? view->highlightedIndex() : std::nullopt;
      // Reports the row that holds the highlighted tile, although only that one tile is selected.
      return lit ? std::vector<int>{*lit / view->tileColumns()} : std::vector<int>{};
    };
    return t;
  }

  QPointer<AlbumTilesView> view_;
  harbeck::HbVirtualTable table_;
};

QAccessibleInterface* AlbumTilesView::accessibleTile(int index) const {
  // Asks Qt for the view's registered interface instead of building another. The query takes a
  // non-const object, hence the cast.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(const_cast<AlbumTilesView*>(this));
  return list && index >= 0 && index < albums_.size() ? list->child(index) : nullptr;
}

QAccessibleInterface* AlbumTilesView::createAccessibleInterface(QWidget*) {
  return new AlbumTilesAccessible(this);
}

}  // namespace velodia
