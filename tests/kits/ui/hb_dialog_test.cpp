/*
 * Opens modal dialogs over a window and works them with synthetic keys and clicks, checking size,
 * focus, texts and answers. A dialog is built first and then handed to showModal, which returns an
 * answer handle and can also hand out the layer that holds the dialog. settle() comes before focus
 * is checked or keys are sent, because the dialog takes its first focus late. A button that
 * carries a value ends the answer with it, while Escape, the close button, a barrier click or a
 * destroyed window end it with std::nullopt.
 */
#include "kits/harbeck/hb_dialog.h"
#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_scrollbar.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

class HbDialogTest : public KitUiRig {
 protected:
  // Passing false gives a barrier that a click does not close; the colour is a grey with alpha
  // 0x4D, 77 of 255, so the window below shows through.
  HbModalOptions barrier(bool dismissible = true) {
    return {quillon::QlColor::fromArgb(0x4D808080), dismissible};
  }
  // Lets the dialog's first-frame focus request run.
  void settle() {
    // Runs the event queue twice, so that work queued while the first pass runs gets its turn
    // before a test looks at the focus.
    QApplication::processEvents();
    QApplication::processEvents();
  }
};

// Needs no window: the rule takes a plain list of actions and a focus kind, runs the default
// action itself and returns whether it did.
TEST(HbDialogEnterRule, ByFocusAndDefault) {
  struct Case {
    const char* name;
    HbEnterFocus focus;
    // hasDefault marks OK as the default and defaultEnabled gives it a callback; runs is both the
    // expected return value and, as 1 or 0, the expected number of calls.
    bool hasDefault, defaultEnabled, runs;
  } cases[] = {
      {"text field runs the default", HbEnterFocus::textField, true, true, true},
      {"a focused control keeps Enter", HbEnterFocus::control, true, true, false},
      {"the dialog itself runs the default", HbEnterFocus::dialog, true, true, true},
      {"a disabled default ignores Enter", HbEnterFocus::dialog, true, false, false},
      {"a disabled default, even from a field", HbEnterFocus::textField, true, false, false},
      {"no default", HbEnterFocus::dialog, false, true, false},
  };
  for (const Case& c : cases) {
    int ran = 0, other = 0;
    // Cancel can be pressed but is not the default, so its count staying 0 proves that Enter does
    // not fall back to another enabled action when the default is disabled or absent.
    std::vector<HbDialogAction> actions{{"Cancel", [&] { ++other; }, HbButtonKind::secondary, false}};
    HbDialogAction def{"OK", {}, HbButtonKind::primary, c.hasDefault};
    // An action with an empty onPressed counts as disabled, so leaving the callback out is all it
    // takes to set up the disabled cases.
    if (c.defaultEnabled) def.onPressed = [&] { ++ran; };
    actions.push_back(def);
    EXPECT_EQ(runDialogEnterRule(actions, c.focus), c.runs) << c.name;
    EXPECT_EQ(ran, c.runs ? 1 : 0) << c.name;
    EXPECT_EQ(other, 0) << c.name;
  }
}

// Takes one open dialog through three focus places in turn. The counters are never reset, so
// confirmed goes 1, 2 and then stays 2 while cancelled goes to 1.
TEST_F(HbDialogTest, EnterByWhereTheFocusIs) {
  window()->resize(1000, 700);
  showWindow();
  int confirmed = 0, cancelled = 0;
  auto* field = new HbTextField;
  field->setObjectName("name-field");
  HbDialogConfig config{"Rename",
                        QString("A new name"),
                        field,
                        {{"Cancel", [&] { ++cancelled; }, HbButtonKind::secondary, false},
                         {"Rename", [&] { ++confirmed; }, HbButtonKind::primary, true}},
                        HbDialogSize::small,
                        true};
  auto* dialog = new HbDialog(std::move(config));
  HbModalLayer* layer = nullptr;
  auto answer = showModal<int>(window(), dialog, barrier(), &layer);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), dialog) << "the dialog's own node takes focus first";

  ui::key(Qt::Key_Return);
  EXPECT_EQ(confirmed, 1) << "Enter on the dialog runs the default";

  field->lineEdit()->setFocus();
  // The keypad sends Key_Enter with KeypadModifier, a different key code from the Key_Return used
  // above, so this step covers both the other key and the field's focus.
  ui::key(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(confirmed, 2) << "Enter in a text field confirms";

  // buttons() follows the order of the actions in the config, so index 0 is Cancel. Its own focus
  // must win over the default rule, otherwise Enter would confirm while Cancel is highlighted.
  dialog->buttons()[0]->setFocus();
  ui::key(Qt::Key_Return);
  EXPECT_EQ(cancelled, 1) << "a focused button takes Enter";
  EXPECT_EQ(confirmed, 2);
  // The callbacks here just count and pop nothing, so three handled Enter presses leave the dialog
  // open: running an action does not by itself close the layer.
  EXPECT_FALSE(answer.isDone());
}

