/*
 * Runs the whole library window over still data sources and checks what its body shows for each
 * section, and what clicks, keys, drags and menus in it do. A test calls start to build the
 * window, then load to hand it a snapshot of songs, then opens a section or acts on a widget.
 * Effects come back through recorders: BodyPlayer and BodyActions keep the calls they get, and two
 * counters follow the folder and sign-in buttons. Events are run after most steps, because the
 * body and the actions may follow later than the call.
 */
#include "app/messages/localization_scope.h"
#include "app/ui/library/albums_grid.h"
#include "app/ui/library/artist_albums_strip.h"
#include "app/ui/library/artists_list.h"
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/section_body.h"
#include "app/ui/library/song_details.h"
#include "app/ui/library/songs_table_view.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_status_bar.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QImage>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace velodia;
using velodia::testing::editedSong;
using velodia::testing::findByKey;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;
using velodia::testing::StillSections;
using velodia::testing::StillSongs;
using velodia::testing::stillWindowLayout;
namespace ui = velodia::testing;

namespace {

// Records what it was asked to play instead of playing it. The queue calls finish at once and
// leave no trace.
class BodyPlayer : public WindowPlayer {
 public:
  QList<int> startIndexes;
  QList<SongIds> played;
  Task<void> playSource(PlaySource, SongIds ids, std::optional<int> start, std::optional<bool>) override {
    // A call without a start index is kept as -1, which tells it from a start at row 0.
    startIndexes << start.value_or(-1);
    played << ids;
    return readyTask();
  }
  Task<void> appendToQueue(SongIds) override { return readyTask(); }
  Task<void> insertIntoQueue(int, SongIds) override { return readyTask(); }
  Task<void> playNext(SongIds) override { return readyTask(); }
};

// Keeps the reorder requests in the order they came, without changing any playlist.
class BodyActions : public WindowActions {
 public:
  struct Move {
    qint64 playlist;
    QList<qint64> ids;
    int target;
    // The comparison lets a test check the whole list of moves against an expected one.
    bool operator==(const Move&) const = default;
  };
  QList<Move> moves;
  void reorderPlaylist(qint64 playlist, QList<qint64> ids, int target) override {
    moves << Move{playlist, ids, target};
  }
};

// The window gets bare pointers to the player, the actions, the toaster, the clock and the layout,
// so these members must live as long as it uses them. The two sources are shared, which lets a
// test change or signal them after the window is built.
class LibraryBodyTest : public ui::KitUiRig {
 protected:
  // The roots go to both sources, as the sidebar sections and the songs table each read their own.
  // This is done before the window is made, so that the controllers begin with them.
  void start(QList<LibraryRoot> roots, bool importReady = true) {
    window()->resize(1280, 800);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    sectionSources->roots = roots;
    songsSources->import.ready = importReady;
    songsSources->import.roots = roots;
    layout = stillWindowLayout(clock);
    LibraryWindowServices services;
    services.layout = layout.get();
    // The window is given functions that make its controllers, not the controllers themselves.
    services.sections = [this] { return std::make_shared<SectionNavigator>(sectionSources); };
    services.songsTable = [this] {
      return std::make_shared<SongsTableController>(songsSources, settings.access());
    };
    services.player = &player;
    services.toaster = &toaster;
    services.clock = &clock;
    services.addFolder = [this](std::shared_ptr<velodia::ActionWindow>) { ++addFolders; };
    services.openSignIn = [this] { ++signIns; };
    services.actions = &actions;
    win = new shell::LibraryWindow(std::move(services), window());
    win->resize(window()->size());
    showWindow();
    QCoreApplication::processEvents();
  }
  // Without an import argument the controller is passed an empty optional, so only the songs are
  // new.
  void load(const SongList& songs, std::optional<ImportState> import = std::nullopt) {
    win->songsTable().onDataChanged(shellSnapshot(songs), import);
    QCoreApplication::processEvents();
  }
  // Ids and titles count from 1 in list order, so in an unsorted table row 2 is the song with id
  // 3, "Song 3".
  SongList someSongs(int count) {
    SongList songs;
    for (int i = 1; i <= count; ++i)
      songs << editedSong(shellSong(i, QStringLiteral("Song %1").arg(i), "Band", "Night"),
                          [](Song& s) { s.durationMs = 200'000; });
    return songs;
  }
  harbeck::HbColumnList* table() { return findByKey<harbeck::HbColumnList>(win, "songs-list"); }
  // Reads the texts at the leading side of the footer. The footer must be on screen, as the result
  // of the lookup is used without a test.
  QStringList footerLeading() {
    QStringList texts;
    auto* footer = findByKey<harbeck::HbStatusBar>(win, "songs-status");
    for (auto* item : footer->leadingRow()->items()) texts << item->entry().text;
    return texts;
  }
  // Joins the texts of the empty state with " | ", so that title and message can be compared in
  // one go. Gives an empty string when the page shows no empty state.
  QString emptyTitle() {
    auto* state = win->sectionBody()->page()->findChild<harbeck::HbEmptyState*>();
    // findChild looks below an object and not at the object itself, so a page that is itself the
    // empty state needs this second test.
    if (!state && qobject_cast<harbeck::HbEmptyState*>(win->sectionBody()->page()))
      state = static_cast<harbeck::HbEmptyState*>(win->sectionBody()->page());
    if (!state) return {};
    QStringList texts;
    for (auto* t : state->findChildren<harbeck::HbTextBlock*>()) texts << t->text();
    return texts.join(" | ");
  }
  void TearDown() override {
    if (auto* menu = harbeck::openContextMenu()) menu->closeAll();
    KitUiRig::TearDown();
  }

  std::shared_ptr<StillSections> sectionSources = std::make_shared<StillSections>();
  std::shared_ptr<StillSongs> songsSources = std::make_shared<StillSongs>();
  ui::FakeShellSettings settings;
  BodyPlayer player;
  BodyActions actions;
  harbeck::HbToaster toaster;
  std::unique_ptr<harbeck::HbWindowLayoutController> layout;
  shell::LibraryWindow* win = nullptr;
  int addFolders = 0, signIns = 0;
};

// The id "r1" is what ties this folder to the songs mapped to it and to folderSection("r1").
LibraryRoot bodyTestRoot(bool available = true) {
  LibraryRoot r;
  r.id = "r1";
  r.displayName = "Music";
  r.path = "/music";
  r.available = available;
  return r;
}

// With neither folders nor songs the body is the welcome, which offers two ways to begin.
TEST_F(LibraryBodyTest, AFreshProfileShowsTheWelcome) {
  start({});
  load({});
  EXPECT_EQ(win->sectionBody()->kind(), SectionBodyKind::welcome);
  auto* add = findByKey<harbeck::HbButton>(win, "empty-add-folder");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->label(), "Add folder…");
  ui::click(add);
  EXPECT_EQ(addFolders, 1);
  auto* signIn = findByKey<harbeck::HbButton>(win, "empty-sign-in");
  ASSERT_NE(signIn, nullptr);
  ui::click(signIn);
  EXPECT_EQ(signIns, 1);
  // Signed in, only the folder button stays.
  win->setAccountId(QString("acct"));
  // A song comes and goes again, so the body has to leave the empty state and come back to it with
  // an account set.
  load({shellSong(1, "x")});
  load({});
  EXPECT_EQ(win->findChild<QWidget*>("empty-sign-in"), nullptr);
}

TEST_F(LibraryBodyTest, ClickingARowSelectsItAndTheFooterCountsIt) {
  start({bodyTestRoot()});
  load(someSongs(5));
  ASSERT_EQ(win->sectionBody()->kind(), SectionBodyKind::songs);
  EXPECT_EQ(footerLeading(), QStringList{"5 songs"});
  ui::click(table()->viewport(), table()->rowRect(2).center());
  // Row 2 holds id 3: rows count from 0 and ids from 1.
  EXPECT_EQ(win->songsTable().state().selectedIds, QSet<qint64>{3});
  EXPECT_EQ(footerLeading(), (QStringList{"5 songs", "1 selected"}));
  EXPECT_TRUE(table()->selection().isRowSelected(2));
}

TEST_F(LibraryBodyTest, ARightClickOutsideTheSelectionSelectsThatRowFirst) {
  start({bodyTestRoot()});
  load(someSongs(5));
  ui::click(table()->viewport(), table()->rowRect(0).center());
  // Shift extends the selection from the row clicked before, so rows 0 and 1 give the ids 1 and 2.
  ui::click(table()->viewport(), table()->rowRect(1).center(), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(win->songsTable().state().selectedIds, (QSet<qint64>{1, 2}));
  // Inside the selection it stays.
  ui::click(table()->viewport(), table()->rowRect(1).center(), Qt::RightButton);
  EXPECT_EQ(win->songsTable().state().selectedIds, (QSet<qint64>{1, 2}));
  // The first menu is closed here, so the one found further down can only come from the second
  // right click.
  if (auto* menu = harbeck::openContextMenu()) menu->closeAll();
  ui::click(table()->viewport(), table()->rowRect(3).center(), Qt::RightButton);
  EXPECT_EQ(win->songsTable().state().selectedIds, QSet<qint64>{4});
  // The menu is the song menu, built over the one row now selected.
  harbeck::HbMenuPanel* menu = harbeck::openContextMenu();
  ASSERT_NE(menu, nullptr);
  QStringList labels;
  bool editEnabled = false;
  // Entries that are not items give a null item and are passed over, so the first and last labels
  // are those of real commands.
  for (const harbeck::HbMenuEntry& e : menu->entries())
    if (const harbeck::HbMenuItem* item = e.item()) {
      labels << item->label;
      // An item with no handler counts as disabled, so the presence of onSelected is what is
      // checked.
      if (item->label == "Edit info…") editEnabled = bool(item->onSelected);
    }
  EXPECT_EQ(labels.first(), "Play");
  EXPECT_EQ(labels.last(), "Move to Trash");
  EXPECT_FALSE(labels.contains("Download"));
  EXPECT_TRUE(editEnabled);
}

TEST_F(LibraryBodyTest, ASearchWithNoMatchShowsTheTrimmedQuery) {
  start({bodyTestRoot()});
  load(someSongs(3));
  // The spaces around the word are there to show that the message quotes the query without them.
  win->onSearchChanged("  zebra  ", true);
  QCoreApplication::processEvents();
  EXPECT_EQ(win->sectionBody()->kind(), SectionBodyKind::searchNothing);
  EXPECT_EQ(emptyTitle(), "Nothing found | No songs, artists, albums or playlists with “zebra”.");
  // The query is in small letters and the title is "Song 2", so the match ignores case. One of the
  // three songs fits.
  win->onSearchChanged("song 2", true);
  QCoreApplication::processEvents();
  EXPECT_EQ(win->sectionBody()->kind(), SectionBodyKind::searchResults);
  EXPECT_EQ(table()->rowCount(), 1);
  EXPECT_EQ(table()->accessibleInfo().name, "Search results");
}

TEST_F(LibraryBodyTest, ADoubleClickPlaysFromTheRowUnlessItBecomesADrag) {
  start({bodyTestRoot()});
  load(someSongs(5));
  ui::doubleClick(table()->viewport(), table()->rowRect(2).center());
  QCoreApplication::processEvents();
  // The double click starts at index 2 of the list, and the two presses together make just one
  // play call.
  EXPECT_EQ(player.startIndexes, QList<int>{2});
  // The second press moves 5 px before its release: a drag, no play.
  const QPoint at = table()->rowRect(3).center();
  ui::click(table()->viewport(), at);
  QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
  ui::moveHeld(table()->viewport(), at + QPoint(5, 0));
  ui::release(table()->viewport(), at + QPoint(5, 0));
  QCoreApplication::processEvents();
  // This covers the whole sequence above: a double click that played without waiting for its
  // release would have added a 3.
  EXPECT_EQ(player.startIndexes, QList<int>{2});
}

TEST_F(LibraryBodyTest, EmptyStatesOfTheSections) {
  // The folder is known but the import is not ready, so the body says that it is reading rather
  // than that there is nothing.
  start({bodyTestRoot()}, false);
  load({});
  EXPECT_EQ(win->sectionBody()->kind(), SectionBodyKind::readingFolders);
  EXPECT_EQ(emptyTitle(), "Reading your folders…");
  ImportState ready;
  ready.ready = true;
  // The import is now ready and its one folder is unavailable. With no songs either, the body is
  // noSongs and not the welcome, because a folder exists.
  ready.roots = {bodyTestRoot(false)};
  load({}, ready);
  EXPECT_EQ(win->sectionBody()->kind(), SectionBodyKind::noSongs);
  // No playlist has the id 9, and the section still opens, with a message in place of the songs.
  win->openSection(playlistSection(9));
  QCoreApplication::processEvents();
  EXPECT_EQ(emptyTitle(), "This playlist no longer exists");
}

TEST_F(LibraryBodyTest, AnUnavailableFolderKeepsItsSongsDimmedUnderTheBanner) {
  start({bodyTestRoot(false)});
  const SongList songs = someSongs(2);
  ImportState import;
  import.ready = true;
  import.roots = {bodyTestRoot(false)};
  // The songs carry no folder of their own; this map from file name to root ids is what places
  // them in "r1". Without it the folder section would have no rows to show.
  for (const SongPtr& s : songs) import.rootIdsByFileKey[s->fileName] = {"r1"};
  load(songs, import);
  win->openSection(folderSection("r1"));
  QCoreApplication::processEvents();
  ASSERT_EQ(win->sectionBody()->kind(), SectionBodyKind::folderSongs);
  EXPECT_NE(win->findChild<QWidget*>("folder-unavailable-banner"), nullptr);
  // The songs stay listed although their folder can't be reached, with the banner above them.
  EXPECT_EQ(table()->rowCount(), 2);
  QAccessibleInterface* list = ui::accessibleOf(table());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::Table);
}

// Follows one playlist from a drag out of the table, through drops at two places in the same
// table, to a sorted view in which drops are refused. The payload of the first drag is used again
// for the drops.
TEST_F(LibraryBodyTest, RowsDragOutAndReorderOnlyInThePlaylistsOwnOrder) {
  start({bodyTestRoot()});
  const SongList songs = someSongs(5);
  Playlist mix;
  mix.id = 7;
  mix.name = "Mix";
  mix.songIds = {1, 2, 3, 4, 5};
  // The playlist is announced twice, to the sections through the signal and to the songs table
  // through the snapshot, since each has its own source.
  Q_EMIT sectionSources->playlistsChanged({mix});
  win->songsTable().onDataChanged(velodia::testing::shellSnapshot(songs, {mix}), std::nullopt);
  win->openSection(playlistSection(7));
  QCoreApplication::processEvents();
  ASSERT_EQ(table()->rowCount(), 5);

  QList<SongDragPayload> dragged;
  // Takes the place of a real drag: it records the payload and returns at once, so the test can go
  // on to send the drop events itself.
  win->songsTableView()->setDragStarter([&](QWidget*, const SongDragPayload& p, const QPixmap& chip) {
    dragged << p;
    EXPECT_FALSE(chip.isNull());
    return Qt::MoveAction;
  });
  ui::click(table()->viewport(), table()->rowRect(0).center());
  ui::click(table()->viewport(), table()->rowRect(2).center(), Qt::LeftButton, Qt::ShiftModifier);
  // A drag from a selected row takes the selection in list order, and leaves it selected.
  const QPoint from = table()->rowRect(1).center();
  QTest::mousePress(table()->viewport(), Qt::LeftButton, {}, from);
  // A move of 6 px from the press is enough to turn it into a drag.
  ui::moveHeld(table()->viewport(), from + QPoint(0, 6));
  ASSERT_EQ(dragged.size(), 1);
  // The payload holds the three selected ids, not just the pressed row 1, and the id of the
  // playlist they come from.
  EXPECT_EQ(dragged[0], (SongDragPayload{{1, 2, 3}, 7}));
  EXPECT_EQ(win->songsTable().state().selectedIds, (QSet<qint64>{1, 2, 3}));

  EXPECT_TRUE(table()->viewport()->acceptDrops());
  // Dropped on the lower half of row 3: they go to index 4.
  const auto dropAt = [&](const SongDragPayload& payload, QPoint at) {
    // The events hold a bare pointer to this data, so it has to live until the drop has been sent.
    std::unique_ptr<QMimeData> mime(songDragMimeData(payload));
    // A drag's moves and drop go to the widget that accepted its entry.
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(table()->viewport(), &enter);
    // A refused entry ends the attempt with false, and no move or drop is sent.
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(table()->viewport(), &move);
    const bool accepted = move.isAccepted();
    // The mark is looked at between the move and the drop, the time during which it has to be
    // there.
    EXPECT_TRUE(win->songsTableView()->dropMark().has_value());
    QDropEvent drop(QPointF(at), Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(table()->viewport(), &drop);
    return accepted;
  };
  const QRect row3 = table()->rowRect(3);
  // A row is split at its middle. 2 px above the bottom of row 3 means after it, index 4, and 2 px
  // below its top means before it, index 3.
  EXPECT_TRUE(dropAt(dragged[0], QPoint(row3.center().x(), row3.bottom() - 2)));
  EXPECT_TRUE(dropAt(dragged[0], QPoint(row3.center().x(), row3.top() + 2)));
  using Move = BodyActions::Move;
  // The targets are counted with the dragged rows still in place. Songs 1, 2 and 3 lie above the
  // drop, yet the target is 4 and not 1.
  EXPECT_EQ(actions.moves, (QList<Move>{{7, {1, 2, 3}, 4}, {7, {1, 2, 3}, 3}}));
  // The drop has taken the mark away again.
  EXPECT_FALSE(win->songsTableView()->dropMark().has_value());
  // A drag from another list is refused.
  EXPECT_FALSE(dropAt(SongDragPayload{{4}, std::nullopt}, row3.center()));
  EXPECT_EQ(actions.moves.size(), 2);

  // Sorted by a column the rows still drag out, but no longer reorder.
  win->songsTable().setSort({"title", harbeck::HbSortDirection::descending});
  QCoreApplication::processEvents();
  EXPECT_FALSE(table()->viewport()->acceptDrops());
  // Sorted by title from the end, row 4 is "Song 1".
  QTest::mousePress(table()->viewport(), Qt::LeftButton, {}, table()->rowRect(4).center());
  ui::moveHeld(table()->viewport(), table()->rowRect(4).center() + QPoint(6, 0));
  ASSERT_EQ(dragged.size(), 2);
  // A drag from the sorted view names no playlist, though the rows are those of playlist 7.
  EXPECT_FALSE(dragged[1].playlistId.has_value());
  // The first payload, accepted before, is now refused as well, so it is the order of the table
  // that decides.
  EXPECT_FALSE(dropAt(dragged[0], row3.center()));
  EXPECT_EQ(actions.moves.size(), 2);
}

TEST_F(LibraryBodyTest, TheDetailsCommandShowsTheSelectedSongsDetails) {
  start({bodyTestRoot()});
  load(someSongs(3));
  ui::click(table()->viewport(), table()->rowRect(1).center());
  // The command has to be set while a song is selected, and it is checked before it is called.
  ASSERT_TRUE(bool(win->commands().showDetails));
  win->commands().showDetails();
  advance(1000);  // the inspector slides in
  QCoreApplication::processEvents();
  auto* details = win->findChild<SongDetailsPanel*>();
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->isVisible());
  QStringList texts;
  // Hidden blocks are left out, so the title has to be visibly there.
  for (auto* t : details->findChildren<harbeck::HbTextBlock*>())
    if (t->isVisible()) texts << t->text();
  EXPECT_TRUE(texts.contains("Song 2")) << texts.join(" | ").toStdString();
}

TEST_F(LibraryBodyTest, TheAlbumsGridKeepsItsSelectionOverANewLibraryAndOpensAnAlbum) {
  start({bodyTestRoot()});
  SongList songs;
  // Two songs go to each album: (i + 1) / 2 gives 1, 1, 2, 2, 3, 3, so six songs make three
  // albums.
  for (int i = 1; i <= 6; ++i)
    songs << shellSong(i, QString("Song %1").arg(i), "Band", QString("Album %1").arg((i + 1) / 2));
  load(songs);
  win->openSection(albumsSection());
  QCoreApplication::processEvents();
  ASSERT_EQ(win->sectionBody()->kind(), SectionBodyKind::albumsGrid);
  auto* grid = findByKey<AlbumsGridView>(win, "albums-grid");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->albums().size(), 3);
  grid->setFocus();
  QCoreApplication::processEvents();
  // One press of the right arrow in the newly focused grid leaves the highlight on index 1.
  ui::key(Qt::Key_Right, {}, grid);
  EXPECT_EQ(grid->highlightedIndex(), 1);
  // A new snapshot reaches the same grid: focus and selection stay.
  load(songs + SongList{shellSong(7, "Song 7", "Band", "Album 4")});
  // The pointers are compared: a grid built anew would have lost both the focus and the highlight.
  EXPECT_EQ(findByKey<AlbumsGridView>(win, "albums-grid"), grid);
  EXPECT_EQ(grid->albums().size(), 4);
  EXPECT_EQ(grid->highlightedIndex(), 1);
  // Index 2 is "Album 3", and the tile is found by the key with "album-" before it.
  const QString key = grid->albums()[2]->key;
  ui::click(grid->viewport(), grid->tileRect("album-" + key).center());
  QCoreApplication::processEvents();
  EXPECT_EQ(win->sectionBody()->kind(), SectionBodyKind::album);
  EXPECT_TRUE(win->titleText().startsWith("Album 3")) << win->titleText().toStdString();
}

TEST_F(LibraryBodyTest, TheArtistsListOpensAnArtistAndStartsAgainAfterLeaving) {
  start({bodyTestRoot()});
  // The three artists arrive out of order, and the blank one is listed as "Unknown artist" after
  // the named ones.
  load({shellSong(1, "a", "Zed", "X"), shellSong(2, "b", "Abba", "Y"), shellSong(3, "c", "  ", "Z")});
  win->openSection(artistsSection());
  QCoreApplication::processEvents();
  ASSERT_EQ(win->sectionBody()->kind(), SectionBodyKind::artistsList);
  auto* list = findByKey<harbeck::HbColumnList>(win, "artists-list");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->rowCount(), 3);
  EXPECT_EQ(list->cellText(0, list->columns()[0]), "Abba");
  EXPECT_EQ(list->cellText(2, list->columns()[0]), "Unknown artist");
  // The list is already sorted by name, so sorting by it again turns the order round and brings
  // the unknown artist to the top.
  list->sortBy("name");
  EXPECT_EQ(list->cellText(0, list->columns()[0]), "Unknown artist");
  win->openSection(songsSection());
  win->openSection(artistsSection());
  QCoreApplication::processEvents();
  // The list is looked up again after the way through the songs section, as the old pointer may no
  // longer be valid. Its order is ascending again.
  list = findByKey<harbeck::HbColumnList>(win, "artists-list");
  EXPECT_EQ(list->cellText(0, list->columns()[0]), "Abba");
  // In the ascending order of "Abba", "Zed" and the unknown artist, row 1 is "Zed".
  ui::doubleClick(list->viewport(), list->rowRect(1).center());
  QCoreApplication::processEvents();
  EXPECT_EQ(win->sectionBody()->kind(), SectionBodyKind::artist);
  EXPECT_TRUE(win->titleText().startsWith("Zed")) << win->titleText().toStdString();
}

