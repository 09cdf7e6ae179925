/*
 * Turns menu entries into what a panel can show: it drops unusable rows and decides what the
 * leading slot holds, working on plain values without changing its input.
 */
#include "kits/harbeck/hb_menu_model.h"

namespace harbeck {

QString providedMenuItemTypeText(HbProvidedMenuItemType type) {
  // Indexed by the enum's value, so the order here must match HbProvidedMenuItemType.
  static const char* const names[] = {"about",
                                      "quit",
                                      "services",
                                      "hide",
                                      "hideOthers",
                                      "showAll",
                                      "minimize",
                                      "zoom",
                                      "arrangeWindowsInFront",
                                      "toggleFullScreen"};
  return QStringLiteral("HbProvidedMenuItemType.") + QLatin1String(names[int(type)]);
}

HbMenuEntries normalizeMenuEntries(const HbMenuEntries& entries) {
  HbMenuEntries out;
  for (const HbMenuEntry& e : entries) {
    // Skipped before the divider test, so dividers on both sides of a provided item count as
    // neighbours: Cut, divider, about, divider becomes just Cut. Children of submenus are copied
    // as they are.
    if (e.isProvided()) continue;
    if (e.isDivider() && (out.empty() || out.back().isDivider())) continue;
    out.push_back(e);
  }
  while (!out.empty() && out.back().isDivider()) out.pop_back();
  return out;
}

bool menuHasLeadingColumn(const HbMenuEntries& entries) {
  for (const HbMenuEntry& e : entries)
    if (const HbMenuItem* item = e.item(); item && (item->checked || item->icon)) return true;
  return false;
}

HbLeadingSlot menuLeadingSlot(const std::optional<quillon::QlIcons>& icon, std::optional<bool> checked) {
  // A check state wins over an icon: unchecked leaves the slot empty even when an icon is set.
  if (checked) return *checked ? HbLeadingSlot::checkMark : HbLeadingSlot::empty;
  return icon ? HbLeadingSlot::icon : HbLeadingSlot::empty;
}

}  // namespace harbeck
