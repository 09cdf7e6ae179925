/*
 * Runs the library window inside the kit's UI rig, with real section, songs table and layout
 * controllers on top of fake sources, settings and player. The fixture injects these through the
 * window's services and keeps what comes out: layout writes, search queries, plays and dropped
 * files. Tests act through clicks, keys and events or call the window directly, then compare
 * visible state with those records. Time passes only when a test advances the rig's clock, so
 * pauses and pane slides can be checked at an exact millisecond.
 */
#include "app/ui/shell/library_window.h"

#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_sidebar.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_three_pane_layout.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "kits/quillon/ql_motion.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

using namespace velodia;
using velodia::testing::findByKey;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;
using velodia::testing::StillSongs;

namespace {

// Answers at once with no saved section and no roots, so a window starts without restored state.
// Following does nothing, hence roots never change during a test.
class WindowSectionSources : public SectionSources {
 public:
  QStringList writes;
  Task<std::optional<QString>> readSection() override { return readyTask(std::optional<QString>()); }
  Task<void> writeSection(QString id) override {
    writes << id;
    return readyTask();
  }
  Task<QList<LibraryRoot>> currentRoots() override { return readyTask(QList<LibraryRoot>()); }
  void follow() override {}
  void stopFollowing() override {}
};

// Counts only playSource calls; the queue methods succeed without leaving a mark.
class QuietPlayer : public WindowPlayer {
 public:
  int plays = 0;
  Task<void> playSource(PlaySource, SongIds, std::optional<int>, std::optional<bool>) override {
    ++plays;
    return readyTask();
  }
  Task<void> appendToQueue(SongIds) override { return readyTask(); }
  Task<void> insertIntoQueue(int, SongIds) override { return readyTask(); }
  Task<void> playNext(SongIds) override { return readyTask(); }
};

class LibraryWindowTest : public velodia::testing::KitUiRig {
 protected:
  // The order matters: the language and the services must be in place before the window is built,
  // and the query recorder is connected only after the first events have run, so start-up changes
  // that arrive by then are not recorded.
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1280, 800);
    // The tests compare English labels and titles, so the language is fixed here rather than taken
    // from the machine.
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    // Reads answer that nothing is stored and the layout passed in is the default one, so each
    // test starts from the same widths with both side panes at their default visibility. Writes
    // land in layoutWrites instead of a store.
    layout = std::make_unique<harbeck::HbWindowLayoutController>(
        harbeck::HbWindowPrefs({[](QString) { return readyTask(std::optional<QString>()); },
                                [this](QString key, QString text) {
                                  layoutWrites.emplace_back(key, text);
                                  return readyTask();
                                }}),
        harbeck::HbWindowLayout{}, clock);
    LibraryWindowServices services;
    services.layout = layout.get();
    // The services take factories, not finished controllers. Both factories use sources owned by
    // the fixture, so a test can still reach those after the window has made its controllers.
    services.sections = [this] {
      auto nav = std::make_shared<SectionNavigator>(sectionSources);
      return nav;
    };
    services.songsTable = [this] {
      auto table = std::make_shared<SongsTableController>(songsSources, settings.access());
      return table;
    };
    services.player = &player;
    // The layout, player, toaster and clock are passed as plain pointers; the fixture keeps them,
    // and they must stay alive as long as the window uses them.
    services.toaster = &toaster;
    services.clock = &clock;
    // Each drop replaces the previous list, so dropped holds the latest one only.
    services.dropImport = [this](std::shared_ptr<velodia::ActionWindow>, QList<HbDroppedFile> items) {
      dropped = items;
    };
    win = new shell::LibraryWindow(std::move(services), window());
    win->resize(window()->size());
    showWindow();
    QCoreApplication::processEvents();
    // Queries as the songs table receives them.
    QObject::connect(&win->songsTable(), &SongsTableController::stateChanged, [this] {
      // State changes also come from new rows or sections, so a query is kept only when it differs
      // from the last one. The first change is recorded even with an empty query, because there is
      // nothing to compare it with.
      if (queries.isEmpty() || queries.last() != win->songsTable().state().query)
        queries << win->songsTable().state().query;
    });
  }
  void TearDown() override {
    // The switch is a free function's setting and not part of the fixture, so a test that turned
    // animations off would otherwise affect the tests after it.
    quillon::setAnimationsOff(false);
    KitUiRig::TearDown();
  }
  // The songs differ in id and title but share "Band" and "Night", so any number of them above
  // zero counts as one album. The absent second argument means that no import state is delivered.
  void loadSongs(int count) {
    SongList songs;
    for (int i = 1; i <= count; ++i) songs << shellSong(i, QStringLiteral("Song %1").arg(i), "Band", "Night");
    win->songsTable().onDataChanged(shellSnapshot(songs), std::nullopt);
  }
  int layoutWritesOf(const QString& key) const {
    return int(std::count_if(layoutWrites.begin(), layoutWrites.end(),
                             [&](const auto& w) { return w.first == key; }));
  }

  std::shared_ptr<WindowSectionSources> sectionSources = std::make_shared<WindowSectionSources>();
  std::shared_ptr<StillSongs> songsSources = std::make_shared<StillSongs>();
  velodia::testing::FakeShellSettings settings;
  QuietPlayer player;
  harbeck::HbToaster toaster;
  std::unique_ptr<harbeck::HbWindowLayoutController> layout;
  std::vector<std::pair<QString, QString>> layoutWrites;
  QList<HbDroppedFile> dropped;
  QStringList queries;
  // Created in SetUp. A test that deletes the window itself also sets this to null, so no stale
  // pointer is left.
  shell::LibraryWindow* win = nullptr;
};