// "Loner" has a song but is given no album, so that page has no strip. "Band" has three songs on
// two albums.
TEST_F(LibraryBodyTest, TheArtistPageShowsItsAlbumsOnlyWhenItHasSomeAndOpensOne) {
  start({bodyTestRoot()});
  load({shellSong(1, "a", "Band", "Night"), shellSong(2, "b", "Band", "Day"),
        shellSong(3, "c", "Band", "Night"), shellSong(4, "d", "Loner")});
  const LibraryIndexPtr index = win->songsTable().state().library->index;
  // Looks up an artist's key by the exact name, so the test does not rely on how keys are made.
  const auto keyOf = [&](const QString& name) {
    for (const ArtistPtr& a : index->artists)
      if (a->name == name) return a->key;
    return QString();
  };
  win->openSection(artistSection(keyOf("Loner")));
  QCoreApplication::processEvents();
  ASSERT_EQ(win->sectionBody()->kind(), SectionBodyKind::artist);
  EXPECT_EQ(win->sectionBody()->page()->findChild<ArtistAlbumsStrip*>(), nullptr);

  win->openSection(artistSection(keyOf("Band")));
  QCoreApplication::processEvents();
  auto* strip = findByKey<ArtistAlbumsStrip>(win, "artist-albums");
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(strip->albums().size(), 2);
  // The test does not depend on which of the two albums comes first; it finds out where "Day" is
  // and uses that index from here on.
  const int dayAt = strip->albums()[0]->title == "Day" ? 0 : 1;
  QAccessibleInterface* node = ui::accessibleOf(strip);
  EXPECT_EQ(node->text(QAccessible::Name), "Albums");
  EXPECT_EQ(node->child(dayAt)->text(QAccessible::Name), "Day · Band");
  // Below the header and above the songs, whose title keeps the page's 16 px margin.
  QWidget* page = win->sectionBody()->page();
  // Both points are mapped to the page, as the strip and the table have different parents'
  // coordinates. The lower edge of the strip must lie above the top of the table.
  EXPECT_LT(strip->mapTo(page, QPoint(0, strip->height())).y(), table()->mapTo(page, QPoint(0, 0)).y());
  harbeck::HbTextBlock* songsTitle = nullptr;
  for (auto* t : page->findChildren<harbeck::HbTextBlock*>())
    if (t->text() == "Songs") songsTitle = t;
  ASSERT_NE(songsTitle, nullptr);
  EXPECT_EQ(songsTitle->mapTo(page, QPoint(0, 0)).x(), 16);

  const QPoint day = strip->tileRect("album-" + strip->albums()[dayAt]->key).center();
  ui::click(strip->viewport(), day, Qt::RightButton);
  harbeck::HbMenuPanel* menu = harbeck::openContextMenu();
  ASSERT_NE(menu, nullptr);
  QAccessibleInterface* items = ui::accessibleOf(menu);
  ASSERT_GE(items->childCount(), 3);
  EXPECT_EQ(items->child(0)->text(QAccessible::Name), "Play");
  // The first item is pressed through accessibility, which needs no position inside the menu.
  items->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  // The album's own songs, and the page stays.
  EXPECT_EQ(player.played, QList<SongIds>{SongIds{2}});
  EXPECT_EQ(win->sectionBody()->kind(), SectionBodyKind::artist);

  // The same point with the left button leaves the artist page for the album.
  ui::click(strip->viewport(), day);
  QCoreApplication::processEvents();
  EXPECT_EQ(win->sectionBody()->kind(), SectionBodyKind::album);
  EXPECT_TRUE(win->titleText().startsWith("Day")) << win->titleText().toStdString();
}

