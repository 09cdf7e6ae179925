// The window's Move to Trash and Undo over the real local Trash (the
// freedesktop Trash in a temporary XDG_DATA_HOME): the choice dialog's
// buttons are clicked as the person does; the cloud side is a host in memory.

#include "app/cloud/media/offload_service.h"
#include "app/cloud/sync/hybrid_clock.h"
#include "app/library/cloud_trash_entries.h"
#include "app/library/library_root.h"
#include "app/messages/localization_scope.h"
#include "app/model/library_repository.h"
#include "app/model/undo_counter.h"
#include "app/ui/library/songs_table_controller.h"
#include "app/ui/shell/library_window.h"
#include "app/ui/shell/section_navigator.h"
#include "app/ui/shell/service_window_actions.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_row_selection.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"
#include "tests/app/library/local_trash_fixture.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/rows_song_lookup.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QTest>

using namespace velodia;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;
using velodia::testing::StillPlayer;
using velodia::testing::StillSections;
using velodia::testing::StillSongs;
using velodia::testing::stillWindowLayout;

namespace {

// Returned both as the signed-in user and as the owner of the catalogue, so the account's checks
// see a person working on their own catalogue.
const QString kDeleteFlowUser = QStringLiteral("user-1");
const QString kDeleteFlowDevice = QString(32, QLatin1Char('d'));

// Pads n to 64 hexadecimal digits, so song 1 is 63 zeros and a 1. The same n therefore gives the
// same id in a song row, in the catalogue and in the expectations.
QString deleteFlowContentId(int n) {
  return QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0'));
}

// The account's side of Delete everywhere, in memory.
class DeleteFlowCloud : public CloudTrashHost {
 public:
  std::function<QList<SongModelData>()> songs;
  // Reads the rows through the songs callback, which is empty until SetUp assigns it. The lambda
  // captures this, so the object must stay where it was made.
  RowsSongLookup lookup{[this] { return songs(); }};
  Catalog catalog;
  QStringList trashedInCloud;  // content ids
  QList<RemoteDeleteModelData> requests;
  ManualClock* clock = nullptr;

  std::optional<QString> signedInUserId() const override { return kDeleteFlowUser; }
  std::optional<QString> catalogueOwner() const override { return kDeleteFlowUser; }
  qint64 catalogueGeneration() const override { return 1; }
  // A missing entry gives nothing, while a deleted one is still returned, marked "del". An entry
  // that cannot be decoded comes back without a trashedAt instead of being dropped.
  std::optional<CloudMediaEntry> mediaEntry(const QString& contentId) const override {
    const CatalogEntry* entry = catalogLookup(catalog, "media", contentId);
    if (!entry) return std::nullopt;
    const std::optional<MediaEntry> media = decodeMediaEntry(contentId, entry->data);
    return CloudMediaEntry{entry->op == CatalogOp::put ? "put" : "del", entry->data.toVariantMap(),
                           media ? media->trashedAt : std::nullopt};
  }
  const SongLookup& songLookup() override { return lookup; }
  Task<QString> deviceId() override { return readyTask(kDeleteFlowDevice); }
  qint64 serverNowMs() const override { return clock->nowMs(); }
  // The manual clock stands still between advances, so several stamps can share one millisecond.
  // The counter grows with each call and keeps them distinct and in order.
  QString nextHlcText() override { return formatHlc({clock->nowMs(), counter_++, kDeleteFlowDevice}); }
  // Requests are appended, not replaced, so a test sees those of each call made so far.
  Task<void> saveDeleteApprovals(QList<RemoteDeleteModelData> r) override {
    requests += r;
    return readyTask();
  }
  Task<void> updateSongsInChunks(QMap<qint64, QDateTime>) override { return readyTask(); }
  Task<void> removeSongsFromQueueCommand(QSet<qint64>) override { return readyTask(); }
  // Notes the ids and reports success, but leaves the catalogue as it is. To the rest of the test
  // the song is still a live media entry afterwards.
  Task<bool> trashInCloud(QStringList contentIds, QList<CloudCatalogEntry>, qint64) override {
    trashedInCloud += contentIds;
    return readyTask(true);
  }
  Task<QStringList> restoreFromCloud(QStringList, QList<CloudCatalogEntry>) override {
    return readyTask(QStringList());
  }
  Task<void> runBackupPass() override { return readyTask(); }