TEST_F(HbDialogTest, TabStaysInsideTheDialog) {
  // This button sits in the same window under the dialog. It is a place Tab could wrongly reach,
  // and also the place the focus has to return to at the end.
  auto* before = new HbButton(
      "Below", [] {}, HbButtonKind::secondary, window());
  showWindow();
  before->setFocus();
  // The body is made before the dialog, as callers build it; a control joins
  // it once the dialog shows (a row a load brings).
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  auto* inside = new HbButton("Inside", [] {}, HbButtonKind::secondary);
  rows->addWidget(inside);
  HbDialogConfig config{
      "Title",
      QString("Body"),
      content,
      {{"One", [] {}, HbButtonKind::secondary, false}, {"Two", [] {}, HbButtonKind::primary, true}},
      HbDialogSize::small,
      true};
  auto* dialog = new HbDialog(std::move(config));
  auto answer = showModal<int>(window(), dialog, barrier());
  settle();
  // Created without a parent; adding it to the layout makes it a child of content. A child added
  // to a parent that is already visible stays hidden until show(), and a hidden widget is skipped
  // by Tab.
  auto* late = new HbButton("Late", [] {}, HbButtonKind::secondary);
  rows->addWidget(late);
  late->show();
  // Close button, the body, then the actions, then round again; never the button below.
  const std::vector<QWidget*> order{dialog->closeButton(), inside, late, dialog->buttons()[0],
                                    dialog->buttons()[1], dialog->closeButton()};
  // Focus starts on the dialog itself, so the first Tab reaches the close button. The five
  // controls take five presses and the sixth wraps to the close button again, which also shows
  // that the late button joined the chain in its layout position.
  for (QWidget* expected : order) {
    ui::key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected) << QApplication::focusWidget()->objectName().toStdString();
  }
  // Shift+Tab arrives as Key_Backtab. From the close button, the first stop, it has to wrap
  // backwards to the last action instead of leaving the dialog.
  ui::key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), dialog->buttons()[1]);

  ui::key(Qt::Key_Escape);
  ASSERT_TRUE(answer.isDone());
  EXPECT_EQ(answer.result(), std::nullopt);
  // The answer is done as soon as Escape is handled, but the focus gets one more round of events
  // to return before it is checked.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), before) << "focus goes back where it was";
}

// Reads the texts from a dialog that is not shown yet, then shows that same dialog for the Enter
// case. The Escape case uses showUnsavedChangesDialog, which builds and shows in one call.
TEST_F(HbDialogTest, UnsavedChangesTextsAndAnswers) {
  showWindow();
  HbDialog* dialog = makeUnsavedChangesDialog();
  EXPECT_EQ(dialog->config().title, "Leave without saving?");
  EXPECT_EQ(dialog->config().message, "Your changes haven’t been saved yet. To save them, click Update.");
  ASSERT_EQ(dialog->buttons().size(), 2u);
  EXPECT_EQ(dialog->buttons()[0]->label(), "Leave Without Saving");
  EXPECT_EQ(dialog->buttons()[1]->label(), "Keep Editing");
  EXPECT_TRUE(dialog->buttons()[1]->isDefault());
  auto enter = showModal<bool>(window(), dialog, barrier());
  settle();
  ui::key(Qt::Key_Return);
  ASSERT_TRUE(enter.isDone());
  // Keep Editing is the default and answers false, so Enter cannot throw changes away. Escape
  // below gives no answer instead of false, so a caller sees two different results that both mean
  // nobody chose to leave.
  EXPECT_EQ(enter.result(), std::optional(false)) << "Enter keeps editing";

  auto escape = showUnsavedChangesDialog(window(), barrier());
  settle();
  ui::key(Qt::Key_Escape);
  ASSERT_TRUE(escape.isDone());
  EXPECT_EQ(escape.result(), std::nullopt);
}

