#pragma once

// The one menu model of context menus, the table's header menu and the menu
// bar: plain values a screen rebuilds whenever its state changes.

#include "kits/harbeck/hb_primary_shortcut.h"
#include "kits/quillon/ql_icons.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace harbeck {

struct HbMenuEntry;

// One command; without onSelected it is shown disabled.
struct HbMenuItem {
  QString label;
  std::function<void()> onSelected;
  std::optional<PrimaryShortcut> shortcut;
  std::optional<quillon::QlIcons> icon;
  std::optional<bool> checked;
};

// A nested menu, and a top-level menu of the menu bar. A disabled one opens empty.
struct HbSubmenu {
  QString label;
  std::vector<HbMenuEntry> children;
  bool enabled = true;
  // A chord that works on the submenu's choices as a whole (Repeat's, which
  // steps through them), shown beside its label.
  std::optional<PrimaryShortcut> shortcut;
};

struct HbMenuDivider {};

enum class HbProvidedMenuItemType {
  about,
  quit,
  services,
  hide,
  hideOthers,
  showAll,
  minimize,
  zoom,
  arrangeWindowsInFront,
  toggleFullScreen,
};
// "HbProvidedMenuItemType.services"
QString providedMenuItemTypeText(HbProvidedMenuItemType type);

// A standard item only a platform menu bar supplies; everywhere else it is left out.
struct HbProvidedMenuItem {
  HbProvidedMenuItemType type;
};

struct HbMenuEntry : std::variant<HbMenuItem, HbSubmenu, HbMenuDivider, HbProvidedMenuItem> {
  using variant::variant;
  const HbMenuItem* item() const { return std::get_if<HbMenuItem>(this); }
  const HbSubmenu* submenu() const { return std::get_if<HbSubmenu>(this); }
  bool isDivider() const { return std::holds_alternative<HbMenuDivider>(*this); }
  bool isProvided() const { return std::holds_alternative<HbProvidedMenuItem>(*this); }
};

using HbMenuEntries = std::vector<HbMenuEntry>;

struct HbMenuBarModel {
  std::vector<HbSubmenu> menus;
};

// Without provided items, and without leading, trailing or doubled dividers.
HbMenuEntries normalizeMenuEntries(const HbMenuEntries& entries);

// Whether the rows of a list get the 16 px leading slot: when any item of it
// has a check state or an icon.
bool menuHasLeadingColumn(const HbMenuEntries& entries);

// What the 16 x 16 leading slot of an item shows.
enum class HbLeadingSlot { empty, checkMark, icon };
HbLeadingSlot menuLeadingSlot(const std::optional<quillon::QlIcons>& icon, std::optional<bool> checked);

}  // namespace harbeck
