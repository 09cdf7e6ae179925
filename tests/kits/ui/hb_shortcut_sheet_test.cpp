/*
 * Checks the shortcut sheet at three levels: the filterable content, a single row with a section
 * title, and the finished dialog. The filter test types into the real field and then sets the
 * filter directly, reading the surviving sections back through shown(). The other two tests need
 * no window: they build parentless objects and read their accessibility data or dialog config.
 */
#include "kits/harbeck/hb_shortcut_sheet.h"
#include "kits/harbeck/hb_sidebar.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QLineEdit>
#include <QTest>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

class HbShortcutSheetTest : public KitUiRig {
 protected:
  // Two sections with four rows between them, plus a third that has a title and no rows and so
  // acts as a plain note.
  std::vector<HbShortcutSection> sections() {
    return {{"Controls",
             {{"Play / Pause", {{Qt::Key_Space}, {Qt::Key_Space}}},
              {"Volume up", PrimaryShortcut::of(Qt::Key_Up)},
              {"Volume down", PrimaryShortcut::of(Qt::Key_Down)}}},
            {"Help", {{"Keyboard Shortcuts", PrimaryShortcut::of(Qt::Key_Slash)}}},
            {"Media keys work while the Velodia window is focused.", {}}};
  }
  // Sections without rows add 0, so the unfiltered sample counts 3 + 1 + 0 = 4.
  int rowsShown(const HbShortcutSheetContent& c) {
    int n = 0;
    for (const auto& s : c.shown()) n += int(s.rows.size());
    return n;
  }
};

TEST_F(HbShortcutSheetTest, TypingNarrowsTheRowsInAnyCase) {
  auto* content = new HbShortcutSheetContent(sections(), window());
  content->setGeometry(0, 0, 520, 400);
  showWindow();
  EXPECT_EQ(content->shown().size(), 3u) << "the note shows while the filter is empty";
  content->filterField()->lineEdit()->setFocus();
  QTest::keyClicks(content->filterField()->lineEdit(), "VOLUME");
  // "VOLUME" matches two rows of the first section, so that section stays with 2 of its 3 rows
  // while the other section and the note drop out.
  ASSERT_EQ(content->shown().size(), 1u);
  EXPECT_EQ(rowsShown(*content), 2);
  // A filter of spaces counts as empty, which brings back all four rows.
  content->setFilter("   ");
  EXPECT_EQ(rowsShown(*content), 4);
  content->setFilter("nothing like it");
  EXPECT_TRUE(content->shown().empty());
  ASSERT_TRUE(content->noMatch());
  EXPECT_EQ(content->noMatch()->text(), "No shortcut matches the filter");
}

TEST_F(HbShortcutSheetTest, RowsSpeakTheirLabelAndKeys) {
  HbShortcutSheetRow row({"Volume up", PrimaryShortcut::of(Qt::Key_Up)});
  EXPECT_EQ(row.keysText(), "Ctrl+↑");
  QAccessibleInterface* a = ui::accessibleOf(&row);
  EXPECT_EQ(a->text(QAccessible::Name), "Volume up");
  EXPECT_EQ(a->text(QAccessible::Value), "Ctrl+↑");
  EXPECT_EQ(a->text(QAccessible::Description), "Ctrl+↑") << "what screen readers on Linux read";

  HbDisclosureHeader title("Controls", false, {}, nullptr);
  QAccessibleInterface* heading = ui::accessibleOf(&title);
  EXPECT_EQ(heading->role(), QAccessible::Heading);
  EXPECT_FALSE(heading->state().disabled) << "a section title is not read as dimmed";
}

TEST_F(HbShortcutSheetTest, SheetIsAMediumDialogWithACloseButton) {
  // The factory returns a raw pointer to a dialog without a parent, so the test takes ownership.
  std::unique_ptr<HbDialog> sheet(makeShortcutSheet(sections()));
  EXPECT_EQ(sheet->config().title, "Keyboard Shortcuts");
  EXPECT_EQ(sheet->config().size, HbDialogSize::medium);
  EXPECT_TRUE(sheet->config().actions.empty());
  EXPECT_TRUE(sheet->closeButton());
}

}  // namespace
