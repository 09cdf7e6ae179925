/*
 * Tests the buttons and the action tile through size hints, rendered pixels, input and
 * accessibility. Widgets that are only measured live on the stack or in a unique_ptr, while those
 * that take input are children of the rig's window and read their scheme through it. Colour checks
 * follow one order: set the state, advance time so that the transition ends, then render and read
 * single pixels. The focus highlight is one shared instance, so tests that need the ring turn it
 * on themselves.
 */
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_action_tile.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QFontMetricsF>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {
class HbButtonTest : public KitUiRig {};

TEST_F(HbButtonTest, WidthFromTheLabelWithAMinimumAndAnEllipsis) {
  HbButton shortOne("OK", [] {});
  EXPECT_EQ(shortOne.sizeHint(), QSize(64, 32));
  HbButton longOne(QString("Move the selected songs to the Trash"), [] {});
  EXPECT_GT(longOne.sizeHint().width(), 200);
  // The minimum does not grow with the label, so a layout may squeeze a long button down to 64 px
  // and the label is cut instead.
  EXPECT_EQ(longOne.minimumSizeHint(), QSize(64, 32));
  longOne.resize(longOne.sizeHint());
  EXPECT_FALSE(longOne.isLabelElided());
  // 120 px is less than the hint, which was just shown to be over 200, so the label can no longer
  // fit.
  longOne.resize(120, 32);
  EXPECT_TRUE(longOne.isLabelElided());
  HbButton withIcon("Add", [] {});
  withIcon.setLeadingIcon(quillon::QlIcons::plus);
  const double label = QFontMetricsF(quillon::labelTextStyle(&withIcon).font).horizontalAdvance("Add");
  EXPECT_EQ(withIcon.sizeHint().width(), std::max(64, int(std::ceil(16 + 6 + label)) + 24));
}

TEST_F(HbButtonTest, PaintsItsStateColours) {
  auto* b = new HbButton(
      "Save", [] {}, HbButtonKind::primary, window());
  b->resize(100, 32);
  showWindow();
  const auto& s = quillon::kitThemeOf(b);
  // The point (4, 16) lies in the fill near the left edge, away from the label, so the pixel is
  // the plain background colour.
  EXPECT_EQ(ui::pixelAt(ui::renderWidget(b), {4, 16}), s.accent.toArgb());
  ui::hover(b);
  ui::press(b, {50, 16});
  // The pressed colour fades in; rendering before the transition is over would read a shade in
  // between.
  advance(120);
  // Pressing lays the label colour at 16 % over the accent, so the shade follows whichever scheme
  // is in force.
  const quillon::QlColor pressed = quillon::alphaBlend(s.onAccent.withAlpha(0.16), s.accent);
  EXPECT_EQ(ui::pixelAt(ui::renderWidget(b), {4, 16}), pressed.toArgb());
  ui::release(b, {50, 16});

  // The focus ring: 2 px in the accent, only while the keyboard is in use.
  b->setFocus();
  HbFocusHighlight::instance().setVisible(true);
  advance(120);
  const QImage ringed = ui::renderWidget(b);
  EXPECT_EQ(ui::pixelAt(ringed, {50, 0}), s.accent.toArgb());
  EXPECT_EQ(ui::pixelAt(ringed, {50, 1}), s.accent.toArgb());
}

TEST_F(HbButtonTest, HighContrastSecondaryHasATextBorder) {
  // The scheme is set on the window before the buttons exist, and they pick it up as its children.
  quillon::setSchemeOf(window(),
                       std::make_shared<const quillon::QlColorScheme>(quillon::highContrastScheme()));
  auto* secondary = new HbButton(
      "Cancel", [] {}, HbButtonKind::secondary, window());
  auto* primary = new HbButton(
      "OK", [] {}, HbButtonKind::primary, window());
  secondary->resize(100, 32);
  primary->resize(100, 32);
  EXPECT_EQ(ui::pixelAt(ui::renderWidget(secondary), {50, 0}), 0xFF000000u);  // the border
  EXPECT_EQ(ui::pixelAt(ui::renderWidget(secondary), {3, 16}), 0xFFFFFFFFu);  // outlined, not filled black
  // The border colour is optional: the secondary kind has one in high contrast, and the primary
  // kind has none and relies on its fill.
  EXPECT_FALSE(secondary->shownColors().border == std::nullopt);
  EXPECT_TRUE(primary->shownColors().border == std::nullopt);
}

// fromAction returns a button without a parent, so the caller owns it and holds it in a
// unique_ptr. The first action asks for the secondary kind but, with its last field true, shows
// the primary colours. The second has an empty callback and comes out disabled.
TEST_F(HbButtonTest, DialogActionsMakeButtons) {
  int ran = 0;
  std::unique_ptr<HbButton> ok(
      HbButton::fromAction({"Delete", [&] { ++ran; }, HbButtonKind::secondary, true}));
  EXPECT_EQ(ok->shownColors(),
            hbButtonColors(quillon::kitThemeOf(ok.get()), HbButtonKind::primary, false, {}));
  ok->activate();
  EXPECT_EQ(ran, 1);
  std::unique_ptr<HbButton> off(HbButton::fromAction({"Rename", {}, HbButtonKind::text, false}));
  EXPECT_TRUE(off->states().testFlag(HbState::disabled));
  EXPECT_EQ(ui::accessibleOf(off.get())->text(QAccessible::Name), "Rename");
  EXPECT_TRUE(ui::accessibleOf(off.get())->state().disabled);
}

TEST_F(HbButtonTest, IconButtonIsNamedByItsLabel) {
  int ran = 0;
  auto* b = new HbIconButton(
      quillon::QlIcons::close, "Close", [&] { ++ran; }, 28, 16, window());
  showWindow();
  EXPECT_EQ(b->size(), QSize(28, 28));
  QAccessibleInterface* a = ui::accessibleOf(b);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), "Close");
  ui::click(b);
  // The key goes to the widget with focus, so the button needs it before Space can count as the
  // second activation.
  b->setFocus();
  ui::key(Qt::Key_Space);
  EXPECT_EQ(ran, 2);
  b->setSelected(true);
  // The interface was fetched before the change, so its state has to be read from the button at
  // each call.
  EXPECT_TRUE(a->state().selected);
}

