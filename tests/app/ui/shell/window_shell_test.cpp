/*
 * Drives a real LibraryWindow, built over fakes, with clicks, keys, hovers and drops. The fixture
 * installs the language, makes the layout, then builds and shows the window, which keeps plain
 * pointers to the fixture's fakes. A test puts state in through the songs table, the section
 * navigator or a fake, and after changing a fake it emits mirrorChanged or accountChanged so that
 * the window looks again. Results are read from the widgets, from the accessibility tree and from
 * the calls lists of the player and the actions. Two tests near the end need no window and try the
 * sidebar and the drag payloads alone.
 */
#include "app/ui/shell/library_window.h"

#include "app/messages/localization_scope.h"
#include "app/playback/media_session.h"
#include "app/ui/shell/account_card.h"
#include "app/ui/shell/shell_sidebar.h"
#include "app/ui/shell/song_drag.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_menu_bar.h"
#include "kits/harbeck/hb_shortcut_sheet.h"
#include "kits/harbeck/hb_sidebar.h"
#include "kits/harbeck/hb_tabs.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_tooltip.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "kits/quillon/ql_motion.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QAccessible>
#include <QDropEvent>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

using namespace velodia;

// The printer has to sit in QString's own namespace, because the test library finds it by the
// argument's type. Without it a failed comparison would list a string's characters one by one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE
using velodia::testing::findByKey;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;
using velodia::testing::StillSections;
using velodia::testing::StillSongs;
using velodia::testing::stillWindowLayout;