// Covers the three outcomes of a confirm dialog: true from the confirming button, false from
// Cancel, and no answer when it is closed without choosing either.
TEST_F(HbDialogTest, ConfirmAnswersTrueFalseOrNone) {
  showWindow();
  struct Case {
    const char* name;
    // Receives both objects because the buttons belong to the dialog while the barrier is the
    // layer around it. The barrier case clicks at (5, 5), a corner of the layer that the dialog
    // does not cover.
    std::function<void(HbDialog*, HbModalLayer*)> act;
    std::optional<bool> answer;
  } cases[] = {
      {"confirm", [](HbDialog* d, HbModalLayer*) { ui::click(d->buttons()[1]); }, true},
      {"cancel", [](HbDialog* d, HbModalLayer*) { ui::click(d->buttons()[0]); }, false},
      {"close button", [](HbDialog* d, HbModalLayer*) { ui::click(d->closeButton()); }, std::nullopt},
      {"barrier click", [](HbDialog*, HbModalLayer* l) { ui::click(l, QPoint(5, 5)); }, std::nullopt},
  };
  // Each case closes its dialog, so a new one is built and shown every time round.
  for (const Case& c : cases) {
    HbDialog* dialog = makeConfirmDialog("Delete playlist?", "It goes for good.", "Delete");
    EXPECT_EQ(dialog->buttons()[0]->label(), "Cancel") << "the kit's cancel label by default";
    HbModalLayer* layer = nullptr;
    auto answer = showModal<bool>(window(), dialog, barrier(), &layer);
    settle();
    c.act(dialog, layer);
    ASSERT_TRUE(answer.isDone()) << c.name;
    EXPECT_EQ(answer.result(), c.answer) << c.name;
    // Delivers pending deleteLater() requests now. A plain processEvents() can leave them waiting,
    // and a closed dialog still in the window could disturb the next case.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Uses one dialog for every refusal in turn, so the order matters: it must survive each step until
// the last Escape, where nothing holds it back any more.
TEST_F(HbDialogTest, BarrierRouteRefusalAndEnclosingDismiss) {
  window()->resize(800, 600);
  showWindow();
  HbModalLayer* layer = nullptr;
  auto fixed = showModal<bool>(window(), makeConfirmDialog("T", "M", "OK"), barrier(false), &layer);
  settle();
  ui::click(layer, QPoint(5, 5));
  EXPECT_FALSE(fixed.isDone()) << "a barrier click closes only when the caller allows it";
  // The point comes from the layer's own placement of the dialog at its present size, so it hits
  // the dialog whatever size its text gives it.
  ui::click(layer, layer->contentRectFor(layer->size()).center());
  EXPECT_FALSE(fixed.isDone()) << "a click on the dialog is not a barrier click";

  // Captured by reference, so changing it later changes what the installed callback answers
  // without installing a new one.
  bool mayLeave = false;
  layer->setWillPop([&] { return mayLeave; });
  ui::key(Qt::Key_Escape);
  EXPECT_FALSE(fixed.isDone()) << "the route refused, the dialog stays";
  int enclosing = 0;
  // mayLeave is still false here. The dismiss action takes the Escape in place of the route, which
  // is why enclosing rises although the route would refuse.
  layer->setDismissAction([&] { ++enclosing; });
  ui::key(Qt::Key_Escape);
  EXPECT_EQ(enclosing, 1) << "an enclosing dismiss action runs instead";
  // Replaces the first action with one whose second callback reports it as disabled. Escape then
  // goes past it to the route, which now agrees: enclosing stays 1 and the dialog closes without
  // an answer.
  layer->setDismissAction([&] { ++enclosing; }, [] { return false; });
  mayLeave = true;
  ui::key(Qt::Key_Escape);
  EXPECT_EQ(enclosing, 1) << "a disabled one does not";
  ASSERT_TRUE(fixed.isDone());
  EXPECT_EQ(fixed.result(), std::nullopt);
}

// Sizes are asked for without showing anything. A dialog has its preferred width of 400, 560 or
// 880, limited to the window width less 48: 900 gives 852, 928 gives exactly 880, and 30 would
// give -18, which becomes 0.
TEST_F(HbDialogTest, WidthsFollowTheWindow) {
  struct Case {
    HbDialogSize size;
    QSize window;
    int width;
  } cases[] = {
      {HbDialogSize::small, {1280, 720}, 400}, {HbDialogSize::medium, {1280, 720}, 560},
      {HbDialogSize::large, {1280, 720}, 880}, {HbDialogSize::large, {900, 600}, 852},
      {HbDialogSize::large, {928, 600}, 880},  {HbDialogSize::small, {30, 600}, 0},
  };
  for (const Case& c : cases) {
    HbDialog dialog(HbDialogConfig{"Title", QString("Body"), nullptr, {}, c.size, false});
    EXPECT_EQ(dialog.sizeWithin(c.window).width(), c.width) << c.window.width();
  }
  // Never taller than the window less the inset; the body gives way.
  QString lots;
  // 200 copies of a 32-character sentence, 6400 characters, need far more height at 400 px width
  // than a 600 px window has, so the height limit must apply.
  for (int i = 0; i < 200; ++i) lots += "A long line of text that wraps. ";
  HbDialog tall(HbDialogConfig{
      "Title", lots, nullptr, {{"OK", [] {}, HbButtonKind::primary, true}}, HbDialogSize::small, false});
  // The same 48 px is kept free vertically: 600 - 48 = 552.
  EXPECT_EQ(tall.sizeWithin({800, 600}).height(), 552);
  // Without actions the body's 16 px ends the dialog.
  HbDialog bare(HbDialogConfig{"Title", std::nullopt, nullptr, {}, HbDialogSize::small, false});
  HbDialog withActions(HbDialogConfig{"Title",
                                      std::nullopt,
                                      nullptr,
                                      {{"OK", [] {}, HbButtonKind::primary, true}},
                                      HbDialogSize::small,
                                      false});
  // The two dialogs differ only in their action list, so at the same width the difference of 56 px
  // is exactly what having actions adds.
  EXPECT_EQ(withActions.heightForWidth(400) - bare.heightForWidth(400), 8 + 32 + 16);
}

// The exception to the dialog taking the first focus itself: a field that asks for autofocus
// before the dialog is shown keeps it. The focus is on the inner line edit, not on the HbTextField
// around it.
TEST_F(HbDialogTest, AnAutofocusFieldKeepsTheFirstFocus) {
  showWindow();
  auto* field = new HbTextField;
  field->setAutofocus(true);
  auto answer = showModal<int>(
      window(), new HbDialog({"Name", std::nullopt, field, {}, HbDialogSize::small, false}), barrier());
  settle();
  EXPECT_EQ(QApplication::focusWidget(), field->lineEdit());
}

TEST_F(HbDialogTest, ADialogOverADialogClosesFirst) {
  showWindow();
  HbDialog* outer = makeConfirmDialog("Outer", "M", "OK");
  auto outerAnswer = showModal<bool>(window(), outer, barrier());
  settle();
  // Moves the focus off the dialog's own node, so that the later check can tell a true return to
  // the previous control from a fresh first focus on the outer dialog.
  outer->buttons()[0]->setFocus();
  HbModalLayer* innerLayer = nullptr;
  auto innerAnswer = showModal<bool>(window(), makeConfirmDialog("Inner", "M", "OK"), barrier(), &innerLayer);
  settle();
  EXPECT_EQ(HbModalLayer::topOf(window()), innerLayer) << "the newer layer is on top";
  ui::key(Qt::Key_Escape);
  ASSERT_TRUE(innerAnswer.isDone());
  EXPECT_FALSE(outerAnswer.isDone()) << "Escape closes only the top dialog";
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), outer->buttons()[0]) << "focus goes back into the dialog below";
  // With the inner layer gone, the same key now reaches the outer dialog, so each Escape closes
  // one level.
  ui::key(Qt::Key_Escape);
  EXPECT_TRUE(outerAnswer.isDone());
}

