// Pure values under the kit controls: state sets, button colours, badge and
// switch measures, toast lists, shortcut matching.
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_count_badge.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_shortcut_bindings.h"
#include "kits/harbeck/hb_states.h"
#include "kits/harbeck/hb_toast.h"
#include "kits/quillon/ql_checkbox.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_made_in_badge.h"
#include "kits/quillon/ql_switch.h"

#include <gtest/gtest.h>

using namespace harbeck;
using quillon::QlColor;

namespace {
const HbStates kValuesNone;
const HbStates kHovered = HbState::hovered;
// Pressed carries hovered as well, so the cases that use it also show that the pressed look wins
// over the hovered one.
const HbStates kPressed = HbStates(HbState::pressed) | HbState::hovered;
const HbStates kDisabled = HbState::disabled;
}  // namespace

// Focus appears when the focused flag, the node's own focus and the visible highlight are all set;
// the cases drop the last two in turn. Disabling removes pressed but keeps hovered, so a disabled
// control can still report the pointer over it.
TEST(HbStateSet, FocusShowsOnlyWithTheHighlightAndDisabledIsNeverPressed) {
  struct Case {
    const char* name;
    // Flags left out of an initializer are false, enabled included, which is why an empty set of
    // flags means disabled.
    HbSurfaceFlags flags;
    HbStates expected;
  } cases[] = {
      {"idle enabled", {.enabled = true}, kValuesNone},
      {"hovered", {.hovered = true, .enabled = true}, kHovered},
      {"focused after a key",
       {.focused = true, .hasFocus = true, .highlightVisible = true, .enabled = true},
       HbState::focused},
      {"focused after a click",
       {.focused = true, .hasFocus = true, .highlightVisible = false, .enabled = true},
       kValuesNone},
      {"flag without the node's focus",
       {.focused = true, .hasFocus = false, .highlightVisible = true, .enabled = true},
       kValuesNone},
      {"selected", {.selected = true, .enabled = true}, HbState::selected},
      {"disabled", {}, kDisabled},
      {"disabled and pressed", {.pressed = true, .enabled = false}, kDisabled},
      {"disabled hovered", {.hovered = true}, kHovered | HbState::disabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hbStateSet(c.flags), c.expected);
  }
}

