#include "kits/harbeck/hb_columns.h"

#include <gtest/gtest.h>

using namespace harbeck;

namespace {

HbColumn fixedColumn(const QString& key, double width, double minWidth = 40) {
  return HbColumn{key, key.toUpper(), width, minWidth};
}
HbColumn flexibleColumn(const QString& key, double minWidth) {
  HbColumn c{key, key.toUpper(), 0, minWidth};
  c.flexible = true;
  return c;
}

}  // namespace

TEST(HbColumns, LayoutSharesTheRestAmongFlexibleColumns) {
  struct Case {
    const char* name;
    std::vector<HbColumn> columns;
    double available;
    std::vector<double> widths;
  } cases[] = {
      {"flexible column keeps its minimum; the row overflows",
       {fixedColumn("a", 200), fixedColumn("b", 200), fixedColumn("c", 200), flexibleColumn("title", 180)},
       500,
       {200, 200, 200, 180}},
      {"two flexible columns share equally",
       {fixedColumn("a", 100), flexibleColumn("title", 50), flexibleColumn("artist", 50)},
       500,
       {100, 200, 200}},
      {"each share at least its own minimum",
       {fixedColumn("a", 300), flexibleColumn("title", 150), flexibleColumn("artist", 50)},
       500,
       {300, 150, 100}},
      {"fixed only", {fixedColumn("a", 100), fixedColumn("b", 60)}, 1000, {100, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layoutColumnWidths(c.columns, c.available), c.widths);
  }
}

TEST(HbColumns, WidthsComeFromLiveThenStoredThenDefaultWithinTheirBounds) {
  const HbColumn c = fixedColumn("time", 64, 48);
  EXPECT_EQ(columnWidth(c, {}), 64);
  EXPECT_EQ(columnWidth(c, {{"time", 1000}}), 800);
  EXPECT_EQ(columnWidth(c, {{"time", 10}}), 48);
  EXPECT_EQ(columnWidth(c, {{"time", 90}}, {{"time", 120}}), 120);
  EXPECT_EQ(layoutColumnWidths({c, flexibleColumn("title", 100)}, 500, {{"time", 200}}),
            (std::vector<double>{200, 300}));
}

TEST(HbColumns, SortCyclesBetweenTwoDirections) {
  using D = HbSortDirection;
  EXPECT_EQ(nextColumnSort(std::nullopt, "title"), (HbColumnSort{"title", D::ascending}));
  EXPECT_EQ(nextColumnSort(HbColumnSort{"title", D::ascending}, "title"),
            (HbColumnSort{"title", D::descending}));
  EXPECT_EQ(nextColumnSort(HbColumnSort{"title", D::descending}, "title"),
            (HbColumnSort{"title", D::ascending}));
  EXPECT_EQ(nextColumnSort(HbColumnSort{"title", D::descending}, "artist"),
            (HbColumnSort{"artist", D::ascending}));
  EXPECT_EQ(HbColumnSort({"title", D::ascending}).toString(), "HbColumnSort(title, ascending)");
  EXPECT_EQ(sortDirectionText(D::descending), "HbSortDirection.descending");
}

TEST(HbColumns, HeaderMenuKeepsTheLastVisibleColumn) {
  std::vector<HbColumn> columns = {fixedColumn("title", 100), fixedColumn("artist", 100),
                                   fixedColumn("id", 40)};
  columns[2].hideable = false;
  std::vector<std::pair<QString, bool>> calls;
  const auto record = [&](const QString& key, bool visible) { calls.emplace_back(key, visible); };

  auto menu = columnHeaderMenu(columns, {"artist"}, record);
  ASSERT_EQ(menu.size(), 2u);  // the column that cannot be hidden is not listed
  EXPECT_EQ(menu[0].item()->checked, true);
  EXPECT_EQ(menu[1].item()->checked, false);
  menu[0].item()->onSelected();
  menu[1].item()->onSelected();
  EXPECT_EQ(calls, (std::vector<std::pair<QString, bool>>{{"title", false}, {"artist", true}}));

  menu = columnHeaderMenu(columns, {"artist", "id"}, record);
  EXPECT_EQ(menu[0].item()->checked, true);
  EXPECT_FALSE(menu[0].item()->onSelected) << "the only visible column stays";
  EXPECT_TRUE(menu[1].item()->onSelected);
}

TEST(HbColumns, ResizeStepsStayInBounds) {
  const HbColumn c = fixedColumn("time", 64, 48);
  const auto at = [&](double w) {
    const auto s = columnResizeSteps(c, w);
    return std::vector<int>{s.value, s.increased, s.decreased};
  };
  EXPECT_EQ(at(100.4), (std::vector<int>{100, 116, 84}));
  EXPECT_EQ(at(790), (std::vector<int>{790, 800, 774}));
  EXPECT_EQ(at(55), (std::vector<int>{55, 71, 48}));
}