namespace {

// Stands in for playback: it reports whatever mirror the test has set and notes some of the
// requests. Nothing a request does changes shown, so a test that wants a new state sets it by
// hand.
class ShellUiPlayer : public WindowPlayer {
 public:
  PlayerMirror shown;
  QStringList calls;
  // Empty until the window hands over its labels, so a test can tell "never told" from "told the
  // wrong words".
  std::optional<MediaSessionLabels> labels;
  PlayerMirror mirror() const override { return shown; }
  void setMediaSessionLabels(MediaSessionLabels given) override { labels = given; }
  Task<void> playSource(PlaySource, SongIds ids, std::optional<int>, std::optional<bool>) override {
    // Keeps only the number of songs, not which ones.
    calls << QStringLiteral("play:%1").arg(ids.size());
    return readyTask();
  }
  // This and the next two queue edits succeed without leaving an entry in calls, so an empty list
  // does not prove that the queue was left alone.
  Task<void> appendToQueue(SongIds) override { return readyTask(); }
  Task<void> insertIntoQueue(int, SongIds) override { return readyTask(); }
  Task<void> playNext(SongIds) override { return readyTask(); }
  Task<void> togglePlayPause() override {
    calls << "playPause";
    return readyTask();
  }
  Task<void> toggleShuffle() override {
    calls << "shuffle";
    return readyTask();
  }
};

// Notes what the window asks of the rest of the program, and lets a test decide who is signed in.
// Entries have the form "verb:details", for example "add:7:3,1,2".
class ShellUiActions : public WindowActions {
 public:
  QStringList calls;
  // No value means signed out.
  std::optional<WindowAccountUser> user;
  bool owner = false;
  std::optional<WindowAccountUser> accountUser() const override { return user; }
  bool catalogueHasOwner() const override { return owner; }
  void addSongsToPlaylist(PlaylistActionViewPtr, qint64 id, QList<qint64> ids) override {
    QStringList parts;
    // Ids are written in the order received, so a test can check that a drop kept the order of its
    // songs.
    for (qint64 i : ids) parts << QString::number(i);
    calls << QStringLiteral("add:%1:").arg(id) + parts.join(',');
  }
  Task<std::optional<qint64>> createPlaylist(PlaylistActionViewPtr, QList<qint64> ids) override {
    calls << QStringLiteral("create:%1").arg(ids.size());
    // Answers with no id, so the window never has a new playlist to go on with.
    return readyTask(std::optional<qint64>());
  }
  Task<bool> editSongInfo(QWidget*, Song song) override {
    calls << "edit:" + song.title;
    return readyTask(false);
  }
  void signIn() override { calls << "signIn"; }
  void openSettings(QWidget*, std::shared_ptr<ActionWindow>, SettingsPage page) override {
    calls << QStringLiteral("settings:%1").arg(int(page));
  }
};

// Gives each test a fresh window of 1280 by 800 in English, over empty sources and a signed-out
// account.
class WindowShellTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    // Comes before buildWindow, which takes its size from this window. The language and the layout
    // must be ready by then too, since the new window reads both while it is being made.
    window()->resize(1280, 800);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    layout = stillWindowLayout(clock);
    buildWindow();
    showWindow();
    QCoreApplication::processEvents();
  }
  // The window as the program builds it, over this fixture's fakes.
  void buildWindow() {
    LibraryWindowServices services;
    services.layout = layout.get();
    // Sections and table come from factories, so a window built a second time gets its own
    // controllers over the same sources.
    services.sections = [this] { return std::make_shared<SectionNavigator>(sectionSources); };
    services.songsTable = [this] {
      return std::make_shared<SongsTableController>(songsSources, settings.access());
    };
    services.player = &player;
    services.toaster = &toaster;
    services.clock = &clock;
    services.actions = &actions;
    // The rig's window is its parent. The fixture keeps a plain pointer, and a test that rebuilds
    // must delete the old window first.
    win = new shell::LibraryWindow(std::move(services), window());
    win->resize(window()->size());
  }
  void TearDown() override {
    // A test may end, or fail, with a menu still open, so it is closed while its window still
    // exists.
    if (harbeck::HbMenuPanel* open = harbeck::openContextMenu()) open->closeAll();
    // The switch is not tied to a window, so left on it would carry over into the next test.
    quillon::setAnimationsOff(false);
    KitUiRig::TearDown();
  }
  // Makes songs with ids from 1 to count, all on the album "Night". Odd ids are by "Band" and even
  // ones by "Other", so songs 1 and 2 share an album name but not an artist.
  SongList loadSongs(int count) {
    SongList songs;
    for (int i = 1; i <= count; ++i)
      songs << shellSong(i, QStringLiteral("Song %1").arg(i), i % 2 ? "Band" : "Other", "Night");
    win->songsTable().onDataChanged(shellSnapshot(songs), std::nullopt);
    return songs;
  }
  void selectRows(std::set<int> rows) {
    // Needs at least one row, as begin() of an empty set must not be read. The set is sorted, so
    // its lowest row fills both of the remaining arguments.
    win->songsTable().setSelection(harbeck::HbRowSelection(rows, *rows.begin(), *rows.begin()));
  }
  // Opens a top-level menu with the mouse; answers its rows.
  harbeck::HbMenuPanel* openMenu(int index) {
    auto* bar = win->findChild<harbeck::HbMenuStrip*>("menu-bar");
    EXPECT_NE(bar, nullptr);
    // An open panel is closed first and its pending deletion is then forced, because processEvents
    // does not carry out deferred deletes. The click therefore meets no leftover panel.
    if (harbeck::HbMenuPanel* open = harbeck::openContextMenu()) open->closeAll();
    // A closed panel goes at the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Titles count from zero in menu bar order: File 0, Edit 1, View 2, Controls 3, Song 4,
    // Account 5, Help 6.
    velodia::testing::click(bar, bar->titleRect(index).center());
    QCoreApplication::processEvents();
    return bar->openPanel();
  }
  // "label|shortcut|disabled|checked" of each row, "-" for a divider.
  QStringList rowsOf(harbeck::HbMenuPanel* panel) {
    // Reads the rows through the accessibility tree, so a pass also shows that assistive tools get
    // the same words and states. The panel must not be null. A row comes out as, for example,
    // "Sidebar [Ctrl+\] {x}", and a submenu looks like any other row, with no arrow.
    QStringList rows;
    QAccessibleInterface* menu = velodia::testing::accessibleOf(panel);
    for (int i = 0; i < menu->childCount(); ++i) {
      QAccessibleInterface* row = menu->child(i);
      if (row->role() == QAccessible::Separator) {
        rows << "-";
        continue;
      }
      QString text = row->text(QAccessible::Name);
      // The chord is published as the row's description, so a row without one gets no brackets.
      if (!row->text(QAccessible::Description).isEmpty())
        text += " [" + row->text(QAccessible::Description) + "]";
      if (row->state().disabled) text += " (disabled)";
      if (row->state().checkable) text += row->state().checked ? " {x}" : " {}";
      rows << text;
    }
    return rows;
  }

  std::shared_ptr<StillSections> sectionSources = std::make_shared<StillSections>();
  std::shared_ptr<StillSongs> songsSources = std::make_shared<StillSongs>();
  velodia::testing::FakeShellSettings settings;
  ShellUiPlayer player;
  ShellUiActions actions;
  harbeck::HbToaster toaster;
  // The window has only a plain pointer to this, so it must stay alive while the window does.
  std::unique_ptr<harbeck::HbWindowLayoutController> layout;
  shell::LibraryWindow* win = nullptr;
};

// The id serves as display name and as last part of the path: "own" lies at "/music/own", which
// the tooltip test relies on.
LibraryRoot shellUiRoot(const QString& id, bool available, LibraryRootKind kind = LibraryRootKind::folder) {
  LibraryRoot r;
  r.id = id;
  r.path = "/music/" + id;
  r.displayName = id;
  r.available = available;
  r.kind = kind;
  return r;
}

