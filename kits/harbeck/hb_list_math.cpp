/*
 * Plain calculations for a list whose rows all have the same height, with no state kept between
 * calls. During a drag, dropTargetGap finds the gap and dropTargetIndex turns it into a final
 * index. The key function just reports what should happen, and carrying it out is up to the
 * caller.
 */
#include "kits/harbeck/hb_list_math.h"

#include <Qt>

#include <algorithm>
#include <cmath>

namespace harbeck {

// Adding 0.5 before the floor rounds to the nearest row boundary: y 70 at offset 100 with 40 px
// rows is 4.25, giving gap 4, while y 80 is 4.5, giving gap 5. rowExtent must be above zero.
int dropTargetGap(double y, double scrollOffset, double rowExtent, int count) {
  const int gap = int(std::floor((y + scrollOffset) / rowExtent + 0.5));
  return std::clamp(gap, 0, std::max(0, count));
}

// Row 2 dropped into gap 5 ends at index 4; gaps 2 and 3 both leave it in place.
std::optional<int> dropTargetIndex(int from, int gap, int count) {
  const int target = gap > from ? gap - 1 : gap;
  if (target == from || target < 0 || target >= count) return std::nullopt;
  return target;
}

double edgeScrollSpeed(double y, double height) {
  constexpr double zone = 32, fastest = 900;
  // Negative scrolls up: at y 8 the speed is -900 * 24 / 32 = -675.
  if (y < zone) return -fastest * std::clamp((zone - y) / zone, 0.0, 1.0);
  if (y > height - zone) return fastest * std::clamp((y - (height - zone)) / zone, 0.0, 1.0);
  return 0;
}

double offsetShowingRow(int index, double rowExtent, double offset, double viewportHeight, double maxOffset) {
  const double top = index * rowExtent;
  double target = offset;
  // The top edge is tested first, so a row taller than the viewport aligns to its top when that
  // lies above the offset. Otherwise the scroll is the least that shows the row's end: row 3 of 40
  // px rows in a 100 px viewport at offset 0 gives 160 - 100 = 60.
  if (top < offset)
    target = top;
  else if (top + rowExtent > offset + viewportHeight)
    target = top + rowExtent - viewportHeight;
  return std::clamp(target, 0.0, std::max(0.0, maxOffset));
}

HbListKeyResult reorderableListKey(int key, HbModifiers m, std::optional<int> f, int n, int page) {
  HbListKeyResult r;
  if (m.meta || m.control || n == 0) return r;
  if (m.alt) {
    if (!f || (key != Qt::Key_Up && key != Qt::Key_Down)) return r;
    // Consumed even at the ends, so the window's own Alt+arrow shortcuts stay out of it.
    r.handled = true;
    const int to = key == Qt::Key_Up ? *f - 1 : *f + 1;
    if (to >= 0 && to < n) r.move = std::pair(*f, to);
    return r;
  }
  const int last = n - 1;
  switch (key) {
    case Qt::Key_Down: r.focus = f ? std::min(last, *f + 1) : 0; break;
    case Qt::Key_Up: r.focus = f ? std::max(0, *f - 1) : 0; break;
    case Qt::Key_Home: r.focus = 0; break;
    case Qt::Key_End: r.focus = last; break;
    // With no focus, counting from -1 makes a page of 5 land on row 4, the last of the first page.
    case Qt::Key_PageDown: r.focus = std::min(last, f.value_or(-1) + page); break;
    case Qt::Key_PageUp: r.focus = std::max(0, f.value_or(0) - page); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!f) return r;
      r.activate = f;
      break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      if (!f) return r;
      r.remove = f;
      break;
    default: return r;
  }
  r.handled = true;
  return r;
}

std::vector<HbMoveOption> listMoveOptions(int i, int n) {
  std::vector<HbMoveOption> out;
  if (i > 0) out.push_back({HbMoveAction::up, i - 1});
  if (i < n - 1) out.push_back({HbMoveAction::down, i + 1});
  // The moves to either end are left out where they would repeat a single step: row 1 of 3 gets
  // just up and down, while row 2 of 5 gets all four.
  if (i > 1) out.push_back({HbMoveAction::toStart, 0});
  if (i < n - 2) out.push_back({HbMoveAction::toEnd, n - 1});
  return out;
}

}  // namespace harbeck
