/*
 * Drives a reorderable list of 50 rows with mouse, keyboard, clock and accessibility calls, and
 * checks what it reports through its callbacks. The list sits inside a key-recording parent, so a
 * key the list consumes can be told from one it passes on. Mouse events go to the list's viewport,
 * and rows are 40 px tall, so y = g * 40 is the gap before row g at scroll offset 0. The callbacks
 * only record: nothing is really moved or removed, and the item count changes only when a test
 * sets it.
 */
#include "kits/harbeck/hb_reorderable_list.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

// Keys the list leaves climb to its parent; this one records them.
class HbKeySink : public QWidget {
 public:
  using QWidget::QWidget;
  // In order of arrival, with repeats kept, so tests can compare both contents and count.
  std::vector<int> keys;

 protected:
  // The event is not passed to the base class or ignored, so it stays accepted and climbs no
  // further than this widget.
  void keyPressEvent(QKeyEvent* e) override {
    // The modifier keys' own presses say nothing here.
    if (e->key() != Qt::Key_Alt && e->key() != Qt::Key_Control && e->key() != Qt::Key_Meta)
      keys.push_back(e->key());
  }
};

class HbReorderableListTest : public KitUiRig {
 protected:
  // The list is a child of the sink, since Qt offers an ignored key to the parent widget next.
  // Labels are made from the index, so a row's label tells where it is, not which item was moved
  // there.
  void SetUp() override {
    KitUiRig::SetUp();
    sink = new HbKeySink(window());
    sink->setGeometry(0, 0, 400, 400);
    list = new HbReorderableList(sink);
    list->setObjectName("up-next-list");
    list->setItemCount(50);
    list->setRowSemanticsLabel([](int i) { return QString("Song %1").arg(i); });
    list->setOnReorder([this](int from, int to) { moves.emplace_back(from, to); });
    list->setOnActivate([this](int i) { activated.push_back(i); });
    list->setOnRemove([this](int i) { removed.push_back(i); });
    list->setGeometry(0, 0, 300, 400);  // ten rows in view
    showWindow();
  }
  QPoint rowPoint(int i) { return list->rowRect(i).center(); }

  // Both widgets are created in SetUp and belong to the window through their Qt parents, so the
  // fixture does not delete them.
  HbKeySink* sink;
  HbReorderableList* list;
  std::vector<std::pair<int, int>> moves;
  std::vector<int> activated, removed;
};

TEST_F(HbReorderableListTest, DraggingARowReportsWhereItEndsUp) {
  auto* view = ui::findByKey<HbReorderableList>(window(), "up-next-list")->viewport();
  // A gap is counted with the dragged row still in place, while the reported target is the index
  // after the move. Row 2 dropped at gap 5 ends at 4, as its own removal shifts the rows up; row 5
  // dropped at gap 2 ends at 2. Row 4 dropped at y = 198, nearest gap 5, would not move, so
  // nothing is reported.
  ui::drag(view, rowPoint(2), QPoint(100, 5 * 40), 6);      // to the gap before row 5
  ui::drag(view, rowPoint(5), QPoint(100, 2 * 40), 6);      // up to the gap before row 2
  ui::drag(view, rowPoint(4), QPoint(100, 5 * 40 - 2), 6);  // the gap just below itself
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{2, 4}, {5, 2}}));
  EXPECT_EQ(list->focusedRow(), 4);
  EXPECT_FALSE(list->dragIndex());
}

TEST_F(HbReorderableListTest, DropLineShowsOnlyWhereTheRowWouldMove) {
  auto* view = list->viewport();
  ui::press(view, rowPoint(2));
  // y = 122 is nearest gap 3, the lower edge of row 2 itself. The drag is on, but no line shows
  // because a drop here changes nothing. Gap 6 would move the row, to index 5.
  ui::moveHeld(view, QPoint(100, 3 * 40 + 2));
  EXPECT_EQ(list->dragIndex(), 2);
  EXPECT_FALSE(list->dropLineGap());
  ui::moveHeld(view, QPoint(100, 6 * 40));
  EXPECT_EQ(list->dropLineGap(), 6);
  ui::release(view, QPoint(100, 6 * 40));
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{2, 5}}));
}

TEST_F(HbReorderableListTest, EscapeCancelsADragAndIsConsumed) {
  auto* view = list->viewport();
  ui::press(view, rowPoint(1));
  ui::moveHeld(view, QPoint(100, 7 * 40));
  ASSERT_TRUE(list->dragIndex());
  ui::key(Qt::Key_Escape, Qt::NoModifier, list);
  EXPECT_FALSE(list->dragIndex());
  // The button is still down after Escape, so the release must not be taken as a drop.
  ui::release(view, QPoint(100, 7 * 40));
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(sink->keys.empty());
  ui::key(Qt::Key_Escape, Qt::NoModifier, list);
  EXPECT_EQ(sink->keys, std::vector<int>{Qt::Key_Escape}) << "without a drag Escape is left to others";
}

