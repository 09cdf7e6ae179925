/*
 * Drives a toaster in a real window by stepping time with advance, and compares the list of toasts
 * with the stack of cards that displays them. Each test calls showToast with a widget from the
 * window the toast belongs in and uses the returned id to find the card through the stack. The
 * stack exists while there are toasts to show and moves when a toast is shown from another window.
 * Objects the toaster drops are freed by deferred deletion, so tests that check they are gone
 * deliver those events by hand first.
 */
#include "kits/harbeck/hb_toaster.h"
#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_icon_button.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

class HbToasterTest : public KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    // Made before showWindow so that it appears with its parent; a child added to a visible widget
    // stays hidden until it is shown itself. The toaster is given this inner widget, so it has to
    // find the window on its own.
    content = new QWidget(window());
    content->setGeometry(window()->rect());
    showWindow();
  }
  // Keeps the toaster's own order, so comparing with a list checks which toast is older as well as
  // which ones are left.
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const HbToast& t : toaster.toasts()) out.push_back(t.id);
    return out;
  }
  // A new fixture is built for each test, so no toast or timer carries over. As a member of the
  // derived class it is destroyed before the rig it builds on.
  HbToaster toaster;
  QWidget* content = nullptr;
};

TEST_F(HbToasterTest, ClosesAfterFiveSecondsUnlessHovered) {
  const int id = toaster.showToast(content, "Saved");
  ASSERT_TRUE(toaster.stack());
  EXPECT_EQ(toaster.overlay(), window());  // a child of the window, not a window of its own
  EXPECT_FALSE(toaster.stack()->isWindow());
  HbToastCard* card = toaster.stack()->cardOf(id);
  ASSERT_TRUE(card);
  // 4999 ms and then 1 ms more pin the limit: the toast is still listed just before 5000 ms and
  // gone exactly at it.
  advance(4999);
  EXPECT_EQ(ids(), std::vector<int>{id});
  advance(1);
  EXPECT_TRUE(toaster.toasts().empty());

  const int held = toaster.showToast(content, "Held");
  // The card has to be looked up again, because the earlier pointer belongs to a toast that has
  // closed.
  card = toaster.stack()->cardOf(held);
  // Three seconds are used up before the hover. If leaving merely resumed the old timer, 2000 ms
  // would remain and the 4999 ms step below would close the toast too early.
  advance(3000);
  ui::hover(card);
  advance(60'000);  // the pointer rests: it stays
  EXPECT_EQ(ids(), std::vector<int>{held});
  ui::unhover(card);
  advance(4999);  // leaving starts a full 5 s again
  EXPECT_EQ(ids(), std::vector<int>{held});
  advance(1);
  EXPECT_TRUE(toaster.toasts().empty());
}

TEST_F(HbToasterTest, AFourthEvictsTheOldestAndTheOthersKeepTheirTimers) {
  int ran = 0;
  toaster.showToast(content, "first", HbToastKind::info, std::nullopt, [&] { ++ran; });
  // Counted from the first toast, the others appear at 1000, 2000 and 3000 ms. The first is
  // evicted at 3000, and the rest are due at 6000, 7000 and 8000, which the three steps at the end
  // of the test reach one by one.
  advance(1000);
  const int second = toaster.showToast(content, "second");
  advance(1000);
  const int third = toaster.showToast(content, "third", HbToastKind::error);
  // Kept from before the fourth toast arrives, so that the later comparison can tell a card that
  // was left alone from one that was rebuilt.
  HbToastCard* secondCard = toaster.stack()->cardOf(second);
  advance(1000);
  const int fourth = toaster.showToast(content, "fourth", HbToastKind::success);
  EXPECT_EQ(ids(), (std::vector<int>{second, third, fourth}));
  EXPECT_EQ(toaster.stack()->cardOf(second), secondCard);  // the same card, its timer running
  EXPECT_EQ(ran, 0);                                       // an evicted toast never runs its action

  // Newest lowest, right-aligned, 8 px apart, 16 px from the corner.
  const auto cards = toaster.stack()->cards();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_LT(cards[0]->y(), cards[1]->y());
  // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first free
  // row before the gap.
  EXPECT_EQ(cards[1]->y(), cards[0]->geometry().bottom() + 1 + HbToastStack::kGap);
  EXPECT_EQ(cards[2]->message(), "fourth");
  const QRect stack = toaster.stack()->geometry();
  // right() is inclusive as well: with a 16 px margin the last column is the width less 17.
  EXPECT_EQ(stack.right(), window()->width() - 16 - 1);
  EXPECT_EQ(stack.bottom(), window()->height() - 16 - 1);
  EXPECT_EQ(stack.width(), HbToastCard::kWidth);

  advance(3000);  // 5 s after the second appeared
  EXPECT_EQ(ids(), (std::vector<int>{third, fourth}));
  advance(1000);
  EXPECT_EQ(ids(), (std::vector<int>{fourth}));
  advance(1000);
  EXPECT_TRUE(toaster.toasts().empty());
}

TEST_F(HbToasterTest, ActionRunsOnceAndCloses) {
  int ran = 0;
  const int id =
      toaster.showToast(content, "Moved to Trash", HbToastKind::success, std::nullopt, [&] { ++ran; });
  // A second toast stays open, so the count of one after the click shows that only the clicked
  // toast closed.
  toaster.showToast(content, "Other");
  HbToastCard* card = toaster.stack()->cardOf(id);
  auto* action = ui::findByKey<HbButton>(card, "toast-action");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->label(), "Undo");  // no label given: the kit's "Undo"
  EXPECT_EQ(action->kind(), HbButtonKind::text);
  ui::click(action);
  // deleteLater waits for an event loop and the test runs none, so pending deletions are delivered
  // here. The card and its button must not be used after this.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(toaster.toasts().size(), 1u);

  const int labelled =
      toaster.showToast(content, "Removed", HbToastKind::info, QString("Restore"), [&] { ++ran; });
  EXPECT_EQ(ui::findByKey<HbButton>(toaster.stack()->cardOf(labelled), "toast-action")->label(), "Restore");
  const int plain = toaster.showToast(content, "No action");
  EXPECT_FALSE(toaster.stack()->cardOf(plain)->findChild<HbButton*>("toast-action"));
}