 private:
  int counter_ = 0;
};

// The program's window actions with the signed-in state set by the test, and
// a playlist removal that draws its undo number as the playlists' does.
class DeleteFlowActions : public ServiceWindowActions {
 public:
  using ServiceWindowActions::ServiceWindowActions;
  bool signedIn = false;
  std::optional<int> playlistRemoval;
  int playlistUndos = 0;
  // Takes its number from the counter shared across the program, which is what makes a playlist
  // removal comparable in age with a move to the Trash. The signal lets the window offer Undo
  // again.
  void removeFromPlaylist() {
    playlistRemoval = UndoCounter::shared().next();
    Q_EMIT stateChanged();
  }
  std::optional<int> playlistUndoNumber() const override { return playlistRemoval; }
  // Clearing the number first means the window, told by the signal, no longer finds a playlist
  // removal to undo and can fall back to an older action.
  void undoPlaylistRemoval() override {
    playlistRemoval.reset();
    ++playlistUndos;
    Q_EMIT stateChanged();
  }
  std::optional<WindowAccountUser> accountUser() const override {
    if (!signedIn) return std::nullopt;
    return WindowAccountUser{kDeleteFlowUser, QString("Ana"), QString("ana@example.com")};
  }
};

// A live media entry: trashedAt is left unset. n goes into the stamp's counter too, so entries of
// different songs carry different stamps although their time is the same.
CatalogEntry deleteFlowMedia(int n) {
  MediaEntry m;
  m.contentId = deleteFlowContentId(n);
  m.format = "mp3";
  m.mime = "audio/mpeg";
  m.name = QStringLiteral("song%1.mp3").arg(n);
  m.size = 100;
  m.sha1 = QString(40, QLatin1Char('f'));
  m.tags.title = QStringLiteral("Song %1").arg(n);
  m.addedAt = 1'600'000'000'000;
  return putEntry(encodeMediaEntry(m), "media", formatHlc({1'600'000'000'000, n, kDeleteFlowDevice}),
                  deleteFlowContentId(n));
}

class SelectionDeleteFlow : public velodia::testing::LocalTrashFixture {
 protected:
  // The cloud side gets its clock and its rows before the services that use it are built, and the
  // window comes after its actions. The kit runs on the test's clock with animations off, so
  // waiting in the interface happens when a test advances the clock.
  void SetUp() override {
    LocalTrashFixture::SetUp();
    quillon::setKitClock(&clock);
    quillon::setAnimationsOff(true);
    top = std::make_unique<QWidget>();
    top->resize(1280, 800);
    LocalizationScope::install(top.get(), Locale{"en", {}, {}});
    cloud.clock = &clock;
    // Both sides work on the rows of the local Trash's host, so a row the local Trash removes is
    // gone for the cloud side too.
    cloud.songs = [this] { return host->songs.values(); };
    cloudTrash = std::make_unique<CloudTrashEntries>(&cloud, trash.get());

    ServiceWindowActionPorts ports;
    ports.trash = trash.get();
    ports.clock = &clock;
    // Handed over as a function, because song() replaces the catalogue after the window has been
    // built.
    ports.catalogue = [this] { return cloud.catalog; };
    ports.cloudTrash = cloudTrash.get();
    // Normally notes the songs and whether the offload should ask, and does nothing more. A test
    // that sets offloadFlow gets the call itself, which is checked at each call, so it can be set
    // after SetUp.
    ports.offloadSongs = [this](std::shared_ptr<ActionWindow> view, SongList songs, bool ask) {
      if (offloadFlow) return offloadFlow(std::move(view), std::move(songs), ask);
      for (const SongPtr& s : songs) offloaded << s->id;
      offloadAsked << ask;
      return readyTask();
    };
    actions = std::make_unique<DeleteFlowActions>(ports);

    layout = stillWindowLayout(clock);
    LibraryWindowServices services;
    services.layout = layout.get();
    services.sections = [this] { return std::make_shared<SectionNavigator>(sectionSources); };
    services.songsTable = [this] {
      return std::make_shared<SongsTableController>(songsSources, settings.access());
    };
    services.player = &player;
    services.toaster = &toaster;
    services.clock = &clock;
    services.actions = actions.get();
    win = new shell::LibraryWindow(std::move(services), top.get());
    win->resize(top->size());
    shell::LibraryWindow* shown = win;
    actions->setShellContext([shown] { return static_cast<QWidget*>(shown); });
    top->show();
    QCoreApplication::processEvents();
  }
  // Open dialogs are closed first, so that flows waiting for an answer can end while everything
  // they use is alive. The window then goes before the actions it points to.
  void TearDown() override {
    for (auto* layer : top->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    drainEvents();
    top.reset();
    actions.reset();
    cloudTrash.reset();
    // Carries out the deletions queued with deleteLater now, before the kit loses its clock,
    // instead of leaving them to a later test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    quillon::setKitClock(nullptr);
    quillon::setAnimationsOff(false);
    LocalTrashFixture::TearDown();
  }

  // A song with one file in the marked folder; `inAccount` links it to a live
  // media entry of the catalogue.
  qint64 song(const QString& file, std::optional<int> inAccount = std::nullopt) {
    const qint64 id = addSong("r1", {file});
    if (inAccount) {
      host->songs[id].contentId = deleteFlowContentId(*inAccount);
      host->songs[id].fromAccount = true;
      cloud.catalog = foldCatalogEntries(cloud.catalog, {deleteFlowMedia(*inAccount)}).catalog;
    }
    return id;
  }
  // The window's songs table shows the library's rows as they are now.
  void showLibrary() {
    SongList songs;
    for (const SongModelData& row : host->songs) songs << std::make_shared<const Song>(songFromRow(row));
    win->songsTable().onDataChanged(velodia::testing::shellSnapshot(songs), std::nullopt);
    QCoreApplication::processEvents();
  }
  QStringList rowTitles() const {
    QStringList titles;
    for (const SongPtr& s : win->songsTable().state().rows) titles << s->title;
    return titles;
  }
  // The set must not be empty, since its lowest row is read for the other two arguments: rows {0,
  // 2} pass 0 twice.
  void selectRows(std::set<int> rows) {
    win->songsTable().setSelection(harbeck::HbRowSelection(rows, *rows.begin(), *rows.begin()));
    QCoreApplication::processEvents();
  }
  // The command is empty when the window does not offer it, hence the check before the call.
  // ASSERT leaves this helper but not the test that called it.
  void moveToTrash() {
    ASSERT_TRUE(win->commands().moveToTrash);
    win->commands().moveToTrash();
    drainEvents();
  }
  harbeck::HbModalLayer* topLayer() const { return harbeck::HbModalLayer::topOf(win); }
  void clickKey(const QString& key) {
    harbeck::HbModalLayer* layer = topLayer();
    ASSERT_NE(layer, nullptr) << key.toStdString();
    velodia::testing::click(findByKey(layer, key));
    drainEvents();
  }
  // For buttons found by their text. The first button with this label in the topmost layer is
  // clicked; if there is none, the test fails here instead of stalling at a later wait.
  void clickLabelled(const QString& label) {
    harbeck::HbModalLayer* layer = topLayer();
    ASSERT_NE(layer, nullptr) << label.toStdString();
    for (auto* b : layer->findChildren<harbeck::HbButton*>())
      if (b->label() == label) {
        velodia::testing::click(b);
        drainEvents();
        return;
      }
    ADD_FAILURE() << "no button " << label.toStdString();
  }
  QStringList toastTexts() const {
    QStringList texts;
    for (const harbeck::HbToast& t : toaster.toasts()) texts << t.message;
    return texts;
  }
  // The Trash answers from its own threads.
  void waitForToasts(std::size_t count) {
    EXPECT_TRUE(velodia::testing::waitUntil([&] { return toaster.toasts().size() >= count; }));
    drainEvents();
  }
  // Joins reason and state, so "removed/pending" is a file in the Trash that can still be undone,
  // "removed/restored" one that came back and "removed/settled" one past its delay.
  QStringList receiptReasons() {
    QStringList reasons;
    for (const LibraryTrashReceiptRow& r : receipts()) reasons << r.reason + "/" + r.state;
    return reasons;
  }

  std::unique_ptr<QWidget> top;
  std::shared_ptr<StillSections> sectionSources = std::make_shared<StillSections>();
  std::shared_ptr<StillSongs> songsSources = std::make_shared<StillSongs>();
  velodia::testing::FakeShellSettings settings;
  StillPlayer player;
  harbeck::HbToaster toaster;
  std::unique_ptr<harbeck::HbWindowLayoutController> layout;
  DeleteFlowCloud cloud;
  std::unique_ptr<CloudTrashEntries> cloudTrash;
  std::unique_ptr<DeleteFlowActions> actions;
  shell::LibraryWindow* win = nullptr;
  QList<qint64> offloaded;
  QList<bool> offloadAsked;
  std::function<Task<void>(std::shared_ptr<ActionWindow>, SongList, bool)> offloadFlow;
};

// The same selection goes through three answers in turn. The first two must leave both files and
// receipts untouched, because the third starts from the same two rows.
TEST_F(SelectionDeleteFlow, SignedInTheChoiceOffloadsOrDeletesEverywhereAndDismissingChangesNothing) {
  actions->signedIn = true;
  const qint64 backedUp = song("a.mp3", 1);
  const qint64 onlyHere = song("b.mp3");
  showLibrary();
  selectRows({0, 1});

  // Dismissed: nothing moves.
  moveToTrash();
  ASSERT_NE(findByKey(topLayer(), "cloud-delete-dialog"), nullptr);
  EXPECT_EQ(findByKey<harbeck::HbDialog>(topLayer(), "cloud-delete-dialog")->config().title,
            "Remove 2 songs?");
  // A second Move to Trash while the question is open does nothing.
  win->commands().moveToTrash();
  drainEvents();
  EXPECT_EQ(top->findChildren<harbeck::HbDialog*>("cloud-delete-dialog").size(), 1);
  clickKey("cloud-delete-cancel");
  EXPECT_TRUE(offloaded.isEmpty());
  EXPECT_TRUE(receipts().isEmpty());
  EXPECT_TRUE(trashedFiles().isEmpty());
  EXPECT_TRUE(toastTexts().isEmpty());

  // Remove from this computer: only the backed-up song is offloaded.
  moveToTrash();
  clickKey("cloud-delete-offload");
  EXPECT_EQ(offloaded, QList<qint64>{backedUp});
  EXPECT_EQ(offloadAsked, QList<bool>{false});  // the choice was the question
  EXPECT_TRUE(receipts().isEmpty());
  EXPECT_TRUE(cloud.trashedInCloud.isEmpty());

  // Delete everywhere: after its own confirmation, the backed-up song goes to
  // the cloud Trash and the local-only file to this computer's Trash.
  moveToTrash();
  clickKey("cloud-delete-everywhere");
  // The choice leads to a second question in a layer of its own, and its button is found by its
  // label.
  ASSERT_NE(topLayer(), nullptr);
  clickLabelled("Delete everywhere");
  waitForToasts(1);
  EXPECT_EQ(cloud.trashedInCloud, QStringList{deleteFlowContentId(1)});
  // The request concerns the backed-up song, whose file here is left for a backup pass. The pass
  // is empty in this host, so a.mp3 stays out of the Trash below.
  ASSERT_EQ(cloud.requests.size(), 1);
  EXPECT_EQ(cloud.requests[0].state, "pending");
  EXPECT_EQ(receiptReasons(), QStringList{"removed/pending"});
  EXPECT_EQ(trashedFiles(), QStringList{"b.mp3"});
  EXPECT_EQ(toastTexts(), QStringList{"2 songs deleted everywhere: they're in the cloud Trash"});
  // Once the delay is over, the row of the local-only song is removed from the library. The
  // backed-up song keeps its row, as its own file has not been moved.
  passSettleDelay();
  EXPECT_FALSE(host->songs.contains(onlyHere));
  EXPECT_TRUE(host->songs.contains(backedUp));
}

TEST_F(SelectionDeleteFlow, OnlyInTheAccountSkipsTheChoice) {
  actions->signedIn = true;
  const qint64 id = song("a.mp3", 1);
  // Turns the backed-up song into one known from the account alone. With nothing on this computer
  // to keep or remove, the choice between the two has no meaning and is left out.
  host->songs[id].hasFile = false;
  showLibrary();
  selectRows({0});
  moveToTrash();
  EXPECT_TRUE(top->findChildren<harbeck::HbDialog*>("cloud-delete-dialog").isEmpty());
  // Delete everywhere asks its own question.
  clickLabelled("Delete everywhere");
  waitForToasts(1);
  EXPECT_EQ(cloud.trashedInCloud, QStringList{deleteFlowContentId(1)});
  EXPECT_TRUE(trashedFiles().isEmpty());
}

// The first song has a catalogue entry, but with nobody signed in it is handled like the others:
// no choice appears and its file goes to the local Trash.
TEST_F(SelectionDeleteFlow, SignedOutTheFilesGoToTheTrashAndUndoBringsThemBack) {
  song("a.mp3", 1);
  song("b.mp3");
  song("c.mp3");
  showLibrary();
  // Rows 0 and 2 are a.mp3 and c.mp3. The file between them is not selected and must stay in place
  // throughout.
  selectRows({0, 2});
  moveToTrash();
  waitForToasts(1);
  EXPECT_TRUE(top->findChildren<harbeck::HbDialog*>("cloud-delete-dialog").isEmpty());
  EXPECT_EQ(trashedFiles(), (QStringList{"a.mp3", "c.mp3"}));
  EXPECT_EQ(receiptReasons(), (QStringList{"removed/pending", "removed/pending"}));
  ASSERT_EQ(toaster.toasts().size(), 1u);
  EXPECT_EQ(toaster.toasts()[0].message, "2 songs were moved to this computer's Trash");
  EXPECT_EQ(toaster.toasts()[0].actionLabel, std::optional<QString>("Undo"));

  // Undo within the five seconds.
  clock.advance(LocalTrash::kSettleDelayMs - 1);
  ASSERT_TRUE(win->commands().undo);
  win->commands().undo();
  EXPECT_TRUE(velodia::testing::waitUntil([&] { return toaster.toasts().size() >= 2; }));
  drainEvents();
  EXPECT_TRUE(trashedFiles().isEmpty());
  EXPECT_TRUE(QFile::exists(music + "/a.mp3"));
  EXPECT_TRUE(QFile::exists(music + "/c.mp3"));
  EXPECT_EQ(receiptReasons(), (QStringList{"removed/restored", "removed/restored"}));
  EXPECT_EQ(toastTexts().last(), "2 songs came back");
  // Past the five seconds the rows are still there.
  passSettleDelay();
  showLibrary();
  EXPECT_EQ(rowTitles(), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
}

TEST_F(SelectionDeleteFlow, SignedOutUndoEndsAfterFiveSeconds) {
  song("a.mp3");
  showLibrary();
  selectRows({0});
  moveToTrash();
  waitForToasts(1);
  EXPECT_EQ(trashedFiles(), QStringList{"a.mp3"});
  passSettleDelay();
  // After the delay the command itself is gone, not merely without effect, and the receipt has
  // moved from pending to settled.
  EXPECT_FALSE(win->commands().undo);
  EXPECT_EQ(receiptReasons(), QStringList{"removed/settled"});
  showLibrary();
  EXPECT_TRUE(rowTitles().isEmpty());
}

TEST_F(SelectionDeleteFlow, RemoveFromThisComputerAsksItsOwnQuestion) {
  actions->signedIn = true;
  const qint64 backedUp = song("a.mp3", 1);
  showLibrary();
  selectRows({0});
  ASSERT_TRUE(win->commands().removeFromThisComputer);
  win->commands().removeFromThisComputer();
  drainEvents();
  EXPECT_EQ(offloaded, QList<qint64>{backedUp});
  // Here the offload has to ask, because no choice dialog came before it. From the dialog the same
  // port is called with false.
  EXPECT_EQ(offloadAsked, QList<bool>{true});
}

// The two kinds of removal are made in both orders. The one with the later number from the shared
// counter has to be undone first, and undoing it must leave the other one available.
TEST_F(SelectionDeleteFlow, UndoTakesTheNewerOfAPlaylistRemovalAndAMoveToTheTrash) {
  song("a.mp3");
  song("b.mp3");
  showLibrary();
  const auto undo = [&] {
    // A copy: the command set is rebuilt while the command runs.
    const WindowCommand command = win->commands().undo;
    ASSERT_TRUE(command);
    command();
    drainEvents();
  };
  // Files come back asynchronously, so the empty Trash is waited for before the next step is
  // taken.
  const auto filesBack = [&] {
    EXPECT_TRUE(velodia::testing::waitUntil([&] { return trashedFiles().isEmpty(); }));
    drainEvents();
  };

  // The Trash first, then the playlist: the playlist song comes back first.
  selectRows({0});
  moveToTrash();
  waitForToasts(1);
  actions->removeFromPlaylist();
  undo();
  EXPECT_EQ(actions->playlistUndos, 1);
  // The playlist removal was the newer one, so the first Undo leaves the file in the Trash. The
  // second Undo then brings it back without raising playlistUndos.
  EXPECT_EQ(trashedFiles(), QStringList{"a.mp3"});
  undo();
  filesBack();
  EXPECT_EQ(actions->playlistUndos, 1);

  // The playlist first, then the Trash: the file comes back first.
  actions->removeFromPlaylist();
  selectRows({1});
  moveToTrash();
  // The third toast: one for the first move to the Trash, one for its Undo and one for this move.
  // Playlist removals add none here.
  waitForToasts(3);
  undo();
  filesBack();
  EXPECT_EQ(actions->playlistUndos, 1);
  undo();
  EXPECT_EQ(actions->playlistUndos, 2);
  // Both kinds are used up, so no Undo is offered any more.
  EXPECT_FALSE(win->commands().undo);
}

// Not a check: with VELODIA_SHOTS set, paints the cloud-delete choice and the
// offload's own confirmation over the library window in the light and dark
// schemes, for a person to look at.
TEST_F(SelectionDeleteFlow, PaintsTheQuestionsWhenAsked) {
  const QString out = qEnvironmentVariable("VELODIA_SHOTS");
  // Skipped unless the variable names a folder, so an ordinary run writes no pictures.
  if (out.isEmpty()) GTEST_SKIP() << "VELODIA_SHOTS names no folder";
  actions->signedIn = true;
  song("Harbour Lights.mp3", 1);
  song("Night Drive.mp3", 2);
  song("Demo.mp3");
  showLibrary();
  // Nothing is asked of the service past its question: it is dismissed.
  OffloadService offload(OffloadService::Services{});
  offloadFlow = [&offload](std::shared_ptr<ActionWindow> view, SongList songs, bool ask) {
    QList<Song> chosen;
    for (const SongPtr& s : songs) chosen.append(*s);
    // The flag is turned round: the port says whether to ask, while the service's last argument
    // has the opposite sense. True from the window becomes false here, and the question is shown.
    return offload.offloadSongs(std::move(view), chosen, !ask);
  };
  const std::vector<std::pair<QString, const quillon::QlColorScheme*>> schemes{
      {"light", &quillon::standardLightScheme()}, {"dark", &quillon::standardDarkScheme()}};
  for (const auto& [name, scheme] : schemes) {
    // Set on the top widget before the dialogs open, so that the window and the questions over it
    // are painted in the same scheme.
    quillon::setSchemeOf(top.get(), std::make_shared<const quillon::QlColorScheme>(*scheme));
    selectRows({0, 1, 2});
    moveToTrash();
    // Moves the kit's clock on and lets the events run, so that anything timed has finished before
    // the window is painted.
    clock.advance(1000);
    QCoreApplication::processEvents();
    top->grab().save(QString("%1/cloud-delete-choice-window-%2.png").arg(out, name));
    clickKey("cloud-delete-cancel");
    clock.advance(1000);
    selectRows({1, 2});
    ASSERT_TRUE(win->commands().removeFromThisComputer);
    win->commands().removeFromThisComputer();
    drainEvents();
    clock.advance(1000);
    QCoreApplication::processEvents();
    top->grab().save(QString("%1/offload-confirmation-%2.png").arg(out, name));
    ASSERT_NE(topLayer(), nullptr);
    // Closes the question without an answer, so nothing is offloaded and the next scheme starts
    // with a window free of dialogs.
    topLayer()->pop();
    drainEvents();
    clock.advance(1000);
  }
}

}  // namespace
