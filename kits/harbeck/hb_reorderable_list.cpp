/*
 * Runs a list of fixed-height rows that the caller paints and the user reorders by mouse or
 * keyboard. It holds a count and row indices; the items stay with the caller, whose reorder
 * callback does the actual move. viewportEvent turns a press into a click or, after enough
 * vertical movement, a drag, during which a ticker scrolls near the edges until endDrag. Keyboard
 * and accessibility moves both go through moveListItem. The accessible class at the end describes
 * rows as virtual children, reading their state from the list when asked.
 */
#include "kits/harbeck/hb_reorderable_list.h"

#include "app/core/clock.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_list_math.h"
#include "kits/harbeck/hb_modifiers.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_scrollbar.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <cmath>

namespace harbeck {

HbReorderableList::HbReorderableList(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  useKitScrollbar(this);
  viewport()->setAutoFillBackground(false);
  connect(&HbFocusHighlight::instance(), &HbFocusHighlight::changed, this, [this] { viewport()->update(); });
}

HbReorderableList::~HbReorderableList() = default;

// A negative count becomes 0. An unchanged count returns early, without a repaint and with the
// accessible nodes kept.
void HbReorderableList::setItemCount(int count) {
  count = std::max(0, count);
  if (count == count_) return;
  count_ = count;
  // Focus stays on a row that exists: with focus on row 4, shrinking to 3 rows moves it to row 2,
  // and an empty list has none.
  if (focused_ && *focused_ >= count_) focused_ = count_ > 0 ? std::optional(count_ - 1) : std::nullopt;
  if (dragIndex_ && *dragIndex_ >= count_) endDrag();
  nodes_.clear();
  updateScrollRange();
  viewport()->update();
}

void HbReorderableList::setItemPainter(ItemPainter painter) {
  painter_ = std::move(painter);
  viewport()->update();
}

double HbReorderableList::scrollOffset() const {
  return verticalScrollBar()->value();
}

int HbReorderableList::pageSize() const {
  const int h = viewport()->height();
  if (h <= 0) return 10;
  // One row less than fits, so a page step keeps a row of context: ten rows in view give a page of
  // 9. Before the viewport has a height, 10 stands in.
  return std::max(1, h / kItemExtent - 1);
}

// The rect is in viewport coordinates and may lie outside the viewport when the row is scrolled
// away.
QRect HbReorderableList::rowRect(int index) const {
  return QRect(0, int(std::lround(index * double(kItemExtent) - scrollOffset())), viewport()->width(),
               kItemExtent);
}

std::optional<int> HbReorderableList::rowAt(QPoint p) const {
  // While a button is held, Qt keeps sending mouse events from outside the viewport, so such
  // points are turned away before they can map to a row scrolled out of view. The x position is
  // not looked at.
  if (p.y() < 0 || p.y() >= viewport()->height()) return std::nullopt;
  const int i = int(std::floor((p.y() + scrollOffset()) / kItemExtent));
  if (i < 0 || i >= count_) return std::nullopt;
  return i;
}

void HbReorderableList::updateScrollRange() {
  auto* bar = verticalScrollBar();
  const int h = viewport()->height();
  bar->setRange(0, std::max(0, count_ * kItemExtent - h));
  bar->setPageStep(std::max(1, h));
  bar->setSingleStep(kItemExtent);
}

void HbReorderableList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
}

void HbReorderableList::scrollContentsBy(int, int) {
  // Rows are painted from the scroll offset and are not child widgets, so scrolling means painting
  // the viewport again.
  viewport()->update();
}

// Gap n is the boundary above row n, and a gap equal to the count lies below the last row. There
// is none outside a drag or where showsDropLine declines it.
std::optional<int> HbReorderableList::dropLineGap() const {
  if (!dragIndex_) return std::nullopt;
  const int gap = dropTargetGap(dragY_, scrollOffset(), kItemExtent, count_);
  if (!showsDropLine(*dragIndex_, gap)) return std::nullopt;
  return gap;
}

void HbReorderableList::moveListItem(int from, int to) {
  if (to == from || to < 0 || to >= count_) return;
  // The handler may destroy the list or replace the callback. The pointer reveals the first, and
  // calling a copy keeps the function alive through the second.
  QPointer<HbReorderableList> self(this);
  if (onReorder_) {
    auto reorder = onReorder_;
    reorder(from, to);
  }
  // Focus follows the item to its new index, so repeated move keys keep carrying the same item.
  if (self) focusListItem(to);
}

