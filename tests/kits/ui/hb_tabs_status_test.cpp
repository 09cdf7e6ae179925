/*
 * Covers the segmented tab strip and the status bar, including the plain functions that decide
 * their widths. The sizing rules are checked first as arithmetic and then on real widgets resized
 * to either side of the limit. Tab tests keep focus and selection apart: arrows move focus, while
 * Space or a click reports a selection. Status bar tests read painted pixels, row widths and the
 * accessibility events sent when entries are replaced.
 */
#include "kits/harbeck/hb_status_bar.h"
#include "kits/harbeck/hb_tabs.h"
#include "kits/harbeck/hb_tooltip.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

std::vector<HbTabSegment> sampleTabs() {
  return {{"Details", quillon::QlIcons::info},
          {"Lyrics", quillon::QlIcons::notes},
          {"Up Next", quillon::QlIcons::queue}};
}

class HbTabsTest : public KitUiRig {};

TEST_F(HbTabsTest, CompactOnePixelBelowTheNaturalWidth) {
  auto* tabs = new HbSegmentedTabs(
      sampleTabs(), 1, [](int) {}, window());
  const double natural = tabsNaturalWidth(sampleTabs(), 1, tabs);
  // The measure: 14 px labels, weight 600 for the selected one, + 42 each, + 2 between.
  double expected = 2 * 2;
  // The sum starts at 4, for the two gaps between three tabs. The second tab is the selected one,
  // so it is measured at the heavier weight.
  for (int i = 0; i < 3; ++i)
    expected += QFontMetricsF(quillon::kitTextStyle(tabs, 14, std::nullopt, i == 1 ? 600 : 400).font)
                    .horizontalAdvance(sampleTabs()[i].label) +
                42;
  EXPECT_DOUBLE_EQ(natural, expected);

  EXPECT_FALSE(tabsCompact(natural, natural)) << "labels that fit exactly are not compact";
  EXPECT_TRUE(tabsCompact(natural, natural - 1));

  showWindow();
  // Widget widths are whole pixels. Rounding up never falls below the natural width, and rounding
  // down less one is at least a pixel short of it.
  tabs->resize(int(std::ceil(natural)), 32);
  EXPECT_FALSE(tabs->isCompact());
  tabs->resize(int(std::floor(natural)) - 1, 32);
  ASSERT_TRUE(tabs->isCompact());
  EXPECT_TRUE(tabs->tabs()[0]->isIconOnly());
  EXPECT_FALSE(tabs->tabs()[1]->isIconOnly()) << "the selected tab keeps its label";
  // A tab reduced to its icon carries its label in a tooltip.
  ASSERT_TRUE(HbTooltip::of(tabs->tabs()[0]));
  EXPECT_EQ(HbTooltip::of(tabs->tabs()[0])->message(), "Details");
}

TEST_F(HbTabsTest, NamesArrowsAndSelection) {
  std::vector<int> changes;
  auto* tabs = new HbSegmentedTabs(
      sampleTabs(), 0, [&](int i) { changes.push_back(i); }, window());
  tabs->resize(400, 32);
  showWindow();
  QAccessibleInterface* strip = ui::accessibleOf(tabs);
  EXPECT_EQ(strip->role(), QAccessible::PageTabList);
  QAccessibleInterface* second = ui::accessibleOf(tabs->tabs()[1]);
  EXPECT_EQ(second->role(), QAccessible::PageTab);
  EXPECT_EQ(second->text(QAccessible::Name), "Lyrics, tab 2 of 3");
  EXPECT_TRUE(ui::accessibleOf(tabs->tabs()[0])->state().selected);

  tabs->tabs()[0]->setFocus();
  ui::key(Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), tabs->tabs()[1]) << "arrows walk the tabs";
  ui::key(Qt::Key_Right);
  // The third Right finds focus on the last tab already and leaves it there; the walk does not
  // wrap round.
  ui::key(Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), tabs->tabs()[2]);
  EXPECT_TRUE(changes.empty()) << "moving focus does not select";
  ui::key(Qt::Key_Space);
  ui::key(Qt::Key_Left);
  ui::click(tabs->tabs()[0]);
  // Space selects the focused third tab, Left moves focus without a report, and the click selects
  // the first.
  EXPECT_EQ(changes, (std::vector<int>{2, 0}));
}

TEST_F(HbTabsTest, SelectingAHiddenTabScrollsItIntoView) {
  std::vector<HbTabSegment> many;
  for (int i = 0; i < 12; ++i) many.push_back({QString("Tab number %1").arg(i), quillon::QlIcons::info});
  auto* tabs = new HbSegmentedTabs(
      many, 0, [](int) {}, window());
  tabs->resize(150, 32);
  showWindow();
  QScrollBar* bar = tabs->scroll()->horizontalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  tabs->setSelectedIndex(11);
  // The scroll takes place with the pending events, so the bar is read after they have run.
  QApplication::processEvents();
  const QRect last = tabs->tabs()[11]->geometry();
  // Tab geometry is in scrolled content coordinates, where the visible part runs from the bar's
  // value to that value + 150. QRect::right() is the last pixel inside, hence the + 1.
  EXPECT_GE(bar->value() + 150, last.right() + 1) << "the selected tab is in view after the frame";
  EXPECT_LE(bar->value(), last.left());
}

