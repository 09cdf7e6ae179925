/*
 * Turns key presses and pointer presses on table rows into new selection values. The selection
 * operations build a fresh value from the current one, and both rowSelectionKey and HbRowPointer
 * report it only when it differs, so the caller has to store `changed` and pass it in with the
 * next event. HbRowPointer keeps state between events: a press may leave a row pending, and the
 * release that follows collapses the selection to it.
 */
#include "kits/harbeck/hb_row_selection.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace harbeck {

namespace {

// Equality covers the focused row and the anchor as well as the rows, so a move of the focus alone
// counts as a change.
std::optional<HbRowSelection> ifChanged(const HbRowSelection& current, const HbRowSelection& next) {
  return next == current ? std::nullopt : std::optional(next);
}

QString optionalText(std::optional<int> v) {
  return v ? QString::number(*v) : QStringLiteral("null");
}

}  // namespace

HbRowSelection HbRowSelection::selectOnly(int row) const {
  return {{row}, row, row};
}

HbRowSelection HbRowSelection::extendSelection(int row, bool keepExisting) const {
  // The base goes back out as the anchor, so it stays put while the other end moves: with anchor
  // 2, extending to 5 selects 2 to 5, and extending then to 3 leaves 2 and 3.
  const int base = anchor_.value_or(focused_.value_or(row));
  std::set<int> rows = keepExisting ? selected_ : std::set<int>{};
  for (int r = std::min(base, row); r <= std::max(base, row); ++r) rows.insert(r);
  return {std::move(rows), row, base};
}

HbRowSelection HbRowSelection::toggleRowSelected(int row) const {
  std::set<int> rows = selected_;
  // erase returns 0 when the row was not selected, and only then is it added. The row becomes
  // focus and anchor even when it was just deselected.
  if (!rows.erase(row)) rows.insert(row);
  return {std::move(rows), row, row};
}

HbRowSelection HbRowSelection::selectAllRows(int count) const {
  if (count <= 0) return {{}, focused_, anchor_};
  std::set<int> rows;
  for (int r = 0; r < count; ++r) rows.insert(rows.end(), r);
  return {std::move(rows), focused_.value_or(0), anchor_.value_or(0)};
}

QString HbRowSelection::toString() const {
  QStringList rows;
  for (int r : selected_) rows << QString::number(r);
  return QStringLiteral("HbRowSelection([") + rows.join(QStringLiteral(", ")) +
         QStringLiteral("], focused: ") + optionalText(focused_) + QStringLiteral(", anchor: ") +
         optionalText(anchor_) + QLatin1Char(')');
}

int rowsPerPage(std::optional<double> viewportHeight, double rowHeight) {
  if (!viewportHeight) return 10;
  // With rows of 28, a height of 300 fits 10 whole rows and gives 9; a height of 20 fits none and
  // is raised to 1.
  return std::max(1, int(std::floor(*viewportHeight / rowHeight)) - 1);
}

HbRowKeyResult rowSelectionKey(const HbRowSelection& current, int key, HbModifiers m, int n, int page,
                               HbPlatform platform) {
  HbRowKeyResult result;
  const bool primary = m.primary(platform);
  const bool other = m.other(platform);
  const auto f = current.focused();

  // Tested before the check for an empty table, so the shortcut counts as handled there too.
  if (key == Qt::Key_A && primary && !m.shift && !other) {
    result.handled = true;
    result.changed = ifChanged(current, current.selectAllRows(n));
    return result;
  }
  const bool onlyShift = m.shift && !m.control && !m.alt && !m.meta;
  if ((key == Qt::Key_F10 && onlyShift) || key == Qt::Key_Menu) {
    if (!f) return result;
    result.handled = true;
    result.contextMenu = f;
    return result;
  }
  if (primary || other || n == 0) return result;

  const int last = n - 1;
  std::optional<int> target;
  switch (key) {
    case Qt::Key_Down: target = f ? std::min(last, *f + 1) : 0; break;
    case Qt::Key_Up: target = f ? std::max(0, *f - 1) : 0; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = last; break;
    // Without a focused row the count starts from -1, so a page of 9 lands on row 8, the ninth
    // row, or on the last row if that comes first.
    case Qt::Key_PageDown: target = std::min(last, f.value_or(-1) + page); break;
    case Qt::Key_PageUp: target = std::max(0, f.value_or(0) - page); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (m.shift || !f) return result;
      result.handled = true;
      result.activate = f;
      return result;
    default: return result;
  }
  const HbRowSelection next = m.shift ? current.extendSelection(*target) : current.selectOnly(*target);
  result.handled = true;
  result.changed = ifChanged(current, next);
  // Set even when the selection stays the same, as with Down on the last row.
  result.scrollTo = target;
  return result;
}

HbRowPointer::Result HbRowPointer::press(const HbRowSelection& current, int row, HbModifiers m,
                                         HbPlatform platform, qint64 timeMs, QPointF position) {
  Result result;
  pending_.reset();
  swallowRelease_ = false;
  pressPosition_ = position;
  const bool primary = m.primary(platform);
  HbRowSelection next = current;
  if (m.shift) {
    next = current.extendSelection(row, primary);
  } else if (primary) {
    next = current.toggleRowSelected(row);
  } else if (!current.isRowSelected(row) || current.selectionSize() <= 1) {
    next = current.selectOnly(row);
  } else {
    // With rows 1, 2 and 3 selected, a press on 2 keeps all three and moves only focus and anchor;
    // a release within the slop then leaves just 2.
    next = HbRowSelection(current.selected(), row, row);
    pending_ = row;
  }
  result.changed = ifChanged(current, next);

  const bool plain = !m.shift && !primary;
  if (plain && lastPlain_ && lastPlain_->row == row && timeMs - lastPlain_->timeMs <= kDoublePressMs) {
    result.activate = row;
    // Forgetting the pair makes a third quick press start a new one, and dropping the pending row
    // keeps the release from changing the selection.
    lastPlain_.reset();
    pending_.reset();
    return result;
  }
  // A modified press still ends any pair that was under way.
  lastPlain_ = plain ? std::optional(Press{row, timeMs}) : std::nullopt;
  return result;
}

HbRowPointer::Result HbRowPointer::release(const HbRowSelection& current, QPointF position) {
  Result result;
  const auto pending = pending_;
  pending_.reset();
  if (swallowRelease_) {
    swallowRelease_ = false;
    return result;
  }
  if (pending &&
      std::hypot(position.x() - pressPosition_.x(), position.y() - pressPosition_.y()) <= kClickSlop)
    result.changed = ifChanged(current, current.selectOnly(*pending));
  return result;
}

HbRowPointer::Result HbRowPointer::contextClick(const HbRowSelection& current, int row) {
  Result result;
  pending_.reset();
  // The release that ends a context click must not act as the end of a plain press.
  swallowRelease_ = true;
  if (!current.isRowSelected(row)) result.changed = ifChanged(current, current.selectOnly(row));
  return result;
}

bool isContextClick(Qt::MouseButton button, HbModifiers modifiers, HbPlatform platform) {
  if (button == Qt::RightButton) return true;
  return button == Qt::LeftButton && isApplePlatform(platform) && modifiers.control;
}

}  // namespace harbeck
