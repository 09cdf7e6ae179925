/*
 * Checks keyboard movement in a grid filled row by row, where the last row may be short. One
 * function turns a move into a target index; the key handler sits above it, choosing the move from
 * the key, modifiers and reading direction and reporting whether the key was consumed.
 */
#include "kits/harbeck/hb_keyboard_grid.h"
#include <gtest/gtest.h>

using namespace harbeck;

// Down from 6 would reach 10, so it lands on 9, yet 8 is already in the last row and stays. Zero
// page rows count as one. An index past the end is first pulled back to 9, so left from 42 gives
// 8.
TEST(HbKeyboardGrid, MovesInAShortLastRow) {
  const HbGrid grid{10, 4};  // rows 0-3, 4-7, 8-9
  struct Case {
    int from;
    HbGridMove move;
    int pageRows;
    int to;
  } cases[] = {
      {6, HbGridMove::down, 1, 9},     {9, HbGridMove::up, 1, 5},       {3, HbGridMove::right, 1, 4},
      {4, HbGridMove::left, 1, 3},     {0, HbGridMove::left, 1, 0},     {9, HbGridMove::right, 1, 9},
      {1, HbGridMove::pageDown, 0, 5}, {1, HbGridMove::pageDown, 5, 9}, {2, HbGridMove::pageUp, 3, 2},
      {7, HbGridMove::home, 1, 0},     {2, HbGridMove::end, 1, 9},      {8, HbGridMove::down, 1, 8},
      {42, HbGridMove::left, 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(gridMoveName(c.move).toStdString() + " from " + std::to_string(c.from));
    EXPECT_EQ(gridMoveTarget(grid, c.from, c.move, c.pageRows), c.to);
  }
  EXPECT_EQ(gridMoveTarget(HbGrid{0, 4}, 3, HbGridMove::down, 1), 3);
}

TEST(HbKeyboardGrid, KeyHandler) {
  const HbGrid grid{10, 4};
  const HbModifiers none{};
  auto key = [&](std::optional<int> focused, int k, HbModifiers m = {}, bool rtl = false, bool text = false) {
    return gridKey(grid, focused, k, m, 1, rtl, text);
  };
  EXPECT_EQ(key(std::nullopt, Qt::Key_Down).focusIndex, 0);
  EXPECT_EQ(key(std::nullopt, Qt::Key_End).focusIndex, 9);
  // Page up from the first row moves nothing but is still handled.
  const auto stay = key(2, Qt::Key_PageUp);
  EXPECT_TRUE(stay.handled);
  EXPECT_FALSE(stay.focusIndex);
  // In right-to-left layout the left arrow moves forward.
  EXPECT_EQ(key(5, Qt::Key_Left, none, true).focusIndex, 6);
  const auto shifted = key(5, Qt::Key_Right, HbModifiers{.shift = true});
  EXPECT_EQ(shifted.focusIndex, 6);
  EXPECT_TRUE(shifted.shift);
  EXPECT_FALSE(key(5, Qt::Key_Right, none, false, true).handled);  // typing in a search field
  EXPECT_FALSE(key(5, Qt::Key_Right, HbModifiers{.alt = true}).handled);
  EXPECT_FALSE(key(5, Qt::Key_Space).handled);
  EXPECT_FALSE(key(5, Qt::Key_Return).handled);
  EXPECT_FALSE(key(5, Qt::Key_A).handled);
  // An empty grid leaves the key unhandled.
  EXPECT_FALSE(gridKey(HbGrid{0, 4}, std::nullopt, Qt::Key_Down, none, 1, false, false).handled);
}
