/*
 * Turns keys into index moves over a grid, with no state of its own. gridKey filters out keys that
 * belong elsewhere, maps the rest to a move and mirrors it for right-to-left; gridMoveTarget finds
 * the new index and leaves row changes to gridRowStep.
 */
#include "kits/harbeck/hb_keyboard_grid.h"

#include <algorithm>

namespace harbeck {

QString gridMoveName(HbGridMove move) {
  // Indexed by the enum's value, so the names must stay in the order of HbGridMove.
  static const char* const names[] = {"left", "right", "up", "down", "home", "end", "pageUp", "pageDown"};
  return QStringLiteral("HbGridMove.") + QLatin1String(names[int(move)]);
}

std::optional<HbGridMove> gridMoveForKey(int key) {
  switch (key) {
    case Qt::Key_Left: return HbGridMove::left;
    case Qt::Key_Right: return HbGridMove::right;
    case Qt::Key_Up: return HbGridMove::up;
    case Qt::Key_Down: return HbGridMove::down;
    case Qt::Key_Home: return HbGridMove::home;
    case Qt::Key_End: return HbGridMove::end;
    case Qt::Key_PageUp: return HbGridMove::pageUp;
    case Qt::Key_PageDown: return HbGridMove::pageDown;
    default: return std::nullopt;
  }
}

// Needs at least one item, or the clamp's upper bound falls below its lower. With 10 items in 4
// columns there are (10 + 3) / 4 = 3 rows; one row down from item 7 (column 3) reaches row 2,
// which holds 2 items, so the result is 8 + min(3, 1) = 9.
int gridRowStep(const HbGrid& grid, int i, int d) {
  const int c = std::max(grid.columns, 1);
  const int r = i / c;
  const int rows = (grid.itemCount + c - 1) / c;
  const int t = std::clamp(r + d, 0, rows - 1);
  if (t == r) return i;
  const int itemsInRow = std::min(c, grid.itemCount - t * c);
  return t * c + std::min(i - r * c, itemsInRow - 1);
}

int gridMoveTarget(const HbGrid& grid, int index, HbGridMove move, int pageRows) {
  if (grid.itemCount < 1) return index;
  const int last = grid.itemCount - 1;
  const int i = std::clamp(index, 0, last);
  const int page = std::max(pageRows, 1);
  switch (move) {
    // Left and right follow the item order across row ends: in 4 columns, left from item 4 gives
    // item 3.
    case HbGridMove::left: return std::max(i - 1, 0);
    case HbGridMove::right: return std::min(i + 1, last);
    case HbGridMove::home: return 0;
    case HbGridMove::end: return last;
    case HbGridMove::up: return gridRowStep(grid, i, -1);
    case HbGridMove::down: return gridRowStep(grid, i, 1);
    case HbGridMove::pageUp: return gridRowStep(grid, i, -page);
    case HbGridMove::pageDown: return gridRowStep(grid, i, page);
  }
  return i;
}

HbGridKeyResult gridKey(const HbGrid& grid, std::optional<int> focusedIndex, int key, HbModifiers m,
                        int pageRows, bool rightToLeft, bool textFieldFocused) {
  HbGridKeyResult result;
  if (m.meta || m.control || m.alt || textFieldFocused || grid.itemCount <= 0) return result;
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) return result;
  auto move = gridMoveForKey(key);
  if (!move) return result;
  // Left and right alone are swapped, because the target index is computed in item order; home and
  // end keep their meaning.
  if (rightToLeft && *move == HbGridMove::left)
    move = HbGridMove::right;
  else if (rightToLeft && *move == HbGridMove::right)
    move = HbGridMove::left;
  const int last = grid.itemCount - 1;
  result.handled = true;
  result.shift = m.shift;
  if (!focusedIndex) {
    result.focusIndex = *move == HbGridMove::end ? last : 0;
    return result;
  }
  const int i = std::clamp(*focusedIndex, 0, last);
  const int n = std::clamp(gridMoveTarget(grid, i, *move, pageRows), 0, last);
  // At an edge the key counts as handled with no index to report, as for right on the last item.
  if (n != i) result.focusIndex = n;
  return result;
}

}  // namespace harbeck