TEST_F(HbReorderableListTest, AltArrowsMoveAndAreConsumedAtTheEnds) {
  list->setFocus();
  list->focusListItem(0);
  ASSERT_EQ(QApplication::focusWidget(), list);
  // At the first and last row there is nowhere to go, yet the key must not reach the sink, where
  // it could trigger something else.
  ui::key(Qt::Key_Up, Qt::AltModifier);
  list->focusListItem(49);
  ui::key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(sink->keys.empty());
  ui::key(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{49, 48}}));
  EXPECT_EQ(list->focusedRow(), 48);
  // Two modifiers with two keys each give the four keys the sink records. They must not act on the
  // list as well: the single 48 in removed comes from the Backspace that follows.
  for (auto m : {Qt::ControlModifier, Qt::MetaModifier}) {
    ui::key(Qt::Key_Down, m);
    ui::key(Qt::Key_Delete, m);
  }
  EXPECT_EQ(sink->keys.size(), 4u) << "menu shortcuts get keys with Control or Meta";
  ui::key(Qt::Key_Backspace);
  ui::key(Qt::Key_Return);
  EXPECT_EQ(removed, std::vector<int>{48});
  EXPECT_EQ(activated, std::vector<int>{48});
  // Focus was near the end of the list, so Home has to scroll back to the top as well as move the
  // focus.
  ui::key(Qt::Key_Home);
  EXPECT_EQ(list->focusedRow(), 0);
  EXPECT_EQ(list->scrollOffset(), 0);
}

TEST_F(HbReorderableListTest, SecondClickWithin450MsActivatesOnTheKitClock) {
  auto* view = list->viewport();
  ui::click(view, rowPoint(3));
  // The limit is inclusive: a gap of 450 ms still activates and 451 does not. The 2000 ms pause
  // between the two halves keeps the clicks on row 3 apart from those on row 4.
  advance(450);
  ui::click(view, rowPoint(3));
  EXPECT_EQ(activated, std::vector<int>{3});
  advance(2000);
  ui::click(view, rowPoint(4));
  advance(451);
  ui::click(view, rowPoint(4));
  EXPECT_EQ(activated, std::vector<int>{3});
  EXPECT_EQ(list->focusedRow(), 4);
}

TEST_F(HbReorderableListTest, DraggingNearAnEdgeScrollsOnTheFrameTicker) {
  list->verticalScrollBar()->setValue(400);
  auto* view = list->viewport();
  // The press and first move are in the middle of the view, so the drag begins outside the edge
  // zones and the scrolling measured is only that of the move to y = 16.
  ui::press(view, QPoint(100, 200));
  ui::moveHeld(view, QPoint(100, 190));
  ui::moveHeld(view, QPoint(100, 16));  // half way into the top zone: 450 px/s
  advance(200);
  // 450 px/s for 200 ms is 90 px up from 400. At the bottom edge 100 ms gives the same 90 px, so
  // full speed is twice that, 900 px/s.
  EXPECT_NEAR(list->scrollOffset(), 400 - 90, 8);
  ui::moveHeld(view, QPoint(100, 200));
  const double still = list->scrollOffset();
  advance(200);
  EXPECT_EQ(list->scrollOffset(), still);
  ui::moveHeld(view, QPoint(100, 400));  // the bottom edge: full speed
  advance(100);
  EXPECT_NEAR(list->scrollOffset(), still + 90, 8);
  ui::release(view, QPoint(100, 400));
  const double after = list->scrollOffset();
  advance(200);
  EXPECT_EQ(list->scrollOffset(), after) << "no scrolling once the drag ended";
}

TEST_F(HbReorderableListTest, ShrinkingTheListMovesFocusToTheNewLastRow) {
  list->focusListItem(49);
  // Row 49 no longer exists, so focus drops to row 19, the last of 20. An empty list has no
  // focused row at all, which is an empty optional and not 0.
  list->setItemCount(20);
  EXPECT_EQ(list->focusedRow(), 19);
  list->setItemCount(0);
  EXPECT_FALSE(list->focusedRow());
}

TEST_F(HbReorderableListTest, AccessibilityMoveActions) {
  list->setItemCount(5);
  QAccessibleInterface* a = ui::accessibleOf(list);
  ASSERT_EQ(a->childCount(), 5);
  EXPECT_EQ(a->role(), QAccessible::List);
  EXPECT_EQ(a->child(1)->text(QAccessible::Name), "Song 1");
  // Row 1 has no "Move to start" because "Move up" already takes it there; row 3 of 5 has no "Move
  // to end" for the same reason. The action reports through the same callback as a drag and takes
  // the focus along.
  EXPECT_EQ(a->child(1)->actionInterface()->actionNames(),
            (QStringList{"Move up", "Move down", "Move to end"}));
  EXPECT_EQ(a->child(3)->actionInterface()->actionNames(),
            (QStringList{"Move up", "Move down", "Move to start"}));
  a->child(3)->actionInterface()->doAction("Move to start");
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{3, 0}}));
  EXPECT_EQ(list->focusedRow(), 0);
}

TEST_F(HbReorderableListTest, ScreenReadersReadTheListAsOneColumnAndOnlyTheRowsInView) {
  QAccessibleInterface* a = ui::accessibleOf(list);
  QAccessibleTableInterface* table = a->tableInterface();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rowCount(), 50);
  EXPECT_EQ(table->columnCount(), 1);
  // The cell must be the very same object as the child, so a screen reader meets one node per row
  // whichever way it gets there.
  EXPECT_EQ(table->cellAt(7, 0), a->child(7));
  EXPECT_EQ(a->child(7)->tableCellInterface()->rowIndex(), 7);
  // Rows 0 to 9 fill the 400 px view, so row 2 is showing and row 30 is not.
  EXPECT_FALSE(a->child(2)->state().offscreen);
  EXPECT_TRUE(a->child(30)->state().offscreen) << "rows below the view are not showing";
}

}  // namespace
