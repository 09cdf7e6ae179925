/*
 * Checks how a window's width is shared between a sidebar, a centre and an inspector, and how
 * dragging a pane edge resizes or collapses it. Stored widths are clamped first, then the
 * inspector shrinks to its minimum before the sidebar gives up anything. The centre takes what is
 * left, even when that is below its own minimum.
 */
#include "kits/harbeck/hb_three_pane_metrics.h"
#include <gtest/gtest.h>

using namespace harbeck;

TEST(HbThreePane, InspectorGivesWayBeforeTheSidebar) {
  struct Case {
    const char* name;
    // The order is window width, sidebar width, inspector width, the two reveal fractions, and the
    // least centre width. Each shown pane also costs a 1 px divider: 1600 - 260 - 320 - 2 = 1018.
    HbThreePaneInput in;
    double sidebar, inspector, centre;
  } cases[] = {
      // 480 + 480 + 2 + 480 - 1100 = 342: 200 from the inspector, 142 from the sidebar.
      {"both wide at 1100", {1100, 480, 480, 1, 1, 480}, 338, 280, 480},
      {"room for all", {1600, 260, 320, 1, 1, 480}, 260, 320, 1018},
      {"inspector hidden", {1100, 480, 480, 1, 0, 480}, 480, 480, 619},
      {"stored widths clamped", {2000, 100, 900, 1, 1, 480}, 200, 480, 1318},
      {"too narrow for the minimums", {800, 300, 300, 1, 1, 480}, 200, 280, 318},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = threePaneGeometry(c.in);
    EXPECT_DOUBLE_EQ(g.sidebarShownWidth, c.sidebar);
    // A hidden inspector shows no width, whatever the row's inspector column holds.
    EXPECT_DOUBLE_EQ(g.inspectorShownWidth, c.in.inspectorReveal > 0 ? c.inspector : 0);
    EXPECT_DOUBLE_EQ(g.centreWidth, c.centre);
  }
  EXPECT_TRUE(isWideLayout(1100, 1100));
  EXPECT_FALSE(isWideLayout(1099, 1100));
}

TEST(HbThreePane, HandlesOnlyWhileFullyShown) {
  auto g = threePaneGeometry({1600, 260, 320, 1, 1, 480});
  // The handle begins 4 px before the middle of the 1 px divider, here at 256.5.
  EXPECT_EQ(g.sidebarHandleStart, 260 + 0.5 - 4);
  EXPECT_EQ(g.inspectorHandleStart, 320 + 0.5 - 4);
  g = threePaneGeometry({1600, 260, 320, 0.5, 0, 480});
  // A half-revealed pane is visible but can't be grabbed.
  EXPECT_FALSE(g.sidebarHandleStart);
  EXPECT_TRUE(g.sidebarVisible);
  EXPECT_FALSE(g.inspectorVisible);
  EXPECT_GT(g.sidebarShownWidth, 0);
  EXPECT_LT(g.sidebarShownWidth, 260);
  EXPECT_EQ(g.sidebarContentWidth, 260);  // content keeps its width while the pane slides
}

TEST(HbThreePane, RevealCurve) {
  EXPECT_EQ(paneRevealCurve(0), 0);
  EXPECT_EQ(paneRevealCurve(1), 1);
  EXPECT_NEAR(paneRevealCurve(0.5), 0.516875, 1e-6);
  EXPECT_LT(paneRevealCurve(0.2), 0.2);  // slow start
  EXPECT_GT(paneRevealCurve(0.8), 0.8);  // slow end
}

TEST(HbThreePane, DragCollapsesBelowTheMarginAndThenIgnoresMoves) {
  HbPaneDrag sidebar(260, pane::sidebarMin, pane::sidebarMax);
  EXPECT_EQ(sidebar.update(-60), HbPaneDrag::Update::resized);
  EXPECT_EQ(sidebar.dragWidth(), 200);
  // Deltas add up on the unclamped width, so 260 - 60 - 48 = 152 even though the shown width
  // stopped at 200.
  EXPECT_EQ(sidebar.update(-48), HbPaneDrag::Update::resized);   // 152: still clamped to 200
  EXPECT_EQ(sidebar.update(-1), HbPaneDrag::Update::collapsed);  // 151
  EXPECT_EQ(sidebar.update(+300), HbPaneDrag::Update::ignored);
  // A collapsed drag ends without a width to keep.
  EXPECT_FALSE(sidebar.end());

  // Deltas toward the centre widen the inspector.
  HbPaneDrag inspector(320, pane::inspectorMin, pane::inspectorMax);
  inspector.update(40);
  EXPECT_EQ(inspector.end(), 360);
  // A drag that never moved also ends without a width.
  EXPECT_FALSE(HbPaneDrag(320, 280, 480).end());
}