// Typing waits for 150 ms of quiet: the three keys of "abc" give no query at 149 ms and a single
// one at 150. Text that is empty or only spaces skips the wait, which is why the later checks do
// not advance the clock.
TEST_F(LibraryWindowTest, SearchSendsOneQueryAfterThePauseAndEmptyingAtOnce) {
  auto* search = findByKey<harbeck::HbSearchField>(win, "window-search");
  ASSERT_NE(search, nullptr);
  search->lineEdit()->setFocus();
  QTest::keyClicks(search->lineEdit(), "abc");
  advance(149);
  EXPECT_TRUE(queries.isEmpty());
  advance(1);
  EXPECT_EQ(queries, QStringList{"abc"});
  search->lineEdit()->selectAll();
  QTest::keyClick(search->lineEdit(), Qt::Key_Backspace);
  EXPECT_EQ(queries, (QStringList{"abc", ""}));
  // Only spaces go at once.
  QTest::keyClicks(search->lineEdit(), "  ");
  EXPECT_EQ(queries, (QStringList{"abc", "", " ", "  "}));
}

TEST_F(LibraryWindowTest, BackShowsOnlyWithHistoryAndNoSearch) {
  auto* back = findByKey<harbeck::HbIconButton>(win, "window-back");
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->isVisible());
  // The window begins at songs, so this push leaves one step to go back to. A search hides the
  // button without dropping that step, as the return after clearSearch shows.
  win->pushSection(albumsSection());
  EXPECT_TRUE(back->isVisible());
  win->onSearchChanged("night", true);
  EXPECT_FALSE(back->isVisible());
  win->clearSearch();
  EXPECT_TRUE(back->isVisible());
  velodia::testing::click(back);
  EXPECT_EQ(win->sections().state().current, songsSection());
  EXPECT_FALSE(back->isVisible());
  // Opening a section while searching clears the search.
  win->onSearchChanged("x", true);
  win->openSection(artistsSection());
  EXPECT_TRUE(win->songsTable().state().query.isEmpty());
  // Checks the field as well as the query, since clearing only one would leave the shown text and
  // the listed rows at odds.
  EXPECT_TRUE(findByKey<harbeck::HbSearchField>(win, "window-search")->text().isEmpty());
}

