/*
 * Works bare interactive surfaces with pointer, keyboard and accessibility actions, and checks
 * their states, focus and callbacks. The fixture's surfaces report into a shared press counter and
 * a shared list of opened menus, so most checks read running totals for the whole test instead of
 * counts for one surface. A surface without a press callback is disabled, which is how the tests
 * switch that state on and off.
 */
#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_foundations.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QVBoxLayout>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

class HbInteractiveTest : public KitUiRig {
 protected:
  // A surface with counters for its callbacks.
  HbInteractive* surface(const QString& key, bool withPress = true, bool withMenu = false,
                         QWidget* parent = nullptr) {
    auto* s = new HbInteractive(parent ? parent : window());
    s->setObjectName(key);
    // Places surfaces side by side: x is 20, then 140, then 260, each 100 px wide with a 20 px
    // gap, so a click on one cannot land on another.
    s->setGeometry(20 + 120 * placed_++, 20, 100, 32);
    if (withPress) s->setOnPressed([this] { ++pressed; });
    // Keeps the name of the surface with the point, so that tests with nested surfaces can tell
    // which one opened its menu.
    if (withMenu) s->setOnContextMenu([this, s](QPoint at) { menus.push_back({s->objectName(), at}); });
    return s;
  }
  int pressed = 0;
  std::vector<std::pair<QString, QPoint>> menus;

 private:
  int placed_ = 0;
};

TEST_F(HbInteractiveTest, FocusRingAppearsAfterAKeyAndGoesAtTheNextPress) {
  auto* a = surface("a");
  auto* b = surface("b");
  showWindow();

  a->setFocus();
  // Clicks b while a has the focus: the press is counted, but the focus does not move.
  ui::click(b);
  EXPECT_EQ(pressed, 1);
  EXPECT_TRUE(a->hasFocus());  // focusOnClick is off by default
  EXPECT_FALSE(a->states().testFlag(HbState::focused)) << "no key pressed yet";

  // One key does two things here: it moves the focus and makes the ring visible, so the ring shows
  // on b and not on a.
  ui::key(Qt::Key_Tab);  // moves focus to b and turns the ring on
  ASSERT_TRUE(b->hasFocus());
  EXPECT_TRUE(b->states().testFlag(HbState::focused));
  EXPECT_FALSE(a->states().testFlag(HbState::focused));

  ui::press(window(), {600, 400});  // any pointer press, even outside every control
  EXPECT_FALSE(focusHighlightVisible());
  EXPECT_TRUE(b->hasFocus());
  EXPECT_FALSE(b->states().testFlag(HbState::focused));
  ui::release(window(), {600, 400});

  // Even a modifier pressed alone counts as a key and brings the ring back to the control that
  // kept the focus.
  ui::key(Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_TRUE(b->states().testFlag(HbState::focused));
}

TEST_F(HbInteractiveTest, StatesOfOneSurface) {
  // The steps run on one surface and build on each other, so expected is the full set of states
  // after that step, not just what the step changed.
  struct Step {
    const char* name;
    std::function<void(HbInteractive*)> act;
    HbStates expected;
  };
  auto* s = surface("s");
  showWindow();
  const std::vector<Step> steps = {
      {"hover", [](HbInteractive* w) { ui::hover(w); }, HbState::hovered},
      {"press",
       [](HbInteractive* w) {
         ui::press(w, {5, 5});
       },
       HbStates(HbState::hovered) | HbState::pressed},
      {"release",
       [](HbInteractive* w) {
         ui::release(w, {5, 5});
       },
       HbState::hovered},
      {"select", [](HbInteractive* w) { w->setSelected(true); },
       HbStates(HbState::hovered) | HbState::selected},
      {"leave", [](HbInteractive* w) { ui::unhover(w); }, HbState::selected},
      {"lose the action", [](HbInteractive* w) { w->setOnPressed({}); },
       HbStates(HbState::selected) | HbState::disabled},
      {"press while disabled",
       [](HbInteractive* w) {
         ui::press(w, {5, 5});
       },
       HbStates(HbState::selected) | HbState::disabled},
  };
  for (const Step& step : steps) {
    step.act(s);
    EXPECT_EQ(s->states(), step.expected) << step.name;
  }
  // The one press comes from the press and release steps; the press made after the action was
  // removed adds nothing.
  EXPECT_EQ(pressed, 1);
}

// Starts without a press callback, checks that pointer, cursor, focus and accessibility all agree
// that the surface is off, then adds the callback and checks that it comes alive.
TEST_F(HbInteractiveTest, DisabledIsNeverPressedAndReportedDisabled) {
  auto* s = surface("off", false);
  showWindow();
  ui::click(s);
  EXPECT_FALSE(s->states().testFlag(HbState::pressed));
  EXPECT_TRUE(s->states().testFlag(HbState::disabled));
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(s->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(s->focusPolicy(), Qt::NoFocus);
  QAccessibleInterface* a = ui::accessibleOf(s);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_TRUE(a->state().disabled);
  EXPECT_TRUE(a->actionInterface()->actionNames().isEmpty());

  s->setOnPressed([this] { ++pressed; });
  EXPECT_EQ(s->cursor().shape(), Qt::PointingHandCursor);
  // The accessible interface was fetched while the surface was disabled. It must read the present
  // state each time, not keep the one from when it was made.
  EXPECT_FALSE(a->state().disabled);
  // Assistive technology presses through this action, which has to end in the same callback as a
  // click.
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(pressed, 1);
}

TEST_F(HbInteractiveTest, ActivationKeysAndTheKeysItLeavesAlone) {
  auto* s = surface("s");
  showWindow();
  s->setFocus();
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    int presses;
  } cases[] = {
      {"Enter", Qt::Key_Return, Qt::NoModifier, 1},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
      {"Space", Qt::Key_Space, Qt::NoModifier, 1},
      {"Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, 0},
      {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, 0},
      {"a letter", Qt::Key_A, Qt::NoModifier, 0},
  };
  for (const auto& c : cases) {
    // Reset for each key, so that presses is the count for that key alone.
    pressed = 0;
    ui::key(c.key, c.modifiers);
    EXPECT_EQ(pressed, c.presses) << c.name;
  }
  pressed = 0;
  // The last argument marks the event as auto-repeat. Without that distinction, holding Space
  // would fire the action again and again.
  ui::key(Qt::Key_Space, Qt::NoModifier, nullptr, true);  // a held key does not click again
  EXPECT_EQ(pressed, 0);
}

TEST_F(HbInteractiveTest, ContextMenuKeysAndSecondaryClicks) {
  auto* menuOnly = surface("menu-only", false, true);
  auto* plain = surface("plain");
  showWindow();

  // A control with only a menu: focusable, opens by click and keys, never pressed, arrow cursor.
  EXPECT_EQ(menuOnly->focusPolicy(), Qt::TabFocus);
  EXPECT_EQ(menuOnly->cursor().shape(), Qt::ArrowCursor);
  ui::click(menuOnly, QPoint(10, 8), Qt::RightButton);
  ASSERT_EQ(menus.size(), 1u);
  // The callback gets global coordinates, so a menu can be placed at the point as it is.
  EXPECT_EQ(menus.back().second, menuOnly->mapToGlobal(QPoint(10, 8)));
  ui::press(menuOnly, {10, 8});
  EXPECT_FALSE(menuOnly->states().testFlag(HbState::pressed));
  ui::release(menuOnly, {10, 8});

  menuOnly->setFocus();
  ui::key(Qt::Key_F10, Qt::ShiftModifier);
  ui::key(Qt::Key_Menu);
  ui::key(Qt::Key_Menu, Qt::NoModifier, nullptr, true);  // repeats open it too
  // One right click and three key events make four. The last one is a repeat, which opens the menu
  // here although it would not press a control.
  ASSERT_EQ(menus.size(), 4u);
  // A key has no pointer position, so the middle of the 100 x 32 surface is used: (50, 16).
  EXPECT_EQ(menus.back().second, menuOnly->mapToGlobal(QPoint(50, 16)));  // the centre
  ui::key(Qt::Key_Menu, Qt::ControlModifier);
  EXPECT_EQ(menus.size(), 4u);

  // Without onContextMenu the menu key and the secondary button do nothing here.
  plain->setFocus();
  ui::key(Qt::Key_Menu);
  ui::click(plain, std::nullopt, Qt::RightButton);
  EXPECT_EQ(menus.size(), 4u);
  EXPECT_EQ(pressed, 0);
}

TEST_F(HbInteractiveTest, NestedSurfacesOpenOnlyTheInnerMenu) {
  auto* outer = surface("outer", true, true);
  // Replaces the default placement to make room for two surfaces inside; their own geometry is
  // relative to this one.
  outer->setGeometry(20, 20, 300, 100);
  auto* inner = surface("inner", true, true, outer);
  inner->setGeometry(10, 10, 100, 32);
  auto* innerWithout = surface("inner-plain", true, false, outer);
  innerWithout->setGeometry(150, 10, 100, 32);
  showWindow();

  // Must add one entry, not two: the inner surface uses the press up, so the outer one does not
  // open its menu as well.
  ui::click(inner, std::nullopt, Qt::RightButton);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].first, "inner");

  // An inner control without a menu leaves the press to the one around it.
  ui::click(innerWithout, std::nullopt, Qt::RightButton);
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[1].first, "outer");
  EXPECT_EQ(pressed, 0);
}

