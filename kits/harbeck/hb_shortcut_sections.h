#pragma once

#include "kits/harbeck/hb_primary_shortcut.h"

#include <QString>

#include <vector>

namespace harbeck {

struct HbShortcutRow {
  QString label;
  PrimaryShortcut shortcut;
  bool operator==(const HbShortcutRow&) const = default;
};

// A titled group of the shortcut sheet. Given without rows it is a note,
// shown while the filter is empty.
struct HbShortcutSection {
  QString title;
  std::vector<HbShortcutRow> rows;
  bool operator==(const HbShortcutSection&) const = default;
};

// The sections and rows the sheet shows for a filter text: rows whose label
// holds the text (trimmed, any case); sections left without rows go, notes
// stay while the filter is empty.
std::vector<HbShortcutSection> filterShortcutSections(const std::vector<HbShortcutSection>& sections,
                                                      const QString& filter);

}  // namespace harbeck