// The kind picks the base pair of colours and the state then tints the background, while the
// foreground changes only when disabled. A filled button blends its overlay into an opaque base; a
// text button has no base, so its hover background is the overlay colour itself. Disabled is
// decided before hover, which keeps a disabled text button transparent under the pointer.
TEST(HbButtonColors, ByKindAndState) {
  const auto& light = quillon::standardLightScheme();
  // The overlay goes first and the base second; swapping them would give a different colour.
  const auto over = [](QlColor overlay, QlColor base) { return quillon::alphaBlend(overlay, base); };
  // A default-constructed colour stands for no fill.
  const QlColor none{};
  struct Case {
    const char* name;
    HbButtonKind kind;
    bool isDefault;
    // True turns a secondary button into the primary look, so these rows expect the accent
    // colours.
    HbStates states;
    QlColor background, foreground;
  } cases[] = {
      {"primary", HbButtonKind::primary, false, kValuesNone, light.accent, light.onAccent},
      {"primary hovered", HbButtonKind::primary, false, kHovered,
       over(light.onAccent.withAlpha(0.08), light.accent), light.onAccent},
      {"primary pressed", HbButtonKind::primary, false, kPressed,
       over(light.onAccent.withAlpha(0.16), light.accent), light.onAccent},
      {"secondary", HbButtonKind::secondary, false, kValuesNone, light.buttonSecondary, light.text},
      {"secondary hovered", HbButtonKind::secondary, false, kHovered,
       over(quillon::hoverOverlayColor(light), light.buttonSecondary), light.text},
      {"secondary pressed", HbButtonKind::secondary, false, kPressed,
       over(quillon::pressTintColor(light), light.buttonSecondary), light.text},
      {"text", HbButtonKind::text, false, kValuesNone, none, light.text},
      {"text hovered", HbButtonKind::text, false, kHovered, quillon::hoverOverlayColor(light), light.text},
      {"default secondary is primary", HbButtonKind::secondary, true, kValuesNone, light.accent,
       light.onAccent},
      {"disabled primary", HbButtonKind::primary, false, kDisabled, light.disabledFill, light.textSecondary},
      {"disabled secondary", HbButtonKind::secondary, false, kDisabled, light.disabledFill,
       light.textSecondary},
      {"disabled text stays transparent", HbButtonKind::text, false, kDisabled, none, light.textSecondary},
      {"disabled text hovered stays transparent", HbButtonKind::text, false, kHovered | HbState::disabled,
       none, light.textSecondary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HbButtonColors colors = hbButtonColors(light, c.kind, c.isDefault, c.states);
    EXPECT_EQ(colors.background.hex(), c.background.hex());
    EXPECT_EQ(colors.foreground.hex(), c.foreground.hex());
    // The light scheme draws no border for these kinds and states; an absent border means none,
    // not a transparent one.
    EXPECT_FALSE(colors.border.has_value());
  }
  // The default look is the primary look in every state.
  for (HbStates s : {kValuesNone, kHovered, kPressed, kDisabled})
    EXPECT_EQ(hbButtonColors(light, HbButtonKind::secondary, true, s),
              hbButtonColors(light, HbButtonKind::primary, false, s));
}

// With buttonSecondary equal to the text colour, filling the button with it would hide the label.
// The secondary button therefore uses the scheme's background as its fill and the text colour as
// its border.
TEST(HbButtonColors, HighContrastBordersSecondaryButtonsOnly) {
  const auto& hc = quillon::highContrastScheme();
  // Outlined: the label stays readable although the scheme's buttonSecondary is the text colour.
  EXPECT_EQ(hc.buttonSecondary, hc.text);
  const HbButtonColors secondary = hbButtonColors(hc, HbButtonKind::secondary, false, kValuesNone);
  EXPECT_EQ(secondary.background, hc.background);
  EXPECT_EQ(secondary.foreground, hc.text);
  // The hover tint is blended over that replaced fill too, not over buttonSecondary.
  EXPECT_EQ(hbButtonColors(hc, HbButtonKind::secondary, false, kHovered).background,
            quillon::alphaBlend(quillon::hoverOverlayColor(hc), hc.background));
  EXPECT_EQ(hbButtonColors(hc, HbButtonKind::secondary, false, kValuesNone).border, hc.text);
  // The border keeps the text colour when the button is disabled, unlike the label of a disabled
  // button in the light scheme.
  EXPECT_EQ(hbButtonColors(hc, HbButtonKind::secondary, false, kDisabled).border, hc.text);
  EXPECT_FALSE(hbButtonColors(hc, HbButtonKind::primary, false, kValuesNone).border);
  EXPECT_FALSE(hbButtonColors(hc, HbButtonKind::text, false, kValuesNone).border);
  // A default secondary is drawn as primary, so without the border.
  EXPECT_FALSE(hbButtonColors(hc, HbButtonKind::secondary, true, kValuesNone).border);
  EXPECT_FALSE(
      hbButtonColors(quillon::standardDarkScheme(), HbButtonKind::secondary, false, kValuesNone).border);
}

// Each line sets two competing states where the order matters. Pressed uses the press tint,
// whereas selected uses the separate pressedOverlayColor and keeps it under the pointer.
TEST(HbIconButtonColors, PressedOverSelectedOverHovered) {
  const auto& s = quillon::standardDarkScheme();
  EXPECT_EQ(HbIconButton::backgroundFor(s, HbStates(HbState::pressed) | HbState::selected),
            quillon::pressTintColor(s));
  EXPECT_EQ(HbIconButton::backgroundFor(s, HbStates(HbState::selected) | HbState::hovered),
            quillon::pressedOverlayColor(s));
  EXPECT_EQ(HbIconButton::backgroundFor(s, kHovered), quillon::hoverOverlayColor(s));
  // Only the alpha is checked, since at rest the button shows whatever lies behind it.
  EXPECT_EQ(HbIconButton::backgroundFor(s, kValuesNone).a, 0);
  // For the icon, disabled comes before selected; otherwise a disabled selected button would take
  // the full text colour.
  EXPECT_EQ(HbIconButton::iconColorFor(s, HbStates(HbState::disabled) | HbState::selected), s.textSecondary);
  EXPECT_EQ(HbIconButton::iconColorFor(s, HbState::selected), s.text);
  EXPECT_EQ(HbIconButton::iconColorFor(s, kValuesNone), s.icon);
}

// The xs height, radii and thumb are 0.9 times the small ones, for example 27 * 0.9 = 24.3 and 21
// * 0.9 = 18.9. Its track width of 40.8 does not follow that factor, so it has to be changed on
// its own.
TEST(QlSwitchGeometry, SizesAndThumbEnds) {
  struct Case {
    quillon::QlSwitchSize size;
    double width, height, radius, thumb, thumbRadius;
  } cases[] = {
      {quillon::QlSwitchSize::regular, 52, 30, 10, 24, 7},
      {quillon::QlSwitchSize::small, 52, 27, 9, 21, 6},
      {quillon::QlSwitchSize::xs, 40.8, 24.3, 8.1, 18.9, 5.4},
  };
  for (const auto& c : cases) {
    const auto g = quillon::switchGeometry(c.size);
    EXPECT_DOUBLE_EQ(g.trackWidth, c.width);
    EXPECT_DOUBLE_EQ(g.trackHeight, c.height);
    EXPECT_DOUBLE_EQ(g.trackRadius, c.radius);
    EXPECT_DOUBLE_EQ(g.thumbEdge, c.thumb);
    EXPECT_DOUBLE_EQ(g.thumbRadius, c.thumbRadius);
  }
  const auto xs = quillon::switchGeometry(quillon::QlSwitchSize::xs);
  // The second argument is the thumb's travel, from 0 at the left end to 1 at the right. The side
  // inset is 3 even for xs, although the gap above and below the thumb is (24.3 - 18.9) / 2 = 2.7.
  const QRectF off = quillon::switchThumbRect(xs, 0), on = quillon::switchThumbRect(xs, 1);
  EXPECT_DOUBLE_EQ(off.left(), 3);
  EXPECT_DOUBLE_EQ(on.right(), 40.8 - 3);
  EXPECT_DOUBLE_EQ(off.center().y(), 24.3 / 2);
  // Halfway, the left edge is midway between 3 and 40.8 - 3 - 18.9 = 18.9, that is 10.95; adding
  // half the thumb, 9.45, gives the track's centre at 20.4.
  EXPECT_DOUBLE_EQ(quillon::switchThumbRect(xs, 0.5).center().x(), 40.8 / 2);
}

// The mark takes 18/24 of the box, so it scales with it and stays centred. A box of 18 gives 13.5,
// leaving (18 - 13.5) / 2 = 2.25 on each side, hence 2 + 2.25 = 4.25.
TEST(QlCheckboxGeometry, MarkCentredAtEighteenOfTwentyFour) {
  EXPECT_EQ(quillon::checkboxMarkRect(QRectF(0, 0, 24, 24)), QRectF(3, 3, 18, 18));
  // Scaled into the 18 px box of a checkbox row.
  EXPECT_EQ(quillon::checkboxMarkRect(QRectF(2, 2, 18, 18)), QRectF(4.25, 4.25, 13.5, 13.5));
}

// A part with true marks a flag and carries no text; the others hold the text between flags with
// its spaces intact. A flag at the start or end adds no empty text part beside it.
TEST(QlMadeInBadge, SplitsAtEveryFlag) {
  using quillon::QlBadgePart;
  const QString flag = quillon::kBrazilFlagEmoji;
  EXPECT_EQ(quillon::madeInBadgeParts("Made in Brazil"),
            (std::vector<QlBadgePart>{{false, "Made in Brazil"}}));
  EXPECT_EQ(quillon::madeInBadgeParts("Made in " + flag),
            (std::vector<QlBadgePart>{{false, "Made in "}, {true, {}}}));
  EXPECT_EQ(quillon::madeInBadgeParts(flag + " and " + flag + "!"),
            (std::vector<QlBadgePart>{{true, {}}, {false, " and "}, {true, {}}, {false, "!"}}));
}

// The cap is inclusive: 999 is still written out, and 1000 is the first value to become 999+.
TEST(HbCountBadge, TextUpToTheMaximum) {
  struct Case {
    qint64 value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {999, "999"}, {1000, "999+"}, {123456, "999+"}};
  for (const auto& c : cases) EXPECT_EQ(countBadgeText(c.value), QString(c.text)) << c.value;
}

// Ids 0 to 3 are added in turn, so the fourth toast pushes out id 0.
TEST(HbToastList, KeepsTheNewestThreeAndRemovesById) {
  std::vector<HbToast> list;
  for (int id = 0; id < 4; ++id) {
    HbToast toast;
    toast.id = id;
    list = withToast(list, toast);
  }
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.front().id, 1);  // the oldest went
  EXPECT_EQ(list.back().id, 3);   // the newest is last (lowest on screen)
  // The input list is left as it was: the next call still counts three toasts after this one
  // returned two.
  EXPECT_EQ(withoutToast(list, 2).size(), 2u);
  EXPECT_EQ(withoutToast(list, 0).size(), 3u);  // no such toast: unchanged
}