TEST_F(WindowShellTest, MenusOpenedByMouseFollowTheWindowState) {
  quillon::setAnimationsOff(true);
  const SongList songs = loadSongs(3);
  selectRows({0});
  harbeck::HbMenuPanel* edit = openMenu(1);
  ASSERT_NE(edit, nullptr);
  // Reduced motion: the menu is there at once.
  EXPECT_DOUBLE_EQ(edit->revealProgress(), 1.0);
  EXPECT_EQ(rowsOf(edit), QStringList({"Undo [Ctrl+Z] (disabled)", "-", "Cut [Ctrl+X] (disabled)",
                                       "Copy [Ctrl+C] (disabled)", "Paste [Ctrl+V] (disabled)",
                                       "Select all [Ctrl+A]", "-", "Search [Ctrl+F]"}));
  const QStringList view = rowsOf(openMenu(2));
  // Same positions as in the menu model's own test: four sections and a divider come first, so
  // Sidebar is row 5 and Up next is row 6.
  EXPECT_EQ(view[5], "Sidebar [Ctrl+\\] {x}");
  EXPECT_EQ(view[6], "Up next [Ctrl+Alt+\\] {x}");
  const QStringList controls = rowsOf(openMenu(3));
  EXPECT_EQ(controls[0], "Play / Pause [Space] (disabled)");
  const QStringList song = rowsOf(openMenu(4));
  EXPECT_EQ(song[0], "Play [Enter]");
  EXPECT_EQ(song[8], "Edit info… [Ctrl+I]");
  // Two artists (so two albums of one name): neither go-to item.
  selectRows({0, 1});
  const QStringList two = rowsOf(openMenu(4));
  EXPECT_EQ(two[6], "Go to album (disabled)");
  EXPECT_EQ(two[7], "Go to artist (disabled)");
  EXPECT_EQ(two[8], "Edit info… [Ctrl+I] (disabled)");
  // The player plays: Controls come alive, Shuffle is ticked.
  player.shown = {std::optional<qint64>(1), true, true, RepeatMode::all};
  // Setting the mirror is not enough: the window reads it again on this signal.
  Q_EMIT player.mirrorChanged();
  const QStringList on = rowsOf(openMenu(3));
  EXPECT_EQ(on[0], "Play / Pause [Space]");
  EXPECT_EQ(on[10], "Shuffle [Ctrl+S] {x}");
  // Repeat's submenu names the chord that steps through its modes, as the shortcuts sheet does.
  EXPECT_EQ(on[11], "Repeat [Ctrl+R]");
}

TEST_F(WindowShellTest, AccountMenuSignedInAndOut) {
  quillon::setAnimationsOff(true);
  EXPECT_EQ(rowsOf(openMenu(5)), QStringList({"Sign in…"}));
  actions.user = WindowAccountUser{"u1", QString("Ana"), QString("ana@example.com")};
  Q_EMIT actions.accountChanged();
  EXPECT_EQ(
      rowsOf(openMenu(5)),
      QStringList({"Sync now [Ctrl+Shift+R]", "Upload now (disabled)", "Pause backup (disabled)",
                   "Download Everything to This Computer…", "Cloud trash (disabled)", "-", "Sign out"}));
  WindowBackupSummary bound;
  // Signing in alone left the three backup rows disabled. A library bound to the account, with
  // backup enabled, brings them alive.
  bound.binding = WindowBackupBinding::bound;
  bound.enabled = true;
  win->setBackupSummary(bound);
  EXPECT_EQ(rowsOf(openMenu(5)),
            QStringList({"Sync now [Ctrl+Shift+R]", "Upload now", "Pause backup",
                         "Download Everything to This Computer…", "Cloud trash", "-", "Sign out"}));
}

TEST_F(WindowShellTest, KeysWhileTheSearchFieldHasFocus) {
  loadSongs(3);
  // Starts away from Songs, so that Ctrl+1 further down has something to change.
  win->openSection(albumsSection());
  auto* search = findByKey<harbeck::HbSearchField>(win, "window-search");
  QLineEdit* field = search->lineEdit();
  field->setFocus();
  QCoreApplication::processEvents();
  // The rest depends on this: without focus in the field, the keys below would test the wrong
  // case.
  ASSERT_TRUE(win->textFieldFocused());
  QTest::keyClicks(field, "ab");
  velodia::testing::key(Qt::Key_Space, Qt::NoModifier, field);
  EXPECT_EQ(field->text(), "ab ");
  EXPECT_TRUE(player.calls.isEmpty());
  velodia::testing::key(Qt::Key_A, Qt::ControlModifier, field);
  EXPECT_EQ(field->selectedText(), "ab ");
  // Ctrl+A selected the field's text and must not have reached the table as well.
  EXPECT_TRUE(win->songsTable().state().selectedIds.isEmpty());
  // The window's own chords still act.
  velodia::testing::key(Qt::Key_S, Qt::ControlModifier, field);
  EXPECT_EQ(player.calls, QStringList{"shuffle"});
  velodia::testing::key(Qt::Key_1, Qt::ControlModifier, field);
  EXPECT_EQ(win->sections().state().current, songsSection());
  field->setFocus();
  // Clears the selection left by Ctrl+A, so that the full selection found afterwards can only come
  // from Ctrl+F.
  field->deselect();
  velodia::testing::key(Qt::Key_F, Qt::ControlModifier, field);
  EXPECT_EQ(field->selectedText(), field->text());
  // Ctrl+L reveals the playing song.
  player.shown = {std::optional<qint64>(2), true, false, RepeatMode::off};
  Q_EMIT player.mirrorChanged();
  velodia::testing::key(Qt::Key_L, Qt::ControlModifier, field);
  EXPECT_EQ(win->songsTable().state().selectedIds, QSet<qint64>{2});
  // Two songs: Ctrl+I does nothing.
  selectRows({0, 1});
  velodia::testing::key(Qt::Key_I, Qt::ControlModifier, field);
  QCoreApplication::processEvents();
  // The list has been empty since the start, and an edit that went through would have left "edit:"
  // and a title.
  EXPECT_TRUE(actions.calls.isEmpty());
  // Outside the field Space plays or pauses.
  win->setFocus();
  QCoreApplication::processEvents();
  EXPECT_FALSE(win->textFieldFocused());
  velodia::testing::key(Qt::Key_Space, Qt::NoModifier, win);
  EXPECT_EQ(player.calls.last(), "playPause");
}