TEST(HbStatusBarRules, WidthsAndProgress) {
  EXPECT_DOUBLE_EQ(trailingRowWidth(300, 1000), 300);
  EXPECT_DOUBLE_EQ(trailingRowWidth(900, 1000), 600) << "at most 60 %";
  // The cap per item is (300 - 20) / 3, about 93.3. Items of 50 and 80 fit and keep their width,
  // 400 is cut to the cap, and the room left by the short ones is not handed on.
  const std::vector<double> widths = metaItemWidths({50, 400, 80}, 300, 20);
  EXPECT_EQ(widths, (std::vector<double>{50, 280.0 / 3, 80}));
  // Progress is clamped to 0 to 1, and a value that is not a number counts as 0.
  struct Case {
    double progress, fraction;
  } cases[] = {{1.4, 1.0}, {-0.2, 0.0}, {0.25, 0.25}, {std::nan(""), 0.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(statusProgressFraction(c.progress), c.fraction) << c.progress;
}

TEST_F(HbTabsTest, StatusBarRowsDotsProgressAndLiveItems) {
  auto* bar =
      new HbStatusBar({{"1,204 songs", quillon::QlIcons::musicNote, false}, {"3 days", std::nullopt, false}},
                      {{"Backing up 12 songs", std::nullopt, true}}, 1.4, window());
  bar->setGeometry(0, 0, 600, 24);
  showWindow();
  EXPECT_EQ(ui::accessibleOf(bar)->role(), QAccessible::StatusBar);
  const auto& s = quillon::kitThemeOf(bar);
  QImage full = ui::renderWidget(bar);
  // Pixels near both ends of the line are read, so a partly drawn line would fail.
  EXPECT_EQ(ui::pixelAt(full, {2, 23}), s.accent.toArgb()) << "1.4 draws a full line";
  EXPECT_EQ(ui::pixelAt(full, {597, 22}), s.accent.toArgb());
  bar->setProgress(-0.2);
  EXPECT_EQ(ui::pixelAt(ui::renderWidget(bar), {2, 23}), s.background.toArgb()) << "-0.2 draws an empty one";

  // The dots are painted by the row, not nodes of their own.
  EXPECT_EQ(ui::accessibleOf(bar->leadingRow())->childCount(), 2);
  EXPECT_LE(bar->trailingRow()->width(), int(0.6 * (600 - 16)));
  for (auto* item : bar->leadingRow()->items()) EXPECT_FALSE(item->isElided()) << "room enough";

  bar->setTrailing({{QString(400, QChar('x')), std::nullopt, true}});
  // The usable width is 600 - 16 = 584; 60 % of it is 350.4, rounded down to 350.
  EXPECT_EQ(bar->trailingRow()->width(), int(std::floor(0.6 * (600 - 16))))
      << "a long trailing row stops at 60 %";
  EXPECT_TRUE(bar->trailingRow()->items()[0]->isElided());

  // The log starts after the earlier updates, so it counts just the replacements below. The last
  // field of an entry marks it as live: the trailing one sends a name change, the leading one
  // changes silently.
  ui::AccessibleEventLog events;
  bar->setTrailing({{"Backing up 11 songs", std::nullopt, true}});
  EXPECT_EQ(events.count(bar->trailingRow()->items()[0], QAccessible::NameChanged), 1)
      << "live items announce";
  bar->setLeading({{"1,205 songs", std::nullopt, false}});
  EXPECT_EQ(events.count(bar->leadingRow()->items()[0], QAccessible::NameChanged), 0);

  bar->setTrailing({});
  // With no entries the row hides, and its share of the 584 px goes to the leading row.
  EXPECT_FALSE(bar->trailingRow()->isVisibleTo(bar));
  EXPECT_EQ(bar->leadingRow()->width(), 600 - 16) << "without trailing entries the leading row takes it all";
}

namespace {

TEST_F(HbTabsTest, RightToLeftPutsTheFirstTabRightmost) {
  window()->setLayoutDirection(Qt::RightToLeft);
  auto* tabs = new HbSegmentedTabs(
      sampleTabs(), 0, [](int) {}, window());
  tabs->resize(400, 32);
  showWindow();
  // Order in the list stays logical; right to left changes just the x positions, which fall as the
  // index rises.
  const auto& t = tabs->tabs();
  EXPECT_GT(t[0]->x(), t[1]->x());
  EXPECT_GT(t[1]->x(), t[2]->x());
  t[0]->setFocus();
  ui::key(Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), t[1]) << "Left reads forward right to left";
}

}  // namespace

}  // namespace