TEST_F(LibraryBodyTest, TheArtistsRowOfAlbumsKeepsItsPlaceOverANewLibrary) {
  start({bodyTestRoot()});
  SongList songs;
  // Every song has its own album, so the row has twelve tiles, which take 10 + 1344 + 44 + 10 =
  // 1408 px.
  for (int i = 1; i <= 12; ++i)
    songs << shellSong(i, QString("Song %1").arg(i), "Band", QString("Album %1").arg(i));
  load(songs);
  win->openSection(artistSection(win->songsTable().state().library->index->artists.first()->key));
  QCoreApplication::processEvents();
  // A QPointer turns null when its object is deleted, which is how the test can tell that the page
  // was rebuilt.
  QPointer<ArtistAlbumsStrip> strip = findByKey<ArtistAlbumsStrip>(win, "artist-albums");
  ASSERT_TRUE(strip);
  // The range is checked first, because a scrollbar cuts a value down to its maximum and 200 would
  // then not be reached.
  ASSERT_GT(strip->scrollbar()->maximum(), 200);
  strip->scrollbar()->setValue(200);
  // Another artist's song comes in: the page is built again, the row stays where it was.
  load(songs + SongList{shellSong(13, "Song 13", "Other", "Elsewhere")});
  EXPECT_TRUE(strip.isNull());
  auto* again = findByKey<ArtistAlbumsStrip>(win, "artist-albums");
  ASSERT_NE(again, nullptr);
  // The new strip starts from the offset of the old one, carried over because the same artist
  // stays open.
  EXPECT_EQ(again->scrollOffset(), 200);
  // Going elsewhere and back starts at the beginning.
  win->openSection(songsSection());
  win->openSection(artistSection(win->songsTable().state().library->index->artists.first()->key));
  QCoreApplication::processEvents();
  again = findByKey<ArtistAlbumsStrip>(win, "artist-albums");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->scrollOffset(), 0);
}