TEST_F(WindowShellTest, TheSheetOpensByKeyAndItsFilterNarrowsIt) {
  quillon::setAnimationsOff(true);
  velodia::testing::key(Qt::Key_Slash, Qt::ControlModifier, win);
  QCoreApplication::processEvents();
  // Searched from the top-level window, since the sheet is not looked for inside the library
  // window itself.
  auto* content = win->window()->findChild<harbeck::HbShortcutSheetContent*>();
  ASSERT_NE(content, nullptr);
  // The media session is not the system's here: the note shows.
  ASSERT_EQ(content->shown().size(), 7u);
  QTest::keyClicks(content->filterField()->lineEdit(), "vol");
  // Seven sections shrink to Controls, with its two volume rows.
  ASSERT_EQ(content->shown().size(), 1u);
  EXPECT_EQ(content->shown()[0].title, "Controls");
  EXPECT_EQ(content->shown()[0].rows.size(), 2u);
  velodia::testing::key(Qt::Key_Escape);
}

TEST_F(WindowShellTest, SidebarEntriesFollowTheSections) {
  Playlist road{7, "Road", {1, 2, 3}};
  // Two playlists share the name "Road", so only their ids can tell the entries apart.
  win->sections().onPlaylistsChanged({road, Playlist{8, "Road"}});
  win->sections().onRootsChanged({shellUiRoot("jazz", true), shellUiRoot("usb", false),
                                  shellUiRoot("own", false, LibraryRootKind::velodia)});
  QCoreApplication::processEvents();
  auto* songs = findByKey<harbeck::HbSidebarItem>(win, "sidebar-songs");
  ASSERT_NE(songs, nullptr);
  EXPECT_TRUE(songs->isSelected());
  win->openSection(playlistSection(7));
  auto* playlist = findByKey<harbeck::HbSidebarItem>(win, "sidebar-playlist-7");
  ASSERT_NE(playlist, nullptr);
  EXPECT_TRUE(playlist->isSelected());
  EXPECT_FALSE(songs->isSelected());
  ASSERT_NE(playlist->badge(), nullptr);
  // Same names, own keys.
  EXPECT_NE(findByKey<harbeck::HbSidebarItem>(win, "sidebar-playlist-8"), nullptr);
  // An album page has no entry of its own, so Albums is highlighted while it is open.
  win->pushSection(albumSection("night:::band"));
  EXPECT_TRUE(findByKey<harbeck::HbSidebarItem>(win, "sidebar-albums")->isSelected());
  win->openSection(folderSection("jazz"));
  EXPECT_TRUE(findByKey<harbeck::HbSidebarItem>(win, "sidebar-root-jazz")->isSelected());
  EXPECT_FALSE(findByKey<harbeck::HbSidebarItem>(win, "sidebar-root-usb")->isSelected());
  // A search lies over the folder: the folder stays the highlighted place.
  win->onSearchChanged("night", true);
  // Makes sure the search is really on. Otherwise the unchanged highlight would prove nothing.
  ASSERT_TRUE(win->songsTable().state().searchActive());
  EXPECT_TRUE(findByKey<harbeck::HbSidebarItem>(win, "sidebar-root-jazz")->isSelected());
  EXPECT_FALSE(songs->isSelected());
  // Choosing a place ends the search there.
  velodia::testing::click(songs);
  EXPECT_FALSE(win->songsTable().state().searchActive());
  EXPECT_TRUE(songs->isSelected());
  EXPECT_FALSE(findByKey<harbeck::HbSidebarItem>(win, "sidebar-root-jazz")->isSelected());
  // The click moved to Songs, so the folder is opened again for the accessibility check at the
  // end.
  win->openSection(folderSection("jazz"));
  // The unavailable app folder: warning icon and three lines.
  harbeck::HbTooltip* tip =
      harbeck::HbTooltip::of(findByKey<harbeck::HbSidebarItem>(win, "sidebar-root-own"));
  ASSERT_NE(tip, nullptr);
  // The path is preceded by U+200E, the left-to-right mark, which keeps its slashes and names in
  // order inside right-to-left text. The first line is the app folder's own title and not its
  // display name, "own".
  EXPECT_EQ(tip->message(),
            QString("Velodia folder\nThis folder is unavailable\n") + QChar(0x200E) + "/music/own");
  // The accessibility tree: items are named, the shown one is selected.
  QAccessibleInterface* node =
      velodia::testing::accessibleOf(findByKey<harbeck::HbSidebarItem>(win, "sidebar-root-jazz"));
  ASSERT_NE(node, nullptr);
  // Only the first four letters are compared, which leaves room for more words after the folder's
  // name.
  EXPECT_EQ(node->text(QAccessible::Name).left(4), "jazz");
  EXPECT_TRUE(node->state().selected);
}

