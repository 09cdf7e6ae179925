/*
 * Drives a table of 1,000 rows by pointer, keyboard, header and accessibility tree. The fixture
 * plays the owner: each callback notes the reported value, and for selection, sort, widths and
 * hidden columns it hands the new value back to the table. Tests then compare either the table's
 * state or the notes, which grow through a test, so some clear them or compare sizes before and
 * after. Positions rest on rows 28 px high under a header of 28 px. In the accessibility tree the
 * header is child 0, so row r is child r + 1.
 */
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>
#include <QScrollBar>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

// A songs table of 1,000 rows whose owner keeps every value the table
// reports, as the library screen does.
class HbColumnListTest : public KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    list = new HbColumnList(window());
    list->setObjectName("songs-list");
    // The fields run key, label, width and least width. Artist therefore starts at 160 and stops
    // at 80, numbers that the drag and handle tests below rely on.
    HbColumn title{"title", "Title", 0, 120};
    // A flexible column gets no resize handle, which also lowers the number of accessible header
    // children.
    title.flexible = true;
    HbColumn artist{"artist", "Artist", 160, 80};
    HbColumn time{"time", "Time", 64, 48};
    time.alignEnd = true;
    list->setColumns({title, artist, time});
    list->setRowCount(1000);
    // The text holds both column and row, such as "Artist 1", so a cell read from the wrong place
    // is noticed.
    list->setCellText(
        [](int row, const HbColumn& c) -> QString { return c.label + " " + QString::number(row); });
    list->setSemanticsLabel("Songs");
    list->setRowSemanticsLabel([](int row) { return QString("Song %1").arg(row); });
    // The value is set from inside the report, so setSelection must not report it again, or this
    // would call itself without end.
    list->setOnSelectionChanged([this](const HbRowSelection& s) {
      selections.push_back(s);
      list->setSelection(s);
    });
    list->setOnActivate([this](int row) { activated.push_back(row); });
    // The selection is copied at the moment the menu is asked for, so a test can tell whether a
    // right click changed it before or after the request.
    list->setOnRowContextMenu([this](int row, QPoint global) {
      menus.emplace_back(row, global);
      menuSelection = list->selection();
    });
    list->setOnSortChanged([this](const HbColumnSort& s) {
      sorts.push_back(s);
      list->setSort(s);
    });
    // The map holds just the columns that have been resized; the others keep the width from their
    // definition.
    list->setOnColumnResized([this](const QString& key, double w) {
      resized.emplace_back(key, w);
      widths[key] = w;
      list->setColumnWidths(widths);
    });
    // The table reports one change but takes the whole set, so the fixture keeps the set and
    // passes it on complete.
    list->setOnColumnVisibilityChanged([this](const QString& key, bool visible) {
      if (visible)
        hidden.erase(key);
      else
        hidden.insert(key);
      list->setHiddenColumns(hidden);
    });
    list->setGeometry(0, 0, 600, 400);
    showWindow();
  }
  // A menu left open by a failed test is closed before the rig's own teardown, so that it does not
  // reach the next test.
  void TearDown() override {
    if (auto* menu = openContextMenu()) menu->closeAll();
    KitUiRig::TearDown();
  }

  // Finds the table by its object name, so the lookup fails if the name set in SetUp changes.
  HbColumnList* table() { return ui::findByKey<HbColumnList>(window(), "songs-list"); }
  // The point is in viewport coordinates. Clicks must go to the viewport with a row that is
  // scrolled into view.
  QPoint rowPoint(int row) { return table()->rowRect(row).center(); }
  void clickRow(int row, Qt::KeyboardModifiers m = Qt::NoModifier) {
    ui::click(table()->viewport(), rowPoint(row), Qt::LeftButton, m);
  }
  std::set<int> selected() { return table()->selection().selected(); }

  HbColumnList* list;
  std::vector<HbRowSelection> selections;
  std::vector<int> activated;
  std::vector<std::pair<int, QPoint>> menus;
  HbRowSelection menuSelection;
  std::vector<HbColumnSort> sorts;
  std::vector<std::pair<QString, double>> resized;
  HbColumnWidths widths;
  std::set<QString> hidden;
};

