/*
 * Turns column definitions and the owner's widths, sort and hidden keys into the values a table
 * lays out, shows in its menu and reports. Fixed widths pass through clampColumnWidth, whichever
 * source columnWidth picks, and layoutColumnWidths builds on that before dividing the rest. It
 * expects a list already filtered by visibleColumns, so that hidden columns take no space.
 */
#include "kits/harbeck/hb_columns.h"

#include <algorithm>
#include <cmath>

namespace harbeck {

QString sortDirectionText(HbSortDirection direction) {
  return direction == HbSortDirection::ascending ? QStringLiteral("HbSortDirection.ascending")
                                                 : QStringLiteral("HbSortDirection.descending");
}

QString HbColumnSort::toString() const {
  return QStringLiteral("HbColumnSort(") + column + QStringLiteral(", ") +
         (direction == HbSortDirection::ascending ? QStringLiteral("ascending")
                                                  : QStringLiteral("descending")) +
         QLatin1Char(')');
}

std::vector<HbColumn> visibleColumns(const std::vector<HbColumn>& columns, const std::set<QString>& hidden) {
  std::vector<HbColumn> out;
  for (const HbColumn& c : columns)
    if (!hidden.count(c.key)) out.push_back(c);
  return out;
}

double clampColumnWidth(const HbColumn& column, double width) {
  // std::clamp needs its upper bound to be no less than its lower one, so a minimum of 900 raises
  // the bound from 800 to 900.
  return std::clamp(width, column.minWidth, std::max(column.minWidth, HbColumn::kMaxWidth));
}

double columnWidth(const HbColumn& column, const HbColumnWidths& stored, const HbColumnWidths& live) {
  if (auto it = live.find(column.key); it != live.end()) return clampColumnWidth(column, it->second);
  if (auto it = stored.find(column.key); it != stored.end()) return clampColumnWidth(column, it->second);
  return clampColumnWidth(column, column.width);
}

std::vector<double> layoutColumnWidths(const std::vector<HbColumn>& visible, double available,
                                       const HbColumnWidths& stored, const HbColumnWidths& live) {
  double fixed = 0;
  int flexible = 0;
  for (const HbColumn& c : visible) {
    if (c.flexible)
      ++flexible;
    else
      fixed += columnWidth(c, stored, live);
  }
  // With 600 available and 200 fixed, two flexible columns get 200 each. If the fixed columns take
  // more than there is, the share is 0 and each flexible column falls back to its minimum.
  const double share = flexible > 0 ? std::max(0.0, available - fixed) / flexible : 0;
  std::vector<double> widths;
  widths.reserve(visible.size());
  for (const HbColumn& c : visible)
    widths.push_back(c.flexible ? std::max(c.minWidth, share) : columnWidth(c, stored, live));
  return widths;
}

HbColumnSort nextColumnSort(const std::optional<HbColumnSort>& current, const QString& clickedKey) {
  if (current && current->column == clickedKey)
    return {clickedKey, current->direction == HbSortDirection::ascending ? HbSortDirection::descending
                                                                         : HbSortDirection::ascending};
  return {clickedKey, HbSortDirection::ascending};
}

HbMenuEntries columnHeaderMenu(const std::vector<HbColumn>& columns, const std::set<QString>& hidden,
                               const std::function<void(const QString&, bool)>& onVisibility) {
  const auto shown = visibleColumns(columns, hidden);
  HbMenuEntries entries;
  for (const HbColumn& c : columns) {
    if (!c.hideable) continue;
    const bool visible = !hidden.count(c.key);
    HbMenuItem item{c.label};
    item.checked = visible;
    // Counts every shown column, including those not hideable, so a hideable column beside one of
    // those can still be hidden.
    const bool onlyVisible = visible && shown.size() == 1;
    if (!onlyVisible && onVisibility) {
      // Copied because the action may run after the caller's columns are gone.
      const QString key = c.key;
      item.onSelected = [onVisibility, key, visible] { onVisibility(key, !visible); };
    }
    entries.emplace_back(std::move(item));
  }
  return entries;
}

HbResizeSteps columnResizeSteps(const HbColumn& column, double width) {
  // Rounds before stepping: 119.6 becomes 120, with steps to 136 and 104. At 790 the upward step
  // stops at 800.
  const int w = int(std::lround(width));
  return {w, int(std::min<double>(w + 16, HbColumn::kMaxWidth)),
          int(std::max<double>(w - 16, column.minWidth))};
}

}  // namespace harbeck
