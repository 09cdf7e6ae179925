/*
 * Checks how artists are sorted, how a selection outlives a change of row order, and how the list
 * widget shows both. The sort function and the state object are tested first without a widget. In
 * the widget tests start builds a view over the fixture's state, so clicks and sorts made in the
 * list can be read back from that object. Row numbers change with the order, while keys carry the
 * selection from one order to the next.
 */
#include "app/ui/library/artists_list.h"
#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/ui/kit_ui_rig.h"

using namespace velodia;
using harbeck::HbColumnSort;
using harbeck::HbSortDirection;
namespace ui = velodia::testing;

namespace {

// An artist with `albums` albums and `songs` songs; the key is the folded name.
ArtistPtr listArtist(std::optional<QString> name, int albums = 1, int songs = 1) {
  auto a = std::make_shared<ArtistGroup>();
  a->name = name;
  // An artist without a name gets a null key, while a blank name such as "  " keeps its spaces as
  // the key.
  a->key = name ? name->toLower() : QString();
  // The albums are empty objects, since just their number matters here. With 0 the artist has
  // none.
  for (int i = 0; i < albums; ++i) a->albums << std::make_shared<const AlbumGroup>();
  for (int i = 0; i < songs; ++i) a->songs << velodia::testing::shellSong(i + 1, "s");
  return a;
}

QStringList namesOf(const QList<ArtistPtr>& artists) {
  QStringList names;
  for (const ArtistPtr& a : artists) names << a->name.value_or("<none>");
  return names;
}

// One sort and the names in the order that it should give.
struct ArtistsOrderCase {
  const char* what;
  HbColumnSort sort;
  QStringList expected;
};

// The counts are chosen to tie: "zeta" and "Émile" both have 3 albums, "alpha" and "  " both have
// 4 songs. Both the blank and the missing name count as the unknown artist.
TEST(ArtistsOrderTest, ByNameAlbumsAndSongsWithTheUnknownArtistLastAscending) {
  const QList<ArtistPtr> artists{listArtist("zeta", 3, 9), listArtist("  ", 1, 4), listArtist("Émile", 3, 2),
                                 listArtist("alpha", 2, 4), listArtist(std::nullopt, 5, 1)};
  const ArtistsOrderCase cases[] = {
      {"name, folded", {"name", HbSortDirection::ascending}, {"alpha", "Émile", "zeta", "  ", "<none>"}},
      {"name descending: unknown first",
       {"name", HbSortDirection::descending},
       {"  ", "<none>", "zeta", "Émile", "alpha"}},
      // Equal counts stay in ascending name order, the unknown artist last, in either direction.
      {"albums", {"albums", HbSortDirection::ascending}, {"  ", "alpha", "Émile", "zeta", "<none>"}},
      {"albums descending",
       {"albums", HbSortDirection::descending},
       {"<none>", "Émile", "zeta", "alpha", "  "}},
      {"songs", {"songs", HbSortDirection::ascending}, {"<none>", "Émile", "alpha", "  ", "zeta"}},
      {"songs descending",
       {"songs", HbSortDirection::descending},
       {"zeta", "alpha", "  ", "Émile", "<none>"}},
  };
  for (const ArtistsOrderCase& c : cases)
    EXPECT_EQ(namesOf(sortedArtists(artists, c.sort, "Unknown artist")), c.expected) << c.what;
}

// The state takes row numbers together with the rows they refer to, and stores keys. Asking for
// the selection in another list turns the keys back into row numbers.
TEST(ArtistsListStateTest, TheSelectionIsHeldByKey) {
  const QList<ArtistPtr> rows{listArtist("a"), listArtist("b"), listArtist("c")};
  ArtistsListState state;
  EXPECT_EQ(state.sort(), (HbColumnSort{"name", HbSortDirection::ascending}));
  int changes = 0;
  QObject::connect(&state, &ArtistsListState::stateChanged, [&] { ++changes; });
  // The arguments are the selected rows, the focused row and the anchor row. Row 7 is past the
  // three rows and is dropped without an error, which leaves "a" and "c".
  state.setSelection(harbeck::HbRowSelection({0, 2, 7}, 2, 0), rows);
  EXPECT_EQ(state.selectedKeys(), (QSet<QString>{"a", "c"}));
  EXPECT_EQ(state.focusKey(), "c");
  EXPECT_EQ(state.anchorKey(), "a");
  // The same keys over another order.
  const QList<ArtistPtr> reversed{rows[2], rows[1], rows[0]};
  // Reversed, "c" is row 0 and "a" is row 2, so the focus goes from 2 to 0 and the anchor from 0
  // to 2.
  EXPECT_EQ(state.selectionIn(reversed), harbeck::HbRowSelection({0, 2}, 0, 2));
  // A key without a row shows nothing and stays.
  EXPECT_EQ(state.selectionIn({rows[1]}), harbeck::HbRowSelection({}, std::nullopt, std::nullopt));
  EXPECT_EQ(state.selectedKeys().size(), 2);
  // This gives the same keys, focus and anchor as before, so no signal is sent and the count stays
  // at 1.
  state.setSelection(harbeck::HbRowSelection({0, 2}, 2, 0), rows);
  EXPECT_EQ(changes, 1);
}

// The state belongs to the fixture and is handed to the view, so a test can read keys and sort
// from it without asking the widget.
class ArtistsListTest : public ui::KitUiRig {
 protected:
  // The actions are set before the artists arrive, and the window is shown last. Nothing can be
  // found by list() before this has run.
  void start(QList<ArtistPtr> artists) {
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    view = new ArtistsListView(state, window());
    view->setOpenAction([this](const ArtistPtr& a) { opened << a->key; });
    view->setMenuBuilder([this](const ArtistPtr& a) {
      menus << a->key;
      harbeck::HbMenuItem play;
      play.label = "Play";
      play.onSelected = [] {};
      return harbeck::HbMenuEntries{play};
    });
    view->setArtists(std::move(artists));
    view->setGeometry(0, 0, 600, 400);
    showWindow();
  }
  // Looks the widget up by its key at each call, so no pointer is kept; the result is null when
  // there is no such list.
  harbeck::HbColumnList* list() { return ui::findByKey<harbeck::HbColumnList>(window(), "artists-list"); }
  void TearDown() override {
    if (auto* menu = harbeck::openContextMenu()) menu->closeAll();
    KitUiRig::TearDown();
  }