void HbReorderableList::focusListItem(int index) {
  focused_ = index;
  viewport()->update();
  // Without a height there is nothing to scroll against, so just the index is kept; the accessible
  // focus event is skipped too.
  if (viewport()->height() <= 0) return;
  auto* bar = verticalScrollBar();
  bar->setValue(int(
      std::lround(offsetShowingRow(index, kItemExtent, bar->value(), viewport()->height(), bar->maximum()))));
  QAccessibleEvent e(this, QAccessible::Focus);
  // The event names the row by its child index, the same index the accessible's child() takes.
  e.setChild(index);
  quillon::postAccessibleEvent(e);
}

void HbReorderableList::keyPressEvent(QKeyEvent* event) {
  // During a drag Escape is the one key acted on. The rest are ignored, which passes them to the
  // parent and keeps a key from moving rows while dragIndex_ still points at one.
  if (dragIndex_) {
    if (event->key() == Qt::Key_Escape) {
      event->accept();
      cancelDrag();
      return;
    }
    event->ignore();
    return;
  }
  const auto r =
      reorderableListKey(event->key(), HbModifiers::fromQt(event->modifiers()), focused_, count_, pageSize());
  if (!r.handled) {
    event->ignore();
    return;
  }
  event->accept();
  if (r.move) {
    moveListItem(r.move->first, r.move->second);
  } else if (r.focus) {
    focusListItem(*r.focus);
  } else if (r.activate && onActivate_) {
    // As in moveListItem, a copy is called, and nothing touches the list afterwards, since the
    // handler may have destroyed it.
    auto activate = onActivate_;
    activate(*r.activate);
  } else if (r.remove && onRemove_) {
    auto remove = onRemove_;
    remove(*r.remove);
  }
}

void HbReorderableList::tap(int index) {
  setFocus(Qt::MouseFocusReason);
  const qint64 now = quillon::kitClock().nowMs();
  // Double clicks are timed here from completed clicks on the same row. Clearing the stored row
  // below makes a third quick click start a new pair instead of activating again.
  const bool doubleClick = lastTapIndex_ == index && now - lastTapTime_ <= kDoubleClickMs;
  focused_ = index;
  viewport()->update();
  if (doubleClick) {
    lastTapIndex_.reset();
    if (onActivate_) {
      auto activate = onActivate_;
      activate(index);
    }
  } else {
    lastTapIndex_ = index;
    lastTapTime_ = now;
  }
}

void HbReorderableList::startDrag(int index, QPointF pos) {
  dragIndex_ = index;
  dragY_ = pos.y();
  // The distance from the row's top to the pointer. A press 5 px below the top gives 5, and the
  // card is then drawn at dragY_ - 5, so it does not jump under the pointer.
  grabOffset_ = pos.y() + scrollOffset() - index * double(kItemExtent);
  focused_ = index;
  lastTapIndex_.reset();
  setFocus(Qt::MouseFocusReason);
  // Frame times are measured from here, so the first frame covers the time since the drag began
  // and not an absolute clock value.
  tickStart_ = quillon::kitClock().nowMs();
  lastTick_ = 0;
  scrollRemainder_ = 0;
  ticker_ = quillon::QlAnimationTicker::instance().onEveryFrame([this](qint64 now) { edgeScrollFrame(now); });
  viewport()->update();
}

void HbReorderableList::endDrag() {
  dragIndex_.reset();
  // Dropping the press as well means that after Escape, with the button still down, further
  // movement starts no new drag and the release is not taken as a click.
  pressIndex_.reset();
  ticker_.reset();
  viewport()->update();
}

void HbReorderableList::cancelDrag() {
  if (dragIndex_) endDrag();
}

void HbReorderableList::edgeScrollFrame(qint64 nowMs) {
  if (!dragIndex_ || viewport()->height() <= 0) return;
  const qint64 elapsed = nowMs - tickStart_;
  const double dt = (elapsed - lastTick_) / 1000.0;
  // Updated before the speed check, so time spent away from the edges does not build up into a
  // jump when the pointer reaches one.
  lastTick_ = elapsed;
  const double speed = edgeScrollSpeed(dragY_, viewport()->height());
  if (speed == 0) return;
  auto* bar = verticalScrollBar();
  // The bar holds whole pixels; the fraction carries to the next frame.
  const double exact = std::clamp(bar->value() + scrollRemainder_ + speed * dt, 0.0, double(bar->maximum()));
  // At 50 px/s and 16 ms a frame, 0.8 px accrues: from 10 the exact value is 10.8, so the bar
  // stays at 10 and 0.8 is kept. The next frame reaches 11.6 and the bar moves to 11. Rounding
  // down keeps the remainder non-negative when scrolling up too.
  const int next = int(std::floor(exact));
  scrollRemainder_ = exact - next;
  if (next != bar->value()) {
    bar->setValue(next);
    viewport()->update();
  }
}

