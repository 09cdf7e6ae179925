#pragma once

#include "kits/harbeck/hb_modifiers.h"

#include <QString>

#include <optional>

namespace harbeck {

// A grid of tiles: item i lies in row i / columns and column i % columns;
// only the last row can be short. `columns` is at least 1.
struct HbGrid {
  int itemCount = 0;
  int columns = 1;
};

enum class HbGridMove { left, right, up, down, home, end, pageUp, pageDown };

QString gridMoveName(HbGridMove move);  // "HbGridMove.left"
std::optional<HbGridMove> gridMoveForKey(int key);

int gridMoveTarget(const HbGrid& grid, int index, HbGridMove move, int pageRows);
// Moves `rows` rows (negative is up) keeping the column; a short target row
// gives its last item.
int gridRowStep(const HbGrid& grid, int index, int rows);

struct HbGridKeyResult {
  bool handled = false;
  std::optional<int> focusIndex;  // the index to report, with `shift`
  bool shift = false;
};

// The grid's key handler; `textFieldFocused` while the focus lies in an editable text field.
HbGridKeyResult gridKey(const HbGrid& grid, std::optional<int> focusedIndex, int key, HbModifiers modifiers,
                        int pageRows, bool rightToLeft, bool textFieldFocused);

}  // namespace harbeck
