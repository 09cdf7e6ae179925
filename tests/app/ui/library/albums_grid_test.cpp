/*
 * Tests the albums grid on two levels. The layout functions are checked first as plain arithmetic,
 * without a window. The fixture then shows a real AlbumsGridView, sends it keys and mouse events,
 * and reads the outcome from three places: the shared AlbumsGridState, the view itself, and the
 * keys recorded by the open and menu callbacks. The last tests read the same grid through Qt's
 * accessibility interfaces.
 */
#include "app/ui/library/albums_grid.h"
#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_context_menu.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QScrollBar>

using namespace velodia;
namespace ui = velodia::testing;

namespace {

struct GridLayoutCase {
  double width, height;
  int columns;
  double tileWidth;
  int rowsPerPage;
};

TEST(AlbumsGridLayoutTest, ColumnsTileWidthAndRowsPerPageFollowTheSize) {
  const double text = albumTextHeight();
  EXPECT_DOUBLE_EQ(text, 1.35 * 14 + 1.35 * 12 + 12);
  // The padding takes 24 px of the width and tiles are 12 px apart. Text height is 47.1, so at 600
  // px a row takes 184 + 47.1 + 12 = 243.1 and only one fits into 480. At 24 px wide a row is 59.1
  // high, and 480 / 59.1 gives 8.
  const GridLayoutCase cases[] = {
      {600, 480, 3, 184, 1},  // floor(588 / 180) columns of (576 - 24) / 3
      {191, 480, 1, 167, 2},  // one column, narrower than 168
      {1000, 800, 5, (976 - 48) / 5.0, 3},
      {100, 10, 1, 76, 1},  // a page is never less than a row
      {24, 480, 1, 0, 8},   // no room: a zero-wide tile, still one column
  };
  for (const GridLayoutCase& c : cases) {
    const AlbumsGridLayout l = albumsGridLayout(c.width, c.height, text);
    EXPECT_EQ(l.columns, c.columns) << c.width;
    EXPECT_DOUBLE_EQ(l.tileWidth, c.tileWidth) << c.width;
    EXPECT_DOUBLE_EQ(l.tileHeight, c.tileWidth + text) << c.width;
    EXPECT_DOUBLE_EQ(l.rowExtent, c.tileWidth + text + 12) << c.width;
    EXPECT_EQ(l.rowsPerPage, c.rowsPerPage) << c.width;
  }
  const AlbumsGridLayout l = albumsGridLayout(600, 480, text);
  // Index 4 in three columns is row 1, column 1, so its left edge is 12 + 184 + 12 = 208.
  EXPECT_EQ(albumTileRect(l, 4), QRectF(12 + 184 + 12, 12 + l.rowExtent, 184, l.tileHeight));
  EXPECT_EQ(albumsGridRowCount(l, 7), 3);
  // Each row's extent includes the gap below it, and the extra 12 is the padding at the top.
  // Without albums there is no padding either.
  EXPECT_DOUBLE_EQ(albumsGridContentHeight(l, 7), 3 * l.rowExtent + 12);
  EXPECT_DOUBLE_EQ(albumsGridContentHeight(l, 0), 0);
}

TEST(AlbumsGridLayoutTest, TheSelectionIsClampedIntoTheAlbums) {
  EXPECT_EQ(clampedAlbumSelection(std::nullopt, 5), std::nullopt);
  EXPECT_EQ(clampedAlbumSelection(3, 0), std::nullopt);
  EXPECT_EQ(clampedAlbumSelection(12, 5), 4);
  EXPECT_EQ(clampedAlbumSelection(2, 5), 2);
}

struct GridScrollCase {
  const char* what;
  int index;
  double offset;
  // Empty when the row is already in view and nothing should scroll.
  std::optional<double> target;
};

TEST(AlbumsGridLayoutTest, ScrollTargetsBringTheRowIntoViewWithTheInset) {
  // Three columns, rows 200 apart, a 450 px view over a range up to 1000.
  const GridScrollCase cases[] = {
      {"in view", 4, 0, std::nullopt},
      {"ends below: its extent ends 12 px above the bottom", 6, 0, 2 * 200 + 12 + 200 - 450 + 12},
      {"far below: no further than the end", 29, 0, 1000},
      {"starts above: its tiles start 12 px below the top", 3, 300, 200},
      {"the first row goes to the top", 0, 100, 0},
      {"partly shown at the top counts as above", 3, 213, 200},
  };
  for (const GridScrollCase& c : cases)
    EXPECT_EQ(albumsGridScrollTarget(c.index, 3, 200, c.offset, 450, 1000), c.target) << c.what;
  EXPECT_EQ(albumsGridScrollTarget(6, 3, 0, 0, 450, 1000), std::nullopt) << "not laid out";
}

// The key depends on the number only, so a different artist does not change it. Numbers start at
// 1: index 4 is "album 5:::band".
AlbumPtr gridAlbum(int i, std::optional<QString> artist = QString("Band")) {
  auto a = std::make_shared<AlbumGroup>();
  a->title = QString("Album %1").arg(i);
  a->albumArtist = artist;
  a->key = QString("album %1:::band").arg(i);
  return a;
}

QList<AlbumPtr> gridAlbums(int count) {
  QList<AlbumPtr> albums;
  for (int i = 1; i <= count; ++i) albums << gridAlbum(i);
  return albums;
}

class AlbumsGridTest : public ui::KitUiRig {
 protected:
  // Fills and sizes the grid before showing the window, so the first layout is already the 600 by
  // 480 one with three columns. The callbacks only record album keys; the menu gets one entry so
  // that there is something to open.
  void start(QList<AlbumPtr> albums) {
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    // Takes the window's first focus, so that the grid gains it only when told.
    other = new QWidget(window());
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(0, 0, 1, 1);
    grid = new AlbumsGridView(state, window());
    grid->setSemanticsLabel("Albums");
    grid->setOpenAction([this](const AlbumPtr& a) { opened << a->key; });
    grid->setMenuBuilder([this](const AlbumPtr& a) {
      menus << a->key;
      harbeck::HbMenuItem play;
      play.label = "Play";
      play.onSelected = [] {};
      return harbeck::HbMenuEntries{play};
    });
    grid->setAlbums(std::move(albums));
    grid->setGeometry(0, 0, 600, 480);
    showWindow();
  }
  void focusGrid() {
    grid->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
  }
  // With repeat set, the event counts as the auto-repeat of a held key. Pending events are handled
  // before returning, so tests can check at once.
  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier, bool repeat = false) {
    ui::key(k, m, grid, repeat);
    QCoreApplication::processEvents();
  }
  // The rectangle follows the scroll position, so the point suits events sent to the viewport but
  // has to be asked for again after scrolling.
  QPoint centreOf(int index) {
    return grid->tileRect(AlbumsGridView::tileKey(*grid->albums()[index])).center();
  }
  void TearDown() override {
    // A menu left open by a test is closed while the window still exists.
    if (auto* menu = harbeck::openContextMenu()) menu->closeAll();
    KitUiRig::TearDown();
  }

