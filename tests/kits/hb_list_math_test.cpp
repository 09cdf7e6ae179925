/*
 * Checks the number work behind lists and form pages: drop positions, scrolling, key handling,
 * move menus and responsive rows. A drag passes through two steps, from pointer position to the
 * gap between rows and from gap to final index, and the drop line must agree with the second. The
 * key handler only describes what should happen, as a focus, move, removal or activation, and
 * leaves it to the caller to carry out.
 */
#include "kits/harbeck/hb_list_math.h"
#include "kits/harbeck/hb_page_layout.h"

#include <gtest/gtest.h>

using namespace harbeck;

// A gap counts the rows above it, so moving down subtracts one for the row that leaves: from 2 to
// gap 5 gives index 4. Gaps 2 and 3 both touch row 2 and mean no move. A y of 140 is 3.5 rows,
// rounded to gap 4, hence index 3.
TEST(HbListMath, DropTargets) {
  struct Case {
    int from;
    double y;
    std::optional<int> target;
  } cases[] = {
      {2, 5 * 40, 4},       // row 2 down to the gap before row 5
      {5, 2 * 40, 2},       // row 5 up to the gap before row 2
      {2, 2 * 40, {}},      // the gap just above itself
      {2, 3 * 40, {}},      // and just below
      {2, 4 * 40 - 20, 3},  // a half rounds up to the next gap
      {0, 1e6, 9},          // beyond the end: the last place
      {3, -500, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    const int gap = dropTargetGap(c.y, 0, 40, 10);
    EXPECT_EQ(dropTargetIndex(c.from, gap, 10), c.target);
    EXPECT_EQ(showsDropLine(c.from, gap), c.target.has_value());
  }
  // (10 + 200) / 40 = 5.25, which rounds to gap 5.
  EXPECT_EQ(dropTargetGap(10, 200, 40, 10), 5);  // the scroll offset counts
}

// Speed grows linearly over 32 px at either edge and is held at 900 beyond it: at y = 16 it is
// -900 * 16 / 32 = -450.
TEST(HbListMath, EdgeScrollSpeeds) {
  struct Case {
    double y, speed;
  } cases[] = {{16, -450}, {0, -900},       {-40, -900}, {32, 0},
               {200, 0},   {400 - 16, 450}, {400, 900},  {480, 900}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(edgeScrollSpeed(c.y, 400), c.speed) << c.y;
  EXPECT_DOUBLE_EQ(edgeScrollSpeed(10, 40), -900 * 22.0 / 32) << "the top zone wins in a short view";
}

// The smallest scroll that shows the row is chosen: its bottom is aligned when it lies below, its
// top when it lies above.
TEST(HbListMath, ScrollingARowIntoView) {
  EXPECT_EQ(offsetShowingRow(12, 28, 0, 200, 1000), 12 * 28 + 28 - 200);
  EXPECT_EQ(offsetShowingRow(12, 28, 500, 200, 1000), 12 * 28);
  EXPECT_EQ(offsetShowingRow(3, 28, 50, 200, 1000), 50);  // already shown
  EXPECT_EQ(offsetShowingRow(99, 28, 0, 200, 100), 100);  // within the extent
}

TEST(HbListMath, ReorderableListKeys) {
  // The positional order is shift, control, alt, meta.
  const HbModifiers none, alt{false, false, true}, control{false, true}, meta{false, false, false, true};
  const HbModifiers shift{true};
  auto r = reorderableListKey(Qt::Key_Up, alt, 0, 5, 3);
  EXPECT_TRUE(r.handled) << "Alt+Up on the first row is consumed";
  EXPECT_FALSE(r.move);
  r = reorderableListKey(Qt::Key_Down, alt, 4, 5, 3);
  EXPECT_TRUE(r.handled);
  EXPECT_FALSE(r.move);
  EXPECT_EQ(reorderableListKey(Qt::Key_Down, alt, 1, 5, 3).move, std::pair(1, 2));
  EXPECT_FALSE(reorderableListKey(Qt::Key_Up, alt, std::nullopt, 5, 3).handled);
  EXPECT_FALSE(reorderableListKey(Qt::Key_Left, alt, 1, 5, 3).handled);
  for (auto m : {control, meta})
    for (int k : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Delete})
      EXPECT_FALSE(reorderableListKey(k, m, 1, 5, 3).handled) << k;

  EXPECT_EQ(reorderableListKey(Qt::Key_Down, none, std::nullopt, 5, 3).focus, 0);
  EXPECT_EQ(reorderableListKey(Qt::Key_Down, shift, 4, 5, 3).focus, 4);
  // Without focus, paging counts from just before the first row, so -1 + 3 = 2.
  EXPECT_EQ(reorderableListKey(Qt::Key_PageDown, none, std::nullopt, 9, 3).focus, 2);
  EXPECT_EQ(reorderableListKey(Qt::Key_PageUp, none, 7, 9, 3).focus, 4);
  EXPECT_EQ(reorderableListKey(Qt::Key_End, none, 1, 9, 3).focus, 8);
  EXPECT_EQ(reorderableListKey(Qt::Key_Backspace, none, 2, 9, 3).remove, 2);
  EXPECT_EQ(reorderableListKey(Qt::Key_Enter, none, 2, 9, 3).activate, 2);
  EXPECT_FALSE(reorderableListKey(Qt::Key_Return, none, std::nullopt, 9, 3).handled);
  EXPECT_FALSE(reorderableListKey(Qt::Key_Down, none, std::nullopt, 0, 3).handled);
  EXPECT_FALSE(reorderableListKey(Qt::Key_Space, none, 1, 9, 3).handled);
}

// A jump to an end is left out where a single step already gets there, as with toStart at index 1.
TEST(HbListMath, MoveActionsByPosition) {
  const auto actions = [](int i, int n) {
    std::vector<HbMoveAction> out;
    for (const auto& o : listMoveOptions(i, n)) out.push_back(o.action);
    return out;
  };
  using A = HbMoveAction;
  EXPECT_EQ(actions(0, 5), (std::vector<A>{A::down, A::toEnd}));
  EXPECT_EQ(actions(1, 5), (std::vector<A>{A::up, A::down, A::toEnd}));
  EXPECT_EQ(actions(3, 5), (std::vector<A>{A::up, A::down, A::toStart}));
  EXPECT_EQ(actions(4, 5), (std::vector<A>{A::up, A::toStart}));
  EXPECT_TRUE(actions(0, 1).empty());
  EXPECT_EQ(listMoveOptions(3, 5).back().target, 0);
}

// Below 440 the flag makes no difference. The skeleton fractions repeat after six.
TEST(HbPageLayout, FormRowsStackBelow440AndSkeletonWidthsCycle) {
  EXPECT_EQ(formRowArrangement(439, false), HbFormRowArrangement::stacked);
  EXPECT_EQ(formRowArrangement(439, true), HbFormRowArrangement::stacked);
  EXPECT_EQ(formRowArrangement(440, false), HbFormRowArrangement::labelColumn);
  EXPECT_EQ(formRowArrangement(440, true), HbFormRowArrangement::trailing);
  std::vector<double> widths;
  for (int j = 0; j < 8; ++j) widths.push_back(skeletonWidthFraction(j));
  EXPECT_EQ(widths, (std::vector<double>{0.72, 0.5, 0.86, 0.6, 0.4, 0.78, 0.72, 0.5}));
}