  ArtistsListState state;
  ArtistsListView* view = nullptr;
  QStringList opened, menus;
};

TEST_F(ArtistsListTest, RowsKeepTheirSelectionAcrossASortAndOpenTheirArtist) {
  start({listArtist("zeta"), listArtist("alpha", 2, 3), listArtist("mid")});
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(namesOf(view->rows()), (QStringList{"alpha", "mid", "zeta"}));
  ui::click(list()->viewport(), list()->rowRect(0).center());
  // Control adds row 2 to the selection instead of replacing row 0.
  ui::click(list()->viewport(), list()->rowRect(2).center(), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(state.selectedKeys(), (QSet<QString>{"alpha", "zeta"}));
  list()->sortBy("name");  // now descending
  EXPECT_EQ(state.sort(), (HbColumnSort{"name", HbSortDirection::descending}));
  EXPECT_EQ(namesOf(view->rows()), (QStringList{"zeta", "mid", "alpha"}));
  // "alpha" went from row 0 to 2 and "zeta" from 2 to 0, so the pair of rows reads the same
  // although each key has moved.
  EXPECT_EQ(list()->selection().selected(), (std::set<int>{0, 2}));
  // A new index without "zeta" shows only "alpha" selected.
  view->setArtists({listArtist("alpha", 2, 3), listArtist("mid")});
  // The descending sort is still in force, so the rows are "mid" and "alpha", and "alpha" is row
  // 1.
  EXPECT_EQ(list()->selection().selected(), (std::set<int>{1}));
  // The key of the absent artist is kept, though no row shows it.
  EXPECT_EQ(state.selectedKeys(), (QSet<QString>{"alpha", "zeta"}));

  ui::doubleClick(list()->viewport(), list()->rowRect(1).center());
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, QStringList{"alpha"});
  ui::click(list()->viewport(), list()->rowRect(0).center(), Qt::RightButton);
  EXPECT_EQ(menus, QStringList{"mid"});
  EXPECT_NE(harbeck::openContextMenu(), nullptr);
}

TEST_F(ArtistsListTest, ColumnsAndRowsAsAssistiveTechnologyReadsThem) {
  // The two artists cover the plural, the singular and the zero wording: 2 albums and 3 songs
  // against no albums and 1 song.
  start({listArtist("alpha", 2, 3), listArtist("  ", 0, 1)});
  std::vector<QString> headers;
  for (const auto& c : list()->columns()) headers.push_back(c.label);
  EXPECT_EQ(headers, (std::vector<QString>{"Artist", "Albums", "Songs"}));
  EXPECT_TRUE(list()->columnWidthOf(list()->columns()[1]) == 100);
  QAccessibleInterface* table = ui::accessibleOf(list());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->text(QAccessible::Name), "Artists");
  ASSERT_EQ(table->childCount(), 3);  // the header row, then the artists
  EXPECT_EQ(table->child(1)->text(QAccessible::Name), "alpha · 2 albums · 3 songs");
  EXPECT_EQ(table->child(2)->text(QAccessible::Name), "Unknown artist · No albums · 1 song");
  // A row's children are its cells in column order, so child 0 is the artist and child 2 the
  // number of songs.
  EXPECT_EQ(table->child(2)->child(0)->text(QAccessible::Name), "Unknown artist");
  EXPECT_EQ(table->child(1)->child(2)->text(QAccessible::Name), "3");
}

}  // namespace