  AlbumsGridState state;
  AlbumsGridView* grid = nullptr;
  QWidget* other = nullptr;
  QStringList opened, menus;
};

TEST_F(AlbumsGridTest, TheScrollbarIsDrawnOverTheTilesAndTakesNoWidth) {
  // Enough albums to scroll at both widths: the bar shows, and the columns
  // are worked out from the whole width all the same.
  start(gridAlbums(40));
  struct WidthCase {
    int width;
    int columns;
    double tileWidth;
  };
  for (const WidthCase& c : {WidthCase{600, 3, 184}, WidthCase{191, 1, 167}}) {
    grid->setGeometry(0, 0, c.width, 480);
    QCoreApplication::processEvents();
    EXPECT_GT(grid->verticalScrollBar()->maximum(), 0) << c.width;
    EXPECT_TRUE(grid->verticalScrollBar()->isVisible()) << c.width;
    // The viewport keeps the full width although the bar is visible. A bar that took space would
    // shrink the tiles, and the tile widths here equal those worked out without any bar.
    EXPECT_EQ(grid->viewport()->width(), c.width);
    EXPECT_EQ(state.columns(), c.columns) << c.width;
    EXPECT_DOUBLE_EQ(grid->currentLayout().tileWidth, c.tileWidth) << c.width;
  }
}

