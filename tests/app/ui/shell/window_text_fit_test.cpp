// The layout check of the window in every interface language at its default
// size (1280 x 820, both side panes open): each text it paints fits its box,
// and none is left in English where the language has its own words.

#include "app/messages/locale_resolution.h"
#include "app/messages/localization_scope.h"
#include "app/ui/player/transport_player.h"
#include "app/ui/player/up_next_panel.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_menu_bar.h"
#include "kits/harbeck/hb_tabs.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "kits/quillon/ql_motion.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/ui/kit_ui_rig.h"
#include "tests/support/ui/screen_schemes.h"
#include "tests/support/ui/text_fit_check.h"

#include <QApplication>

using namespace velodia;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;

namespace {

// Stands in for the player behind the transport bar. The test fills `shown` and emits
// snapshotChanged itself, and the commands do nothing, so a click cannot change what is painted.
class TextFitTransport : public TransportPlayer {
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

// An empty queue for the up-next panel: a default playback snapshot, no library, and changes that
// return readyTask() without altering anything.
class TextFitUpNext : public UpNextSources {
 public:
  PlaybackSnapshot playback() const override { return {}; }
  LibrarySnapshotPtr library() const override { return nullptr; }
  Task<void> jumpToQueueItem(int) override { return readyTask(); }
  Task<void> removeFromQueue(int) override { return readyTask(); }
  Task<void> moveQueueItem(int, int) override { return readyTask(); }
  Task<void> insertIntoQueue(int, SongIds) override { return readyTask(); }
  Task<void> clearUpcoming() override { return readyTask(); }
};

class WindowTextFitTest : public velodia::testing::KitUiRig {
 protected:
  // Runs even when a fatal assertion leaves the test early, so the animation switch is put back
  // for the tests that follow.
  void TearDown() override {
    quillon::setAnimationsOff(false);
    KitUiRig::TearDown();
  }
};

// The id serves as folder name and shown name as well: "Jazz" gives the path /music/Jazz.
LibraryRoot textFitRoot(const QString& id, bool available) {
  LibraryRoot r;
  r.id = id;
  r.path = "/music/" + id;
  r.displayName = id;
  r.available = available;
  return r;
}

TEST_F(WindowTextFitTest, EveryLanguageFitsTheDefaultWindow) {
  quillon::setAnimationsOff(true);
  // Collected over the whole loop and expected empty only at the end, so one run lists the trouble
  // of each language instead of stopping at the first.
  QStringList findings;
  for (const Locale& locale : supportedLocales()) {
    const QString language = locale.toString();
    SCOPED_TRACE(language.toStdString());
    velodia::testing::TextFitCheck check(language);
    QWidget host;
    host.resize(1280, 820);
    // Set on the host before the window is created as its child, so the window's texts are built
    // in this language from the start.
    LocalizationScope::install(&host, locale);
    // As the program paints: the standard light scheme and its fonts.
    velodia::testing::applyStandardScheme(&host, false);

    auto sections = std::make_shared<velodia::testing::StillSections>();
    // One folder is there and one is not. With the reading of 3 of 10 below, this gives the status
    // line its longer texts, a warning and a progress note, to fit as well.
    sections->roots = {textFitRoot("Jazz", true), textFitRoot("USB", false)};
    auto songsSources = std::make_shared<velodia::testing::StillSongs>();
    songsSources->import.roots = sections->roots;
    songsSources->import.progress = ReadProgress{"Jazz", 3, 10};
    velodia::testing::FakeShellSettings settings;
    velodia::testing::StillPlayer player;
    TextFitTransport transport;
    harbeck::HbToaster toaster;
    auto layout = velodia::testing::stillWindowLayout(clock);
    LibraryWindowServices services;
    services.layout = layout.get();
    // These services are factories. The lambda holds a shared pointer to the sources, while
    // player, transport, toaster, layout and clock are handed over as bare pointers to objects the
    // test keeps.
    services.sections = [sections] { return std::make_shared<SectionNavigator>(sections); };
    services.songsTable = [songsSources, &settings] {
      return std::make_shared<SongsTableController>(songsSources, settings.access());
    };
    services.player = &player;
    services.transport = &transport;
    services.toaster = &toaster;
    services.clock = &clock;
    services.upNext = [] { return std::make_shared<TextFitUpNext>(); };
    // The host owns the window as its Qt parent, so it is not deleted by hand.
    auto* win = new shell::LibraryWindow(std::move(services), &host);
    // The host has no layout that would stretch its child, so the window gets the full 1280 x 820
    // explicitly.
    win->resize(host.size());
    host.show();
    QApplication::processEvents();

    SongList songs;
    for (int i = 1; i <= 6; ++i)
      songs << shellSong(i, QStringLiteral("Aurora %1").arg(i), "Lumen", "Solstice");
    // The test feeds the controllers by calling their change handlers directly, with the same
    // roots and import state that the sources hold.
    win->sections().onPlaylistsChanged({Playlist{7, "Road", {1, 2}}});
    win->sections().onRootsChanged(sections->roots);
    win->songsTable().onDataChanged(shellSnapshot(songs), songsSources->import);
    PlaybackSnapshot playing;
    playing.songIds = {1, 2};
    PlayableSong now;
    now.id = 1;
    now.title = "Aurora 1";
    now.artist = "Lumen";
    now.album = "Solstice";
    now.hasFile = true;
    playing.song = now;
    playing.playing = true;
    playing.duration = std::chrono::seconds(200);
    // Stored before the signal goes out, because a listener that calls snapshot() in response
    // reads this field.
    transport.shown = playing;
    Q_EMIT transport.snapshotChanged();
    QApplication::processEvents();
    check.look(&host, "songs");
    check.shoot(&host, "songs");

    // Every menu of the bar, opened.
    auto* bar = win->findChild<harbeck::HbMenuStrip*>("menu-bar");
    ASSERT_NE(bar, nullptr);
    // The count is fixed here: indexes 0 to 6 are opened, so a further menu on the bar is looked
    // at only if this bound is raised.
    for (int menu = 0; menu < 7; ++menu) {
      velodia::testing::click(bar, bar->titleRect(menu).center());
      QApplication::processEvents();
      check.look(&host, QStringLiteral("menu %1").arg(menu));
      check.shoot(&host, QStringLiteral("menu %1").arg(menu));
      // The panel must be gone before the next title is clicked.
      if (harbeck::HbMenuPanel* open = harbeck::openContextMenu()) open->closeAll();
      // processEvents() does not carry out deferred deletes, so a panel released with
      // deleteLater() would otherwise linger into the next look.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The other places and the inspector's second page.
    win->openSection(albumsSection());
    check.look(&host, "albums");
    check.shoot(&host, "albums");
    win->openSection(artistsSection());
    check.look(&host, "artists");
    check.shoot(&host, "artists");
    // Goes back to the songs before the inspector is switched, so the details page is looked at
    // beside the songs table.
    win->openSection(songsSection());
    auto* inspector = win->findChild<harbeck::HbTabbedPanel*>("window-inspector");
    ASSERT_NE(inspector, nullptr);
    velodia::testing::click(inspector->tabs()->tabs()[1]);
    check.look(&host, "details");
    check.shoot(&host, "details");

    // The shortcuts sheet.
    velodia::testing::key(Qt::Key_Slash, Qt::ControlModifier, win);
    // Lets time pass for the sheet to open before it is looked at.
    advance(400);
    check.look(&host, "shortcuts");
    check.shoot(&host, "shortcuts");
    velodia::testing::key(Qt::Key_Escape);
    advance(400);

    // Guards against an empty pass: a window that painted nothing would have no findings either.
    // At least 51 texts must have been seen in each language.
    EXPECT_GT(check.seen().size(), 50u) << "the window was painted";
    if (!check.findings().isEmpty()) findings << check.report();
  }
  EXPECT_TRUE(findings.isEmpty()) << "texts that do not fit or are not translated:\n"
                                  << findings.join('\n').toStdString();
}

}  // namespace
