// Reduced motion: every kit duration becomes zero and running motion stops.
#include "kits/quillon/ql_motion.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_entrance_motion.h"
#include "kits/harbeck/hb_shimmer.h"
#include "kits/harbeck/hb_slider.h"
#include "kits/harbeck/hb_toggle_rows.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_checkbox.h"
#include "kits/quillon/ql_made_in_badge.h"
#include "kits/quillon/ql_switch.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QHBoxLayout>

using namespace harbeck;
using namespace quillon;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {
class QlMotionTest : public KitUiRig {};

TEST_F(QlMotionTest, ControlsJumpToTheirEndWithReducedMotion) {
  auto* row = new HbSwitchRow(
      false, [](bool) {}, "s", window());
  auto* box = new QlCheckbox(window());
  auto* sw = new QlSwitch(QlSwitchSize::xs, window());
  auto* button = new HbButton(
      "OK", [] {}, HbButtonKind::primary, window());
  auto* slider = new HbSlider(window());
  slider->setOnChanged([](double) {});
  // Set before any value changes. No test step below advances time, so each control must reach its
  // end inside the call that changes it.
  setAnimationsOff(true);
  showWindow();
  row->setValue(true);
  EXPECT_EQ(row->thumbPosition(), 1);
  box->setValue(true);
  EXPECT_EQ(box->checkedProgress(), 1);
  sw->setValue(true);
  EXPECT_EQ(sw->position(), 1);
  // Saved so that the hovered colours can be shown to differ; without it, a theme with equal
  // colours would pass unnoticed.
  const HbButtonColors idle = button->shownColors();
  ui::hover(button);
  EXPECT_EQ(button->shownColors(),
            hbButtonColors(kitThemeOf(button), HbButtonKind::primary, false, HbState::hovered));
  EXPECT_NE(button->shownColors(), idle);
  ui::hover(slider);
  EXPECT_EQ(slider->thumbDiameter(), 14);
  // The ticker is shared by the animations, so finding it idle shows that none of the changes
  // above left one running.
  EXPECT_FALSE(QlAnimationTicker::instance().isRunning());
}

TEST_F(QlMotionTest, StateChangesMoveOverTheirDuration) {
  HbButton button(
      "OK", [] {}, HbButtonKind::secondary, window());
  showWindow();
  const auto& s = kitThemeOf(&button);
  ui::hover(&button);
  // At the moment of the hover the fade has only begun, so the colour is still the resting one.
  EXPECT_EQ(button.shownColors().background, s.buttonSecondary);
  advance(60);
  const QlColor hovered = alphaBlend(hoverOverlayColor(s), s.buttonSecondary);
  // 60 ms is half of the 120 ms fade, so the background is midway between the resting and the
  // hovered colour.
  EXPECT_EQ(button.shownColors().background.hex(), lerp(s.buttonSecondary, hovered, 0.5).hex());
  advance(60);
  EXPECT_EQ(button.shownColors().background, hovered);
  auto* box = new QlCheckbox(window());
  // The window is already visible, so a child made now has to be shown explicitly.
  box->show();
  box->setValue(true);
  // Half of the checkbox's 150 ms.
  advance(75);
  EXPECT_NEAR(box->checkedProgress(), 0.5, 1e-9);
  advance(75);
  EXPECT_EQ(box->checkedProgress(), 1);
}

TEST_F(QlMotionTest, ShimmerStopsAndRestartsFromZero) {
  auto* shimmer = new HbShimmer("Loading", window());
  auto* row = new QHBoxLayout(shimmer);
  // Made without a parent; the layout puts it inside the shimmer, whose sweep and base colour it
  // then uses.
  auto* block = new HbShimmerBlock(120, 14);
  row->addWidget(block);
  shimmer->setGeometry(0, 0, 300, 40);
  showWindow();
  ASSERT_TRUE(shimmer->animationValue());
  EXPECT_EQ(*shimmer->animationValue(), 0);
  // One sweep takes 1500 ms, so 750 is its middle. The next step brings the total to 2250, one and
  // a half sweeps, and the value is 0.5 again.
  advance(750);
  EXPECT_NEAR(*shimmer->animationValue(), 0.5, 0.001);
  advance(1500);
  EXPECT_NEAR(*shimmer->animationValue(), 0.5, 0.001);  // it repeats

  setAnimationsOff(true);
  // The value is empty, not zero, while motion is off, so callers must test it before reading it.
  EXPECT_FALSE(shimmer->animationValue());
  EXPECT_FALSE(QlAnimationTicker::instance().isRunning());
  // Without a sweep a block is its base colour all over.
  EXPECT_EQ(ui::pixelAt(ui::renderWidget(block), {60, 7}), shimmer->baseColor().toArgb());
  // Time passes while motion is off. Had the sweep kept counting, it would stand at 2650 ms, about
  // 0.77 of a sweep, and not at 0.
  advance(400);
  setAnimationsOff(false);
  ASSERT_TRUE(shimmer->animationValue());
  EXPECT_EQ(*shimmer->animationValue(), 0);

  EXPECT_EQ(block->width(), 120);
  EXPECT_EQ(block->height(), 14);
  QAccessibleInterface* a = ui::accessibleOf(shimmer);
  EXPECT_EQ(a->text(QAccessible::Name), "Loading");
  EXPECT_EQ(a->childCount(), 0);
  // With no shimmer around it the block has no sweep or base colour to take, so it paints a fixed
  // colour. It has no set width either and fills the 50 px it is given.
  HbShimmerBlock lone(std::nullopt, 10);
  lone.resize(50, 10);
  EXPECT_EQ(ui::pixelAt(ui::renderWidget(&lone), {25, 5}), HbShimmerBlock::kLoneColor);
}

TEST_F(QlMotionTest, EntranceRunsOnceOrReplays) {
  QWidget popup(window());
  // Attached before the popup is shown, because showing it is what starts the motion. Until then
  // progress stays at 0.
  HbEntranceMotion entrance(&popup, true);
  EXPECT_EQ(entrance.progress(), 0);
  showWindow();  // shown with its window
  // Half of the 250 ms entrance.
  advance(125);
  EXPECT_NEAR(entrance.progress(), 0.5, 1e-9);
  advance(125);
  EXPECT_EQ(entrance.progress(), 1);
  entrance.replay();
  EXPECT_EQ(entrance.progress(), 0);
  setAnimationsOff(true);
  // Replaying normally goes back to 0, as above, but with motion off it lands on the end at once,
  // so the popup is not left half entered.
  entrance.replay();
  EXPECT_EQ(entrance.progress(), 1);

  QWidget other;
  // With false the motion counts as finished from the start, and showing the widget does not play
  // it.
  HbEntranceMotion still(&other, false);
  EXPECT_EQ(still.progress(), 1);
  other.show();
  EXPECT_EQ(still.progress(), 1);
}

TEST_F(QlMotionTest, MadeInBadgeIsOneNodeWithTheWholeText) {
  const QString text = "Made in Brazil " + kBrazilFlagEmoji;
  QlMadeInBadge badge(text);
  EXPECT_EQ(ui::accessibleOf(&badge)->text(QAccessible::Name), text);
  EXPECT_EQ(ui::accessibleOf(&badge)->childCount(), 0);
  // No layout sizes the badge, so it takes its preferred size; the sample point below is counted
  // from the right edge, where the flag ends the text.
  badge.resize(badge.sizeHint());
  // The flag is drawn after the text.
  const QImage image = ui::renderWidget(&badge);
  const QRgb flag = ui::pixelAt(image, {badge.width() - 22, badge.height() / 2 - 6});  // its top left corner
  // A margin of 60 between green and red tells the flag's green from grey text and from blended
  // edges.
  EXPECT_GT(qGreen(flag), qRed(flag) + 60) << std::hex << flag;
}

}  // namespace