TEST_F(WindowShellTest, TheInspectorTabsFollowAClick) {
  auto* panel = findByKey<harbeck::HbTabbedPanel>(win, "window-inspector");
  ASSERT_NE(panel, nullptr);
  harbeck::HbSegmentedTabs* tabs = panel->tabs();
  ASSERT_EQ(tabs->selectedIndex(), 0);
  // The underline and the selected state move with the content, both ways.
  for (int page : {1, 0, 1}) {
    // Going to 1, back to 0 and to 1 again catches a state that is set on the new tab but not
    // cleared on the old one.
    velodia::testing::click(tabs->tabs()[page]);
    EXPECT_EQ(tabs->selectedIndex(), page);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(tabs->tabs()[i]->isSelected(), i == page) << page << " " << i;
      // Checked beside the widget's own state, because the two are read by different routes and
      // could drift apart.
      EXPECT_EQ(velodia::testing::accessibleOf(tabs->tabs()[i])->state().selected, i == page)
          << page << " " << i;
    }
  }
}

// The window is built again in a new language; the side panel, made before it
// has a place in the window, names its close button in that language too, and
// the desktop's media controls are told their labels in it.
TEST_F(WindowShellTest, AWindowInANewLanguageNamesItsCloseButtonAndTheMediaControls) {
  for (const Locale& locale : {Locale{"pt", {}, "BR"}, Locale{"de", {}, {}}}) {
    SCOPED_TRACE(locale.toString().toStdString());
    // Comes before the rebuild, because labels are looked up while the window is being made.
    LocalizationScope::install(window(), locale);
    delete win;
    buildWindow();
    // A child added to a parent that is already visible stays hidden until it is shown itself.
    win->show();
    QCoreApplication::processEvents();
    auto* panel = findByKey<harbeck::HbTabbedPanel>(win, "window-inspector");
    ASSERT_NE(panel, nullptr);
    const QString close = lookupHarbeckLocalizations(locale)->close();
    // Guards the check below: had the lookup fallen back to English, comparing against it would
    // pass without proving a translation.
    ASSERT_NE(close, "Close");
    EXPECT_EQ(panel->closeButton()->label(), close);
    EXPECT_EQ(velodia::testing::accessibleOf(panel->closeButton())->text(QAccessible::Name), close);
    ASSERT_TRUE(player.labels);
    // The player outlives each rebuilt window and still has the labels of the one before. Matching
    // this round's locale shows that the new window sent its own.
    EXPECT_EQ(*player.labels, mediaSessionLabels(locale));
    EXPECT_NE(player.labels->previous, "Previous");
  }
}

TEST_F(WindowShellTest, TheWarningIconOfAnUnreachableSongSaysWhy) {
  const auto local = [](SongPtr s) {
    // Works on an edited song that claims to have a file, since whether that file can be reached
    // is what this test is about.
    return velodia::testing::editedSong(s, [](Song& e) { e.hasFile = true; });
  };
  const SongList songs{local(shellSong(1, "Here")), local(shellSong(2, "Gone"))};
  win->songsTable().onDataChanged(shellSnapshot(songs), std::nullopt);
  ImportState import;
  import.availableFileKeys = {songs[0]->fileName};
  // Only the import state is passed this time; the songs from the call above stay. The one
  // available file belongs to "Here", so "Gone" has a file that cannot be reached.
  win->songsTable().onDataChanged(std::nullopt, import);
  QCoreApplication::processEvents();
  auto* list = findByKey<harbeck::HbColumnList>(win, "songs-list");
  ASSERT_NE(list, nullptr);
  const auto title = list->columnSpan(0);
  // The table sorts its rows; find each song's row by its title.
  const auto rowOf = [&](const QString& name) {
    const SongList& rows = win->songsTable().state().rows;
    for (int i = 0; i < rows.size(); ++i)
      if (rows[i]->title == name) return i;
    // A fatal assertion cannot be used in a lambda that returns a value, so the failure is noted
    // and row 0 lets the test go on.
    ADD_FAILURE() << "no row for " << name.toStdString();
    return 0;
  };
  const int here = rowOf("Here");
  const int gone = rowOf("Gone");
  const auto iconOf = [&](int row) {
    const QRect r = list->rowRect(row);
    // Aims at the icon: 8 px beyond the cell's padding at the left end of the title column,
    // halfway down the row.
    return QPoint(int(title.first) + harbeck::HbColumnList::kCellPad + 8, r.center().y());
  };
  QWidget* viewport = list->viewport();
  // One tooltip serves the whole list, so it has to decide by pointer position whether there is
  // something to say.
  harbeck::HbTooltip* tip = harbeck::HbTooltip::of(viewport);
  ASSERT_NE(tip, nullptr);
  // Over the warning icon: the tooltip names the problem once the pointer rests.
  velodia::testing::hover(viewport, iconOf(gone));
  // Moves the rig's clock on instead of waiting, far enough for the tooltip's delay to pass.
  advance(700);
  ASSERT_TRUE(tip->isShowing());
  EXPECT_EQ(tip->popup()->message(), "This song's folder is unavailable");
  // The reachable song has no icon, and its title no tooltip.
  velodia::testing::unhover(viewport);
  velodia::testing::hover(viewport, iconOf(here));
  advance(700);
  EXPECT_FALSE(tip->isShowing());
  // Nor has the rest of the unreachable row.
  velodia::testing::unhover(viewport);
  // 20 px past the right edge of the title is inside the next column.
  velodia::testing::hover(viewport, QPoint(int(title.second) + 20, list->rowRect(gone).center().y()));
  advance(700);
  EXPECT_FALSE(tip->isShowing());
}

