/*
 * Tests the settings layout, a section list beside a scrolling content pane, and the dialog that
 * holds it. The key and fallback rules are checked first as plain functions, then again through
 * real focus, clicks and scroll bars. Selection makes a round trip: the layout reports an id, the
 * fixture records it and sends it back with setSelectedId, and only then do the heading and scroll
 * position follow. Moving the focus is separate and selects nothing. Scrolling and dialog resizing
 * take time on the rig's clock unless animations are off.
 */
#include "kits/harbeck/hb_settings_layout.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_tooltip.h"
#include "kits/quillon/ql_motion.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

// "backup" is disabled and placed between enabled sections, so the arrow keys have something to
// skip. It also carries the reason that the tooltip and the accessible description show.
std::vector<HbSettingsSection> sampleSections() {
  return {{"account", "Account", quillon::QlIcons::person, true, std::nullopt},
          {"backup", "Backup", quillon::QlIcons::cloudStorageUpload, false, QString("Sign in to back up")},
          {"folders", "Folders", quillon::QlIcons::folder, true, std::nullopt},
          {"about", "About", quillon::QlIcons::info, true, std::nullopt}};
}

class HbSettingsLayoutTest : public KitUiRig {
 protected:
  // The callback goes through layout_ because it is written before the layout exists. layout_ is
  // set right after construction, and a later call would point it at the newer layout.
  HbSettingsLayout* makeLayout(const QString& selected) {
    auto* layout = new HbSettingsLayout({"Settings", sampleSections(), selected,
                                         [this](const QString& id) {
                                           selections.push_back(id);
                                           layout_->setSelectedId(id);
                                         },
                                         [this] { ++closes; }},
                                        window());
    layout_ = layout;
    layout->setGeometry(0, 0, 640, 480);
    return layout;
  }
  std::vector<QString> selections;
  int closes = 0;
  // Null until makeLayout runs. The window owns the layout, so this pointer is not deleted here.
  HbSettingsLayout* layout_ = nullptr;
};

TEST(HbSectionKeysRule, TargetsStopAtTheEnds) {
  // A current of -1 means that no section has focus: Down then enters at the first and Up at the
  // last. Other keys and an empty list have no target, while a key at an end gives the current
  // index back.
  struct Case {
    int key, current, count;
    std::optional<int> target;
  } cases[] = {
      {Qt::Key_Down, -1, 3, 0},
      {Qt::Key_Down, 1, 3, 2},
      {Qt::Key_Down, 2, 3, 2},
      {Qt::Key_Up, -1, 3, 2},
      {Qt::Key_Up, 0, 3, 0},
      {Qt::Key_Home, 2, 3, 0},
      {Qt::Key_End, 0, 3, 2},
      {Qt::Key_Left, 1, 3, std::nullopt},
      {Qt::Key_Down, 0, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sectionKeyTarget(c.key, c.current, c.count), c.target) << c.key << " " << c.current;

  const auto sections = sampleSections();
  EXPECT_EQ(effectiveSectionId(sections, "folders"), QString("folders"));
  // A disabled or unknown id falls back to the first enabled section. With all of them disabled
  // there is no fallback, and the result is empty even for an id that exists.
  EXPECT_EQ(effectiveSectionId(sections, "backup"), QString("account"))
      << "a disabled choice enters at the first";
  EXPECT_EQ(effectiveSectionId(sections, "nothing"), QString("account"));
  auto none = sections;
  for (auto& s : none) s.enabled = false;
  EXPECT_EQ(effectiveSectionId(none, "account"), std::nullopt);
}

TEST_F(HbSettingsLayoutTest, ArrowsSkipDisabledSectionsAndIgnoreModifiers) {
  HbSettingsLayout* layout = makeLayout("backup");
  // Created after the layout, so it comes later in Qt's default tab order, and Tab from it wraps
  // round to the layout.
  auto* before = new HbButton(
      "Before", [] {}, HbButtonKind::secondary, window());
  before->setGeometry(600, 440, 30, 30);
  showWindow();
  before->setFocus();
  // The selected section is the disabled "backup", so the tab stop has to be "account", the first
  // enabled one.
  ui::key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), layout->itemFor("account")) << "Tab enters at the effective section";

  ui::key(Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), layout->itemFor("folders")) << "the disabled section is skipped";
  ui::key(Qt::Key_Down, Qt::ControlModifier);
  ui::key(Qt::Key_Down, Qt::AltModifier);
  ui::key(Qt::Key_Down, Qt::MetaModifier);
  EXPECT_EQ(QApplication::focusWidget(), layout->itemFor("folders"))
      << "Control, Alt and Meta leave the keys alone";
  ui::key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), layout->itemFor("about")) << "Shift is allowed";
  ui::key(Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), layout->itemFor("about")) << "no wrap-around";
  ui::key(Qt::Key_Home);
  ui::key(Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), layout->itemFor("account"));
  EXPECT_TRUE(selections.empty()) << "moving focus does not select";

  // Return is what selects. One report is expected in spite of all the focus moves before it.
  ui::key(Qt::Key_End);
  ui::key(Qt::Key_Return);
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_EQ(selections[0], "about");

  // The click must add no report, but the item still explains itself: the same reason is given as
  // tooltip and as accessible description.
  HbSectionItem* backup = layout->itemFor("backup");
  ui::click(backup);
  EXPECT_EQ(selections.size(), 1u) << "a disabled section ignores clicks";
  ASSERT_TRUE(HbTooltip::of(backup));
  EXPECT_EQ(HbTooltip::of(backup)->message(), "Sign in to back up");
  EXPECT_EQ(ui::accessibleOf(backup)->text(QAccessible::Description), "Sign in to back up");
  EXPECT_TRUE(ui::accessibleOf(backup)->state().disabled);
}

