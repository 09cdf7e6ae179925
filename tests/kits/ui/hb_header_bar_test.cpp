/*
 * Sends clicks, drags and a render to a header bar in a window, and reads what the bar asked of
 * its title bar from a fake that counts the requests. The gap between two presses is set with
 * advance(), so the tests decide whether they belong together. A short check of the count badge
 * follows.
 */
#include "kits/harbeck/hb_header_bar.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_count_badge.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QLayout>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

// Records requests instead of moving or resizing a real window. native can be switched off to act
// as if the window did not exist yet.
struct FakeTitleBarWindow : HbTitleBarWindow {
  bool native = true;
  int doubleClicks = 0, drags = 0;
  bool hasNativeWindow() const override { return native; }
  void performTitleBarDoubleClick() override { ++doubleClicks; }
  void startWindowDrag() override { ++drags; }
};

class HbHeaderBarTest : public KitUiRig {
 protected:
  // Every call makes a new title and points the member at it, so after a second call title belongs
  // to the newer bar.
  HbHeaderBar* bar(std::vector<QWidget*> leading = {}, std::vector<QWidget*> trailing = {}) {
    title = new HbTextBlock("Songs", quillon::headingTextStyle, 1);
    auto* b = new HbHeaderBar(title, std::move(leading), std::move(trailing), &native, window());
    b->setGeometry(0, 0, 640, HbHeaderBar::kHeight);
    return b;
  }
  FakeTitleBarWindow native;
  HbTextBlock* title = nullptr;
};

TEST_F(HbHeaderBarTest, DoublePressOnEmptySpaceButNotOnItsButtons) {
  int clicked = 0;
  auto* button = new HbButton("Add", [&] { ++clicked; });
  auto* b = bar({}, {button});
  showWindow();
  ui::click(b, QPoint(300, 20));
  advance(200);
  // The second press is 200 ms later and 30 px to the right, on the title, and still completes the
  // double press. The point is converted because click takes coordinates of the widget it is
  // given.
  ui::click(title, title->mapFrom(b, QPoint(330, 25)));  // the title lets presses through to the bar
  EXPECT_EQ(native.doubleClicks, 1);

  // A long pause keeps the presses before it from pairing with the ones that follow.
  advance(1000);
  ui::click(button);
  advance(100);
  ui::click(button);
  EXPECT_EQ(clicked, 2);
  EXPECT_EQ(native.doubleClicks, 1);

  // Qt's own double click (a quick second press) goes through the same rule.
  advance(1000);
  ui::doubleClick(b, QPoint(300, 20));
  EXPECT_EQ(native.doubleClicks, 2);
}

TEST_F(HbHeaderBarTest, PanStartsOneWindowDrag) {
  auto* b = bar();
  showWindow();
  ui::drag(b, {300, 20}, {360, 25}, 6);
  // The drag is made of 6 moves, yet the window may be asked to start dragging just once.
  EXPECT_EQ(native.drags, 1);

  native.native = false;  // before the start-up has made the window: the press is still remembered
  ui::drag(b, {300, 20}, {360, 25}, 6);
  ui::click(b, QPoint(300, 20));
  EXPECT_EQ(native.drags, 1);
  EXPECT_EQ(native.doubleClicks, 0);
  EXPECT_TRUE(b->pressRule().remembered());
}

TEST_F(HbHeaderBarTest, LayoutAndLook) {
  auto* b = bar();
  showWindow();
  EXPECT_EQ(b->height(), 44);
  EXPECT_EQ(title->x(), 8);  // no leading items: the title starts at the inset
  // QRect::right() is x + width - 1, hence the extra 1: 640 - 8 - 1 = 631.
  EXPECT_EQ(title->geometry().right(), 640 - 8 - 1);
  const auto& scheme = quillon::kitThemeOf(b);
  const QImage image = ui::renderWidget(b);
  // Row 43 is the last of the 44 px, where the divider is drawn; row 5 is plain background.
  EXPECT_EQ(ui::pixelAt(image, {600, 43}), scheme.divider.toArgb());
  EXPECT_EQ(ui::pixelAt(image, {600, 5}), scheme.background.toArgb());

  auto* lead = new HbButton("Back", [] {});
  auto* withLeading = bar({lead});
  withLeading->show();
  // Applies the layout at once, so that the positions can be read without waiting for an event.
  withLeading->layout()->activate();
  EXPECT_EQ(title->x(), lead->geometry().right() + 1 + HbHeaderBar::kSpacing + HbHeaderBar::kAfterLeading);
}

TEST_F(HbHeaderBarTest, LongTitleEllipsises) {
  auto* b = bar();
  showWindow();
  title->setText(QString("A very long playlist name ").repeated(10));
  b->layout()->activate();
  EXPECT_TRUE(title->isElidedAt(title->width()));
  EXPECT_TRUE(title->linesAt(title->width()).front().endsWith(QChar(0x2026)));
  QAccessibleInterface* a = ui::accessibleOf(title);  // read whole, though drawn cut short
  EXPECT_EQ(a->role(), QAccessible::StaticText);
  EXPECT_EQ(a->text(QAccessible::Name), title->text());
  (void)b;
}

TEST_F(HbHeaderBarTest, CountBadge) {
  auto* badge = new HbCountBadge(1000, 999, window());
  EXPECT_EQ(badge->text(), "999+");
  EXPECT_EQ(badge->sizeHint().height(), 24);
  EXPECT_GE(badge->sizeHint().width(), 24);
  EXPECT_EQ(ui::accessibleOf(badge)->text(QAccessible::Name), "999+");
  // Zero is still shown as a number, and its one digit leaves the badge at its minimum width,
  // equal to its height of 24.
  badge->setValue(0);
  EXPECT_EQ(badge->sizeHint().width(), 24);
  EXPECT_EQ(ui::accessibleOf(badge)->text(QAccessible::Name), "0");
}

}  // namespace
