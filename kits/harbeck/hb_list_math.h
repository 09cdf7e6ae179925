#pragma once

// The arithmetic of the kit's virtualised lists: which gap a dragged row
// drops into, how fast a drag near an edge scrolls, where to scroll so a row
// shows, and the reorderable list's keys and move actions.

#include "kits/harbeck/hb_modifiers.h"

#include <QString>

#include <optional>
#include <vector>

namespace harbeck {

// The gap 0 .. count nearest to a pointer at `y` (viewport coordinates);
// halves round up.
int dropTargetGap(double y, double scrollOffset, double rowExtent, int count);
// The index `from` ends at when dropped into `gap` (the gap below it counts
// one less once the row is taken out); nullopt when it would not move.
std::optional<int> dropTargetIndex(int from, int gap, int count);
// The drop line shows only where the row would move.
inline bool showsDropLine(int from, int gap) {
  return gap != from && gap != from + 1;
}

// Pixels per second a drag at `y` scrolls a viewport `height` high: up to
// 900 within 32 px of either edge (the top zone tested first), full speed
// beyond the edges, 0 elsewhere.
double edgeScrollSpeed(double y, double height);

// The offset that brings row `index` into view, unchanged when it shows
// already; within 0 .. maxOffset.
double offsetShowingRow(int index, double rowExtent, double offset, double viewportHeight, double maxOffset);

// What a key does to the reorderable list.
struct HbListKeyResult {
  bool handled = false;
  std::optional<int> focus;  // new focused row
  std::optional<std::pair<int, int>> move;
  std::optional<int> activate;
  std::optional<int> remove;
};
HbListKeyResult reorderableListKey(int key, HbModifiers modifiers, std::optional<int> focused, int count,
                                   int page);

// The accessibility move actions of row `index`, by target.
enum class HbMoveAction { up, down, toStart, toEnd };
struct HbMoveOption {
  HbMoveAction action;
  int target;
};
std::vector<HbMoveOption> listMoveOptions(int index, int count);

}  // namespace harbeck