bool HbReorderableList::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double-click event in place of the second press, so it must record the press as
    // well, or the second release would find no pressed row and tap would miss it.
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      event->accept();
      if (e->button() != Qt::LeftButton) return true;
      pressIndex_ = rowAt(e->position().toPoint());
      pressPos_ = e->position();
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (dragIndex_) {
        dragY_ = e->position().y();
        viewport()->update();
      } else if (pressIndex_ && (e->buttons() & Qt::LeftButton) &&
                 std::abs(e->position().y() - pressPos_.y()) >= QApplication::startDragDistance()) {
        // The drag starts from the press position so that the grab offset fits the row as it was
        // taken hold of; only then does dragY_ catch up with the pointer.
        startDrag(*pressIndex_, pressPos_);
        dragY_ = e->position().y();
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      event->accept();
      if (e->button() != Qt::LeftButton) return true;
      if (dragIndex_) {
        dragY_ = e->position().y();
        // The source and target are worked out before endDrag clears dragIndex_. The drag is over
        // before the callback runs, so a handler that changes the count meets a list at rest.
        const int from = *dragIndex_;
        const auto target =
            dropTargetIndex(from, dropTargetGap(dragY_, scrollOffset(), kItemExtent, count_), count_);
        endDrag();
        if (target) {
          QPointer<HbReorderableList> self(this);
          if (onReorder_) {
            auto reorder = onReorder_;
            reorder(from, *target);
          }
          if (self) {
            focused_ = target;
            viewport()->update();
          }
        }
        return true;
      }
      const auto pressed = pressIndex_;
      pressIndex_.reset();
      // A click needs press and release on the same row; sliding to another row or out of the
      // viewport cancels it.
      if (!pressed || rowAt(e->position().toPoint()) != pressed) return true;
      if (onRowClick_) {
        QPointer<HbReorderableList> self(this);
        auto click = onRowClick_;
        const QRect row = rowRect(*pressed);
        // The handler gets the position relative to the row's top left. Returning true consumes
        // the click, so it neither focuses the row nor counts towards a double click.
        if (click(*pressed, e->position() - QPointF(row.topLeft()))) return true;
        // The handler may have destroyed the list, in which case tap must not run.
        if (!self) return true;
      }
      tap(*pressed);
      return true;
    }
    default: return QAbstractScrollArea::viewportEvent(event);
  }
}

void HbReorderableList::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
  postRowFocusSoon(this, [this]() -> QAccessibleInterface* {
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this);
    // The focused row is read when the callback runs, and checked against the count because rows
    // may have gone by then.
    return self && focused_ && *focused_ < count_ ? self->child(*focused_) : nullptr;
  });
}

void HbReorderableList::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

bool HbReorderableList::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QAbstractScrollArea::event(event);
}

void HbReorderableList::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  const double offset = scrollOffset();
  const QRect dirty = event->rect();
  if (count_ == 0) return;
  // Limits painting to the rows the dirty rect touches, with both ends clamped to rows that exist.
  const int first = std::max(0, int(std::floor((offset + dirty.top()) / kItemExtent)));
  const int last = std::min(count_ - 1, int(std::floor((offset + dirty.bottom()) / kItemExtent)));
  const bool ring = hasFocus() && focusHighlightVisible();
  for (int i = first; i <= last; ++i) {
    const QRectF row(0, i * double(kItemExtent) - offset, viewport()->width(), kItemExtent);
    p.save();
    p.setClipRect(row);
    // The dragged row stays in its place, faded, while a full copy of it follows the pointer as
    // the card.
    if (dragIndex_ == i) p.setOpacity(0.35);
    if (painter_) painter_(p, row, i, {false});
    p.restore();
    if (ring && focused_ == i)
      paintFocusRing(p, row.adjusted(1, 1, -1, -1), quillon::focusRingDecoration(scheme, 4));
  }
  if (const auto gap = dropLineGap()) {
    // The line is 2 px thick and straddles the boundary, hence the 1 px shift up.
    const double y = *gap * double(kItemExtent) - offset - 1;
    p.fillRect(QRectF(0, y, viewport()->width(), 2),
               (scheme.highContrast ? scheme.text : scheme.accent).toQColor());
  }
  if (dragIndex_) {
    // Drawn after the rows and the drop line so that it lies above both.
    const QRectF card(0, dragY_ - grabOffset_, viewport()->width(), kItemExtent);
    const auto shadow = scheme.text.withAlpha(0.12);
    // The shadow is built from stacked translucent shapes, the largest and faintest first. At k =
    // 4 the card grows by 3 px on both sides and 4 px below, at k = 1 by 1 px below, so the shade
    // deepens towards the card.
    for (int k = 4; k >= 1; --k)
      fillRounded(p, card.adjusted(-k + 1, 2 - k + 2, k - 1, k), 4 + k, shadow.withAlpha(0.12 / (k + 1)));
    fillRounded(p, card, 4, scheme.surface);
    strokeRounded(p, card, 4, scheme.highContrast ? scheme.dividerStrong : scheme.divider, 1);
    p.save();
    p.setClipRect(card);
    if (painter_) painter_(p, card, *dragIndex_, {true});
    p.restore();
  }
}