// Checks stacking, keys and focus return for two nested dialogs in two rounds: first closed from
// the top down, then with the lower one closed while the upper one is still open.
TEST_F(HbDialogTest, ADialogOpenedFromAnotherStaysAboveIt) {
  showWindow();
  auto* before = new QLineEdit(window());
  before->show();
  before->setFocus();
  settle();
  HbModalLayer* outerLayer = nullptr;
  HbDialog* outer = makeConfirmDialog("Outer", "M", "OK");
  auto outerAnswer = showModal<bool>(window(), outer, barrier(), &outerLayer);
  settle();
  HbModalLayer* innerLayer = nullptr;
  HbDialog* inner = makeConfirmDialog("Inner", "M", "OK");
  auto innerAnswer = showModal<bool>(window(), inner, barrier(), &innerLayer);
  settle();
  // Qt keeps sibling widgets in stacking order in children(), the last one on top, so a greater
  // index means drawn above.
  const auto stackIndex = [this](QWidget* w) { return window()->children().indexOf(w); };
  // Something else comes up in the window (a toast saying a link did not open):
  // both barriers go over it and keep their order.
  auto* toast = new QWidget(window());
  // A new child is appended last and would cover both layers. They have to raise themselves again
  // in the right order, lower first, or the outer dialog would end up over the inner one.
  toast->show();
  EXPECT_GT(stackIndex(outerLayer), stackIndex(toast));
  EXPECT_GT(stackIndex(innerLayer), stackIndex(outerLayer));
  EXPECT_EQ(HbModalLayer::topOf(window()), innerLayer);
  // A key that lands in the dialog below still closes the top one.
  outer->buttons()[0]->setFocus();
  // The key is sent straight to a button of the lower dialog, not to a control of the top one. It
  // must still close the inner dialog and leave the outer one open.
  ui::key(Qt::Key_Escape, Qt::NoModifier, outer->buttons()[0]);
  ASSERT_TRUE(innerAnswer.isDone());
  EXPECT_FALSE(outerAnswer.isDone());
  ui::key(Qt::Key_Escape);
  ASSERT_TRUE(outerAnswer.isDone());
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), before);

  // Closed from below while one opened from it stays: that one keeps the
  // keys, and its Escape takes focus back to where the first found it.
  before->setFocus();
  auto lowerAnswer = showModal<bool>(window(), makeConfirmDialog("Outer", "M", "OK"), barrier(), &outerLayer);
  settle();
  auto upperAnswer = showModal<bool>(window(), makeConfirmDialog("Inner", "M", "OK"), barrier(), &innerLayer);
  settle();
  // Pops the lower layer from code, which finishes its answer while the upper dialog stays open.
  // The focus must not follow the closing layer down to the window.
  outerLayer->pop();
  QApplication::processEvents();
  ASSERT_TRUE(lowerAnswer.isDone());
  EXPECT_TRUE(innerLayer->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == innerLayer->contentWidget());
  ui::key(Qt::Key_Escape);
  ASSERT_TRUE(upperAnswer.isDone());
  QApplication::processEvents();
  // The dialog that the upper one was opened over is gone, so the focus has to go back a level
  // further, to the line edit that had it before either dialog.
  EXPECT_EQ(QApplication::focusWidget(), before);
}

