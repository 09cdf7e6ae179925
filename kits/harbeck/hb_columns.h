#pragma once

// The column side of the kit table: column definitions, the sort, the width
// layout and the header menu. Widths, sort and visibility belong to the
// table's owner; these functions only compute.

#include "kits/harbeck/hb_menu_model.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace harbeck {

struct HbColumn {
  static constexpr double kMaxWidth = 800;

  QString key;
  QString label;
  double width = 120;  // default width of a fixed column
  double minWidth = 40;
  double maxWidth = kMaxWidth;
  bool flexible = false;  // shares the space the fixed columns leave; never resizable
  bool hideable = true;   // listed in the header menu
  bool alignEnd = false;  // numbers
};

enum class HbSortDirection { ascending, descending };
QString sortDirectionText(HbSortDirection direction);  // "HbSortDirection.ascending"

struct HbColumnSort {
  QString column;
  HbSortDirection direction = HbSortDirection::ascending;
  bool operator==(const HbColumnSort&) const = default;
  QString toString() const;  // "HbColumnSort(title, ascending)"
};

using HbColumnWidths = std::map<QString, double>;

std::vector<HbColumn> visibleColumns(const std::vector<HbColumn>& columns, const std::set<QString>& hidden);

// The live width of a resize under way, else the stored one, else the default;
// kept within minWidth .. 800.
double columnWidth(const HbColumn& column, const HbColumnWidths& stored, const HbColumnWidths& live = {});
double clampColumnWidth(const HbColumn& column, double width);

// One width per visible column. Flexible columns share what the fixed ones
// leave, each at least its minimum; the sum may exceed the available width
// (rows are clipped then).
std::vector<double> layoutColumnWidths(const std::vector<HbColumn>& visible, double availableWidth,
                                       const HbColumnWidths& stored = {}, const HbColumnWidths& live = {});

// ascending -> descending -> ascending on the same column; another column starts ascending.
HbColumnSort nextColumnSort(const std::optional<HbColumnSort>& current, const QString& clickedKey);

// One item per hideable column with its visibility as the check; the only
// visible column cannot be hidden (no action).
HbMenuEntries columnHeaderMenu(const std::vector<HbColumn>& columns, const std::set<QString>& hidden,
                               const std::function<void(const QString& key, bool visible)>& onVisibility);

// The values a resize handle reports to accessibility: the width and the
// widths one step of 16 px either way.
struct HbResizeSteps {
  int value, increased, decreased;
};
HbResizeSteps columnResizeSteps(const HbColumn& column, double width);

}  // namespace harbeck
