// The column list's header row: titles, sorting and resize handles.
#include "kits/harbeck/hb_column_list.h"

#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace harbeck {

HbColumnHeader::HbColumnHeader(HbColumnList* list) : QWidget(list), list_(list) {
  // Without tracking, moves would arrive just while a button is held, and hover and the resize
  // cursor would not work.
  setMouseTracking(true);
}

// Drawing and hit testing both ask this, so a handle is never drawn where it can't be grabbed.
bool HbColumnHeader::isResizable(const HbColumn& column) const {
  return !column.flexible && list_->canResizeColumns();
}

QRect HbColumnHeader::cellRect(const QString& key) const {
  const auto columns = list_->shownColumns();
  for (int i = 0; i < int(columns.size()); ++i) {
    if (columns[i].key != key) continue;
    const auto span = list_->columnSpan(i);
    // The list's spans already include the horizontal scroll, and layoutHeader gives the header
    // the viewport's left edge and width, so they need no conversion here.
    return QRect(int(std::lround(span.first)), 0, int(std::lround(span.second - span.first)), height());
  }
  return {};
}

QRect HbColumnHeader::handleRect(const QString& key) const {
  const QRect cell = cellRect(key);
  // Covers an unknown key as well as a column rounded down to no width.
  if (cell.isEmpty()) return {};
  // Along the cell's trailing edge.
  if (isRightToLeft()) return QRect(cell.left(), 0, kHandleWidth, height());
  // QRect::right() is the last pixel inside the cell, hence the + 1: a cell at 100 that is 80 wide
  // has right() 179, and the handle ends at 180.
  return QRect(cell.right() + 1 - kHandleWidth, 0, kHandleWidth, height());
}

std::optional<int> HbColumnHeader::cellAt(double x) const {
  const auto columns = list_->shownColumns();
  for (int i = 0; i < int(columns.size()); ++i) {
    const auto span = list_->columnSpan(i);
    // Half open, so the edge shared by two columns belongs to just one of them.
    if (x >= span.first && x < span.second) return i;
  }
  return std::nullopt;
}

std::optional<int> HbColumnHeader::handleAt(double x) const {
  const auto columns = list_->shownColumns();
  for (int i = 0; i < int(columns.size()); ++i) {
    if (!isResizable(columns[i])) continue;
    if (handleRect(columns[i].key).contains(QPoint(int(x), height() / 2))) return i;
  }
  return std::nullopt;
}

void HbColumnHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  const auto divider = scheme.highContrast ? scheme.dividerStrong : scheme.divider;
  const auto columns = list_->shownColumns();
  for (int i = 0; i < int(columns.size()); ++i) {
    const HbColumn& c = columns[i];
    const QRect cell = cellRect(c.key);
    if (hovered_ == i) p.fillRect(cell, quillon::hoverOverlayColor(scheme).toQColor());
    const bool sorted = list_->sort() && list_->sort()->column == c.key;
    auto style = quillon::labelTextStyle(this);
    style.color = sorted ? scheme.text : scheme.textSecondary;
    QRectF content = QRectF(cell).adjusted(HbColumnList::kCellPad, 0, -HbColumnList::kCellPad, 0);
    const double chevron = sorted ? 2 + 16 : 0;
    // Space for the chevron, a 2 px gap and 16 px of icon, is taken first, so a long title is
    // shortened before the sort mark is lost. The extra pixel keeps a title that just fits from
    // being elided.
    const double labelWidth =
        std::min(textWidth(style, c.label) + 1, std::max(0.0, content.width() - chevron));
    const bool atEnd = c.alignEnd != isRightToLeft();
    // With the content ending at 200, a 50 px label and a chevron, the label starts at 132 and the
    // icon fills 184 to 200.
    const double start = atEnd ? content.right() - labelWidth - chevron : content.left();
    const QRectF labelBox(isRightToLeft() && !c.alignEnd ? content.right() - labelWidth : start, 0,
                          labelWidth, height());
    p.save();
    p.setClipRect(cell);
    drawElidedLine(p, labelBox, style, c.label);
    if (sorted) {
      const double ix = isRightToLeft() ? labelBox.left() - chevron : labelBox.right() + 2;
      const auto icon = list_->sort()->direction == HbSortDirection::ascending
                            ? quillon::QlIcons::chevronUp
                            : quillon::QlIcons::chevronDown;
      p.drawImage(QRectF(ix, (height() - 16) / 2.0, 16, 16),
                  quillon::renderIcon(icon, 16, scheme.text, devicePixelRatioF()));
    }
    p.restore();
    if (isResizable(c)) {
      // A handle being dragged stays lit even when the pointer has run off it.
      const bool lit = handleHovered_ == i || resizing_ == i;
      const auto color = lit ? (scheme.highContrast ? scheme.text : scheme.accent) : divider;
      const double edge = isRightToLeft() ? cell.left() : cell.right() + 1 - 2;
      p.fillRect(QRectF(edge, 0, 2, height()), color.toQColor());
    }
  }
  p.fillRect(QRectF(0, height() - 1, width(), 1), divider.toQColor());
}