TEST_F(WindowShellTest, ColumnsTurnedOnStayReachableWithUpNextOpen) {
  // The window's default size with both side panes open leaves the table too
  // narrow for all eight columns at their widths.
  loadSongs(3);
  auto* list = findByKey<harbeck::HbColumnList>(win, "songs-list");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(layout->layout().inspectorVisible);
  QCoreApplication::processEvents();
  // Gives the panes time to settle, because the width read next is the measure for all the checks
  // that follow.
  advance(400);
  const double width = list->viewport()->width();
  for (const char* key : {"year", "genre", "plays", "added"}) {
    win->songsTable().setColumnVisible(key, true);
    QCoreApplication::processEvents();
    const auto shown = list->shownColumns();
    int index = -1;
    // Looked up by key on each round, since a newly shown column need not be the last one.
    for (int i = 0; i < int(shown.size()); ++i)
      if (shown[i].key == key) index = i;
    ASSERT_GE(index, 0) << key;
    const auto span = list->columnSpan(index);
    // The new column is in view: the table scrolled sideways to it.
    EXPECT_GE(span.first, 0) << key;
    // Spans are counted from the left edge of the visible area and may be fractions, hence the
    // half pixel of slack.
    EXPECT_LE(span.second, width + 0.5) << key;
  }
  // Confirms that the columns really do not fit; if they did, the checks above would hold without
  // any scrolling.
  EXPECT_GT(list->contentWidth(), width);
  EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
  // Scrolled back, every column can be reached again; the title keeps its minimum.
  list->horizontalScrollBar()->setValue(0);
  EXPECT_DOUBLE_EQ(list->columnSpan(0).first, 0);
  EXPECT_GE(list->shownWidths()[0], 180);
  list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
  const auto last = list->columnSpan(int(list->shownColumns().size()) - 1);
  // At the far end the last column must finish at the edge, neither cut off nor followed by a gap.
  EXPECT_NEAR(last.second, width, 1);
}