TEST_F(HbSettingsLayoutTest, SwitchingResetsTheScrollAndHeadingFollows) {
  HbSettingsLayout* layout = makeLayout("account");
  auto* tall = new QWidget;
  // Much taller than the 480 px layout, so the bar can reach 500; the ASSERT below makes sure that
  // it did before the reset is tested.
  tall->setMinimumHeight(3000);
  layout->setContent(tall);
  showWindow();
  EXPECT_EQ(layout->heading()->text(), "Account");
  QScrollBar* bar = layout->contentScroll()->verticalScrollBar();
  bar->setValue(500);
  ASSERT_EQ(bar->value(), 500);
  // The click reports "folders", the fixture sends it back, and that sets the scroll to 0. The
  // content widget is the same one as before, so the reset does not come from new content.
  ui::click(layout->itemFor("folders"));
  EXPECT_EQ(bar->value(), 0) << "a fresh scroll position per section";
  EXPECT_EQ(layout->heading()->text(), "Folders");
  ui::click(layout->closeButton());
  EXPECT_EQ(closes, 1);

  // The config is copied, changed and set back whole, so the other settings stay as they are.
  auto config = layout->config();
  config.onClose = {};
  layout->setConfig(config);
  EXPECT_FALSE(layout->closeButton()->isActionEnabled()) << "no onClose: the close button is disabled";
}

TEST_F(HbSettingsLayoutTest, NoEnabledSectionTakesNoTab) {
  auto sections = sampleSections();
  for (auto& s : sections) s.enabled = false;
  auto* layout = new HbSettingsLayout({"Settings", sections, "account", [](const QString&) {}, {}}, window());
  layout->setGeometry(0, 0, 640, 480);
  showWindow();
  for (const auto& s : sections)
    EXPECT_EQ(layout->itemFor(s.id)->focusPolicy(), Qt::NoFocus) << s.id.toStdString();
}

TEST_F(HbSettingsLayoutTest, DialogSizeFollowsTheWindow) {
  // The dialog leaves 24 px on each side and grows to at most 880 by 600. A 900 by 600 window
  // gives 900 - 48 = 852 and 600 - 48 = 552. At 20 by 30 the result would be negative and is held
  // at 0.
  EXPECT_EQ(HbSettingsDialog::sizeFor({1280, 720}), QSize(880, 600));
  EXPECT_EQ(HbSettingsDialog::sizeFor({900, 600}), QSize(852, 552));
  EXPECT_EQ(HbSettingsDialog::sizeFor({20, 30}), QSize(0, 0));

  window()->resize(900, 600);
  showWindow();
  auto* dialog = new HbSettingsDialog("Settings", new QWidget);
  HbModalLayer* layer = nullptr;
  auto closed = showModal<int>(window(), dialog, {quillon::QlColor::fromArgb(0x4D808080), true}, &layer);
  QApplication::processEvents();
  EXPECT_EQ(dialog->geometry(), QRect(24, 24, 852, 552));
  EXPECT_EQ(ui::accessibleOf(dialog)->role(), QAccessible::Dialog);
  EXPECT_EQ(ui::accessibleOf(dialog)->text(QAccessible::Name), "Settings");
  window()->resize(1280, 720);
  // Following the window takes some time, so the clock is moved before the new size is read.
  advance(100);
  EXPECT_EQ(dialog->size(), QSize(880, 600)) << "resized with the window";
  ui::key(Qt::Key_Escape);
  EXPECT_TRUE(closed.isDone());
}

TEST_F(HbSettingsLayoutTest, ReducedMotionMovesAtOnce) {
  std::vector<HbSettingsSection> many;
  // Thirty sections are far more than 300 px can show, so End has to scroll the list.
  for (int i = 0; i < 30; ++i)
    many.push_back({QString("s%1").arg(i), QString("Section %1").arg(i), std::nullopt, true, std::nullopt});
  auto* layout = new HbSettingsLayout({"Settings", many, "s0", [](const QString&) {}, {}}, window());
  layout->setGeometry(0, 0, 640, 300);
  showWindow();
  layout->itemFor("s0")->setFocus();
  QScrollBar* bar = layout->sectionScroll()->verticalScrollBar();
  ui::key(Qt::Key_End);
  EXPECT_EQ(bar->value(), 0) << "the list scrolls over 120 ms";
  advance(130);  // the frame after 120 ms
  // The bar moves just far enough to bring the bottom edge of the last item to the bottom of the
  // view. The 1 is added because QRect::bottom() is the last pixel inside the item.
  EXPECT_EQ(bar->value(),
            layout->itemFor("s29")->geometry().bottom() + 1 - layout->sectionScroll()->viewport()->height());

  quillon::setAnimationsOff(true);
  // No clock step follows, so the bar must already be at 0 when the key has been handled.
  ui::key(Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0) << "at once with reduced motion";

  auto* dialog = new HbSettingsDialog("Settings", new QWidget);
  auto closed = showModal<int>(window(), dialog, {quillon::QlColor::fromArgb(0x4D808080), true});
  QApplication::processEvents();
  window()->resize(900, 600);
  // The window shrinks after the dialog is open, and the size is read without advance(), in
  // contrast to the resize with animations on.
  EXPECT_EQ(dialog->size(), QSize(852, 552)) << "the dialog's inset moves at once";
}

}  // namespace