TEST_F(AlbumsGridTest, FocusSelectsTheFirstTileAndTheHighlightFollowsFocus) {
  start(gridAlbums(8));
  EXPECT_EQ(grid->highlightedIndex(), std::nullopt);
  focusGrid();
  EXPECT_EQ(state.selectedIndex(), 0);
  EXPECT_EQ(grid->highlightedIndex(), 0);
  key(Qt::Key_Right);
  // Losing focus hides the highlight but leaves the index in the state, so focus coming back shows
  // tile 1 and not the first one again.
  other->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(grid->highlightedIndex(), std::nullopt);
  EXPECT_EQ(state.selectedIndex(), 1);
  focusGrid();
  EXPECT_EQ(grid->highlightedIndex(), 1);
}

TEST_F(AlbumsGridTest, ArrowsMoveAndEnterOpensOnceWhileHeld) {
  start(gridAlbums(8));
  focusGrid();
  key(Qt::Key_Right);
  key(Qt::Key_Down);  // three columns: 1 -> 4
  EXPECT_EQ(state.selectedIndex(), 4);
  key(Qt::Key_Return);
  // Auto-repeats of the held key must not open the album again.
  key(Qt::Key_Return, Qt::NoModifier, true);
  key(Qt::Key_Return, Qt::NoModifier, true);
  EXPECT_EQ(opened, QStringList{"album 5:::band"});
  key(Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier);
  EXPECT_EQ(opened.size(), 2);
  key(Qt::Key_Return, Qt::ControlModifier);
  key(Qt::Key_Return, Qt::AltModifier);
  EXPECT_EQ(opened.size(), 2);
  // The short last row takes its last tile.
  key(Qt::Key_Right);
  // From index 5, a row down would be index 8, past the last album, so the selection stops at 7.
  key(Qt::Key_Down);
  EXPECT_EQ(state.selectedIndex(), 7);
  key(Qt::Key_End);
  key(Qt::Key_Home);
  EXPECT_EQ(state.selectedIndex(), 0);
}

TEST_F(AlbumsGridTest, WithoutAlbumsNothingMovesOrOpens) {
  start({});
  focusGrid();
  EXPECT_EQ(state.selectedIndex(), std::nullopt);
  key(Qt::Key_Down);
  key(Qt::Key_End);
  key(Qt::Key_Return);
  EXPECT_EQ(state.selectedIndex(), std::nullopt);
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AlbumsGridTest, AShrunkListHighlightsTheLastAlbumWithoutForgettingTheIndex) {
  start(gridAlbums(20));
  focusGrid();
  state.select(12);
  // Index 12 is beyond five albums, so the view shows index 4 while the state keeps 12. Return
  // acts on the tile that is shown.
  grid->setAlbums(gridAlbums(5));
  EXPECT_EQ(grid->highlightedIndex(), 4);
  EXPECT_EQ(state.selectedIndex(), 12);
  key(Qt::Key_Return);
  EXPECT_EQ(opened, QStringList{"album 5:::band"});
}

TEST_F(AlbumsGridTest, MovingPastTheViewScrollsTheRowInWithTheInset) {
  start(gridAlbums(20));
  focusGrid();
  const double extent = grid->currentLayout().rowExtent;
  const int viewport = grid->viewport()->height();
  key(Qt::Key_Down);
  // With a row extent of 243.1 and a 480 px viewport, row 1 gives 30.2, rounded to 30. The second
  // step replaces extent by 2 * extent for row 2 and gives 273.
  EXPECT_EQ(grid->scrollOffset(), std::lround(extent + 12 + extent - viewport + 12));
  key(Qt::Key_Down);
  EXPECT_EQ(grid->scrollOffset(), std::lround(2 * extent + 12 + extent - viewport + 12));
  // The tile's rectangle follows the scroll.
  EXPECT_TRUE(grid->viewport()->rect().contains(grid->tileRect("album-album 7:::band")));
  key(Qt::Key_Up);
  key(Qt::Key_Up);
  EXPECT_EQ(grid->scrollOffset(), 0);
  EXPECT_EQ(state.scrollOffset(), 0);
}

