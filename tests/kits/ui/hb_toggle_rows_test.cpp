/*
 * Exercises rows that pair a toggle with its label, by pointer, by keyboard and through the
 * accessibility interface. A row reports the value the user asks for to its callback, and the
 * callback passes it back with setValue, so the next input starts from the new state. A row
 * without a callback is disabled. Other tests step time to follow the thumb and the hover tint,
 * and sample rendered pixels where no getter tells what was painted.
 */
#include "kits/harbeck/hb_toggle_rows.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_checkbox.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/support/ui/kit_ui_rig.h"

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

class HbToggleRowsTest : public KitUiRig {
 protected:
  // A row whose owner flips the value it is told, as screens do.
  HbCheckboxRow* checkboxRow(std::optional<QString> label, bool enabled = true) {
    // The row starts without a callback, because the one set below needs the finished row to
    // capture. With enabled false none is ever set, and that alone makes the row disabled. The
    // window owns the row.
    auto* row = new HbCheckboxRow(false, {}, std::move(label), window());
    row->setObjectName("row");
    if (enabled)
      row->setOnChanged([this, row](bool v) {
        reported.push_back(v);
        row->setValue(v);
      });
    // Setting a geometry does not work out a height for the width, so the row is asked how tall it
    // must be at 300 px.
    row->setGeometry(20, 20, 300, row->heightForWidth(300));
    return row;
  }
  std::vector<bool> reported;
};