TEST(HbShortcutMatch, ExactModifiersKeypadAndRepeats) {
  // The other member holds the Ctrl form of the shortcut, which the cases below match against
  // ControlModifier.
  const HbKeyCombination ctrlW = PrimaryShortcut::of(Qt::Key_W).other;
  // The keypad flag is packed into the same integer as the key code. Qt reports the keypad's key
  // as Key_Enter and the main one as Key_Return.
  const HbKeyCombination padEnter{Qt::Key_Enter | int(Qt::KeypadModifier)};
  HbKeyCombination noRepeat{Qt::Key_Space};
  // Repeats are accepted by default, as the held Ctrl+W case shows, so this one has to switch them
  // off.
  noRepeat.includeRepeats = false;
  struct Case {
    const char* name;
    HbKeyCombination combination;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool repeat, matches;
  } cases[] = {
      {"Ctrl+W", ctrlW, Qt::Key_W, Qt::ControlModifier, false, true},
      {"W alone", ctrlW, Qt::Key_W, Qt::NoModifier, false, false},
      {"Ctrl+Shift+W is another shortcut", ctrlW, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false,
       false},
      {"held Ctrl+W repeats", ctrlW, Qt::Key_W, Qt::ControlModifier, true, true},
      {"keypad Enter", padEnter, Qt::Key_Enter, Qt::KeypadModifier, false, true},
      {"main Enter is not the keypad's", padEnter, Qt::Key_Return, Qt::NoModifier, false, false},
      {"keypad digit is the digit", HbKeyCombination{Qt::Key_5}, Qt::Key_5, Qt::KeypadModifier, false, true},
      {"a repeat where repeats are off", noRepeat, Qt::Key_Space, Qt::NoModifier, true, false},
  };
  // Shift or Ctrl must agree exactly, in both directions, but an extra keypad flag on the event is
  // tolerated: Key_5 from the keypad matches a combination that names plain Key_5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keyEventMatches(c.combination, c.key, c.modifiers, c.repeat), c.matches);
  }
}
