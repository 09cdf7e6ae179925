/*
 * Checks a row of album tiles in two stages: first the plain layout functions, which turn a text
 * height into sizes, rectangles and hits without a widget, then a live strip driven by mouse,
 * wheel and accessibility calls. The widget tests must call start first, since strip is null until
 * then. The open action and the menu builder write album keys into opened and menus, and the tests
 * compare those lists with what they expect.
 */
#include "app/ui/library/artist_albums_strip.h"
#include "app/messages/localization_scope.h"
#include "app/ui/library/albums_grid_layout.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_scrollbar.h"
#include "tests/support/ui/kit_ui_rig.h"

using namespace velodia;
namespace ui = velodia::testing;

namespace {

// A point in a row of tiles and the index it should hit; an empty tile means that the point hits
// none.
struct StripHitCase {
  const char* what;
  double x, y;
  std::optional<int> tile;
};

// The step from one tile to the next is 116, the 112 of the tile plus the gap of 4. Tile 2
// therefore starts at 10 + 232 = 242.
TEST(ArtistAlbumsStripLayoutTest, TilesAre112WideAnd4ApartInOneRow) {
  const double text = albumTextHeight();
  // The strip is 4 taller than its tiles, whose own height is 112 plus the text.
  EXPECT_DOUBLE_EQ(artistAlbumsStripHeight(text), 112 + text + 4);
  EXPECT_EQ(artistStripTileRect(0, text), QRectF(10, 0, 112, 112 + text));
  EXPECT_EQ(artistStripTileRect(2, text), QRectF(10 + 2 * 116, 0, 112, 112 + text));
  // An empty row is 0 wide, without the two insets of 10. Three tiles need 10 + 336 + 8 + 10 =
  // 364, as there is no gap after the last.
  EXPECT_DOUBLE_EQ(artistStripContentWidth(0), 0);
  EXPECT_DOUBLE_EQ(artistStripContentWidth(1), 10 + 112 + 10);
  EXPECT_DOUBLE_EQ(artistStripContentWidth(3), 10 + 3 * 112 + 2 * 4 + 10);
  // Three tiles.
  const StripHitCase cases[] = {
      {"the first tile", 10, 5, 0},
      {"the inset before it", 9.5, 5, std::nullopt},
      {"the gap after the first", 10 + 112 + 1, 5, std::nullopt},
      {"the second tile", 10 + 116, 5, 1},
      {"the end of the last", 10 + 2 * 116 + 111, 5, 2},
      {"past the last", 10 + 3 * 116 + 5, 5, std::nullopt},
      {"below the tiles", 20, 112 + text + 1, std::nullopt},
  };
  for (const StripHitCase& c : cases) EXPECT_EQ(artistStripTileAt(c.x, c.y, 3, text), c.tile) << c.what;
}

// The key is set by hand and ends in "band" whatever the artist is, so a test can name an album by
// its number alone.
AlbumPtr stripAlbum(int i, std::optional<QString> artist = QString("Band")) {
  auto a = std::make_shared<AlbumGroup>();
  a->title = QString("Album %1").arg(i);
  a->albumArtist = artist;
  a->key = QString("album %1:::band").arg(i);
  return a;
}

class ArtistAlbumsStripTest : public ui::KitUiRig {
 protected:
  // Builds the strip with count albums, shows the window and then gives the focus to other. The
  // albums are numbered from 1, so index 1 is "Album 2".
  void start(int count, int width = 300) {
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    // A second focusable widget, there to hold the focus while the strip is clicked.
    other = new QWidget(window());
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(0, 0, 1, 1);
    strip = new ArtistAlbumsStrip(window());
    strip->setSemanticsLabel("Albums");
    strip->setOpenAction([this](const AlbumPtr& a) { opened << a->key; });
    strip->setMenuBuilder([this](const AlbumPtr& a) {
      menus << a->key;
      harbeck::HbMenuItem play;
      play.label = "Play";
      play.onSelected = [] {};
      return harbeck::HbMenuEntries{play};
    });
    QList<AlbumPtr> albums;
    // The loop stops one short, because the last album is added apart with a blank artist. With a
    // count of 3, albums 1 and 2 are by "Band" and album 3 has the artist " ".
    for (int i = 1; i < count; ++i) albums << stripAlbum(i);
    if (count > 0) albums << stripAlbum(count, QString(" "));
    strip->setAlbums(albums);
    // The test picks the width, but the height stays the one that the strip has after setAlbums.
    strip->setGeometry(0, 10, width, strip->height());
    showWindow();
    other->setFocus();
    QCoreApplication::processEvents();
  }
  // Goes through the tile's key, so the point follows the scroll offset and is right after
  // scrolling too.
  QPoint centreOf(int index) {
    return strip->tileRect(AlbumTilesView::tileKey(*strip->albums()[index])).center();
  }
  // A menu left open by a test is closed before the rig takes the window down.
  void TearDown() override {
    if (auto* menu = harbeck::openContextMenu()) menu->closeAll();
    KitUiRig::TearDown();
  }