TEST_F(HbToggleRowsTest, RowToggleByClickEnterAndSpace) {
  auto* row = checkboxRow(QString("Show hidden files"));
  showWindow();
  ui::click(row, QPoint(200, row->height() / 2));  // on the label
  // Key events go to the focused widget, so the row needs focus before the three keys. Together
  // with the click they make four toggles from false: true, false, true, false.
  row->setFocus();
  ui::key(Qt::Key_Return);
  ui::key(Qt::Key_Space);
  ui::key(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(reported, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(row->value());
}

TEST_F(HbToggleRowsTest, DisabledRowIgnoresClicksAndShowsASecondaryLabel) {
  auto* row = checkboxRow(QString("Back up on mobile data"), false);
  showWindow();
  ui::click(row, QPoint(200, row->height() / 2));
  row->setFocus();
  // The key is aimed at the row itself, so the result does not depend on where the focus ended up.
  ui::key(Qt::Key_Space, Qt::NoModifier, row);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(row->labelBlock()->style().color, quillon::kitThemeOf(row).textSecondary);
  EXPECT_EQ(row->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(ui::accessibleOf(row)->state().disabled);
}

TEST_F(HbToggleRowsTest, CheckboxRowGeometryAndAnnouncement) {
  auto* bare = checkboxRow(std::nullopt);
  bare->setRowSemanticsLabel("Select all songs");
  // 18 + 2 * 2 = 22 in each direction.
  EXPECT_EQ(bare->sizeHint(), QSize(22, 22));  // an 18 px checkbox with 2 px around it
  QAccessibleInterface* a = ui::accessibleOf(bare);
  EXPECT_EQ(a->role(), QAccessible::CheckBox);
  EXPECT_EQ(a->text(QAccessible::Name), "Select all songs");
  EXPECT_FALSE(a->state().checked);
  // The interface fetched above is used again on purpose: it has to report the row's present
  // state, not the one it had when it was fetched.
  bare->setValue(true);
  EXPECT_TRUE(a->state().checked);

  auto* labelled = checkboxRow(QString("Favorites only"));
  labelled->setRowSemanticsLabel("ignored while a label shows");
  EXPECT_GE(labelled->height(), 28);
  EXPECT_EQ(ui::accessibleOf(labelled)->text(QAccessible::Name), "Favorites only");
  EXPECT_EQ(ui::accessibleOf(labelled)->childCount(), 0);  // one merged node
  // A long label wraps to two lines at most, then ends in "…".
  labelled->labelBlock()->setText(QString("very long label ").repeated(20));
  EXPECT_EQ(labelled->labelBlock()->linesAt(200).size(), 2);
  EXPECT_TRUE(labelled->labelBlock()->isElidedAt(200));
}

TEST_F(HbToggleRowsTest, SwitchRowIsOneToggleNode) {
  bool value = false;
  auto* row = new HbSwitchRow(false, {}, "Back up automatically", window());
  row->setOnChanged([&, row](bool v) {
    value = v;
    row->setValue(v);
  });
  showWindow();
  // The row was given no geometry, so this is the size it takes by itself.
  EXPECT_EQ(row->size(), QSize(45, 29));  // the xs switch (40.8 x 24.3) in its box
  QAccessibleInterface* a = ui::accessibleOf(row);
  // Announced with its state: on AT-SPI only a check box carries it.
  EXPECT_EQ(a->role(), QAccessible::CheckBox);
  EXPECT_TRUE(a->state().checkable);
  EXPECT_EQ(a->text(QAccessible::Name), "Back up automatically");
  EXPECT_EQ(a->childCount(), 0);
  ui::click(row);
  EXPECT_TRUE(value);
  EXPECT_TRUE(a->state().checked);
  // Assistive technology toggles through this action. It must reach the same callback as a click,
  // which takes the value from true back to false.
  a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(value);

  row->setOnChanged({});
  ui::click(row);
  EXPECT_FALSE(value);
}

TEST_F(HbToggleRowsTest, SwitchThumbTravelsOverTwoHundredMilliseconds) {
  auto* row = new HbSwitchRow(
      false, [](bool) {}, "s", window());
  showWindow();
  row->setValue(true);
  // setValue only starts the movement; the thumb has not left its place until time passes.
  EXPECT_EQ(row->thumbPosition(), 0);
  advance(100);
  EXPECT_NEAR(row->thumbPosition(), 0.5, 0.01);  // ease in-out is symmetric
  advance(50);
  // After 150 of 200 ms a steady movement would be at 0.75. In its second half, ease in-out runs
  // ahead of that.
  EXPECT_GT(row->thumbPosition(), 0.75);
  advance(50);
  EXPECT_EQ(row->thumbPosition(), 1);
}

TEST_F(HbToggleRowsTest, HoverTintsOnlyTheBoxAndFocusRingsIt) {
  auto* row = checkboxRow(QString("Label"));
  showWindow();
  // Column 1 lies in the 2 px margin, inside the box but left of the checkbox, so any colour there
  // comes from the tint or the ring.
  const QPoint inBoxOutsideCheckbox(1, row->height() / 2);
  EXPECT_EQ(qAlpha(ui::pixelAt(ui::renderWidget(row), inBoxOutsideCheckbox)), 0);
  ui::hover(row);
  advance(120);
  const QImage hovered = ui::renderWidget(row);
  // Column 11 is the middle of the 22 px box, and one row below its top is still above the
  // checkbox.
  EXPECT_GT(qAlpha(ui::pixelAt(hovered, {11, int(row->boxRect().top()) + 1})), 0);
  // Column 26 is past the box, which ends at column 21.
  EXPECT_EQ(qAlpha(ui::pixelAt(hovered, {26, row->height() / 2})), 0);  // the gap before the label
  row->setFocus();
  // The highlight is one shared object and must be visible for the focused row to draw its ring.
  // The high alpha limit below keeps a faint tint from passing as the ring.
  HbFocusHighlight::instance().setVisible(true);
  EXPECT_GT(qAlpha(ui::pixelAt(ui::renderWidget(row), {0, row->height() / 2})), 200);
}

TEST_F(HbToggleRowsTest, DisabledCheckedCheckboxIsTheAccentAtThirtyFivePercent) {
  quillon::QlCheckbox box;
  box.setValue(true);
  const QRgb enabled = ui::pixelAt(ui::renderWidget(&box), {4, 12});  // inside the box, off the mark
  EXPECT_EQ(enabled, quillon::kitThemeOf(&box).accent.toArgb());
  box.setEnabledLook(false);
  const QRgb disabled = ui::pixelAt(ui::renderWidget(&box), {4, 12});
  // 0.35 * 255 is 89.25, so whole alpha values from 88 to 91 pass.
  EXPECT_NEAR(qAlpha(disabled), 0.35 * 255, 2);
  const QColor accent = quillon::kitThemeOf(&box).accent.toQColor();
  EXPECT_NEAR(qRed(disabled), accent.red(), 2);  // unpremultiplying a faint pixel rounds
  EXPECT_NEAR(qBlue(disabled), accent.blue(), 2);
}

}  // namespace