// Uses a window of its own because it is deleted during the test. The answer handle has to outlive
// it and be done as soon as delete returns, with no events processed in between; otherwise a
// caller would wait for good.
TEST_F(HbDialogTest, AWindowClosedUnderTheDialogAnswersNone) {
  auto* owner = new QWidget;
  owner->resize(800, 600);
  owner->show();
  auto answer = showModal<bool>(owner, makeConfirmDialog("T", "M", "OK"), barrier());
  delete owner;
  ASSERT_TRUE(answer.isDone());
  EXPECT_EQ(answer.result(), std::nullopt);
}

TEST_F(HbDialogTest, AboutDialogClosesOnEnterAndNamesItself) {
  showWindow();
  auto* about =
      new HbAboutDialog({nullptr, "Velodia", "Version 1.0 (100)", "A music player", {"Extra"}, "© Maker"});
  auto answer = showModal<int>(window(), about, barrier());
  settle();
  // The accessible name of the dialog is the application name, so a screen reader announces what
  // the dialog is about.
  QAccessibleInterface* node = ui::accessibleOf(about);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role(), QAccessible::Dialog);
  EXPECT_EQ(node->text(QAccessible::Name), "Velodia");
  EXPECT_EQ(about->closeButton()->label(), "Close");
  // The count is needed beside the text check: with no heading at all the loop would compare
  // nothing and pass.
  int headings = 0;
  for (auto* text : about->findChildren<HbTextBlock*>())
    if (ui::accessibleOf(text)->role() == QAccessible::Heading) {
      ++headings;
      EXPECT_EQ(text->text(), "Velodia");
    }
  EXPECT_EQ(headings, 1) << "the name is read as a heading";
  EXPECT_TRUE(about->closeButton()->isDefault()) << "its one button looks primary";
  ui::key(Qt::Key_Return);
  ASSERT_TRUE(answer.isDone());
  // Enter runs the default button, which closes the dialog without a value, so the result is the
  // same as for a dismissal.
  EXPECT_EQ(answer.result(), std::nullopt);
}