  ArtistAlbumsStrip* strip = nullptr;
  QWidget* other = nullptr;
  QStringList opened, menus;
};

TEST_F(ArtistAlbumsStripTest, AClickOpensAndARightClickOpensTheMenuSelectingNothing) {
  start(4);
  EXPECT_EQ(strip->height(), int(std::ceil(artistAlbumsStripHeight(albumTextHeight()))));
  ui::click(strip->viewport(), centreOf(1));
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, QStringList{"album 2:::band"});
  // A press that drags off more than 4 px opens nothing; neither does a gap.
  ui::press(strip->viewport(), centreOf(0));
  // The move and the release are both 6 px from the press, beyond the limit of 4, while still over
  // the same tile.
  ui::moveHeld(strip->viewport(), centreOf(0) + QPoint(6, 0));
  ui::release(strip->viewport(), centreOf(0) + QPoint(6, 0));
  // The first tile ends at 122 and the second starts at 126, so x = 124 is in the gap.
  ui::click(strip->viewport(), QPoint(10 + 112 + 2, 40));
  // Events run before the count is read, so an open that was merely queued would show up as a
  // second entry.
  QCoreApplication::processEvents();
  EXPECT_EQ(opened.size(), 1);
  // The strip takes no focus from what had it.
  EXPECT_TRUE(other->hasFocus());

  ui::click(strip->viewport(), centreOf(0), Qt::RightButton);
  EXPECT_EQ(menus, QStringList{"album 1:::band"});
  EXPECT_NE(harbeck::openContextMenu(), nullptr);
  EXPECT_EQ(strip->highlightedIndex(), std::nullopt);
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(ArtistAlbumsStripTest, TheWheelScrollsTheRowSidewaysAndTheTilesFollow) {
  start(6);  // 6 × 116 + 16 = 712 px of content in 300
  ASSERT_GT(strip->scrollbar()->maximum(), 0);
  EXPECT_TRUE(strip->scrollbar()->isVisible());
  const QRect before = strip->tileRect("album-album 5:::band");
  ui::wheel(strip->viewport(), QPoint(0, -120), QPoint(150, 40));
  const double moved = strip->scrollOffset();
  EXPECT_GT(moved, 0);
  // Tiles sit at whole pixels, so the offset is cut to an int before it is compared.
  EXPECT_EQ(strip->tileRect("album-album 5:::band"), before.translated(-int(moved), 0));
  // Twenty more turns are far more than the row needs, which shows that the offset stops at the
  // scrollbar's maximum.
  for (int i = 0; i < 20; ++i) ui::wheel(strip->viewport(), QPoint(0, -120), QPoint(150, 40));
  EXPECT_EQ(strip->scrollOffset(), strip->scrollbar()->maximum());
  // Scrolled to the end, the last tile is clickable.
  ui::click(strip->viewport(), centreOf(5));
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, QStringList{"album 6:::band"});
}

// Two tiles take 10 + 224 + 4 + 10 = 248 px, less than the 300 given by start.
TEST_F(ArtistAlbumsStripTest, ARowThatFitsHasNoScrollbar) {
  start(2);
  EXPECT_EQ(strip->scrollbar()->maximum(), 0);
  EXPECT_FALSE(strip->scrollbar()->isVisible());
}

TEST_F(ArtistAlbumsStripTest, TheRowIsOneNamedContainerOfTilesNamedAsInTheGrid) {
  start(3);
  QAccessibleInterface* node = ui::accessibleOf(strip);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::List);
  EXPECT_EQ(node->text(QAccessible::Name), "Albums");
  ASSERT_EQ(node->childCount(), 3);
  EXPECT_EQ(node->child(0)->text(QAccessible::Name), "Album 1 · Band");
  EXPECT_EQ(node->child(2)->text(QAccessible::Name), "Album 3 · Unknown artist");
  // A tile can be pressed and can show its menu, but it does not report itself as selectable, in
  // line with a strip that highlights nothing on a click.
  EXPECT_FALSE(node->child(0)->state().selectable);
  node->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, QStringList{"album 2:::band"});
  node->child(2)->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  EXPECT_EQ(menus, QStringList{"album 3:::band"});
}

TEST_F(ArtistAlbumsStripTest, RightToLeftTheFirstTileIsAtTheRight) {
  start(2);
  strip->setLayoutDirection(Qt::RightToLeft);
  const QRect first = strip->tileRect("album-album 1:::band");
  // QRect::right() is the last pixel inside the rectangle, hence the extra 1 beside the inset of
  // 10.
  EXPECT_EQ(first.right(), strip->viewport()->width() - 10 - 1);
  ui::click(strip->viewport(), first.center());
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, QStringList{"album 1:::band"});
}

}  // namespace