TEST_F(HbToasterTest, DismissingTheLastRemovesTheOverlay) {
  const int a = toaster.showToast(content, "a");
  const int b = toaster.showToast(content, "b");
  // A QPointer turns null when its object is destroyed, so it can tell a deleted stack from one
  // the toaster has merely let go.
  QPointer<HbToastStack> first(toaster.stack());
  toaster.dismissToast(a);
  EXPECT_TRUE(toaster.stack());
  toaster.dismissToast(12345);  // unknown: nothing changes
  EXPECT_EQ(ids(), std::vector<int>{b});

  auto* close = ui::findByKey<HbIconButton>(toaster.stack()->cardOf(b), "toast-close");
  ASSERT_TRUE(close);
  EXPECT_EQ(close->label(), "Close");
  ui::click(close);
  // The toaster forgets the stack during the click, before the object itself is deleted; first is
  // checked only after the deletions have been delivered.
  EXPECT_FALSE(toaster.overlay());
  EXPECT_FALSE(toaster.stack());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  EXPECT_TRUE(window()->findChildren<HbToastStack*>().isEmpty());

  const int c = toaster.showToast(content, "c");  // a fresh overlay entry
  EXPECT_TRUE(toaster.stack());
  // Ids keep growing across overlays, so an id kept from an earlier stack cannot match a newer
  // toast.
  EXPECT_GT(c, b);
}

TEST_F(HbToasterTest, MovesToTheOverlayOfAnotherWindow) {
  toaster.showToast(content, "here");
  // A local, so it is destroyed while the toaster still lives, and it takes the stack parented to
  // it along.
  QWidget other;
  other.resize(500, 400);
  other.show();
  toaster.showToast(&other, "there");
  EXPECT_EQ(toaster.overlay(), &other);
  EXPECT_EQ(toaster.stack()->parentWidget(), &other);
  // The toast shown in the first window has moved too; it isn't left behind or closed.
  EXPECT_EQ(toaster.stack()->cards().size(), 2u);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window()->findChildren<HbToastStack*>().isEmpty());
}

TEST_F(HbToasterTest, CardIsAnAlertThatSpeaks) {
  // The log has to exist before the toast, or the event sent when the card appears would be
  // missed.
  ui::AccessibleEventLog log;
  const int id = toaster.showToast(content, "Couldn't play the song", HbToastKind::error);
  HbToastCard* card = toaster.stack()->cardOf(id);
  QAccessibleInterface* a = ui::accessibleOf(card);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::AlertMessage);
  EXPECT_EQ(a->text(QAccessible::Name), "Couldn't play the song");
  EXPECT_EQ(log.count(card, QAccessible::NameChanged), 1);
  // Its icon and message add no nodes of their own; its buttons do.
  ASSERT_EQ(a->childCount(), 1);
  EXPECT_EQ(a->child(0)->text(QAccessible::Name), "Close");
}

TEST_F(HbToasterTest, StackFollowsTheWindowSize) {
  toaster.showToast(content, "a");
  // No time is advanced before the geometry is read, so the stack must move as part of the resize.
  // At 800 by 600 its last column is 783 and its last row 583.
  window()->resize(800, 600);
  const QRect stack = toaster.stack()->geometry();
  EXPECT_EQ(stack.right(), 800 - 16 - 1);
  EXPECT_EQ(stack.bottom(), 600 - 16 - 1);
}

TEST_F(HbToasterTest, TextsComeFromTheInstalledCatalogue) {
  velodia::LocalizationScope::install(window(), velodia::Locale{"de", {}, {}});
  // The callback does nothing but is not empty, which is enough to give the card its action
  // button. With no label passed, the text must come from the catalogue, while the message is used
  // as given.
  const int id = toaster.showToast(content, "Gespeichert", HbToastKind::info, std::nullopt, [] {});
  HbToastCard* card = toaster.stack()->cardOf(id);
  EXPECT_EQ(ui::findByKey<HbButton>(card, "toast-action")->label(), QString::fromUtf8("Rückgängig"));
  EXPECT_EQ(ui::findByKey<HbIconButton>(card, "toast-close")->label(),
            QString::fromUtf8("Hinweis schließen"));
}

}  // namespace