void HbColumnHeader::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const double x = event->position().x();
  const HbModifiers modifiers = HbModifiers::fromQt(event->modifiers());
  // Tested before the left button, because with some modifiers a left press can count as a context
  // click and must not start a sort or a resize.
  if (isContextClick(event->button(), modifiers, themePlatform(this))) {
    list_->openHeaderMenu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // The handle lies inside its cell, so it is tried first; otherwise grabbing it would also arm a
  // sort.
  if (auto h = handleAt(x)) {
    const auto columns = list_->shownColumns();
    resizing_ = h;
    dragStartX_ = x;
    dragStartWidth_ = list_->columnWidthOf(columns[*h]);
    update();
    return;
  }
  pressedCell_ = cellAt(x);
}

void HbColumnHeader::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  if (resizing_) {
    const auto columns = list_->shownColumns();
    // The shown columns may have changed during the drag, so the stored index is checked again.
    if (*resizing_ >= int(columns.size())) return;
    const HbColumn& c = columns[*resizing_];
    // Measured from the press and not from the last move, so rounding and clamping don't add up.
    // Pressed at 300 and moved to 280, a 120 px column becomes 100, or 140 in a right-to-left
    // layout, before clamping.
    const double delta = (x - dragStartX_) * (isRightToLeft() ? -1 : 1);
    list_->setLiveWidth(c.key, clampColumnWidth(c, dragStartWidth_ + delta));
    return;
  }
  const auto handle = handleAt(x);
  const auto cell = cellAt(x);
  // Repaints and sets the cursor just when the target changes, not on each move.
  if (handle != handleHovered_ || cell != hovered_) {
    handleHovered_ = handle;
    hovered_ = cell;
    setCursor(handle ? Qt::SplitHCursor : cell ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
}

void HbColumnHeader::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  if (resizing_) {
    const auto columns = list_->shownColumns();
    const int i = *resizing_;
    // Cleared before finishResize, which calls out to the owner, so the header is no longer in a
    // drag by then.
    resizing_.reset();
    update();
    if (i < int(columns.size())) list_->finishResize(columns[i].key);
    return;
  }
  const auto pressed = pressedCell_;
  pressedCell_.reset();
  // Sorts just when press and release hit the same cell and the release is off the handle. Since
  // cellAt looks at the columns shown now, a match also proves the index is still valid.
  if (pressed && pressed == cellAt(event->position().x()) && !handleAt(event->position().x())) {
    const auto columns = list_->shownColumns();
    list_->sortBy(columns[*pressed].key);
  }
}

void HbColumnHeader::leaveEvent(QEvent*) {
  if (hovered_ || handleHovered_) {
    hovered_.reset();
    handleHovered_.reset();
    update();
  }
}

}  // namespace harbeck
