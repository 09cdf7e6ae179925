/*
 * Tests the select control and the timing rules of its menu's reveal. The rules are plain
 * functions of item count and progress, checked without a window; the control is clicked and keyed
 * in the rig's window, with its menu looked at through select->menu(). Choices come back through
 * the change callback, and giving no callback disables the control. Tests that look at focus or
 * chosen items let queued events run after a click, while the reveal test reads the menu at once
 * and then moves the clock itself.
 */
#include "kits/harbeck/hb_select.h"
#include "kits/harbeck/hb_menu_reveal.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_motion.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

class HbSelectTest : public KitUiRig {
 protected:
  // The option values are ints held in QVariants, and value is matched against them, not against
  // positions. Leaving onChanged out gives a disabled select.
  HbSelect* makeSelect(QVariant value, std::function<void(const QVariant&)> onChanged = {}) {
    auto* select = new HbSelect(std::move(value), {{1, "Light"}, {2, "Dark"}, {3, "System"}},
                                std::move(onChanged), "Theme", window());
    select->setObjectName("theme-select");
    select->setGeometry(20, 20, 160, 32);
    return select;
  }
  // Runs the event loop twice, so that work the first pass leaves queued is done before focus is
  // checked.
  void settle() {
    QApplication::processEvents();
    QApplication::processEvents();
  }
};

TEST(HbMenuRevealRule, ChildrenAndStyle) {
  // Each fade lasts 0.4 of the progress, and the starts are spread so that the last one ends at 1:
  // (1 - 0.4) / 2 = 0.3 between three items. At 0.5 the second item is (0.5 - 0.3) / 0.4, half way
  // through its fade.
  const HbMenuReveal half = menuRevealChildren(3, 0.5);
  EXPECT_FALSE(half.identity);
  ASSERT_EQ(half.opacities.size(), 3u);
  EXPECT_DOUBLE_EQ(half.opacities[0], 1.0) << "the first item's fade [0, 0.4] is over";
  EXPECT_GT(half.opacities[1], 0.0) << "the second's [0.3, 0.7] is under way";
  EXPECT_LT(half.opacities[1], 1.0);
  EXPECT_DOUBLE_EQ(half.opacities[2], 0.0) << "the step is 0.3: the third fades over [0.6, 1.0]";
  EXPECT_GT(half.heightFactor, 0.9);
  EXPECT_LT(half.heightFactor, 1.0);

  // Identity means there is nothing left to animate. It holds from progress 1 upward, for NaN and
  // for an empty menu, whose spacing could not be worked out.
  struct Case {
    int items;
    double t;
    bool identity;
  } cases[] = {{3, 1.0, true}, {3, 1.7, true}, {3, std::nan(""), true}, {0, 0.2, true}, {1, 0.2, false}};
  for (const Case& c : cases) EXPECT_EQ(menuRevealChildren(c.items, c.t).identity, c.identity) << c.t;
  // Progress 0.2 is half of the fade, so the expected opacity is the ease-out curve read at 0.5,
  // not 0.5 itself.
  EXPECT_DOUBLE_EQ(menuRevealChildren(1, 0.2).opacities[0], quillon::cubicBezier(0, 0, 0.58, 1, 0.5))
      << "a single item fades over [0, 0.4]";

  const quillon::QlColor red = quillon::QlColor::fromArgb(0xFFFF0000);
  HbMenuStyle given{red, red, red, 1.0, 8.0, 4.0};
  const HbMenuStyle start = menuRevealStyle(nullptr, 0.1, given);
  const HbMenuStyle end = menuRevealStyle(nullptr, 0.4, given);
  ASSERT_TRUE(start.background && end.background);
  // 0.1 is three tenths of the first third, hence the factor 0.3; by 0.4 the fade is over.
  // Comparing with the end alpha keeps the check free of the alpha the style settles on.
  EXPECT_NEAR(start.background->a, end.background->a * 0.3, 1e-9)
      << "the surface fades in over the first third";
  EXPECT_DOUBLE_EQ(end.background->a, menuRevealStyle(nullptr, 1, given).background->a);
}

