#pragma once

// Tab stops in reading order. A window lists its regions in the order a
// person reads them; Tab walks the stops of each region in turn and Shift+Tab
// walks the same list backwards.

#include <QList>
#include <QWidget>

#include <functional>

namespace harbeck {

// Whether Tab may stop at `w`: shown, enabled, and taking focus by Tab.
bool isTabStop(const QWidget* w);

struct HbFocusRegion {
  QWidget* root = nullptr;
  // Lines from top to bottom, left to right within a line, instead of the
  // order the controls were made in (for regions whose content comes and goes).
  bool byPosition = false;
  // Parts of the root that belong to another region.
  QList<QWidget*> exclude;
};

// The stops of one region, in its order.
QList<QWidget*> tabStopsOf(const HbFocusRegion& region);

// The stop after (or before) `from` in `stops`, wrapping at the ends; the
// first (or last) when `from` is not one of them; null when there is none.
QWidget* nextTabStop(const QList<QWidget*>& stops, const QWidget* from, bool forward);

// Scrolls every scroll area around `w` so that `w` shows (a control reached
// by Tab inside a long page).
void revealInScrollAreas(QWidget* w);

}  // namespace harbeck
