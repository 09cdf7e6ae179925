// The window read as a screen reader reads it, screen by screen: every
// control named and told apart from its neighbours, roles and states that
// say what a control is and does, tables and lists a reader can walk, hidden
// things out of sight, and a focus moved to a row told to the reader.

#include "app/messages/locale_resolution.h"
#include "app/messages/localization_scope.h"
#include "app/ui/library/song_edit_form.h"
#include "app/ui/library/songs_table_view.h"
#include "app/ui/player/transport_player.h"
#include "app/ui/player/up_next_panel.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_menu_bar.h"
#include "kits/harbeck/hb_tabs.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "kits/quillon/ql_motion.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/ui/accessibility_tree_check.h"
#include "tests/support/ui/kit_ui_rig.h"
#include "tests/support/ui/screen_schemes.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <optional>

using namespace velodia;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;

namespace {

// A transport whose state is whatever the test last put in `shown`. The commands have empty
// bodies, so a click or key that lands on a playback control while a screen is being reached
// leaves the state as it was. Writing `shown` tells nobody; fillLibrary emits snapshotChanged by
// hand.
class TreeCheckTransport : public TransportPlayer {
 public:
  PlaybackSnapshot shown;
  PlaybackSnapshot snapshot() const override { return shown; }
  void togglePlayPause() override {}
  void skipToNext() override {}
  void skipToPrevious() override {}
  void toggleShuffle() override {}
  void cycleRepeat() override {}
  void seekTo(Micros) override {}
  void toggleFavoriteOfCurrent() override {}
  double volume() const override { return 0.6; }
  bool muted() const override { return false; }
  void setVolumeLive(double) override {}
  void setVolume(double) override {}
  void toggleMuted() override {}
  std::optional<bool> engineAvailable() const override { return true; }
};

// The up next source on the same plan: playback() and library() hand out the two fields, and the
// queue edits return readyTask() without touching them, so the queue read on every screen is the
// one fillLibrary set.
class TreeCheckUpNext : public UpNextSources {
 public:
  PlaybackSnapshot shown;
  LibrarySnapshotPtr songs;
  PlaybackSnapshot playback() const override { return shown; }
  LibrarySnapshotPtr library() const override { return songs; }
  Task<void> jumpToQueueItem(int) override { return readyTask(); }
  Task<void> removeFromQueue(int) override { return readyTask(); }
  Task<void> moveQueueItem(int, int) override { return readyTask(); }
  Task<void> insertIntoQueue(int, SongIds) override { return readyTask(); }
  Task<void> clearUpcoming() override { return readyTask(); }
};

// The id doubles as the shown name and the last part of the path, so "Jazz" becomes the available
// folder /music/Jazz.
LibraryRoot treeCheckRoot(const QString& id) {
  LibraryRoot r;
  r.id = id;
  r.path = "/music/" + id;
  r.displayName = id;
  r.available = true;
  return r;
}

// Whether a node of `role` is reached from the window's node.
bool treeHolds(QWidget* root, QAccessible::Role role) {
  // Depth first, stopping at the first match. The lambda calls itself through `walk`, which is why
  // it is a std::function and not `auto`. The root is depth 0 and nodes down to depth 64 are
  // looked at, so a tree that loops back on itself cannot recurse without end.
  std::function<bool(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
    if (!node || depth > 64) return false;
    if (node->role() == role) return true;
    for (int i = 0; i < node->childCount(); ++i)
      if (walk(node->child(i), depth + 1)) return true;
    return false;
  };
  // A root with no accessible interface gives null here, which the walk answers with false.
  return walk(QAccessible::queryAccessibleInterface(root), 0);
}

// Whether any node reached from the window's node has that name.
bool treeHoldsName(QWidget* root, const QString& name) {
  // The same bounded walk, but on the whole name: a node whose name merely contains the text is
  // not a match.
  std::function<bool(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
    if (!node || depth > 64) return false;
    if (node->text(QAccessible::Name) == name) return true;
    for (int i = 0; i < node->childCount(); ++i)
      if (walk(node->child(i), depth + 1)) return true;
    return false;
  };
  return walk(QAccessible::queryAccessibleInterface(root), 0);
}

// Puts a LibraryWindow inside a plain host widget, with still sources in place of real services.
// SetUp leaves the library empty so that the welcome screen can be read first; fillLibrary then
// brings in the data the other screens need.
class WindowAccessibilityTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    // This switch is not tied to the fixture's lifetime, so TearDown has to turn animations on
    // again for whatever runs next.
    quillon::setAnimationsOff(true);
    host = std::make_unique<QWidget>();
    host->resize(1280, 820);
    host->setWindowTitle("Velodia");
    // The texts and the colour scheme go on the host before the window is built as its child; the
    // test later finds the texts starting from the window.
    LocalizationScope::install(host.get(), Locale{"en", {}, {}});
    velodia::testing::applyStandardScheme(host.get(), false);
    sections = std::make_shared<velodia::testing::StillSections>();
    songsSources = std::make_shared<velodia::testing::StillSongs>();
    upNext = std::make_shared<TreeCheckUpNext>();
    layout = velodia::testing::stillWindowLayout(clock);
    LibraryWindowServices services;
    // The layout, player, transport, toaster and clock are passed as raw pointers to things the
    // fixture owns, so the window must be gone before they are.
    services.layout = layout.get();
    services.sections = [this] { return std::make_shared<SectionNavigator>(sections); };
    services.songsTable = [this] {
      return std::make_shared<SongsTableController>(songsSources, settings.access());
    };
    services.player = &player;
    services.transport = &transport;
    services.toaster = &toaster;
    services.clock = &clock;
    services.upNext = [this] { return upNext; };
    // The host owns the window as its parent. `win` is only a way to reach it and dangles once the
    // host is reset.
    win = new shell::LibraryWindow(std::move(services), host.get());
    win->resize(host->size());
    host->show();
    host->activateWindow();
    QApplication::processEvents();
  }

  void TearDown() override {
    if (harbeck::HbMenuPanel* open = harbeck::openContextMenu()) open->closeAll();
    // The host is the first member declared and would be destroyed last, after the player,
    // transport and layout that the window points to. Resetting it here takes the window down
    // while they still exist.
    host.reset();
    quillon::setAnimationsOff(false);
    KitUiRig::TearDown();
  }

  // Six songs of one album in one folder, one playlist, the first song playing.
  void fillLibrary() {
    sections->roots = {treeCheckRoot("Jazz")};
    songsSources->import.roots = sections->roots;
    // Songs 1 to 3 are by Lumen and 4 to 6 by Vela, all on Solstice, so the album page has two
    // artists to show.
    for (int i = 1; i <= 6; ++i)
      songs << shellSong(i, QStringLiteral("Aurora %1").arg(i), i < 4 ? "Lumen" : "Vela", "Solstice");
    win->sections().onPlaylistsChanged({Playlist{7, "Road", {1, 2}}});
    win->sections().onRootsChanged(sections->roots);
    win->songsTable().onDataChanged(shellSnapshot(songs), songsSources->import);
    PlaybackSnapshot playing;
    // The queue, the index and the song have to agree: index 0 of {1, 2, 3} is song 1, the one
    // described below.
    playing.songIds = {1, 2, 3};
    PlayableSong now;
    now.id = 1;
    now.title = "Aurora 1";
    now.artist = "Lumen";
    now.album = "Solstice";
    now.hasFile = true;
    playing.song = now;
    playing.index = 0;
    playing.playing = true;
    playing.position = std::chrono::seconds(25);
    playing.duration = std::chrono::seconds(30);
    transport.shown = playing;
    upNext->shown = playing;
    upNext->songs = shellSnapshot(songs);
    // The signals come only after both `shown` fields and the song list are filled, since a
    // listener that reads its source on the signal must find the new state there.
    Q_EMIT transport.snapshotChanged();
    Q_EMIT upNext->libraryChanged();
    Q_EMIT upNext->playbackChanged();
    QApplication::processEvents();
  }

  std::unique_ptr<QWidget> host;
  std::shared_ptr<velodia::testing::StillSections> sections;
  std::shared_ptr<velodia::testing::StillSongs> songsSources;
  std::shared_ptr<TreeCheckUpNext> upNext;
  velodia::testing::FakeShellSettings settings;
  velodia::testing::StillPlayer player;
  TreeCheckTransport transport;
  harbeck::HbToaster toaster;
  std::unique_ptr<harbeck::HbWindowLayoutController> layout;
  shell::LibraryWindow* win = nullptr;
  SongList songs;
  // Keeps the edit dialog's task alive after the step that starts it has returned; empty until
  // that step runs.
  std::optional<Task<bool>> editing;
  // Set by showSongEditDialog through the pointer it is given; null until the form has been
  // opened.
  harbeck::HbDialog* editForm = nullptr;
};