// Made before it has a window, a dialog names its close button in the
// window's language once it is shown there.
TEST_F(HbDialogTest, TheCloseButtonSpeaksTheWindowsLanguage) {
  const velodia::Locale german{"de", {}, {}};
  // The scope is installed on the window, not handed to the dialog, which is created without a
  // parent and so cannot find the language before it is shown there.
  velodia::LocalizationScope::install(window(), german);
  showWindow();
  HbDialogConfig config;
  config.title = "Titel";
  config.showCloseButton = true;
  auto* dialog = new HbDialog(config);
  auto answer = showModal<int>(window(), dialog, barrier());
  settle();
  ASSERT_TRUE(dialog->closeButton());
  const QString close = velodia::lookupHarbeckLocalizations(german)->close();
  // Guards the next check: if the German lookup gave the English word, a label that never changed
  // would pass as translated.
  ASSERT_NE(close, "Close");
  EXPECT_EQ(dialog->closeButton()->label(), close);
  ui::key(Qt::Key_Escape);
  ASSERT_TRUE(answer.isDone());
}

// Each action here carries its answer as a value instead of a callback. Pressing one closes the
// dialog with that value, so Enter on the default action gives "retry".
TEST_F(HbDialogTest, KitDialogAnswersWithThePressedButton) {
  showWindow();
  HbDialog* dialog = nullptr;
  auto answer = showKitDialog<QString>(window(),
                                       {"Unsent changes", QString("1 change hasn’t been sent yet."), nullptr,
                                        HbDialogSize::medium, quillon::QlColor::fromArgb(0x4D808080), true},
                                       {{"Cancel", std::nullopt},
                                        {"Sign out anyway", QString("discard")},
                                        {"Try sending now", QString("retry"), HbButtonKind::primary, true}},
                                       &dialog);
  settle();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ui::accessibleOf(dialog)->text(QAccessible::Name), "Unsent changes");
  EXPECT_EQ(dialog->width(), 560);
  ui::key(Qt::Key_Return);
  ASSERT_TRUE(answer.isDone());
  EXPECT_EQ(answer.result(), std::optional<QString>("retry"));
}

