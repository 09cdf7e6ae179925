/*
 * Tests the text inputs: the plain field with filters and error row, the search field with its
 * clear button, and text that is renamed in place. Most tests type or click through the rig and
 * compare what the callbacks report with what the widget then shows. Much of the checking is about
 * order and focus: which outline state wins, who handles Escape first, and where focus lands when
 * an edit ends. Steps that open or close something are followed by settle(), because their effects
 * arrive through the event loop.
 */
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_shortcut_label.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

class HbTextFieldTest : public KitUiRig {
 protected:
  // The second pass picks up work that was queued while the first one ran.
  void settle() {
    QApplication::processEvents();
    QApplication::processEvents();
  }
};

TEST(HbFieldOutlineRule, ByState) {
  const auto& light = quillon::standardLightScheme();
  const auto& hc = quillon::highContrastScheme();
  // Focus wins over an error and an error over the plain border: focused in error gives the accent
  // at width 2, not the text colour at 1.5. Disabled keeps the plain width at half the alpha. In
  // high contrast the text colour is used throughout and width alone shows focus.
  struct Case {
    const char* name;
    const quillon::QlColorScheme& scheme;
    bool error, focused, enabled;
    HbFieldOutline outline;
  } cases[] = {
      {"plain", light, false, false, true, {light.fieldBorder, 1}},
      {"error", light, true, false, true, {light.text, 1.5}},
      {"focused", light, false, true, true, {light.accent, 2}},
      {"focused in error", light, true, true, true, {light.accent, 2}},
      {"disabled", light, false, false, false, {light.fieldBorder.withAlpha(light.fieldBorder.a * 0.5), 1}},
      {"high contrast", hc, false, false, true, {hc.text, 1}},
      {"high contrast focused", hc, false, true, true, {hc.text, 2}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hbFieldOutline(c.scheme, c.error, c.focused, c.enabled), c.outline) << c.name;
}

TEST_F(HbTextFieldTest, FiltersAndErrorRow) {
  auto* field = new HbTextField(window());
  field->setSemanticsLabel("Port");
  field->setInputFilters({true, 4});
  field->resize(200, field->heightForWidth(200));
  showWindow();
  field->lineEdit()->setFocus();
  std::vector<QString> changes;
  field->setOnChanged([&](const QString& t) { changes.push_back(t); });
  QTest::keyClicks(field->lineEdit(), "a1b2c345");
  // Letters are dropped before the length is counted, so "a1b2c345" comes down to 12345 and the
  // fifth digit is refused.
  EXPECT_EQ(field->text(), "1234") << "digits only, at most four";
  EXPECT_EQ(changes.back(), "1234");

  ui::AccessibleEventLog events;
  EXPECT_EQ(field->heightForWidth(200), 32);
  field->setErrorText(QString("Enter a port between 1 and 65535."));
  ASSERT_TRUE(field->errorRow());
  EXPECT_TRUE(field->errorRow()->isVisibleTo(field));
  // The field alone is 32 high; the error row adds a gap and its own text below.
  EXPECT_GT(field->heightForWidth(200), 32 + 4);
  QAccessibleInterface* node = ui::accessibleOf(field->lineEdit());
  EXPECT_EQ(node->role(), QAccessible::EditableText);
  EXPECT_EQ(node->text(QAccessible::Name), "Port");
  EXPECT_EQ(node->text(QAccessible::Description), "Enter a port between 1 and 65535.");
  int named = 0;
  // Events from every object are counted, so a second announcement from anywhere else would fail
  // the test as well.
  for (const auto& e : events.entries()) named += e.type == QAccessible::NameChanged;
  EXPECT_EQ(named, 1) << "the error row announces the error";
  // A focused field draws the focus outline even in error, so focus must go before the error width
  // of 1.5 can be seen.
  field->lineEdit()->clearFocus();
  EXPECT_EQ(field->outline().width, 1.5);
  field->setErrorText(std::nullopt);
  // Clearing the error hides the row but keeps the object, so it can still be asked for its
  // visibility.
  EXPECT_FALSE(field->errorRow()->isVisibleTo(field));

  field->setPlaceholder("Port number");
  EXPECT_EQ(node->text(QAccessible::Name), "Port") << "a label of its own stays";
  auto* hinted = new HbTextField(window());
  hinted->setPlaceholder("Device name");
  hinted->lineEdit()->setText("Living-room laptop");
  EXPECT_EQ(ui::accessibleOf(hinted->lineEdit())->text(QAccessible::Name), "Device name")
      << "without a label the hint names the field, text or not";
  // The hint names the field once; it is not its description too.
  QAccessibleInterface* read = ui::accessibleOf(hinted->lineEdit());
  EXPECT_EQ(read->role(), QAccessible::EditableText);
  EXPECT_EQ(read->text(QAccessible::Description), "");
  EXPECT_EQ(read->text(QAccessible::Value), "Living-room laptop");
  ASSERT_TRUE(read->textInterface() && read->editableTextInterface());
  EXPECT_EQ(read->textInterface()->text(0, 6), "Living");
  // The range is start and end, with the end excluded: 0 to 6 covers "Living". The change made
  // through accessibility must reach the line edit itself.
  read->editableTextInterface()->replaceText(0, 6, "Dining");
  EXPECT_EQ(hinted->lineEdit()->text(), "Dining-room laptop");
  hinted->lineEdit()->setAccessibleDescription("Shown to your other devices");
  EXPECT_EQ(read->text(QAccessible::Description), "Shown to your other devices") << "one the field sets stays";
  // This second field was added after the window was first shown. A child added to a visible
  // parent stays hidden until it is shown, and a hidden widget cannot take focus.
  showWindow();
  hinted->lineEdit()->setFocus();
  EXPECT_TRUE(read->state().focused);
  EXPECT_FALSE(ui::accessibleOf(hinted)->state().focused) << "the field's frame is not a second focused node";
}

TEST_F(HbTextFieldTest, EscapeClearsFirstThenReachesTheDialog) {
  showWindow();
  auto* search = new HbSearchField;
  search->setPlaceholder("Filter shortcuts");
  search->setShortcut(PrimaryShortcut::of(Qt::Key_F));
  std::vector<QString> reported;
  search->setOnChanged([&](const QString& t) { reported.push_back(t); });
  HbDialogConfig config{"Keyboard Shortcuts", std::nullopt, search, {}, HbDialogSize::medium, true};
  // The field is the dialog's content, so an Escape it does not use can travel up to the dialog.
  auto answer = showModal<int>(window(), new HbDialog(std::move(config)),
                               {quillon::QlColor::fromArgb(0x4D808080), true});
  settle();
  EXPECT_EQ(ui::accessibleOf(search->lineEdit())->text(QAccessible::Name), "Filter shortcuts")
      << "the placeholder names the field";
  ASSERT_TRUE(search->shortcutLabel()) << "empty: the shortcut shows";
  EXPECT_FALSE(search->clearButton());

  search->lineEdit()->setFocus();
  QTest::keyClicks(search->lineEdit(), "pla");
  EXPECT_EQ(reported.back(), "pla");
  ASSERT_TRUE(search->clearButton()) << "text: the clear button replaces the shortcut";
  EXPECT_FALSE(search->shortcutLabel());
  EXPECT_EQ(search->clearButton()->label(), "Clear, Filter shortcuts") << "read with the field it empties";

  ui::key(Qt::Key_Escape);
  EXPECT_EQ(search->text(), "");
  EXPECT_EQ(reported.back(), "");
  // The field had text, so it used the key itself and the dialog did not close.
  EXPECT_FALSE(answer.isDone()) << "the first Escape only clears";
  EXPECT_TRUE(search->shortcutLabel()) << "the shortcut label is back";
  // Focus has to stay in the field, since the next Escape is sent there again and passes through
  // now that the field is empty.
  EXPECT_EQ(QApplication::focusWidget(), search->lineEdit());

  ui::key(Qt::Key_Escape);
  ASSERT_TRUE(answer.isDone()) << "the second Escape closes the dialog";
  // Closing with Escape is an answer without a value.
  EXPECT_EQ(answer.result(), std::nullopt);
}

TEST_F(HbTextFieldTest, ClearButtonKeepsFocusWhereItIs) {
  auto* search = new HbSearchField(window());
  search->resize(240, 32);
  std::vector<QString> reported;
  search->setOnChanged([&](const QString& t) { reported.push_back(t); });
  showWindow();
  search->lineEdit()->setFocus();
  QTest::keyClicks(search->lineEdit(), "abc");
  ASSERT_TRUE(search->clearButton());
  // The click empties the field, which also removes the button being clicked. Focus must stay in
  // the line edit throughout, so the user can go on typing.
  ui::click(search->clearButton());
  EXPECT_EQ(search->text(), "");
  EXPECT_EQ(reported.back(), "");
  EXPECT_EQ(QApplication::focusWidget(), search->lineEdit());
  EXPECT_FALSE(search->clearButton());
}

// One way to finish an edit. The function ends it, given the editable and another widget to click;
// no reported value means the callback must not run.
struct RenameCase {
  const char* name;
  QString typed;
  std::function<void(HbInlineEditable*, QWidget* elsewhere)> end;
  std::optional<QString> reported;
};

TEST_F(HbTextFieldTest, InlineEditingSubmitsCancelsAndTrims) {
  const auto enter = [](HbInlineEditable*, QWidget*) { ui::key(Qt::Key_Return); };
  // Text is trimmed before it is compared with the current "Mix". So "  Mix  " counts as unchanged
  // and reports nothing, while three spaces become the empty text, which differs and is reported.
  const RenameCase cases[] = {
      {"Enter submits", "Road trip", enter, QString("Road trip")},
      {"Escape cancels", "Road trip", [](HbInlineEditable*, QWidget*) { ui::key(Qt::Key_Escape); },
       std::nullopt},
      {"the same text with spaces reports nothing", "  Mix  ", enter, std::nullopt},
      {"only spaces report the empty text", "   ", enter, QString("")},
      {"a click elsewhere submits", "Road trip", [](HbInlineEditable*, QWidget* other) { ui::click(other); },
       QString("Road trip")},
  };
  for (const RenameCase& c : cases) {
    auto* host = new QWidget(window());
    host->resize(400, 100);
    std::vector<QString> submitted;
    auto* editable = new HbInlineEditable(
        "Mix", [&](const QString& t) { submitted.push_back(t); }, quillon::bodyTextStyle, host);
    editable->setGeometry(10, 10, 200, 24);
    auto* other = new HbButton(
        "Other", [] {}, HbButtonKind::secondary, host);
    // A click must move focus to this button, so that it takes focus away from the editor.
    other->setFocusOnClick(true);
    other->setGeometry(10, 50, 100, 32);
    host->show();
    // The window is shown in each round because the host is new each time.
    showWindow();
    // F2 goes to the widget with focus, so the displayed text needs it before the key is sent.
    editable->display()->setFocus();
    ui::key(Qt::Key_F2);
    settle();
    ASSERT_TRUE(editable->isEditing()) << c.name;
    EXPECT_EQ(QApplication::focusWidget(), editable->editor()) << c.name;
    EXPECT_EQ(editable->editor()->selectedText(), "Mix") << "the whole text is selected";
    ui::key(Qt::Key_F2);
    EXPECT_EQ(editable->editor()->selectedText(), "Mix") << "F2 while editing changes nothing";
    // Everything is selected again, so the insertion replaces "Mix" as a whole. Inserting directly
    // also lets leading and trailing spaces in as one piece.
    editable->editor()->selectAll();
    editable->editor()->insert(c.typed);
    c.end(editable, other);
    settle();
    EXPECT_FALSE(editable->isEditing()) << c.name;
    if (c.reported) {
      // The count is asserted first, because the next line reads element 0. It also catches an
      // edit that is submitted twice, once by the key and once by the loss of focus.
      ASSERT_EQ(submitted.size(), 1u) << c.name;
      EXPECT_EQ(submitted[0], *c.reported) << c.name;
    } else {
      EXPECT_TRUE(submitted.empty()) << c.name;
    }
    // Removes this round's widgets before the next. If an assertion returns early, the host still
    // belongs to the window.
    delete host;
  }
}

TEST_F(HbTextFieldTest, FocusAfterRenameAndDoubleClick) {
  auto* editable = new HbInlineEditable(
      "Mix", [](const QString&) {}, quillon::bodyTextStyle, window());
  editable->setGeometry(10, 10, 200, 24);
  auto* other = new HbButton(
      "Other", [] {}, HbButtonKind::secondary, window());
  other->setFocusOnClick(true);
  other->setGeometry(10, 50, 100, 32);
  showWindow();
  ui::doubleClick(editable->display());
  settle();
  ASSERT_TRUE(editable->isEditing()) << "a double click edits in place";
  ui::key(Qt::Key_Return);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), editable->display()) << "Enter gives focus back to the text";

  // Started from code this time, and ended by a click elsewhere rather than by Enter.
  editable->beginInlineEdit();
  settle();
  ui::click(other);
  settle();
  EXPECT_FALSE(editable->isEditing());
  // Unlike after Enter, the displayed text must not take focus back, or it would undo the user's
  // click.
  EXPECT_EQ(QApplication::focusWidget(), other) << "focus stays where the click put it";

  QAccessibleInterface* node = ui::accessibleOf(editable->display());
  EXPECT_EQ(node->text(QAccessible::Name), "Mix");
  EXPECT_EQ(node->text(QAccessible::Description), "Double-click or press F2 to rename");
}

}  // namespace