// HbRowSelection takes the selected rows, then the focused row, then the anchor. A Shift click on
// 6 moves the focus to 6 and keeps the anchor at 3, so rows 3 to 6 are taken. A Control click on 4
// takes that row out, yet focus and anchor both move to it.
TEST_F(HbColumnListTest, ClickShiftClickAndControlClick) {
  clickRow(3);
  EXPECT_EQ(table()->selection(), HbRowSelection({3}, 3, 3));
  clickRow(6, Qt::ShiftModifier);
  EXPECT_EQ(table()->selection(), HbRowSelection({3, 4, 5, 6}, 6, 3));
  clickRow(4, Qt::ControlModifier);
  EXPECT_EQ(table()->selection(), HbRowSelection({3, 5, 6}, 4, 4));
  // A plain press inside a selection of several rows keeps them until the release.
  ui::press(table()->viewport(), rowPoint(5));
  EXPECT_EQ(selected(), (std::set<int>{3, 5, 6}));
  ui::release(table()->viewport(), rowPoint(5));
  EXPECT_EQ(selected(), (std::set<int>{5}));
  EXPECT_TRUE(table()->hasFocus());
  // The same selection again reports nothing.
  const auto before = selections.size();
  // Row 5 is already the whole selection, the focus and the anchor, so this click changes nothing
  // and no report is due.
  clickRow(5);
  EXPECT_EQ(selections.size(), before);
}

// The limit is inclusive: a gap of 300 ms makes a pair and 301 ms does not.
TEST_F(HbColumnListTest, SecondPressWithin300MsActivates) {
  struct Case {
    qint64 gap;
    bool activates;
  } cases[] = {{300, true}, {301, false}};
  int row = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    activated.clear();
    clickRow(row);
    advance(c.gap);
    clickRow(row);
    EXPECT_EQ(activated.size(), c.activates ? 1u : 0u);
    // The pause and the move to another row keep the last click of one case from pairing with the
    // first click of the next.
    advance(1000);
    row += 2;
  }
  // A third press starts a new pair.
  activated.clear();
  clickRow(2);
  clickRow(2);
  clickRow(2);
  // Clicks one and two form the pair. The third finds no open pair, so there is one activation and
  // not two.
  EXPECT_EQ(activated, std::vector<int>{2});
  // Qt's own double-click event counts as the second press.
  advance(1000);
  activated.clear();
  ui::doubleClick(table()->viewport(), rowPoint(6));
  EXPECT_EQ(activated, std::vector<int>{6});
}

TEST_F(HbColumnListTest, RightClickSelectsOutsideAndKeepsInside) {
  clickRow(2);
  clickRow(4, Qt::ShiftModifier);
  ui::click(table()->viewport(), rowPoint(3), Qt::RightButton);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].first, 3);
  EXPECT_EQ(menuSelection.selected(), (std::set<int>{2, 3, 4})) << "inside the selection it stays";
  ui::click(table()->viewport(), rowPoint(8), Qt::RightButton);
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menuSelection, HbRowSelection({8}, 8, 8)) << "the row is selected before the menu is asked for";
  EXPECT_EQ(menus[1].second, table()->viewport()->mapToGlobal(rowPoint(8)));
}