TEST_F(HbInteractiveTest, ControlClickOnAppleOpensTheMenuWithoutActivating) {
  // The platform comes from the theme, so both behaviours can be checked on whatever system runs
  // the test.
  setThemePlatform(HbPlatform::macOS);
  auto* s = surface("s", true, true);
  showWindow();
  ui::click(s, std::nullopt, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(menus.size(), 1u);
  EXPECT_EQ(pressed, 0);
  // Shows that the Control-click left nothing behind that would swallow the next press.
  ui::click(s);  // the next plain click activates
  EXPECT_EQ(pressed, 1);

  setThemePlatform(HbPlatform::linuxOS);  // elsewhere Control-click is a click
  ui::click(s, std::nullopt, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(menus.size(), 1u);
  EXPECT_EQ(pressed, 2);
}

TEST_F(HbInteractiveTest, ClickFocusesOnlyWithFocusOnClick) {
  auto* s = surface("s");
  s->setFocusOnClick(true);
  auto* t = surface("t");
  showWindow();
  ui::click(s);
  EXPECT_TRUE(s->hasFocus());
  EXPECT_FALSE(s->states().testFlag(HbState::focused));  // a click never shows the ring
  // t does not take the focus on a click, so it is pressed while the focus stays on s.
  ui::click(t);
  EXPECT_TRUE(s->hasFocus());
  // Releasing outside the control is no click.
  ui::press(t, {5, 5});
  ui::release(t, {300, 300});
  // The two presses are the full clicks on s and t; the press on t that was released outside it
  // adds none.
  EXPECT_EQ(pressed, 2);
}

}  // namespace