TEST_F(LibraryWindowTest, SidebarToggleHidesTheSidebarAndWritesIt) {
  auto* toggle = findByKey<harbeck::HbIconButton>(win, "window-sidebar-toggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->label(), "Hide Sidebar");
  velodia::testing::click(toggle);
  EXPECT_FALSE(layout->layout().sidebarVisible);
  EXPECT_EQ(layoutWrites, (std::vector<std::pair<QString, QString>>{{"desktop_sidebar_visible", "false"}}));
  EXPECT_EQ(toggle->label(), "Show Sidebar");
  EXPECT_EQ(toggle->icon(), quillon::QlIcons::panelLeft);
  // The layout and the label change on the click itself; the pane is still sliding then, and
  // reaches a reveal of 0 only after clock time has passed.
  advance(400);
  auto* panes = win->findChild<harbeck::HbThreePaneLayout*>();
  EXPECT_EQ(panes->sidebarReveal(), 0);
}

TEST_F(LibraryWindowTest, ReduceMotionMakesPaneSlidesInstant) {
  // Has to come before the click, because the slide starts with it.
  quillon::setAnimationsOff(true);
  auto* panes = win->findChild<harbeck::HbThreePaneLayout*>();
  velodia::testing::click(findByKey<harbeck::HbIconButton>(win, "window-sidebar-toggle"));
  // No frame of the clock has passed: the pane is already gone.
  EXPECT_EQ(panes->sidebarReveal(), 0);
}

TEST_F(LibraryWindowTest, DraggingAPaneEdgeWritesTheWidthOnce) {
  auto* panes = win->findChild<harbeck::HbThreePaneLayout*>();
  ASSERT_NE(panes->sidebarHandle(), nullptr);
  QWidget* handle = panes->sidebarHandle();
  // The pointer's screen position, as a real drag has it, while the handle
  // follows the pane's edge.
  const QPointF start = handle->mapToGlobal(QPointF(velodia::testing::centreOf(handle)));
  // Recomputes the local position for each event from the fixed screen position, because the
  // handle moves between events.
  const auto send = [handle](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
    QMouseEvent e(type, handle->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &e);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  // Five moves, from 8 to 40 pixels, end in one write. The width goes from the default 260 to 260
  // + 40 = 300, inside the allowed range, so no clamping distorts the result.
  for (int dx = 8; dx <= 40; dx += 8) send(QEvent::MouseMove, start + QPointF(dx, 0), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, start + QPointF(40, 0), Qt::NoButton);
  EXPECT_EQ(layoutWritesOf("desktop_sidebar_width"), 1);
  EXPECT_EQ(layout->layout().sidebarWidth, 300);
}

TEST_F(LibraryWindowTest, TitlePlayGroupAndRows) {
  auto* playAll = findByKey<harbeck::HbIconButton>(win, "window-play-all");
  EXPECT_FALSE(playAll->isVisible());
  loadSongs(3);
  EXPECT_EQ(win->titleText(), "Songs · 3");
  EXPECT_TRUE(playAll->isVisible());
  EXPECT_EQ(findByKey<harbeck::HbColumnList>(win, "songs-list")->rowCount(), 3);
  EXPECT_EQ(findByKey<harbeck::HbColumnList>(win, "songs-list")->accessibleInfo().name, "Songs");
  velodia::testing::click(playAll);
  EXPECT_EQ(player.plays, 1);
  win->onSearchChanged("song 2", true);
  EXPECT_EQ(win->titleText(), "Search results");
  win->clearSearch();
  win->openSection(albumsSection());
  // Opened after the search is cleared, so the title counts albums again: the three songs share
  // one.
  EXPECT_EQ(win->titleText(), "Albums · 1");
  EXPECT_TRUE(findByKey<harbeck::HbSidebarItem>(win, "sidebar-albums")->isSelected());
  EXPECT_FALSE(findByKey<harbeck::HbSidebarItem>(win, "sidebar-songs")->isSelected());
  EXPECT_FALSE(playAll->isVisible());
  // A full disk is said above the list until there is room.
  QWidget* diskFull = velodia::testing::findKey(win, "window-disk-full");
  EXPECT_FALSE(diskFull->isVisible());
  ImportState full;
  full.noSpace = true;
  // Delivers an import state without a song snapshot, the reverse of what loadSongs does.
  win->songsTable().onDataChanged(std::nullopt, full);
  EXPECT_TRUE(diskFull->isVisible());
}

TEST_F(LibraryWindowTest, EachControlHasItsRoleAndName) {
  struct Case {
    const char* key;
    QAccessible::Role role;
    QString name;
  };
  // Pushing albums first gives the back button a history, and the loaded songs give the play
  // buttons something to play.
  win->pushSection(albumsSection());
  loadSongs(2);
  win->openSection(songsSection());
  const Case cases[] = {
      {"window-sidebar-toggle", QAccessible::Button, "Hide Sidebar"},
      {"window-back", QAccessible::Button, "Go back"},
      {"window-play-all", QAccessible::Button, "Play all"},
      {"window-shuffle-all", QAccessible::Button, "Shuffle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    QAccessibleInterface* a = velodia::testing::accessibleOf(velodia::testing::findKey(win, c.key));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), c.role);
    // Compares only the start of the name, so further text after it is accepted.
    EXPECT_TRUE(a->text(QAccessible::Name).startsWith(c.name)) << a->text(QAccessible::Name).toStdString();
  }
  auto* search = findByKey<harbeck::HbSearchField>(win, "window-search");
  // The role and name are asked of the inner line edit, the widget that takes the keyboard focus,
  // and not of the field around it.
  QAccessibleInterface* edit = velodia::testing::accessibleOf(search->lineEdit());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->role(), QAccessible::EditableText);
  EXPECT_EQ(edit->text(QAccessible::Name), "Search the library");
}

TEST_F(LibraryWindowTest, DroppedFilesGoToTheDropImport) {
  auto* drop = findByKey<harbeck::HbDropZone>(win, "window-drop");
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->hint(), "Drop to add to your library");
  QMimeData mime;
  // The temp directory is a real folder on disk, so the dropped item can be recognised as a
  // directory.
  mime.setUrls({QUrl::fromLocalFile(QDir::tempPath())});
  // The enter event goes first, as in a real drag, where a widget must accept the entering drag
  // before it is offered the drop.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(drop, &enter);
  QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(drop, &dropEvent);
  ASSERT_EQ(dropped.size(), 1);
  EXPECT_TRUE(dropped[0].isDirectory);
}

TEST_F(LibraryWindowTest, ConfirmationsAnswerNoWhenDismissedAndSitOverTheBarrier) {
  const quillon::QlColorScheme& scheme = quillon::standardLightScheme();
  const quillon::QlColor barrier = dialogBarrierColor(scheme);
  EXPECT_DOUBLE_EQ(barrier.a, 0.3);
  // The barrier's red lies halfway between background and text: values of 1 and 0 would give 0.5.
  EXPECT_DOUBLE_EQ(barrier.r, (scheme.background.r + scheme.text.r) / 2);

  // The task stays open until the dialog is answered, so it is awaited only after Escape; awaiting
  // it here would block with nobody to answer.
  Task<bool> answer = win->actionWindow()->confirmDialog("Remove", "The files stay.", "Remove it?");
  QCoreApplication::processEvents();
  advance(300);
  velodia::testing::key(Qt::Key_Escape);
  EXPECT_FALSE(velodia::testing::await(answer));
  // A window that is gone shows nothing more.
  auto port = win->actionWindow();
  delete win;
  win = nullptr;
  EXPECT_FALSE(port->isShown());
}

}  // namespace
