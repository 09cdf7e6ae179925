/*
 * Runs filterShortcutSections over a small fixed sheet and compares a flattened list of titles and
 * row labels. The filter ignores case and outer spaces, and a section left without matching rows
 * loses its title too. The section without rows is a note, which shows only while the trimmed
 * filter is empty.
 */
#include "kits/harbeck/hb_shortcut_sections.h"

#include <gtest/gtest.h>

using namespace harbeck;

namespace {

std::vector<HbShortcutSection> hbSheetSections() {
  // Every row gets the same shortcut, so a match can't come from a difference in keys.
  const auto row = [](const char* label) { return HbShortcutRow{label, PrimaryShortcut::of(Qt::Key_A)}; };
  return {{"File", {row("Add folder…"), row("Close window")}},
          {"Controls", {row("Play / Pause"), row("Volume up"), row("Volume down")}},
          {"Media keys work while the Velodia window is focused.", {}}};
}

std::vector<QString> hbSheetShape(const std::vector<HbShortcutSection>& sections) {
  std::vector<QString> out;
  for (const auto& s : sections) {
    // The "#" tells titles from labels, and five characters keep the tables short: "Controls"
    // becomes "#Contr".
    out.push_back("#" + s.title.left(5));
    for (const auto& r : s.rows) out.push_back(r.label);
  }
  return out;
}

}  // namespace

TEST(HbShortcutSections, FilterKeepsMatchingRowsAndNotesOnlyWhileEmpty) {
  struct Case {
    const char* filter;
    std::vector<QString> shown;
  } cases[] = {
      {"",
       {"#File", "Add folder…", "Close window", "#Contr", "Play / Pause", "Volume up", "Volume down",
        "#Media"}},
      {"   ",
       {"#File", "Add folder…", "Close window", "#Contr", "Play / Pause", "Volume up", "Volume down",
        "#Media"}},
      {"VOLUME", {"#Contr", "Volume up", "Volume down"}},
      {"  close ", {"#File", "Close window"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(hbSheetShape(filterShortcutSections(hbSheetSections(), c.filter)), c.shown);
  }
}