TEST_F(AlbumsGridTest, AClickOpensAndARightClickSelectsThenOpensTheMenu) {
  start(gridAlbums(8));
  ui::click(grid->viewport(), centreOf(2));
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, QStringList{"album 3:::band"});
  // A press that drags off more than 4 px opens nothing; neither does a gap.
  ui::press(grid->viewport(), centreOf(1));
  ui::moveHeld(grid->viewport(), centreOf(1) + QPoint(6, 0));
  ui::release(grid->viewport(), centreOf(1) + QPoint(6, 0));
  // The point (5, 5) lies in the 12 px padding, outside the tiles.
  ui::click(grid->viewport(), QPoint(5, 5));
  QCoreApplication::processEvents();
  EXPECT_EQ(opened.size(), 1);

  ui::click(grid->viewport(), centreOf(5), Qt::RightButton);
  EXPECT_EQ(state.selectedIndex(), 5);
  EXPECT_EQ(menus, QStringList{"album 6:::band"});
  EXPECT_NE(harbeck::openContextMenu(), nullptr);
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(AlbumsGridTest, TheMenuKeyOpensTheSelectedTilesMenu) {
  start(gridAlbums(8));
  focusGrid();
  key(Qt::Key_Right);
  key(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_EQ(menus, QStringList{"album 2:::band"});
  EXPECT_NE(harbeck::openContextMenu(), nullptr);
}

TEST_F(AlbumsGridTest, TheGridIsOneNamedContainerOfNamedTiles) {
  QList<AlbumPtr> albums = gridAlbums(2);
  // An artist made only of spaces has to be read out like a missing one.
  albums << gridAlbum(3, QString("   "));
  start(albums);
  focusGrid();
  QAccessibleInterface* node = ui::accessibleOf(grid);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::List);
  EXPECT_EQ(node->text(QAccessible::Name), "Albums");
  ASSERT_EQ(node->childCount(), 3);
  EXPECT_EQ(node->child(0)->text(QAccessible::Name), "Album 1 · Band");
  EXPECT_TRUE(node->child(0)->state().selected);
  EXPECT_EQ(node->child(2)->text(QAccessible::Name), "Album 3 · Unknown artist");
  EXPECT_FALSE(node->child(2)->state().selected);
  EXPECT_EQ(node->indexOfChild(node->child(2)), 2);
  // A press sent by a screen reader has to end in the same open action as a click.
  node->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, QStringList{"album 2:::band"});
}

// A 600 px grid lays out three tiles a row: a screen reader reads row and
// column and hears each arrow key move the selected tile.
TEST_F(AlbumsGridTest, ScreenReadersWalkTheGridAsATableAndHearEachMove) {
  start(gridAlbums(8));
  // Created before the grid takes focus, so that the focus event for the first tile is caught.
  ui::AccessibleEventLog events;
  focusGrid();
  QCoreApplication::processEvents();
  QAccessibleInterface* node = ui::accessibleOf(grid);
  QAccessibleTableInterface* table = node->tableInterface();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->columnCount(), 3);
  EXPECT_EQ(table->rowCount(), 3);
  // Row 1, column 2 is index 1 * 3 + 2 = 5, and both routes have to return the same interface
  // object.
  EXPECT_EQ(table->cellAt(1, 2), node->child(5));
  EXPECT_EQ(table->cellAt(1, 2)->tableCellInterface()->rowIndex(), 1);
  EXPECT_EQ(table->cellAt(1, 2)->tableCellInterface()->columnIndex(), 2);
  EXPECT_EQ(events.count(node->child(0), QAccessible::Focus), 1) << "taking focus names the selected tile";

  events.clear();
  // Down moves from tile 0 to tile 3. Each of the three events may come only once, or the reader
  // would announce the move twice.
  key(Qt::Key_Down);
  EXPECT_EQ(events.count(node->child(3), QAccessible::Focus), 1);
  EXPECT_EQ(events.count(node->child(3), QAccessible::SelectionAdd), 1);
  EXPECT_EQ(events.count(node->child(0), QAccessible::SelectionRemove), 1);
  EXPECT_EQ(table->selectedRows(), QList<int>{1});
  EXPECT_TRUE(node->child(3)->state().focused);
}

}  // namespace
