#include "kits/harbeck/hb_focus_return.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

using harbeck::HbFocusReturn;
using velodia::testing::KitUiRig;

namespace {

class HbFocusReturnTest : public KitUiRig {};

// A chooser window takes the activation and closes; the desktop hands the
// activation to nobody, as the portal's chooser leaves it. The window is active
// again afterwards, with the focus on the control that opened the chooser, or,
// when that control went meanwhile, on another of the window's controls.
TEST_F(HbFocusReturnTest, TheWindowIsActiveAgainWithTheFocusOnItsOpener) {
  for (const bool openerGoes : {false, true}) {
    SCOPED_TRACE(openerGoes ? "the opener went" : "the opener stays");
    QWidget main;
    main.resize(300, 200);
    auto* first = new QPushButton(QStringLiteral("First"), &main);
    auto* opener = new QPushButton(QStringLiteral("Add folder…"), &main);
    opener->move(0, 40);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    opener->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), opener);

    HbFocusReturn focus;
    EXPECT_EQ(focus.window(), &main);
    {
      QWidget chooser;
      chooser.resize(200, 100);
      chooser.show();
      chooser.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
    }
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    if (openerGoes) delete opener;

    focus.restore();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    if (openerGoes)
      EXPECT_EQ(QApplication::focusWidget(), first);
    else
      EXPECT_EQ(QApplication::focusWidget(), opener);
  }
}

}  // namespace