// Not a check: with VELODIA_SHOTS set, paints the artist page with its row of
// albums (pictures, placeholders, a long title, a hovered tile, more albums
// than fit, then scrolled to its end) in the three schemes, for a person to
// look at.
TEST_F(LibraryBodyTest, PaintsTheArtistPageWhenAsked) {
  const QString out = qEnvironmentVariable("VELODIA_SHOTS");
  if (out.isEmpty()) GTEST_SKIP() << "VELODIA_SHOTS names no folder";
  // The pictures live in a folder that is deleted when this object goes out of scope, at the end
  // of the test.
  QTemporaryDir pictures;
  for (int i = 0; i < 5; ++i) {
    QImage image(512, 512, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 512, 512);
    // The hue moves on by 67 for each picture and wraps at 360. For i = 4 it is 268, and the
    // second colour is (268 + 140) % 360 = 48.
    g.setColorAt(0, QColor::fromHsv(i * 67 % 360, 150, 230));
    g.setColorAt(1, QColor::fromHsv((i * 67 + 140) % 360, 200, 80));
    p.fillRect(image.rect(), g);
    // Painting is ended by hand, so that the image is finished before it is saved in the next
    // step.
    p.end();
    // The file is named after the key with "_512" added: the key "cover0" goes with
    // "cover0_512.png".
    image.save(pictures.filePath(QString("cover%1_512.png").arg(i)));
  }
  const QString folder = pictures.path();
  setArtworkFolderLookup([folder] { return std::optional<QString>(folder); });
  const QStringList titles{"Night Drive", "Harbour Lights", "A Very Long Album Title That Does Not Fit",
                           "Blue",        "Summer Tapes",   "Live at the Old Mill",
                           "Quiet Hours", "Demos",          "Winter"};
  SongList songs;
  // Two songs go to each of the nine titles, 18 in all, with i / 2 as the index of the title.
  for (int i = 0; i < titles.size() * 2; ++i)
    songs << editedSong(shellSong(i + 1, QString("Song %1").arg(i + 1), "Harbour Band", titles[i / 2]),
                        [i](Song& s) {
                          // Lengths run from 180 to 299 seconds in steps of 7, so the rows don't
                          // all show the same one.
                          s.durationMs = 180'000 + i * 7'000;
                          // The first five albums get a picture, and the other four are left
                          // without a key to show their placeholder.
                          if (i / 2 < 5) s.artworkKey = QString("cover%1").arg(i / 2);
                        });
  start({bodyTestRoot()});
  load(songs);
  win->openSection(artistSection(win->songsTable().state().library->index->artists.first()->key));
  QCoreApplication::processEvents();
  // The window's panes settle first, so that every shot has the same layout.
  advance(1000);
  QCoreApplication::processEvents();
  auto* strip = findByKey<ArtistAlbumsStrip>(win, "artist-albums");
  ASSERT_NE(strip, nullptr);
  const std::vector<std::pair<QString, const quillon::QlColorScheme*>> schemes{
      {"light", &quillon::standardLightScheme()},
      {"dark", &quillon::standardDarkScheme()},
      {"contrast", &quillon::highContrastScheme()}};
  for (const auto& [name, scheme] : schemes) {
    quillon::setSchemeOf(window(), std::make_shared<const quillon::QlColorScheme>(*scheme));
    ui::hover(strip->viewport(), strip->tileRect("album-" + strip->albums()[1]->key).center());
    // This grab is thrown away. It makes the page paint once, so that the covers it needs are
    // asked for and can be finished before the grab that is saved.
    window()->grab();
    ArtworkDecodeCache::instance().finishPending();
    QCoreApplication::processEvents();
    window()->grab().save(QString("%1/artist-page-%2.png").arg(out, name));
    // Scrolled to its end, with the thumb showing.
    strip->scrollbar()->setValue(strip->scrollbar()->maximum());
    // Time moves on after the scroll so that the row is at rest in the second picture.
    advance(400);
    window()->grab().save(QString("%1/artist-page-scrolled-%2.png").arg(out, name));
    // The row goes back to its start, so that the next scheme is painted from the same position.
    strip->scrollbar()->setValue(0);
  }
  // The lookup is not tied to this window and names a folder about to be deleted, so it is cleared
  // for the tests that follow.
  setArtworkFolderLookup({});
}

}  // namespace
