/*
 * Tests the pop-up menu and the menu bar that opens menus from its titles. showContextMenu takes
 * raw entries, tidies them, places the panel inside the window and gives it the focus;
 * openContextMenu then finds the panel, or null once it has closed. A choice, Escape, a press
 * outside or closeAll ends the menu. Chosen labels are gathered in the fixture, and teardown
 * closes what is still open and turns animations on again.
 */
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_menu_bar.h"
#include "kits/quillon/ql_motion.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

class HbContextMenuTest : public KitUiRig {
 protected:
  void TearDown() override {
    if (auto* menu = openContextMenu()) menu->closeAll();
    quillon::setAnimationsOff(false);
    KitUiRig::TearDown();
  }
  // Eight raw entries become four: the leading divider, one of the doubled pair, the provided item
  // and the divider before it all go. What stays is Play at 0, a divider at 1, Unavailable at 2
  // and the submenu at 3, the indices used by the tests below. Unavailable has no action and so
  // counts as disabled.
  HbMenuEntries entries() {
    HbMenuItem play{"Play", [this] { chosen.push_back("Play"); }};
    play.shortcut = PrimaryShortcut{{Qt::Key_Return}, {Qt::Key_Return}};
    HbMenuItem gone{"Unavailable"};
    HbSubmenu more{"Add to playlist", {HbMenuItem{"Road trip", [this] { chosen.push_back("Road trip"); }}}};
    return {HbMenuDivider{},
            play,
            HbMenuDivider{},
            HbMenuDivider{},
            gone,
            more,
            HbMenuDivider{},
            HbProvidedMenuItem{HbProvidedMenuItemType::services}};
  }
  std::vector<QString> chosen;
};

TEST_F(HbContextMenuTest, AClickOnTheOpenerClosesTheMenuWithoutReopeningIt) {
  HbMenuPanel* shown = nullptr;
  int opened = 0;
  auto* opener = new HbButton("More", {}, HbButtonKind::secondary, window());
  // The callback is set after construction because it needs the opener itself, for the menu's
  // anchor and position.
  opener->setOnPressed([&] {
    shown = showContextMenu(opener, entries(), opener->mapToGlobal(QPoint(0, opener->height())));
    // Only a menu that really appeared is counted, so the click that closes the menu leaves the
    // number at 1.
    if (shown) ++opened;
  });
  opener->setGeometry(20, 20, 100, 32);
  showWindow();
  ui::click(opener);
  ASSERT_EQ(opened, 1);
  ASSERT_TRUE(openContextMenu());
  ui::click(opener);  // closes, and the same press does not open it again
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(openContextMenu());
  // The closing press is remembered for that one click, so the next one opens the menu as usual.
  ui::click(opener);
  EXPECT_EQ(opened, 2);
  // A secondary press is never remembered as the closing press.
  ui::click(opener, std::nullopt, Qt::RightButton);
  EXPECT_FALSE(openContextMenu());
  ui::click(opener);
  EXPECT_EQ(opened, 3);
}

TEST_F(HbContextMenuTest, RowsKeysFocusAndPlacement) {
  auto* field = new HbButton(
      "Focused before", [] {}, HbButtonKind::secondary, window());
  field->setGeometry(10, 10, 120, 32);
  showWindow();
  // The field must hold the focus before the menu takes it, because closing gives it back to the
  // previous holder.
  field->setFocus();
  // Near the window's lower right corner the menu moves inside.
  HbMenuPanel* menu = showContextMenu(field, entries(), window()->mapToGlobal(QPoint(630, 470)));
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->entries().size(), 4u) << "provided items and spare dividers go";
  EXPECT_TRUE(window()->rect().contains(menu->geometry()));
  EXPECT_FALSE(menu->hasLeadingColumn());
  EXPECT_TRUE(menu->hasFocus());

  ui::key(Qt::Key_Down);
  EXPECT_EQ(menu->focusedIndex(), 0);
  // From index 0 the focus passes 1, the divider, and 2, the disabled item, and lands on 3.
  ui::key(Qt::Key_Down);  // past the divider and the disabled item
  EXPECT_EQ(menu->focusedIndex(), 3);
  ui::key(Qt::Key_Right);
  ASSERT_TRUE(menu->openSubmenu());
  // Return chooses at once, without a Down first, because opening the submenu by key already
  // focuses its first row. The choice closes both levels.
  ui::key(Qt::Key_Return);
  EXPECT_EQ(chosen, std::vector<QString>{"Road trip"});
  EXPECT_FALSE(openContextMenu());
  EXPECT_TRUE(field->hasFocus()) << "focus goes back where it was";

  menu = showContextMenu(field, entries(), window()->mapToGlobal(QPoint(100, 100)));
  ui::key(Qt::Key_Escape);
  EXPECT_FALSE(openContextMenu());
  // Escape runs no action, so the list still holds just the earlier choice.
  EXPECT_TRUE(chosen.size() == 1);
}