TEST_F(WindowShellTest, DroppingSongsOnThePlaylistsAddsOrAsksAName) {
  win->sections().onPlaylistsChanged({Playlist{7, "Road", {}}});
  QCoreApplication::processEvents();
  // Plays a drag on a widget: first the enter, then the drop. The answer is whether the enter was
  // accepted, and the drop is sent in either case.
  const auto drop = [](QWidget* target, const SongDragPayload& payload) {
    // The events only point to this data, so it has to live until both have been handled.
    std::unique_ptr<QMimeData> mime(songDragMimeData(payload));
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    const bool accepted = enter.isAccepted();
    QDropEvent dropEvent(QPointF(4, 4), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropEvent);
    return accepted;
  };
  auto* onPlaylist = findByKey<SongDropTarget>(win, "sidebar-playlist-drop-7");
  ASSERT_NE(onPlaylist, nullptr);
  // The ids are deliberately out of order, and the recorded call must keep them as 3, 1, 2.
  EXPECT_TRUE(drop(onPlaylist, {{3, 1, 2}, std::nullopt}));
  EXPECT_EQ(actions.calls, QStringList{"add:7:3,1,2"});
  auto* onNew = findByKey<SongDropTarget>(win, "sidebar-new-playlist-drop");
  ASSERT_NE(onNew, nullptr);
  EXPECT_TRUE(drop(onNew, {{4, 5, 6}, std::nullopt}));
  // The fake notes only how many songs came along, here three.
  EXPECT_EQ(actions.calls.last(), "create:3");
  // Files are not songs of the library.
  QMimeData files;
  // Carries a file address and none of the song data that songDragMimeData writes, so the playlist
  // must refuse it on entry.
  files.setUrls({QUrl::fromLocalFile("/tmp/a.mp3")});
  QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(onPlaylist, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

TEST_F(WindowShellTest, ADoubleClickThatMovesDoesNotPlay) {
  // Rows that activate on the double click's press, as a list does.
  QWidget rows(window());
  rows.resize(200, 100);
  rows.show();
  RowPressGuard& guard = RowPressGuard::shared();
  // The guard can tell a click from a drag only on widgets it watches, as it needs their presses,
  // moves and releases.
  guard.watch(&rows);
  int plays = 0;
  const QPoint row(20, 40);
  const auto doubleClickMoving = [&](QPoint by) {
    velodia::testing::press(&rows, row);
    velodia::testing::release(&rows, row);
    // A double click arrives as press, release, this event and a second release: it takes the
    // place of the second press, so the button is down from here on.
    QMouseEvent again(QEvent::MouseButtonDblClick, row, rows.mapToGlobal(row), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&rows, &again);
    // Called while the button is held, as an activation on the press would do. The guard keeps the
    // action until it knows how the gesture ends.
    guard.schedule([&plays] { ++plays; });
    if (!by.isNull()) velodia::testing::moveHeld(&rows, row + by);
    velodia::testing::release(&rows, row + by);
    QCoreApplication::processEvents();
  };
  // Still: it plays once the button is released.
  doubleClickMoving({});
  EXPECT_EQ(plays, 1);
  // 4 px is still a click; 5 px is a drag and plays nothing.
  doubleClickMoving({4, 0});
  EXPECT_EQ(plays, 2);
  // The count stays at 2, so the scheduled action was dropped and not merely delayed: the next
  // check would otherwise find one too many.
  doubleClickMoving({5, 0});
  EXPECT_EQ(plays, 2);
  // With no pointer down it runs right after the current event.
  guard.schedule([&plays] { ++plays; });
  QCoreApplication::processEvents();
  EXPECT_EQ(plays, 3);
}

TEST_F(WindowShellTest, AccountCardSignedOutAndIn) {
  auto* card = findByKey<harbeck::HbAvatarButton>(win, "sidebar-account-card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(velodia::testing::accessibleOf(card)->text(QAccessible::Name), "Sign in");
  velodia::testing::click(card);
  EXPECT_EQ(actions.calls, QStringList{"signIn"});
  actions.user = WindowAccountUser{"u1", QString("Ana"), std::nullopt};
  Q_EMIT actions.accountChanged();
  QCoreApplication::processEvents();
  // Looked up again after the account change, because the card may have been replaced and the old
  // pointer must not be relied on.
  card = findByKey<harbeck::HbAvatarButton>(win, "sidebar-account-card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(velodia::testing::accessibleOf(card)->text(QAccessible::Name), "Ana");
  auto* host = win->findChild<AccountCard*>();
  QStringList labels;
  // A divider has no item, so it must be caught before its label is read.
  for (const harbeck::HbMenuEntry& e : host->menuEntries()) labels << (e.item() ? e.item()->label : "-");
  EXPECT_EQ(labels, QStringList({"Sync now", "Account options", "Settings…", "-", "Sign out"}));
  // Entry 1 is "Account options", which opens the settings at the account page and not at their
  // start.
  host->menuEntries()[1].item()->onSelected();
  EXPECT_EQ(actions.calls.last(), QStringLiteral("settings:%1").arg(int(SettingsPage::account)));
}

TEST(ShellSidebarNotes, NotesShowOnlyOnceTheSectionsAreReady) {
  velodia::testing::KitUiRig* rig = nullptr;
  (void)rig;
  QWidget host;
  LocalizationScope::install(&host, Locale{"en", {}, {}});
  auto* sidebar = new ShellSidebar(nullptr, nullptr, &host);
  SectionState state;
  // Until the state is ready an empty list may only mean "not loaded yet", so the sidebar must not
  // say that there are no playlists or folders.
  sidebar->setSections(state, {});
  EXPECT_EQ(host.findChild<QWidget*>("sidebar-playlists-note"), nullptr);
  EXPECT_EQ(host.findChild<QWidget*>("sidebar-folders-note"), nullptr);
  state.ready = true;
  sidebar->setSections(state, {});
  EXPECT_NE(host.findChild<QWidget*>("sidebar-playlists-note"), nullptr);
  EXPECT_NE(host.findChild<QWidget*>("sidebar-folders-note"), nullptr);
  // The note's text stands in from the sidebar's edge (the text block itself paints from its own).
  auto* note = host.findChild<QWidget*>("sidebar-playlists-note");
  // The host is never shown, so the layout has to be run by hand before the note has a position to
  // measure.
  note->parentWidget()->layout()->activate();
  EXPECT_EQ(note->geometry().left(), 8);
  // The cloud Trash entry: only with its input, a badge only from one song on.
  SidebarCommands commands;
  // The entry appears because the input is there, even with a count of 0, but a zero gets no
  // badge.
  commands.cloudTrash = SidebarCommands::CloudTrash{0, [] {}};
  sidebar->setSections(state, commands);
  QCoreApplication::processEvents();
  auto* trash = host.findChild<harbeck::HbSidebarItem*>("sidebar-cloud-trash");
  ASSERT_NE(trash, nullptr);
  EXPECT_EQ(trash->badge(), nullptr);
  commands.cloudTrash->count = 4;
  sidebar->setSections(state, commands);
  QCoreApplication::processEvents();
  // Fetched afresh, as setSections may have made new entries.
  trash = host.findChild<harbeck::HbSidebarItem*>("sidebar-cloud-trash");
  ASSERT_NE(trash, nullptr);
  EXPECT_NE(trash->badge(), nullptr);
}

TEST(SongDragPayloads, RowsSelectionAndReorderTargets) {
  const SongList songs{shellSong(1, "A"), shellSong(2, "B"), shellSong(3, "C"), shellSong(4, "D")};
  const QSet<qint64> selected{4, 2, 3};
  // Row 0 holds song 1, which is not selected, so it is dragged alone and the selection is left
  // out.
  EXPECT_EQ(songDragPayloadForRow(0, songs, selected, std::nullopt).songIds, QList<qint64>{1});
  // Row 3 holds song 4, which is selected, so the whole selection goes along, in table order 2, 3,
  // 4 whatever order the set has. The 9 is carried through as the playlist the songs come from.
  EXPECT_EQ(songDragPayloadForRow(3, songs, selected, 9), (SongDragPayload{{2, 3, 4}, 9}));
  const SongDragPayload p{{2, 3}, 9};
  EXPECT_EQ(decodeSongDragPayload(encodeSongDragPayload(p)), p);
  EXPECT_EQ(decodeSongDragPayload("not json"), std::nullopt);
  EXPECT_TRUE(reorderAccepts(p, 9));
  EXPECT_FALSE(reorderAccepts(p, 8));
  // Two missing playlists are equal but still refused: reordering needs a real playlist on both
  // sides.
  EXPECT_FALSE(reorderAccepts({{2}, std::nullopt}, std::nullopt));
  // The flag means "after this row", so row 4 gives 5 with it and 4 without it.
  EXPECT_EQ(reorderTargetIndex(4, true), 5);
  EXPECT_EQ(reorderTargetIndex(4, false), 4);
}

// Not a check: with VELODIA_SHOTS set it paints the window with a menu, the
// sidebar and the sheet in the three schemes, for a person to look at.
TEST_F(WindowShellTest, PaintsScreenshotsWhenAsked) {
  const QString out = qEnvironmentVariable("VELODIA_SHOTS");
  // Reported as skipped and not as passed, so an ordinary run shows that no pictures were made.
  if (out.isEmpty()) GTEST_SKIP() << "VELODIA_SHOTS names no folder";
  quillon::setAnimationsOff(true);
  win->sections().onPlaylistsChanged({Playlist{7, "Road trip", {1, 2, 3}}, Playlist{8, "Gym", {}}});
  win->sections().onRootsChanged({shellUiRoot("Music", true), shellUiRoot("USB stick", false),
                                  shellUiRoot("Velodia", true, LibraryRootKind::velodia)});
  loadSongs(12);
  selectRows({1});
  player.shown = {std::optional<qint64>(2), true, false, RepeatMode::all};
  Q_EMIT player.mirrorChanged();
  actions.user = WindowAccountUser{"u1", QString("Ana Souza"), QString("ana@example.com")};
  Q_EMIT actions.accountChanged();
  const std::vector<std::pair<QString, const quillon::QlColorScheme*>> schemes{
      {"light", &quillon::standardLightScheme()},
      {"dark", &quillon::standardDarkScheme()},
      {"contrast", &quillon::highContrastScheme()}};
  for (const auto& [name, scheme] : schemes) {
    quillon::setSchemeOf(window(), std::make_shared<const quillon::QlColorScheme>(*scheme));
    window()->update();
    // View and Song, by their place in the menu bar.
    for (int menu : {2, 4}) {
      harbeck::HbMenuPanel* panel = openMenu(menu);
      ASSERT_NE(panel, nullptr);
      QCoreApplication::processEvents();
      // The parts are filled in order: folder, menu number and scheme, giving for instance
      // "window-menu2-light.png".
      window()->grab().save(QStringLiteral("%1/window-menu%2-%3.png").arg(out).arg(menu).arg(name));
      panel->closeAll();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    velodia::testing::key(Qt::Key_Slash, Qt::ControlModifier, win);
    QCoreApplication::processEvents();
    advance(400);
    QCoreApplication::processEvents();
    window()->grab().save(QStringLiteral("%1/window-sheet-%2.png").arg(out).arg(name));
    // The sheet is closed before the next scheme, so it does not cover the menus in the pictures
    // that follow.
    velodia::testing::key(Qt::Key_Escape);
    advance(400);
    QCoreApplication::processEvents();
  }
}

}  // namespace