// A message that just fits the body's width must not lose its last line to a
// scrollbar shown while the dialog was being laid out.
TEST_F(HbDialogTest, AMessageThatFitsKeepsItsWholeWidth) {
  window()->resize(1000, 700);
  showWindow();
  // The width left for text inside a small dialog: 400 - 48 = 352 px. narrowed is what would
  // remain of it if a scrollbar took its share.
  const int inner = hbDialogWidth(HbDialogSize::small) - 48;
  const int narrowed = inner - HbScrollbar().sizeHint().width();
  // A letter at a time until the text takes one more line at the narrowed width.
  HbTextBlock probe(QString(), quillon::bodyTextStyle, 0, window());
  QString message;
  // Stops at the first message whose height differs between the two widths. The limit of 400
  // characters keeps the loop finite if that never happens, and the ASSERT after it then reports
  // the failure.
  for (int i = 0; i < 400 && probe.heightForWidth(inner) == probe.heightForWidth(narrowed); ++i) {
    // Every sixth character is a space, giving words of five letters such as "abcde", so that the
    // text has places to wrap.
    message += i % 6 == 5 ? QChar(' ') : QChar('a' + i % 26);
    probe.setText(message);
  }
  ASSERT_LT(probe.heightForWidth(inner), probe.heightForWidth(narrowed));
  auto* dialog = new HbDialog(HbDialogConfig{
      "Title", message, nullptr, {{"OK", [] {}, HbButtonKind::primary, true}}, HbDialogSize::small, true});
  auto answer = showModal<bool>(window(), dialog, barrier());
  settle();
  HbTextBlock* shown = nullptr;
  // Looks the block up by its text, since the dialog can hold other text blocks, such as its
  // title.
  for (auto* block : dialog->findChildren<HbTextBlock*>())
    if (block->text() == message) shown = block;
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width(), inner);
  EXPECT_EQ(shown->height(), probe.heightForWidth(inner));
  // Cuts the block's rectangle down to the visible part of the scroll area. If the last line
  // needed scrolling, the remaining height would be less than the full one.
  const QRect inView = shown->geometry().intersected(dialog->body()->viewport()->rect());
  EXPECT_EQ(inView.height(), shown->height()) << "the last line is cut off";
  HbModalLayer::of(dialog)->pop();
}

}  // namespace

// A failed action can take its focused button away (a form rebuilt with its
// error): focus stays with the dialog, so Tab, Escape and Enter are still the
// dialog's and nothing of the window below acts.
TEST_F(HbDialogTest, AFocusedControlThatGoesAwayLeavesTheFocusInTheDialog) {
  // Counts presses that leak to the button under the dialog, which had the focus before and would
  // be the likely one to get a stray Enter.
  int belowPressed = 0;
  auto* before = new HbButton(
      "Below", [&] { ++belowPressed; }, HbButtonKind::secondary, window());
  showWindow();
  before->setFocus();
  auto* content = new QWidget;
  auto* doomed = new HbButton(
      "Update", [] {}, HbButtonKind::primary, content);
  HbDialogConfig config{"Title",
                        QString("Body"),
                        content,
                        {{"Close", [] {}, HbButtonKind::secondary, false}},
                        HbDialogSize::small,
                        true};
  auto* dialog = new HbDialog(std::move(config));
  HbModalLayer* layer = nullptr;
  auto answer = showModal<int>(window(), dialog, barrier(), &layer);
  settle();
  doomed->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), doomed);
  // Deleted directly, not through deleteLater(), so Qt takes the focus off the button at once and
  // the dialog has to claim it again.
  delete doomed;
  settle();
  // Checked first because a missing focus widget would make the ancestor check below meaningless.
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_TRUE(layer->isAncestorOf(QApplication::focusWidget())) << "the dialog holds the focus";
  ui::key(Qt::Key_Return);
  EXPECT_EQ(belowPressed, 0);
  // With Update gone, the close button and the Close action are the controls left, so four Tabs go
  // round more than once and would show a way out at the wrap.
  for (int i = 0; i < 4; ++i) {
    ui::key(Qt::Key_Tab);
    EXPECT_TRUE(layer->isAncestorOf(QApplication::focusWidget())) << "Tab stays in the dialog";
  }
  ui::key(Qt::Key_Escape);
  ASSERT_TRUE(answer.isDone());
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), before) << "and it goes back where it was";
}