TEST_F(HbButtonTest, ActionTileIconSitsOnTheTitleLine) {
  HbActionTile plain(quillon::QlIcons::folder, "Add a folder", std::nullopt, [] {});
  HbActionTile twoLines(quillon::QlIcons::folder, "Add a folder", QString("Pick a folder to read"), [] {});
  EXPECT_EQ(plain.sizeHint().height(), 32);
  EXPECT_EQ(twoLines.sizeHint().height(), 44);
  plain.resize(300, 32);
  twoLines.resize(300, 44);
  EXPECT_DOUBLE_EQ(plain.iconRect().center().y(), 16);
  const double body = QFontMetricsF(quillon::bodyTextStyle(&twoLines).font).height();
  const double caption = QFontMetricsF(quillon::captionTextStyle(&twoLines).font).height();
  // The two lines are centred as one block and the icon on the first of them. With line heights of
  // 20 and 16 the block starts at (44 - 36) / 2 = 4 and the icon's centre is at 4 + 10 = 14, above
  // the tile's middle at 22.
  EXPECT_DOUBLE_EQ(twoLines.iconRect().center().y(), (44 - body - caption) / 2 + body / 2);
  EXPECT_LT(twoLines.iconRect().center().y(), 22);
  EXPECT_EQ(twoLines.iconRect().left(), 8);
  EXPECT_EQ(ui::accessibleOf(&twoLines)->text(QAccessible::Name), "Add a folder, Pick a folder to read");
}

}  // namespace

// Focus shows on every button in every scheme: the ring stands apart from a
// fill of its own colour (a line of background inside it), and in high
// contrast a bordered button gains a second line.
TEST_F(HbButtonTest, TheFocusRingShowsOnEveryKindInEveryScheme) {
  struct Case {
    const char* name;
    quillon::QlColorScheme scheme;
  };
  const Case schemes[] = {{"light", quillon::standardLightScheme()},
                          {"dark", quillon::standardDarkScheme()},
                          {"high contrast", quillon::highContrastScheme()}};
  HbFocusHighlight::instance().setVisible(true);
  for (const Case& c : schemes) {
    quillon::setSchemeOf(window(), std::make_shared<const quillon::QlColorScheme>(c.scheme));
    for (HbButtonKind kind : {HbButtonKind::primary, HbButtonKind::secondary}) {
      auto* b = new HbButton(
          "Update", [] {}, kind, window());
      b->resize(100, 32);
      showWindow();
      // From the second round on the window is already visible, and Qt does not show a child added
      // to a visible window by itself.
      b->show();
      // This picture is taken before the button gets focus, so the differences counted below come
      // from the ring.
      const QImage plain = ui::renderWidget(b);
      b->setFocus();
      HbFocusHighlight::instance().setVisible(true);
      advance(120);
      ASSERT_TRUE(b->states().testFlag(HbState::focused));
      const QImage ringed = ui::renderWidget(b);
      int changed = 0;
      // The band is 80 px wide and 6 px high and keeps away from the corners. The limit of 160
      // changed pixels equals two full rows; recolouring a 1 px border would change only 80.
      for (int x = 10; x < 90; ++x)
        for (int y = 0; y < 6; ++y)
          if (ui::pixelAt(plain, {x, y}) != ui::pixelAt(ringed, {x, y})) ++changed;
      // Most of the top band, not only the 1 px that a border already draws.
      EXPECT_GE(changed, 80 * 2) << c.name << " kind " << int(kind);
      const QRgb ring = ui::pixelAt(ringed, {50, 0});
      EXPECT_NE(ring, ui::pixelAt(ringed, {50, 3})) << c.name << ": the ring meets a line of another colour";
      // Removing the button leaves the window empty, so the next one does not share it with a
      // focused predecessor.
      delete b;
    }
  }
}
