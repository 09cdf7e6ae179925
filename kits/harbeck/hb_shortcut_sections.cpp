/*
 * Narrows the shortcut sections to the rows matching a filter text, building new sections and
 * leaving the input untouched and in order.
 */
#include "kits/harbeck/hb_shortcut_sections.h"

namespace harbeck {

std::vector<HbShortcutSection> filterShortcutSections(const std::vector<HbShortcutSection>& sections,
                                                      const QString& filter) {
  const QString query = filter.trimmed().toLower();
  std::vector<HbShortcutSection> out;
  for (const HbShortcutSection& s : sections) {
    // Notes are settled here because the check for kept rows below would drop them even with an
    // empty filter.
    if (s.rows.empty()) {
      if (query.isEmpty()) out.push_back(s);
      continue;
    }
    HbShortcutSection kept{s.title, {}};
    for (const HbShortcutRow& r : s.rows)
      if (query.isEmpty() || r.label.toLower().contains(query)) kept.rows.push_back(r);
    if (!kept.rows.empty()) out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace harbeck