// The keyboard menu needs a focused row to belong to. Without one the key asks for no menu, and
// with one out of view the table scrolls first, so that the menu opens beside a visible row.
TEST_F(HbColumnListTest, ShiftF10ScrollsTheFocusedRowIntoViewAndOpensAThirdAcross) {
  table()->setFocus();
  ui::key(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(menus.empty()) << "no focused row";
  table()->setSelection(HbRowSelection({12}, 12, 12));
  // Row 12 covers 336 to 364 in the content, so an offset of 600 puts it above the visible part.
  table()->verticalScrollBar()->setValue(600);
  ui::key(Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_EQ(menus.size(), 1u);
  // The table scrolls back only until the row touches the top edge, at 12 * 28 = 336.
  EXPECT_EQ(table()->scrollOffset(), 12 * 28);
  // The header's 28, plus 0 for a row at the very top, plus half a row of 14 gives 42. With a
  // table 600 px wide the menu opens at (200, 42).
  const int y = 28 + 12 * 28 - 12 * 28 + 14;
  EXPECT_EQ(menus[0].second, table()->mapToGlobal(QPoint(table()->width() / 3, y)));
  ui::key(Qt::Key_Menu);
  EXPECT_EQ(menus.size(), 2u);
}

TEST_F(HbColumnListTest, KeysMoveTheSelectionAndLeaveModifiedOnes) {
  table()->setFocus();
  // With no focused row, Down starts at row 0 and does not skip to row 1.
  ui::key(Qt::Key_Down);
  EXPECT_EQ(table()->selection(), HbRowSelection({0}, 0, 0));
  ui::key(Qt::Key_End);
  EXPECT_EQ(table()->selection().focused(), 999);
  EXPECT_EQ(table()->scrollOffset(), table()->verticalScrollBar()->maximum());
  ui::key(Qt::Key_Return);
  EXPECT_EQ(activated, std::vector<int>{999});
  const auto before = selections.size();
  // Alt with an arrow and the plain space bar are not the table's keys, so neither may change the
  // selection.
  ui::key(Qt::Key_Up, Qt::AltModifier);
  ui::key(Qt::Key_Space);
  EXPECT_EQ(selections.size(), before);
  ui::key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(table()->selection().selectionSize(), 1000);
}

// The highlight follows the last kind of input: a key turns it on and a mouse press turns it off,
// though the table keeps its selection behaviour in both cases.
TEST_F(HbColumnListTest, FocusRingAfterKeysNotAfterTheMouse) {
  table()->setFocus();
  ui::key(Qt::Key_Down);
  EXPECT_TRUE(focusHighlightVisible());
  clickRow(1);
  EXPECT_FALSE(focusHighlightVisible());
  EXPECT_EQ(selected(), std::set<int>{1});
  ui::hover(table()->viewport(), rowPoint(4));
  EXPECT_EQ(table()->hoveredRow(), 4);
  ui::unhover(table()->viewport());
  // The hovered row is optional and becomes empty once the pointer leaves, rather than keeping the
  // last row.
  EXPECT_FALSE(table()->hoveredRow());
}

TEST_F(HbColumnListTest, HeaderClickSortsAndAHandleDragReportsOnce) {
  auto* header = table()->header();
  const QRect artist = header->cellRect("artist");
  // The second click on the same header reverses the direction, while a click on another column
  // starts again with ascending.
  ui::click(header, artist.center() - QPoint(20, 0));
  ui::click(header, artist.center() - QPoint(20, 0));
  ui::click(header, header->cellRect("title").center());
  EXPECT_EQ(sorts, (std::vector<HbColumnSort>{{"artist", HbSortDirection::ascending},
                                              {"artist", HbSortDirection::descending},
                                              {"title", HbSortDirection::ascending}}));

  const QPoint grip = header->handleRect("artist").center();
  // The drag moves through several points but is reported once, with the final width of 160 + 40 =
  // 200.
  ui::drag(header, grip, grip + QPoint(40, 0), 4);
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0], std::pair(QString("artist"), 200.0));
  EXPECT_EQ(sorts.size(), 3u) << "a press on the handle never sorts";
  // Past the minimum it stops there.
  const QPoint grip2 = header->handleRect("artist").center();
  // The handle was looked up again because the first drag moved it. Going 500 px left from 200
  // would give -300, so the width is held at the minimum of 80.
  ui::drag(header, grip2, grip2 - QPoint(500, 0), 3);
  EXPECT_EQ(resized.back(), std::pair(QString("artist"), 80.0));
  EXPECT_FALSE(header->isResizable(table()->columns()[0])) << "flexible columns have no handle";
}

TEST_F(HbColumnListTest, HeaderMenuKeepsTheLastVisibleColumn) {
  auto* header = table()->header();
  // The fixture's set and the table's must agree before the click, because the callback removes
  // "time" from the fixture's set and passes on the rest.
  hidden = {"artist", "time"};
  table()->setHiddenColumns(hidden);
  ui::click(header, header->cellRect("title").center(), Qt::RightButton);
  HbMenuPanel* menu = openContextMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->entries().size(), 3u);
  // The menu lists hidden columns too, in column order. Title is the last one showing, so its
  // entry is checked but has no action, and the table cannot lose all its columns.
  EXPECT_EQ(menu->entries()[0].item()->checked, true);
  EXPECT_FALSE(menu->entries()[0].item()->onSelected);
  ui::click(menu, menu->entryRect(2).center());  // show "Time" again
  EXPECT_EQ(hidden, std::set<QString>{"artist"});
  EXPECT_FALSE(openContextMenu());

  // Without this callback nobody could act on a choice, so the right click opens nothing.
  table()->setOnColumnVisibilityChanged({});
  ui::click(header, header->cellRect("title").center(), Qt::RightButton);
  EXPECT_FALSE(openContextMenu()) << "no menu without a visibility callback";
}

