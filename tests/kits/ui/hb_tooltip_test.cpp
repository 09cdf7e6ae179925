/*
 * Checks how shortcuts are shown and how they are run. A tooltip waits for the pointer to rest and
 * then shows a label with the shortcut written for the platform in use. The bindings widget joins
 * two tables by id, one from id to keys and one from id to callback with an optional enabled
 * check, and handles the keys that the focused widget inside it does not take.
 */
#include "kits/harbeck/hb_tooltip.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_shortcut_bindings.h"
#include "kits/harbeck/hb_shortcut_label.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {
class HbTooltipTest : public KitUiRig {};

TEST_F(HbTooltipTest, ShowsAfterSixHundredMillisecondsOfRest) {
  auto* button = new HbIconButton(
      quillon::QlIcons::close, "Close", [] {}, 28, 16, window());
  button->move(100, 100);
  button->setShortcut(PrimaryShortcut::of(Qt::Key_W));
  showWindow();
  HbTooltip* tip = button->tooltip();
  ui::hover(button);
  advance(599);
  EXPECT_FALSE(tip->isShowing());
  advance(1);
  // An assertion, because the lines below use the popup, which may not be there if the tooltip is
  // not showing.
  ASSERT_TRUE(tip->isShowing());
  EXPECT_EQ(tip->popup()->message(), "Close");
  EXPECT_EQ(tip->popup()->shortcut(), "Ctrl+W");
  EXPECT_EQ(tip->popup()->parentWidget(), window());
  EXPECT_TRUE(ui::accessibleOf(tip->popup())->state().invisible);  // the button carries the label
  EXPECT_GT(tip->popup()->y(), button->geometry().bottom());

  ui::unhover(button);
  // No time passes after the pointer leaves, so hiding has to be immediate.
  EXPECT_FALSE(tip->isShowing());
  ui::hover(button);
  advance(300);
  ui::press(button, {5, 5});  // a press cancels the wait
  ui::release(button, {5, 5});
  // The press came 300 ms into the wait. A full 600 ms after the release still shows nothing, so
  // releasing does not start the wait again while the pointer stays.
  advance(600);
  EXPECT_FALSE(tip->isShowing());

  setThemePlatform(HbPlatform::macOS);
  EXPECT_EQ(tip->shortcutText(), QString::fromUtf8("⌘W"));
}

TEST_F(HbTooltipTest, ShortcutLabelFollowsThePlatform) {
  // The second argument adds Shift. The same shortcut is written with names joined by plus signs
  // or as a run of symbols, depending on the platform.
  HbShortcutLabel label(PrimaryShortcut::of(Qt::Key_W, true));
  EXPECT_EQ(label.text(), "Ctrl+Shift+W");
  EXPECT_EQ(ui::accessibleOf(&label)->text(QAccessible::Name), "Ctrl+Shift+W");
  EXPECT_EQ(label.style().color, quillon::kitThemeOf(&label).textSecondary);
  EXPECT_EQ(label.style().font.pixelSize(), 12);
  setThemePlatform(HbPlatform::macOS);
  EXPECT_EQ(label.text(), QString::fromUtf8("⇧⌘W"));
}

TEST_F(HbTooltipTest, BindingsSeeOnlyKeysTheFocusedControlLeaves) {
  auto* bindings = new HbShortcutBindings(window());
  bindings->setGeometry(window()->rect());
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* field = new QLineEdit;
  auto* other = new HbIconButton(quillon::QlIcons::plus, "Add", [] {});
  // Neither control was given a parent; adding them to a layout installed on content makes content
  // their parent.
  column->addWidget(field);
  column->addWidget(other);
  bindings->setChild(content);
  std::vector<QString> ran;
  bindings->setShortcuts(std::make_shared<const HbShortcutMap>(HbShortcutMap{
      {"selectAll", PrimaryShortcut::of(Qt::Key_A)},
      {"play", PrimaryShortcut{{Qt::Key_Space}, {Qt::Key_Space}}},
      {"closeWindow", PrimaryShortcut::of(Qt::Key_W)},
  }));
  // Captured by reference and asked at each key press, so changing it later takes effect without
  // setting the actions again. The other actions leave the check empty, which counts as enabled.
  bool closeEnabled = false;
  bindings->setActions({
      {"selectAll", {[&] { ran.push_back("selectAll"); }, {}}},
      {"play", {[&] { ran.push_back("play"); }, {}}},
      {"closeWindow", {[&] { ran.push_back("close"); }, [&] { return closeEnabled; }}},
  });
  showWindow();
  EXPECT_TRUE(bindings->hasFocus()) << "it takes focus when nothing else has it";
  ui::key(Qt::Key_Space);
  EXPECT_EQ(ran, std::vector<QString>{"play"});

  field->setFocus();
  ui::key(Qt::Key_Space);                   // typed into the field
  ui::key(Qt::Key_A, Qt::ControlModifier);  // the field selects its own text
  // Still one: the field took both keys, so neither play nor selectAll ran.
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(field->text(), " ");

  other->setFocus();
  ui::key(Qt::Key_Space);  // the button takes Space
  // The button has no use for this combination, so it travels up to the bindings, unlike the Space
  // before it.
  ui::key(Qt::Key_A, Qt::ControlModifier);
  ui::key(Qt::Key_W, Qt::ControlModifier);  // disabled: passes
  EXPECT_EQ(ran, (std::vector<QString>{"play", "selectAll"}));
  closeEnabled = true;
  ui::key(Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(ran.back(), "close");
}

TEST_F(HbTooltipTest, BindingsNotifyOnlyForAnotherMapObject) {
  HbShortcutBindings bindings;
  QSignalSpy spy(&bindings, &HbShortcutBindings::shortcutsChanged);
  auto map = std::make_shared<const HbShortcutMap>(HbShortcutMap{{"play", PrimaryShortcut::of(Qt::Key_P)}});
  bindings.setShortcuts(map);
  // Setting the same pointer again sends no signal. The comparison is by object and not by
  // content, so the equal copy below does send one.
  bindings.setShortcuts(map);
  EXPECT_EQ(spy.count(), 1);
  bindings.setShortcuts(std::make_shared<const HbShortcutMap>(*map));  // equal, but a new map
  EXPECT_EQ(spy.count(), 2);
  // Declared after its parent so that it is destroyed first and leaves the parent's list;
  // otherwise the parent would try to delete a local variable.
  QWidget child(&bindings);
  EXPECT_EQ(HbShortcutBindings::shortcutsOf(&child), bindings.shortcuts());
}

}  // namespace