TEST_F(HbContextMenuTest, APressOutsideClosesAndAccessibilityListsTheItems) {
  auto* anchor = new QWidget(window());
  anchor->setGeometry(300, 300, 50, 50);
  showWindow();
  HbMenuPanel* menu = showContextMenu(anchor, entries(), window()->mapToGlobal(QPoint(50, 50)));
  ASSERT_TRUE(menu);
  QAccessibleInterface* a = ui::accessibleOf(menu);
  EXPECT_EQ(a->role(), QAccessible::PopupMenu);
  // The divider counts as an accessible child, so these indices are the same as the entry indices.
  ASSERT_EQ(a->childCount(), 4);
  EXPECT_EQ(a->child(0)->text(QAccessible::Name), "Play");
  EXPECT_EQ(a->child(0)->text(QAccessible::Description), "Enter");
  EXPECT_TRUE(a->child(2)->state().disabled);
  EXPECT_TRUE(a->child(3)->state().hasPopup);
  ui::click(window(), QPoint(600, 20));
  EXPECT_FALSE(openContextMenu());
}

// The first menu is still appearing right after it opens and is complete after 250 ms. With
// animations off the second one is complete before any time has passed.
TEST_F(HbContextMenuTest, ReducedMotionShowsTheMenuAtOnce) {
  showWindow();
  HbMenuPanel* menu = showContextMenu(window(), entries(), window()->mapToGlobal(QPoint(10, 10)));
  EXPECT_LT(menu->revealProgress(), 1);
  advance(250);
  EXPECT_EQ(menu->revealProgress(), 1);
  // Closing first makes the next call open a fresh panel, whose progress does not come from this
  // one.
  menu->closeAll();
  quillon::setAnimationsOff(true);
  menu = showContextMenu(window(), entries(), window()->mapToGlobal(QPoint(10, 10)));
  EXPECT_EQ(menu->revealProgress(), 1);
}

// One checked entry is enough for the whole panel to keep the slot, so the labels of Artist and
// Album stay in line.
TEST_F(HbContextMenuTest, CheckedItemsGiveEveryRowTheLeadingSlot) {
  showWindow();
  HbMenuItem shown{"Artist", [] {}};
  shown.checked = true;
  HbMenuPanel* menu =
      showContextMenu(window(), {shown, HbMenuItem{"Album", [] {}}}, window()->mapToGlobal(QPoint(10, 10)));
  EXPECT_TRUE(menu->hasLeadingColumn());
  QAccessibleInterface* a = ui::accessibleOf(menu);
  EXPECT_TRUE(a->child(0)->state().checked);
}

TEST_F(HbContextMenuTest, MenuBarStripOpensMenusAndRebuildsOnFontChange) {
  HbMenuBarModel model;
  model.menus.push_back(HbSubmenu{"File",
                                  {HbProvidedMenuItem{HbProvidedMenuItemType::about}, HbMenuDivider{},
                                   HbMenuItem{"Quit", [this] { chosen.push_back("Quit"); }}}});
  // The last field, false, disables the whole Edit menu; its title still opens a panel, but an
  // empty one.
  model.menus.push_back(HbSubmenu{"Edit", {HbMenuItem{"Undo", [] {}}}, false});
  auto* content = new QWidget;
  auto* bar = new HbMenuBar(model, content, window());
  bar->setGeometry(window()->rect());
  showWindow();
  auto* strip = ui::findByKey<HbMenuStrip>(window(), "menu-bar");
  // The bar covers the whole window and places the content below the strip.
  EXPECT_EQ(content->geometry().top(), HbMenuStrip::kHeight);
  ui::click(strip, strip->titleRect(0).center());
  HbMenuPanel* menu = openContextMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->entries().size(), 1u) << "the provided item and the divider after it vanish";
  ui::click(strip, strip->titleRect(0).center());
  EXPECT_FALSE(openContextMenu()) << "the title's own click closes its menu";
  ui::click(strip, strip->titleRect(1).center());
  ASSERT_TRUE(openContextMenu());
  EXPECT_TRUE(openContextMenu()->entries().empty()) << "a disabled menu opens empty";
  openContextMenu()->closeAll();

  EXPECT_EQ(ui::accessibleOf(strip)->role(), QAccessible::MenuBar);
  EXPECT_EQ(ui::accessibleOf(strip)->child(1)->text(QAccessible::Name), "Edit");
  QEvent fontChange(QEvent::ApplicationFontChange);
  // sendEvent delivers at once, so the rebuild is done when it returns. The strip is replaced by a
  // new one, so a pointer kept from before must be fetched again through strip().
  QApplication::sendEvent(bar, &fontChange);
  EXPECT_EQ(bar->rebuildCount(), 1);
  EXPECT_NE(bar->strip(), strip);
}

}  // namespace