TEST_F(HbSelectTest, OpensWithTheChosenOptionFocusedAndClosesOnASecondActivation) {
  std::vector<QVariant> changes;
  HbSelect* select = makeSelect(2, [&](const QVariant& v) { changes.push_back(v); });
  showWindow();
  // The name is the label given to the select, while the value is the text of the chosen option.
  QAccessibleInterface* node = ui::accessibleOf(select);
  EXPECT_EQ(node->role(), QAccessible::ComboBox);
  EXPECT_EQ(node->text(QAccessible::Name), "Theme");
  EXPECT_EQ(node->text(QAccessible::Value), "Dark");
  QAccessibleTextInterface* shown = node->textInterface();
  ASSERT_TRUE(shown) << "screen readers on Linux read the choice as the combo box's text";
  EXPECT_EQ(shown->text(0, shown->characterCount()), "Dark");

  ui::click(select);
  settle();
  ASSERT_TRUE(select->isMenuOpen());
  ASSERT_EQ(select->menu()->items().size(), 3u);
  // The value 2 belongs to the second option, so the item at index 1 is expected.
  EXPECT_EQ(select->menu()->focusedItem(), select->menu()->items()[1]);
  EXPECT_TRUE(select->menu()->items()[1]->isChosen());

  ui::click(select);
  EXPECT_FALSE(select->isMenuOpen()) << "a second activation closes";
  settle();
  EXPECT_TRUE(changes.empty());

  // Keys: arrows stop at the ends, Home and End, Enter chooses.
  ui::click(select);
  settle();
  // From index 1 the first Down reaches the last item, and the other two must stay there and not
  // wrap to the top.
  ui::key(Qt::Key_Down);
  ui::key(Qt::Key_Down);
  ui::key(Qt::Key_Down);
  EXPECT_EQ(select->menu()->focusedItem(), select->menu()->items()[2]);
  ui::key(Qt::Key_Home);
  EXPECT_EQ(select->menu()->focusedItem(), select->menu()->items()[0]);
  ui::key(Qt::Key_Up);
  EXPECT_EQ(select->menu()->focusedItem(), select->menu()->items()[0]);
  ui::key(Qt::Key_End);
  ui::key(Qt::Key_Return);
  EXPECT_FALSE(select->isMenuOpen());
  ASSERT_EQ(changes.size(), 1u);
  // The callback gets the option's value, 3, not its index, 2.
  EXPECT_EQ(changes[0], QVariant(3));
  settle();
  EXPECT_EQ(QApplication::focusWidget(), select) << "focus goes back to the trigger";

  // Escape closes without choosing; so does a press elsewhere.
  ui::click(select);
  settle();
  ui::key(Qt::Key_Escape);
  EXPECT_FALSE(select->isMenuOpen());
  ui::click(select);
  settle();
  // (400, 400) lies well away from the select, which covers 160 by 32 px from (20, 20).
  ui::click(window(), QPoint(400, 400));
  EXPECT_FALSE(select->isMenuOpen());
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(HbSelectTest, NoMatchFocusesTheFirstAndNoCallbackDisables) {
  // No option has the value 9. The label is then empty and no item is marked as chosen, but focus
  // still needs a starting place for the arrow keys.
  HbSelect* unmatched = makeSelect(9, [](const QVariant&) {});
  showWindow();
  EXPECT_EQ(unmatched->chosenLabel(), "");
  ui::click(unmatched);
  settle();
  ASSERT_TRUE(unmatched->isMenuOpen());
  EXPECT_EQ(unmatched->menu()->focusedItem(), unmatched->menu()->items()[0]);
  for (auto* item : unmatched->menu()->items()) EXPECT_FALSE(item->isChosen());
  // Closed before the next part, so that an open menu does not take the click meant for the second
  // select.
  unmatched->closeMenu();

  HbSelect* disabled = makeSelect(1);
  disabled->move(20, 80);
  ui::click(disabled);
  settle();
  EXPECT_FALSE(disabled->isMenuOpen());
  EXPECT_TRUE(ui::accessibleOf(disabled)->state().disabled);
  const auto& s = quillon::kitThemeOf(disabled);
  // The sample is 4 px in from the left at half the 32 px height, clear of the label. A difference
  // of 2 per channel allows for rounding when the colour is drawn.
  const QColor fill = QColor::fromRgba(ui::pixelAt(ui::renderWidget(disabled), {4, 16}));
  const QColor want = s.disabledFill.toQColor();
  EXPECT_NEAR(fill.red(), want.red(), 2);
  EXPECT_NEAR(fill.green(), want.green(), 2);
  EXPECT_NEAR(fill.alpha(), want.alpha(), 2);
}

TEST_F(HbSelectTest, RevealRunsOnTheClockAndNotWithReducedMotion) {
  HbSelect* select = makeSelect(1, [](const QVariant&) {});
  showWindow();
  ui::click(select);
  EXPECT_DOUBLE_EQ(select->menu()->reveal(), 0.0);
  // 125 ms gives progress 0.5, so the reveal lasts 250 ms. The third item starts to fade at 0.6
  // and is still clear here; another 130 ms goes just past the end.
  advance(125);
  EXPECT_NEAR(select->menu()->reveal(), 0.5, 0.01);
  EXPECT_LT(select->menu()->itemOpacity(2), 0.01);
  advance(130);
  EXPECT_DOUBLE_EQ(select->menu()->reveal(), 1.0);
  EXPECT_DOUBLE_EQ(select->menu()->itemOpacity(2), 1.0);
  select->closeMenu();

  quillon::setAnimationsOff(true);
  // Reveal is read straight after the click, with no clock step, so it has to be 1 from the start.
  ui::click(select);
  EXPECT_DOUBLE_EQ(select->menu()->reveal(), 1.0) << "reduced motion opens fully drawn";
}

}  // namespace