TEST_F(HbColumnListTest, AccessibilityTableRowsCellsAndHeaders) {
  table()->setSort(HbColumnSort{"artist", HbSortDirection::ascending});
  table()->setSelection(HbRowSelection({1}, 1, 1));
  QAccessibleInterface* t = ui::accessibleOf(table());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->role(), QAccessible::Table);
  EXPECT_EQ(t->text(QAccessible::Name), "Songs");
  EXPECT_EQ(t->childCount(), 1 + 1000);
  QAccessibleInterface* header = t->child(0);
  // Title gives one child, and artist and time give a cell and a handle each: 1 + 2 + 2 = 5. Index
  // 1 is therefore the artist cell and index 2 its handle.
  ASSERT_EQ(header->childCount(), 5);  // the flexible title has no handle
  EXPECT_EQ(header->child(1)->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(header->child(1)->text(QAccessible::Name), "Artist");
  EXPECT_EQ(header->child(1)->text(QAccessible::Value), "Sorted ascending");
  EXPECT_EQ(header->child(1)->text(QAccessible::Description), "Sorted ascending")
      << "the description reaches screen readers on Linux";
  EXPECT_EQ(header->child(0)->text(QAccessible::Description), "");
  QAccessibleInterface* handle = header->child(2);
  EXPECT_EQ(handle->text(QAccessible::Name), "Resize column Artist");
  EXPECT_EQ(handle->text(QAccessible::Value), "160");
  EXPECT_EQ(handle->text(QAccessible::Description), "") << "no bare \"144 – 176\" to read";
  ASSERT_TRUE(handle->valueInterface()) << "screen readers read a slider's number here";
  EXPECT_EQ(handle->valueInterface()->currentValue().toDouble(), 160);
  EXPECT_EQ(handle->valueInterface()->minimumValue().toDouble(), 80);
  EXPECT_EQ(handle->valueInterface()->maximumValue().toDouble(), 800);
  EXPECT_FALSE(header->child(1)->valueInterface()) << "a header cell adjusts no number";
  // One step from assistive technology adds 16 px, 160 to 176, and is reported through the same
  // callback as a drag.
  handle->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(resized.back(), std::pair(QString("artist"), 176.0));

  // Child 2 is row 1, because the header takes index 0.
  QAccessibleInterface* row = t->child(2);
  EXPECT_EQ(row->role(), QAccessible::Row);
  EXPECT_EQ(row->text(QAccessible::Name), "Song 1");
  EXPECT_TRUE(row->state().selected);
  EXPECT_EQ(row->childCount(), 3);
  EXPECT_EQ(row->child(0)->text(QAccessible::Name), "Title 1");
  EXPECT_EQ(t->indexOfChild(row), 2);
  EXPECT_EQ(t->indexOfChild(t->child(900)), 900) << "rows out of view are found too";
  EXPECT_EQ(row->parent(), t);
  EXPECT_EQ(row->indexOfChild(row->child(2)), 2);
  // Child 5 is row 4. The press action selects it just as a plain click would, replacing the
  // earlier selection.
  t->child(5)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(table()->selection(), HbRowSelection({4}, 4, 4));
}

TEST_F(HbColumnListTest, ScreenReadersReadPlacesHeadersAndSelectionThroughTheTable) {
  table()->setSelection(HbRowSelection({1}, 1, 1));
  QAccessibleInterface* t = ui::accessibleOf(table());
  QAccessibleTableInterface* grid = t->tableInterface();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->rowCount(), 1000);
  EXPECT_EQ(grid->columnCount(), 3);
  // cellAt counts data rows without the header, so (1, 1) is the cell that the tree holds at child
  // 2, child 1. Both ways have to return one node, or a screen reader would see two cells for one
  // place.
  QAccessibleInterface* cell = grid->cellAt(1, 1);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->text(QAccessible::Name), "Artist 1");
  EXPECT_EQ(cell, t->child(2)->child(1)) << "the same node as the row's cell";
  ASSERT_TRUE(cell->tableCellInterface());
  EXPECT_EQ(cell->tableCellInterface()->rowIndex(), 1);
  EXPECT_EQ(cell->tableCellInterface()->columnIndex(), 1);
  EXPECT_TRUE(cell->tableCellInterface()->isSelected());
  ASSERT_EQ(cell->tableCellInterface()->columnHeaderCells().size(), 1);
  EXPECT_EQ(cell->tableCellInterface()->columnHeaderCells()[0]->text(QAccessible::Name), "Artist");
  EXPECT_EQ(cell->tableCellInterface()->table(), t);
  // Valid rows end at 999 and columns at 2; an index past either gives null.
  EXPECT_FALSE(grid->cellAt(1000, 0));
  EXPECT_FALSE(grid->cellAt(0, 3));
  EXPECT_EQ(grid->selectedRows(), QList<int>{1});
  // One selected row across three columns counts as three cells.
  EXPECT_EQ(grid->selectedCellCount(), 3);

  // selectRow adds to the selection and unselectRow takes one row out, unlike the press action,
  // which replaces everything.
  EXPECT_TRUE(grid->selectRow(3));
  EXPECT_EQ(table()->selection().selected(), (std::set<int>{1, 3}));
  EXPECT_TRUE(grid->unselectRow(1));
  EXPECT_EQ(grid->selectedRows(), QList<int>{3});
  EXPECT_FALSE(grid->selectRow(1000));

  // Hidden (another section shows), nothing of the table is showing or focusable.
  table()->hide();
  EXPECT_TRUE(t->child(0)->state().invisible);
  EXPECT_TRUE(t->child(4)->state().invisible);
  EXPECT_FALSE(t->child(4)->state().focusable);
}

