/*
 * Checks the arithmetic and state changes behind table columns: sharing out width, bounding a
 * resize, cycling the sort and building the header menu. The functions take plain values and
 * return new ones, so no widget is built. Two helpers make fixed and flexible columns, and a
 * column's key ties it to the width maps, the hidden set, the sort and the menu callback.
 */
#include "kits/harbeck/hb_columns.h"

#include <gtest/gtest.h>

using namespace harbeck;

namespace {

HbColumn hbFixedColumn(const QString& key, double width, double minWidth = 40) {
  return HbColumn{key, key.toUpper(), width, minWidth};
}
// The width of 0 has no effect on the layout, since a flexible column takes its share of the
// leftover space, floored at minWidth.
HbColumn hbFlexibleColumn(const QString& key, double minWidth) {
  HbColumn c{key, key.toUpper(), 0, minWidth};
  c.flexible = true;
  return c;
}

}  // namespace

// Fixed widths are taken first and the rest is split equally. In the third case 500 - 300 leaves
// 200, so 100 each; title is raised to its 150 while artist keeps 100, and the row ends up 550
// wide.
TEST(HbColumns, LayoutSharesTheRestAmongFlexibleColumns) {
  struct Case {
    const char* name;
    std::vector<HbColumn> columns;
    double available;
    std::vector<double> widths;
  } cases[] = {
      {"flexible column keeps its minimum; the row overflows",
       {hbFixedColumn("a", 200), hbFixedColumn("b", 200), hbFixedColumn("c", 200),
        hbFlexibleColumn("title", 180)},
       500,
       {200, 200, 200, 180}},
      {"two flexible columns share equally",
       {hbFixedColumn("a", 100), hbFlexibleColumn("title", 50), hbFlexibleColumn("artist", 50)},
       500,
       {100, 200, 200}},
      {"each share at least its own minimum",
       {hbFixedColumn("a", 300), hbFlexibleColumn("title", 150), hbFlexibleColumn("artist", 50)},
       500,
       {300, 150, 100}},
      {"fixed only", {hbFixedColumn("a", 100), hbFixedColumn("b", 60)}, 1000, {100, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layoutColumnWidths(c.columns, c.available), c.widths);
  }
}

TEST(HbColumns, WidthsComeFromLiveThenStoredThenDefaultWithinTheirBounds) {
  const HbColumn c = hbFixedColumn("time", 64, 48);
  EXPECT_EQ(columnWidth(c, {}), 64);
  EXPECT_EQ(columnWidth(c, {{"time", 1000}}), 800);
  EXPECT_EQ(columnWidth(c, {{"time", 10}}), 48);
  // The second map is the live one and wins over the stored 90.
  EXPECT_EQ(columnWidth(c, {{"time", 90}}, {{"time", 120}}), 120);
  // The stored 200 replaces the default 64 before sharing, which leaves 300 for title.
  EXPECT_EQ(layoutColumnWidths({c, hbFlexibleColumn("title", 100)}, 500, {{"time", 200}}),
            (std::vector<double>{200, 300}));
}

TEST(HbColumns, SortCyclesBetweenTwoDirections) {
  using D = HbSortDirection;
  EXPECT_EQ(nextColumnSort(std::nullopt, "title"), (HbColumnSort{"title", D::ascending}));
  EXPECT_EQ(nextColumnSort(HbColumnSort{"title", D::ascending}, "title"),
            (HbColumnSort{"title", D::descending}));
  EXPECT_EQ(nextColumnSort(HbColumnSort{"title", D::descending}, "title"),
            (HbColumnSort{"title", D::ascending}));
  // Another column starts ascending, whatever direction the old one had.
  EXPECT_EQ(nextColumnSort(HbColumnSort{"title", D::descending}, "artist"),
            (HbColumnSort{"artist", D::ascending}));
  EXPECT_EQ(HbColumnSort({"title", D::ascending}).toString(), "HbColumnSort(title, ascending)");
  EXPECT_EQ(sortDirectionText(D::descending), "HbSortDirection.descending");
}

TEST(HbColumns, HeaderMenuKeepsTheLastVisibleColumn) {
  std::vector<HbColumn> columns = {hbFixedColumn("title", 100), hbFixedColumn("artist", 100),
                                   hbFixedColumn("id", 40)};
  columns[2].hideable = false;
  std::vector<std::pair<QString, bool>> calls;
  const auto record = [&](const QString& key, bool visible) { calls.emplace_back(key, visible); };

  // The set names the hidden columns. The unlisted id still counts as visible, so title can be
  // hidden here.
  auto menu = columnHeaderMenu(columns, {"artist"}, record);
  ASSERT_EQ(menu.size(), 2u);  // the column that cannot be hidden is not listed
  EXPECT_EQ(menu[0].item()->checked, true);
  EXPECT_EQ(menu[1].item()->checked, false);
  // The callback receives the new visibility, the opposite of the check mark.
  menu[0].item()->onSelected();
  menu[1].item()->onSelected();
  EXPECT_EQ(calls, (std::vector<std::pair<QString, bool>>{{"title", false}, {"artist", true}}));

  menu = columnHeaderMenu(columns, {"artist", "id"}, record);
  EXPECT_EQ(menu[0].item()->checked, true);
  EXPECT_FALSE(menu[0].item()->onSelected) << "the only visible column stays";
  EXPECT_TRUE(menu[1].item()->onSelected);
}

TEST(HbColumns, ResizeStepsStayInBounds) {
  const HbColumn c = hbFixedColumn("time", 64, 48);
  // A step is 16: 790 + 16 is cut to 800, and 55 - 16 = 39 is raised to the minimum 48.
  const auto at = [&](double w) {
    const auto s = columnResizeSteps(c, w);
    return std::vector<int>{s.value, s.increased, s.decreased};
  };
  EXPECT_EQ(at(100.4), (std::vector<int>{100, 116, 84}));
  EXPECT_EQ(at(790), (std::vector<int>{790, 800, 774}));
  EXPECT_EQ(at(55), (std::vector<int>{55, 71, 48}));
}