TEST_F(WindowAccessibilityTest, EveryScreenReadsRightly) {
  velodia::testing::AccessibilityTreeCheck check;
  check.look(host.get(), "welcome");

  fillLibrary();
  // Each screen is reached as a user reaches it, then read whole.
  const std::vector<std::pair<QString, std::function<void()>>> screens = {
      {"songs", [] {}},
      {"songs, a row moved to by key",
       [&] {
         auto* table = win->songsTableView()->findChild<harbeck::HbColumnList*>();
         // A failed ASSERT inside a step leaves only that lambda; the loop still reads the tree
         // and goes on to the next screen.
         ASSERT_NE(table, nullptr);
         table->setFocus();
         velodia::testing::key(Qt::Key_Down, Qt::NoModifier, table);
         velodia::testing::key(Qt::Key_Down, Qt::NoModifier, table);
       }},
      {"albums", [&] { win->openSection(albumsSection()); }},
      {"artists", [&] { win->openSection(artistsSection()); }},
      {"album page", [&] { win->openAlbumOfSong(1); }},
      {"artist page", [&] { win->openArtistOfSong(1); }},
      {"playlist", [&] { win->openSection(playlistSection(7)); }},
      {"search results", [&] { win->onSearchChanged("Aurora", true); }},
      {"up next",
       [&] {
         win->clearSearch();
         win->openSection(songsSection());
         auto* inspector = win->findChild<harbeck::HbTabbedPanel*>("window-inspector");
         ASSERT_NE(inspector, nullptr);
         velodia::testing::click(inspector->tabs()->tabs()[0]);
       }},
      {"the library searched beside up next",
       [&] {
         auto* search = win->findChild<harbeck::HbSearchField*>();
         ASSERT_NE(search, nullptr);
         search->lineEdit()->setFocus();
         QTest::keyClicks(search->lineEdit(), "Aur");
         // Typing is what should bring up the clear button, and it has to be there for this screen
         // to cover it.
         ASSERT_NE(search->clearButton(), nullptr);
       }},
      {"details",
       [&] {
         auto* inspector = win->findChild<harbeck::HbTabbedPanel*>("window-inspector");
         velodia::testing::click(inspector->tabs()->tabs()[1]);
       }},
      {"shortcuts sheet",
       [&] {
         velodia::testing::key(Qt::Key_Slash, Qt::ControlModifier, win);
         advance(400);
       }},
      {"a menu open",
       [&] {
         velodia::testing::key(Qt::Key_Escape);
         advance(400);
         auto* bar = win->findChild<harbeck::HbMenuStrip*>("menu-bar");
         ASSERT_NE(bar, nullptr);
         velodia::testing::click(bar, bar->titleRect(1).center());
       }},
      {"the edit form",
       [&] {
         if (harbeck::HbMenuPanel* open = harbeck::openContextMenu()) open->closeAll();
         QApplication::processEvents();
         Song song;
         song.id = 1;
         song.title = "Aurora 1";
         song.artist = "Lumen";
         song.album = "Solstice";
         // The save callback returns readyTask() and stores nothing, so the form can be opened
         // without a library behind it.
         editing.emplace(showSongEditDialog(
             host.get(), song, [](qint64, TagEdit) { return readyTask(); }, &editForm));
         advance(400);
         ASSERT_NE(editForm, nullptr);
         // Without this, a form missing from the tree would pass unseen: the check would read the
         // window behind it and find nothing to report.
         ASSERT_TRUE(treeHolds(host.get(), QAccessible::Dialog));
       }},
  };
  // Taken from the window's own texts, so the comparison is with the exact wording it would show.
  // Nothing in the fixture reports a full disk, so this name must not turn up on any screen.
  const QString diskFull = LocalizationScope::find(win)->app().diskFullSongsWaitForRoom();
  for (const auto& [screen, reach] : screens) {
    reach();
    // Focus taken by the screen shown is told a turn of the loop later.
    velodia::testing::drainEvents();
    check.look(host.get(), screen);
    EXPECT_FALSE(treeHoldsName(host.get(), diskFull))
        << screen.toStdString() << ": a hidden message in the tree";
  }
  // Findings pile up over all the screens and are judged once, so one bad screen does not hide
  // those after it.
  EXPECT_TRUE(check.findings().isEmpty()) << check.report().toStdString();
  if (editForm) editForm->close();
  QApplication::processEvents();
}

}  // namespace