TEST_F(HbColumnListTest, MovingTheRowTellsScreenReadersTheFocusAndTheSelection) {
  ui::AccessibleEventLog events;
  QAccessibleInterface* t = ui::accessibleOf(table());
  const auto row = [&](int r) { return t->child(1 + r); };
  // Focus is dropped, the selection set, waiting events delivered and the log emptied, so the
  // counts below hold only what setFocus causes.
  table()->clearFocus();
  table()->setSelection(HbRowSelection({2}, 2, 2));
  QCoreApplication::processEvents();
  events.clear();
  table()->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(events.count(row(2), QAccessible::Focus), 1) << "taking focus names the focused row";
  EXPECT_TRUE(row(2)->state().focused);

  events.clear();
  ui::key(Qt::Key_Down);
  ASSERT_EQ(table()->selection(), HbRowSelection({3}, 3, 3));
  // Moving by one row sends three events: focus and selection added for row 3, and selection
  // removed for row 2.
  EXPECT_EQ(events.count(row(3), QAccessible::Focus), 1);
  EXPECT_EQ(events.count(row(3), QAccessible::SelectionAdd), 1);
  EXPECT_EQ(events.count(row(2), QAccessible::SelectionRemove), 1);
  EXPECT_TRUE(row(3)->state().focused);
  EXPECT_FALSE(row(2)->state().focused);

  events.clear();
  ui::key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(events.count(row(4), QAccessible::SelectionAdd), 1);
  EXPECT_EQ(events.count(row(3), QAccessible::SelectionRemove), 0) << "row 3 stays selected";
  EXPECT_EQ(events.count(row(4), QAccessible::Focus), 1);

  events.clear();
  // About a thousand rows change at once here, so the table sends a single event for itself in
  // place of one per row.
  ui::key(Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(table()->selection().selectionSize(), 1000);
  EXPECT_EQ(events.count(table(), QAccessible::Selection), 1) << "one event stands for a thousand rows";
  EXPECT_EQ(events.count(row(500), QAccessible::SelectionAdd), 0);

  // A selection set from outside while the table has no focus moves no focus.
  table()->clearFocus();
  events.clear();
  table()->setSelection(HbRowSelection({7}, 7, 7));
  EXPECT_EQ(events.count(row(7), QAccessible::Focus), 0);
  // Going from 1,000 selected rows to row 7 alone deselects 999, which again is told by one event.
  EXPECT_EQ(events.count(table(), QAccessible::Selection), 1);
}

TEST_F(HbColumnListTest, EmptyTableShowsTheHeaderAndIgnoresKeys) {
  // With no rows, Down has nowhere to go and reports nothing, and no point maps to a row.
  table()->setRowCount(0);
  table()->setFocus();
  ui::key(Qt::Key_Down);
  EXPECT_TRUE(selections.empty());
  EXPECT_FALSE(table()->rowAt(QPoint(10, 10)));
}

// In this direction a column's end edge is its left one. The handle sits there, and dragging it 40
// px to the left widens the column from 160 to 200.
TEST_F(HbColumnListTest, RightToLeftColumnsStartAtTheRightAndWidenLeftwards) {
  table()->setLayoutDirection(Qt::RightToLeft);
  auto* header = table()->header();
  const QRect title = header->cellRect("title");
  const QRect artist = header->cellRect("artist");
  // QRect::right() is the last pixel inside the rectangle, hence the added 1.
  EXPECT_EQ(title.right() + 1, header->width()) << "the first column at the reading start";
  EXPECT_LT(artist.left(), title.left());
  const QPoint grip = header->handleRect("artist").center();
  EXPECT_LE(grip.x(), artist.left() + HbColumnHeader::kHandleWidth);
  ui::drag(header, grip, grip - QPoint(40, 0), 4);
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0], std::pair(QString("artist"), 200.0));
}

}  // namespace
