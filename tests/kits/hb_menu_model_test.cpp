/*
 * Checks how a menu is tidied before display and what goes in the column left of its labels. Menus
 * are written as short strings and turned back into strings after normalizing, so a case reads as
 * one shape before and one after.
 */
#include "kits/harbeck/hb_menu_model.h"

#include <gtest/gtest.h>

using namespace harbeck;

namespace {

// One letter per entry: i item, s submenu, - divider, p provided item.
HbMenuEntries hbMenuEntriesOf(const char* shape) {
  HbMenuEntries out;
  for (const char* c = shape; *c; ++c) {
    switch (*c) {
      // The label comes from the position, so items in one menu differ.
      case 'i': out.emplace_back(HbMenuItem{QString(QChar(u'a' + int(out.size())))}); break;
      case 's': out.emplace_back(HbSubmenu{"sub"}); break;
      case '-': out.emplace_back(HbMenuDivider{}); break;
      case 'p': out.emplace_back(HbProvidedMenuItem{HbProvidedMenuItemType::services}); break;
    }
  }
  return out;
}

std::string hbMenuShapeOf(const HbMenuEntries& entries) {
  std::string s;
  // Provided items are what remains after the other three tests.
  for (const auto& e : entries) s += e.item() ? 'i' : e.submenu() ? 's' : e.isDivider() ? '-' : 'p';
  return s;
}

}  // namespace

// Provided items must go before dividers are judged: in i-p-i their removal leaves two dividers
// side by side, which then merge into one.
TEST(HbMenuModel, NormalizingDropsProvidedItemsAndSuperfluousDividers) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"i-ii", "i-ii"}, {"--i--i--", "i-i"}, {"p-i", "i"}, {"i-p-i", "i-i"}, {"---", ""},
      {"", ""},         {"is-", "is"},       {"ip", "i"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(hbMenuShapeOf(normalizeMenuEntries(hbMenuEntriesOf(c.in))), c.out);
  }
}

TEST(HbMenuModel, LeadingSlot) {
  HbMenuEntries plain = hbMenuEntriesOf("ii-s");
  EXPECT_FALSE(menuHasLeadingColumn(plain));
  HbMenuEntries checked = plain;
  // False still reserves the column, because checked is optional and only an absent value means
  // the item cannot be checked.
  std::get<HbMenuItem>(checked[1]).checked = false;
  EXPECT_TRUE(menuHasLeadingColumn(checked));
  HbMenuEntries icon = plain;
  std::get<HbMenuItem>(icon[0]).icon = quillon::QlIcons::heart;
  EXPECT_TRUE(menuHasLeadingColumn(icon));

  using S = HbLeadingSlot;
  EXPECT_EQ(menuLeadingSlot(std::nullopt, true), S::checkMark);
  EXPECT_EQ(menuLeadingSlot(quillon::QlIcons::heart, false), S::empty);  // the check state wins
  EXPECT_EQ(menuLeadingSlot(quillon::QlIcons::heart, std::nullopt), S::icon);
  EXPECT_EQ(menuLeadingSlot(std::nullopt, std::nullopt), S::empty);
  EXPECT_EQ(providedMenuItemTypeText(HbProvidedMenuItemType::hideOthers),
            "HbProvidedMenuItemType.hideOthers");
}