quillon::QlAccessibleInfo HbReorderableList::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::List;
  info.name = semanticsLabel_;
  info.focusable = true;
  return info;
}

// One item per row, with the move actions that make sense where it stands.
class HbReorderableListAccessible : public quillon::QlAccessibleControl {
 public:
  explicit HbReorderableListAccessible(HbReorderableList* list)
      : QlAccessibleControl(list, list), list_(list), table_(tableSource(list)) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The result travels as a void pointer, so the cast must pick the exact interface type first
    // for the receiver to cast it back correctly.
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(&table_);
    return QlAccessibleControl::interface_cast(type);
  }
  int childCount() const override { return list_ ? list_->count_ : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return virtualChildIndex(this, child);
  }
  QAccessibleInterface* child(int index) const override {
    if (!list_ || index < 0 || index >= childCount()) return nullptr;
    QPointer<HbReorderableList> list = list_;
    // A node stands for a position and not for an item: its functions capture the index, so after
    // a reorder the same node describes whatever row is there now. The QPointer lets them notice
    // that the list is gone.
    return list_->nodes_.get(index, [list, index] {
      HbVirtualSource src;
      src.info = [list, index] {
        HbVirtualInfo i;
        i.role = QAccessible::ListItem;
        if (!list) return i;
        i.name = list->rowSemanticsLabel_ ? list->rowSemanticsLabel_(index) : QString();
        i.state.focusable = true;
        i.state.focused = list->hasFocus() && list->focused_ == index;
        const QRect r = list->rowRect(index);
        i.rect = QRect(list->viewport()->mapTo(list, r.topLeft()), r.size());
        i.state.offscreen = !r.intersects(list->viewport()->rect());
        const auto& s = harbeckStringsOf(list);
        // Offers the moves listMoveOptions gives for this position, under the translated names
        // that act matches below.
        for (const auto& o : listMoveOptions(index, list->count_)) {
          switch (o.action) {
            case HbMoveAction::up: i.actions << s.moveUp(); break;
            case HbMoveAction::down: i.actions << s.moveDown(); break;
            case HbMoveAction::toStart: i.actions << s.moveToStart(); break;
            case HbMoveAction::toEnd: i.actions << s.moveToEnd(); break;
          }
        }
        return i;
      };
      src.place = [index] { return HbCellPlace{index, 0}; };
      src.act = [list, index](const QString& action) {
        if (!list) return;
        const auto& s = harbeckStringsOf(list);
        // The options are worked out again because the count may have changed since the actions
        // were listed; a name that no longer applies does nothing.
        for (const auto& o : listMoveOptions(index, list->count_)) {
          const QString name = o.action == HbMoveAction::up        ? s.moveUp()
                               : o.action == HbMoveAction::down    ? s.moveDown()
                               : o.action == HbMoveAction::toStart ? s.moveToStart()
                                                                   : s.moveToEnd();
          if (name == action) {
            list->moveListItem(index, o.target);
            return;
          }
        }
      };
      return new HbVirtualNode(list, nullptr, index, src);
    });
  }

 private:
  // One column; its items are played and moved, never selected.
  static HbTableSource tableSource(HbReorderableList* owner) {
    QPointer<HbReorderableList> list = owner;
    HbTableSource t;
    t.rowCount = [list] { return list ? list->count_ : 0; };
    // An empty list reports no columns either, so the table has no cells to ask for.
    t.columnCount = [list] { return list && list->count_ > 0 ? 1 : 0; };
    t.cell = [list](int r, int) -> QAccessibleInterface* {
      QAccessibleInterface* self = list ? QAccessible::queryAccessibleInterface(list.data()) : nullptr;
      // Cells are fetched through child(), so the table and the list view of a row share the same
      // lookup and bounds check.
      return self ? self->child(r) : nullptr;
    };
    return t;
  }

  QPointer<HbReorderableList> list_;
  HbVirtualTable table_;
};

QAccessibleInterface* HbReorderableList::createAccessibleInterface(QWidget*) {
  return new HbReorderableListAccessible(this);
}

}  // namespace harbeck
