/*
 * Checks what the backup settings say and do, from the functions that turn a snapshot into text up
 * to the page inside the settings dialog. The plain tests change a quiet snapshot and compare the
 * resulting line or rows. The page tests share a fixture whose fake sources record clicks as calls
 * and publish new snapshots, which the page redraws from; option edits go through the editor's
 * draft instead and reach the writer on Update. Whatever the page should start with is set before
 * open(), and events are drained before looking at the result. The last tests drive the page's
 * model without a page.
 */
#include "app/ui/settings/backup_page.h"
#include "app/messages/localization_scope.h"
#include "app/ui/settings/backup_page_state.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/shell/app_state.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_select.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_toggle_rows.h"
#include "tests/app/ui/settings/settings_fixtures.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QLineEdit>
#include <QTest>

using namespace velodia;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::FakeSettingsLibrary;
using velodia::testing::findByKey;

namespace {

// The language is fixed to English because the tests compare whole sentences, with their plurals
// and number grouping.
std::unique_ptr<AppLocalizations> backupTestApp() {
  return lookupAppLocalizations(Locale{"en", {}, {}});
}
std::unique_ptr<VelodiaCoreLocalizations> backupTestCore() {
  return lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});
}

// Takes local time, so the hours given here are the hours expected in the text, whatever time zone
// the test runs in.
qint64 backupLocalMs(int day, int hour, int minute) {
  return QDateTime(QDate(2026, 3, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// A signed-in computer with backup on and nothing happening.
BackupSnapshot backupQuietOverview() {
  BackupSnapshot o;
  // Being bound and enabled is enough for "All up to date."; the rest keeps its defaults, so a
  // case sets just what it is about.
  o.binding = BackupBinding::bound;
  o.settings.enabled = true;
  return o;
}

// Several reasons can hold at once and one line is shown. The cases that set two of them fix the
// order: a pause wins over being offline and over backup being off, and a running download wins
// over backup being off.
TEST(BackupStateLine, TheFirstRuleThatAppliesSpeaks) {
  const auto app = backupTestApp();
  // Nine in the morning on the 10th, the moment against which "today" and "tomorrow" are judged
  // below.
  const qint64 now = backupLocalMs(10, 9, 0);
  const QString paused = "Paused. Playing and downloading a song still work.";
  const QString offline = "No connection. Velodia continues when the network is back.";
  struct Case {
    const char* name;
    std::function<void(BackupSnapshot&)> change;
    QString line;
  };
  const std::vector<Case> cases = {
      {"paused by the engine", [](BackupSnapshot& o) { o.status.waitKind = BackupWait::paused; }, paused},
      {"paused by the person, while offline",
       [](BackupSnapshot& o) {
         // Both reasons are set, and the line must speak of the pause: the network coming back
         // would not end it.
         o.settings.userPaused = true;
         o.status.waitKind = BackupWait::offline;
       },
       paused},
      {"paused with backup off",
       [](BackupSnapshot& o) {
         o.settings.userPaused = true;
         o.settings.enabled = false;
       },
       paused},
      {"offline", [](BackupSnapshot& o) { o.status.waitKind = BackupWait::offline; }, offline},
      {"rate limited", [](BackupSnapshot& o) { o.status.waitKind = BackupWait::rateLimited; },
       "Waiting a moment: too many requests in a row."},
      {"daily limit ends today",
       [](BackupSnapshot& o) {
         // Still the 10th, so the line says today and gives the hour.
         o.status.waitKind = BackupWait::budget;
         o.status.resumeAt = backupLocalMs(10, 17, 30);
       },
       "Backup continues today at 17:30: the free service has a daily limit, and it was reached today."},
      {"daily limit ends tomorrow",
       [](BackupSnapshot& o) {
         // This is 23 hours and 5 minutes after now, less than a full day, yet it reads as
         // tomorrow: the calendar date decides, not the time between.
         o.status.waitKind = BackupWait::budget;
         o.status.resumeAt = backupLocalMs(11, 8, 5);
       },
       "Backup continues tomorrow at 08:05: the free service has a daily limit, and it was reached today."},
      {"daily limit without an end goes on to the next rules",
       [](BackupSnapshot& o) { o.status.waitKind = BackupWait::budget; }, "All up to date."},
      {"account full", [](BackupSnapshot& o) { o.status.quotaFull = true; },
       "Your Corvelle account storage is full. New songs stay only on this computer."},
      {"rows held for the quota", [](BackupSnapshot& o) { o.status.quota = 1; },
       "Your Corvelle account storage is full. New songs stay only on this computer."},
      {"downloading, none counted", [](BackupSnapshot& o) { o.downloads.active = true; }, "Downloading…"},
      {"downloading one",
       [](BackupSnapshot& o) {
         o.downloads.active = true;
         o.downloads.queued = 1;
       },
       "Downloading · 1 left"},
      {"downloading many, with backup off",
       [](BackupSnapshot& o) {
         // Active with 1,200 queued. Turning backup off stops uploads, not downloads, so the
         // download is still reported.
         o.downloads = {true, 1200, std::nullopt};
         o.settings.enabled = false;
       },
       "Downloading · 1,200 left"},
      {"backup off", [](BackupSnapshot& o) { o.settings.enabled = false; },
       "This computer's backup is off: nothing uploads from here. Your account's library still shows and "
       "plays."},
      {"a network error", [](BackupSnapshot& o) { o.status.stopReason = "network_timeout"; }, offline},
      {"another error", [](BackupSnapshot& o) { o.status.stopReason = "server_error"; },
       "Couldn't reach the cloud. Velodia tries again on its own."},
      {"nothing to do", [](BackupSnapshot&) {}, "All up to date."},
      {"running with nothing counted yet", [](BackupSnapshot& o) { o.status.active = true; },
       "Backup: uploading…"},
      {"one in flight", [](BackupSnapshot& o) { o.status.inFlight = 1; }, "Backup: uploading · 1 left"},
      {"rows waiting, sending and failed",
       [](BackupSnapshot& o) {
         // 2 waiting + 1 in flight + 1 failed = 4 left: a failed row still has to be sent.
         o.status.waiting = 2;
         o.status.inFlight = 1;
         o.status.failed = 1;
       },
       "Backup: uploading · 4 left"},
      {"songs to send beyond the rows, less those held",
       [](BackupSnapshot& o) {
         // The rows give 1 and the songs give 9 - 2 held = 7. The larger is shown, not the sum,
         // which would be 8.
         o.status.waiting = 1;
         o.pendingSongs = 9;
         o.status.held = 2;
       },
       "Backup: uploading · 7 left"},
      {"every song to send is held",
       [](BackupSnapshot& o) {
         // 2 - 2 = 0 songs and no rows, so held songs alone do not make the line say uploading.
         o.pendingSongs = 2;
         o.status.held = 2;
       },
       "All up to date."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts afresh for each case, so one case's change cannot carry over into the next.
    BackupSnapshot o = backupQuietOverview();
    c.change(o);
    EXPECT_EQ(backupStateLine(o, *app, now), c.line);
  }
}

// The number left follows the larger-of-two rule of the state line, but rows held for the quota
// count here too, since this line says how much is left and not why it waits.
TEST(BackupCountsLine, InTheCloudAndLeftToUpload) {
  const auto app = backupTestApp();
  const auto core = backupTestCore();
  struct Case {
    const char* name;
    std::function<void(BackupSnapshot&)> change;
    QString line;
  };
  const std::vector<Case> cases = {
      {"nothing anywhere", [](BackupSnapshot&) {}, "No songs in the cloud · nothing to upload"},
      {"one of each",
       [](BackupSnapshot& o) {
         // Sizes go by thousands: 1,500 bytes are 1.5 KB, shown as 2 KB without a decimal, while
         // megabytes below keep one.
         o.songsInAccount = 1;
         o.pendingSongs = 1;
         o.pendingBytes = 1500;
       },
       "1 song in the cloud · 1 left to upload · 2 KB"},
      {"rows of every kind, quota-held ones too, and the larger byte count",
       [](BackupSnapshot& o) {
         // The rows give 2 + 1 + 1 + 1 = 5 against 3 songs, so 5 is shown. The bytes are chosen
         // the same way: 2,000,000 from the rows against 1,000,000 from the songs gives 2.0 MB.
         o.songsInAccount = 1234;
         o.status.waiting = 2;
         o.status.inFlight = 1;
         o.status.failed = 1;
         o.status.quota = 1;
         o.status.pendingBytes = 2'000'000;
         o.pendingSongs = 3;
         o.pendingBytes = 1'000'000;
       },
       "1,234 songs in the cloud · 5 left to upload · 2.0 MB"},
      {"songs to send less those held, when more than the rows",
       [](BackupSnapshot& o) {
         // 10 - 4 held = 6 songs, more than the 2 rows. Holding songs lowers the count but not the
         // size, which stays at the full 45.0 MB.
         o.status.waiting = 2;
         o.pendingSongs = 10;
         o.status.held = 4;
         o.pendingBytes = 45'000'000;
       },
       "No songs in the cloud · 6 left to upload · 45.0 MB"},
      {"more held than to send",
       [](BackupSnapshot& o) {
         // 1 - 3 would be -2; the count stops at zero and the line says there is nothing to
         // upload.
         o.pendingSongs = 1;
         o.status.held = 3;
       },
       "No songs in the cloud · nothing to upload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupSnapshot o = backupQuietOverview();
    c.change(o);
    EXPECT_EQ(backupCountsLine(o, *app, *core), c.line);
  }
}

// This match is what unlocks deleting the backup, so a near miss has to fail: a letter short, a
// dot too many or a space inside the address.
TEST(BackupEmailMatch, OnlyCaseAndSurroundingSpacesMayDiffer) {
  struct Case {
    QString typed;
    bool matches;
  };
  // The account's own address has a leading space and capitals, so the cases pass only if both
  // sides are trimmed and compared without case.
  const QString account = " Ana.Souza@Example.com";
  for (const Case& c : {Case{"ana.souza@example.com", true}, Case{"ANA.SOUZA@EXAMPLE.COM", true},
                        Case{"  ana.souza@example.com \t", true}, Case{"ana.souza@example.co", false},
                        Case{"ana.souza@example.com.", false}, Case{"ana souza@example.com", false},
                        Case{"anasouza@example.com", false}, Case{"", false}, Case{"   ", false}}) {
    SCOPED_TRACE(c.typed.toStdString());
    EXPECT_EQ(backupEmailMatches(c.typed, account), c.matches);
  }
  // Trimmed, both sides are empty and so equal. That must still be a no, or an empty field would
  // confirm the deletion.
  EXPECT_FALSE(backupEmailMatches("", "  ")) << "an account without an address matches nothing";
}

// The roots overlap on purpose, /m/live lying inside /m, to show that a row counts for itself and
// takes nothing from its neighbour.
TEST(BackupFolderRows, EachRootCountsItsLocalSongsAndTheirBytes) {
  ImportState state;
  state.ready = true;
  LibraryRoot music{"r1", "/m", "Music", std::nullopt, {}, LibraryRootKind::folder, true, {}};
  LibraryRoot inner{"r2", "/m/live", "Live", std::nullopt, {}, LibraryRootKind::folder, true, {}};
  LibraryRoot empty{"r3", "/e", "Empty", std::nullopt, {}, LibraryRootKind::folder, true, {}};
  state.roots = {music, inner, empty};
  auto song = [](qint64 id, qint64 bytes, bool hasFile) {
    // Works on a copy of the fixture's song, so that size and hasFile can be set before it is
    // shared as const.
    Song s = *velodia::testing::shellSong(id, "t");
    s.sizeBytes = bytes;
    s.hasFile = hasFile;
    return std::make_shared<const Song>(s);
  };
  // Song 2's file lies under both roots; song 3 is only in the account.
  const SongList songs{song(1, 1000, true), song(2, 500, true), song(3, 7000, false)};
  // The map goes from a song's file name to the roots it lies under. Song 3 is listed under r2 all
  // the same, so that it is hasFile and not a missing entry that keeps it out of the count.
  state.rootIdsByFileKey = {
      {songs[0]->fileName, {"r1"}}, {songs[1]->fileName, {"r1", "r2"}}, {songs[2]->fileName, {"r2"}}};
  // The last argument holds the excluded roots; r2 is in it, so its row comes back with false as
  // its last field.
  const QList<BackupFolderRow> rows = backupFolderRows(state, velodia::testing::shellSnapshot(songs), {"r2"});
  ASSERT_EQ(rows.size(), 3);
  // Songs 1 and 2: 1000 + 500 = 1500 bytes.
  EXPECT_EQ(rows[0], (BackupFolderRow{music, 2, 1500, true}));
  // Song 2 again, with its 500 bytes. Song 3's 7000 are left out because it has no file here.
  EXPECT_EQ(rows[1], (BackupFolderRow{inner, 1, 500, false}));
  // A root without songs keeps its row, so that it can still be ticked or unticked.
  EXPECT_EQ(rows[2], (BackupFolderRow{empty, 0, 0, true}));
}

// Stands in for the backup engine. Calls are recorded in the public lists and counters, and the
// test decides through publish() and deleteAnswer what comes back and when.
class BackupTestSources : public BackupPageSources {
 public:
  BackupSnapshotPtr overview;
  std::optional<QString> email = QString("ana@example.com");
  QList<bool> pauses;
  int resumes = 0, cycles = 0;
  QStringList deletes;
  // Empty until a deletion is asked for. The test then sets its value to let the answer arrive.
  std::optional<TaskSource<std::optional<DeleteBackupFailure>>> deleteAnswer;

  // Puts the new snapshot in place before the signal, because listeners read it back through
  // currentOverview(). The old one is replaced and not changed, so whoever still holds it sees no
  // difference.
  void publish(BackupSnapshot next) {
    overview = std::make_shared<const BackupSnapshot>(std::move(next));
    Q_EMIT overviewChanged();
  }
  BackupSnapshotPtr currentOverview() const override { return overview; }
  std::optional<QString> signedInEmail() const override { return email; }
  Task<void> setBackupPaused(bool paused) override {
    pauses << paused;
    // Copies the current snapshot and flips the one field, so the page learns of the pause from
    // overviewChanged. There must be an overview by now, as it is dereferenced here.
    BackupSnapshot next = *overview;
    next.settings.userPaused = paused;
    publish(next);
    return readyTask();
  }
  Task<void> resumeBackup() override {
    ++resumes;
    return readyTask();
  }
  Task<void> requestBackupCycle() override {
    ++cycles;
    return readyTask();
  }
  Task<std::optional<DeleteBackupFailure>> deleteAllCloudMedia(QString typed) override {
    deletes << typed;
    // Each request gets a new, unanswered source, so one test can delete several times with a
    // different answer for each.
    deleteAnswer.emplace();
    return deleteAnswer->task();
  }
};

class BackupTestAccount : public AccountIdNotifier {
 public:
  std::optional<QString> accountId() const override { return QString("u1"); }
};

// Opens the page inside the whole settings dialog, because Update, the draft and the delete
// question belong to the dialog as well as to the page.
class BackupPageTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1100, 900);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    appState = std::make_unique<AppStateHolder>(settings.access(), clock);
    sources = std::make_shared<BackupTestSources>();
    BackupSnapshot o = backupQuietOverview();
    // 3 songs lie only in the cloud, which is what keeps "download all" enabled at the start.
    o.songsInAccount = 12;
    o.cloudOnlySongs = 3;
    sources->overview = std::make_shared<const BackupSnapshot>(o);
    library = std::make_shared<FakeSettingsLibrary>();
    library->state.ready = true;
    library->state.roots = {
        LibraryRoot{"r1", "/m", "Music", std::nullopt, {}, LibraryRootKind::folder, true, {}},
        LibraryRoot{"r2", "/p", "Podcasts", std::nullopt, {}, LibraryRootKind::folder, true, {}}};
    library->snapshot = velodia::testing::shellSnapshot({});
    // What the editor loads as saved: r2 is excluded, so the page begins with Music ticked and
    // Podcasts not.
    loaded.excludedRoots = {"r2"};
    showWindow();
  }
  void TearDown() override {
    // Without a view there is nothing to close: either open() was not called or the test closed
    // the dialog itself and cleared the pointer. Otherwise layers go from the top down, a question
    // before the dialog under it.
    if (view) {
      while (auto* layer = harbeck::HbModalLayer::topOf(window())) {
        layer->pop();
        drainEvents();
      }
    }
    drainEvents();
    // Comes after the dialogs are closed, since their services hold it as a raw pointer.
    appState.reset();
    KitUiRig::TearDown();
  }

  // Wires the fakes into the dialog and opens it on the backup section. Changes to the library,
  // the sources or loaded that the page should start with have to be made first.
  void open() {
    SettingsDialogServices s;
    s.appState = appState.get();
    s.appearanceWriter = [](QString, QString) { return readyTask(); };
    s.toaster = &toaster;
    s.accountId = std::make_shared<BackupTestAccount>();
    // Loading answers with whatever loaded holds at that time. Saving stores nothing but the pair
    // it was given, the saved options and the draft, for the test to compare.
    s.backupEditor = [this] {
      return std::make_shared<BackupEditor>([this] { return readyTask(loaded); },
                                            [this](BackupOptionsDraft saved, BackupOptionsDraft draft) {
                                              written.emplace_back(saved, draft);
                                              return readyTask();
                                            });
    };
    s.backupPage = [this](std::shared_ptr<BackupEditor> editor, SettingsBackupActions actions) -> QWidget* {
      return new BackupPage(sources, library, std::move(editor), std::move(actions), &clock, &toaster,
                            nullptr);
    };
    // The page leaves these four to its host, so each just notes its name in hostActions, in the
    // order of the clicks.
    SettingsBackupActions actions;
    actions.signIn = [this](QWidget*) { hostActions << "signIn"; };
    actions.resolveOtherOwner = [this](QWidget*) { hostActions << "resolve"; };
    actions.downloadEverything = [this](QWidget*) { hostActions << "downloadAll"; };
    actions.openCloudTrash = [this](QWidget*) { hostActions << "trash"; };
    // The task is kept in the fixture so that a test can ask whether the dialog has ended.
    dialogTask = openSettingsDialog(window(), s, {}, actions, SettingsSectionId::backup, &view);
    ASSERT_NE(view, nullptr);
    drainEvents();
    advance(400);
  }

  // Searches the whole window and not just the page, so it also finds the fields of a question
  // shown on top.
  template <typename T = QWidget>
  T* byKey(const QString& k) {
    return findByKey<T>(window(), k);
  }
  // Matches by object name and gives 0 for a missing widget, where byKey would have nothing to
  // return. A widget waiting for deleteLater is still a child and still counts, so tests that
  // expect a removal send the deferred deletes first.
  int countOf(const QString& k) { return window()->findChildren<QWidget*>(k).size(); }
  QString textOf(const QString& k) { return byKey<harbeck::HbTextBlock>(k)->text(); }
  bool enabled(const QString& k) { return byKey<harbeck::HbInteractive>(k)->isActionEnabled(); }
  QStringList toastTexts() const {
    QStringList out;
    for (const auto& t : toaster.toasts()) out << t.message;
    return out;
  }
  // Clears the field and types with real key events, so the field reports its changes as it would
  // for a person and the confirm button can follow.
  void typeEmail(const QString& text) {
    auto* field = byKey<harbeck::HbTextField>("backup-delete-email");
    ASSERT_NE(field, nullptr);
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(field->lineEdit(), text);
    drainEvents();
  }

  velodia::testing::FakeShellSettings settings;
  std::unique_ptr<AppStateHolder> appState;
  std::shared_ptr<BackupTestSources> sources;
  std::shared_ptr<FakeSettingsLibrary> library;
  BackupOptionsDraft loaded;
  std::vector<std::pair<BackupOptionsDraft, BackupOptionsDraft>> written;
  QStringList hostActions;
  harbeck::HbToaster toaster;
  // Null until open() fills it. A test that closes the dialog must set it back to null, because
  // TearDown and the last page test go by it.
  SettingsDialogView* view = nullptr;
  Task<void> dialogTask;
};

// The button has no state of its own here: a click calls the sources, they publish, and the label,
// the state line and the enabled buttons follow from the new snapshot.
TEST_F(BackupPageTest, PauseAndResumeFlipThePersonsPause) {
  open();
  EXPECT_EQ(byKey<harbeck::HbButton>("settings-backup-pause")->label(), "Pause backup");
  EXPECT_EQ(textOf("settings-backup-state"), "All up to date.");
  click(byKey("settings-backup-pause"));
  drainEvents();
  EXPECT_EQ(sources->pauses, (QList<bool>{true}));
  EXPECT_EQ(byKey<harbeck::HbButton>("settings-backup-pause")->label(), "Resume backup");
  EXPECT_EQ(textOf("settings-backup-state"), "Paused. Playing and downloading a song still work.");
  EXPECT_TRUE(enabled("settings-backup-send-now")) << "Upload now follows the switch, not the pause";
  // Copied from the current snapshot, so the person's pause stays set and just the switch changes.
  BackupSnapshot off = *sources->overview;
  off.settings.enabled = false;
  sources->publish(off);
  drainEvents();
  EXPECT_TRUE(enabled("settings-backup-pause")) << "a paused backup can be resumed with backup off";
  EXPECT_FALSE(enabled("settings-backup-send-now"));
  click(byKey("settings-backup-pause"));
  drainEvents();
  // The second click asks for false because the page goes by the pause in the snapshot it was last
  // given.
  EXPECT_EQ(sources->pauses, (QList<bool>{true, false}));
  EXPECT_EQ(byKey<harbeck::HbButton>("settings-backup-pause")->label(), "Pause backup");
  EXPECT_FALSE(enabled("settings-backup-pause")) << "with backup off and no pause there is nothing to pause";
}

TEST_F(BackupPageTest, UploadNowResumesAndSaysSoAndTheHostButtonsAct) {
  open();
  click(byKey("settings-backup-send-now"));
  drainEvents();
  EXPECT_EQ(sources->resumes, 1);
  // The toast is the one visible sign here, because the fake resumeBackup() counts the call and
  // publishes nothing.
  EXPECT_EQ(toastTexts(), QStringList{"Uploading now."});
  click(byKey("settings-backup-download-all"));
  click(byKey("settings-backup-cloud-trash"));
  EXPECT_EQ(hostActions, (QStringList{"downloadAll", "trash"}));
  // Goes from 3 songs only in the cloud to none, which must turn off "download all" and leave the
  // trash alone.
  BackupSnapshot none = *sources->overview;
  none.cloudOnlySongs = 0;
  sources->publish(none);
  drainEvents();
  EXPECT_FALSE(enabled("settings-backup-download-all")) << "nothing only in the cloud, nothing to download";
  EXPECT_TRUE(enabled("settings-backup-cloud-trash"));
}

// Follows one edit all the way: the rows change the draft, Update hands it to the writer, and then
// the draft becomes the saved state.
TEST_F(BackupPageTest, OptionsAreEditedInTheDraftAndSavedWithUpdate) {
  open();
  ASSERT_EQ(countOf("settings-backup-options"), 1);
  EXPECT_TRUE(byKey<harbeck::HbCheckboxRow>("settings-backup-folder-r1")->value());
  EXPECT_FALSE(byKey<harbeck::HbCheckboxRow>("settings-backup-folder-r2")->value());
  EXPECT_EQ(byKey<harbeck::HbCheckboxRow>("settings-backup-folder-r1")->labelBlock()->text(),
            "Music · No songs · 0 B");
  auto* update = byKey<harbeck::HbButton>("settings-update");
  ASSERT_NE(update, nullptr);
  // The draft still equals what was loaded, so there is nothing to save yet.
  EXPECT_FALSE(update->isActionEnabled());

  click(byKey("settings-backup-enabled"));
  // The two clicks swap the folders: r1 is unticked and becomes excluded, r2 is ticked and stops
  // being so, which turns {r2} into {r1}.
  click(byKey("settings-backup-folder-r1"));
  click(byKey("settings-backup-folder-r2"));
  click(byKey("settings-backup-remote-delete"));
  auto* mode = byKey<harbeck::HbSelect>("settings-backup-download-mode");
  mode->toggle();
  advance(300);
  // The menu exists only once the select has been opened, so it is checked before an entry is
  // taken from it.
  ASSERT_TRUE(mode->menu());
  click(reinterpret_cast<QWidget*>(mode->menu()->items().at(0)));
  drainEvents();
  advance(300);

  // Compared as a whole with the draft, so an option that changed without being clicked would fail
  // the test too.
  BackupOptionsDraft expected;
  expected.enabled = true;
  expected.downloadAll = true;
  expected.remoteDeleteHere = false;
  expected.excludedRoots = {"r1"};
  EXPECT_EQ(view->backupEditor()->state().draft, expected);
  EXPECT_TRUE(byKey<harbeck::HbSwitchRow>("settings-backup-enabled")->value());
  EXPECT_FALSE(byKey<harbeck::HbCheckboxRow>("settings-backup-folder-r1")->value());
  EXPECT_TRUE(written.empty()) << "nothing is stored before Update";
  click(byKey("settings-update"));
  drainEvents();
  ASSERT_EQ(written.size(), 1u);
  // The writer gets the options as they were loaded along with the new ones, so it can tell what
  // changed.
  EXPECT_EQ(written[0].first, loaded);
  EXPECT_EQ(written[0].second, expected);
  EXPECT_EQ(view->backupEditor()->state().saved, expected);
  EXPECT_EQ(toastTexts(), QStringList{"Settings updated."});
}

TEST_F(BackupPageTest, WithoutMarkedFoldersTheOptionsSaySo) {
  // Cleared before open(), so the page is built without a folder and not emptied later.
  library->state.roots.clear();
  open();
  EXPECT_EQ(textOf("settings-backup-folders-empty"), "No folders in the library yet.");
}

// The library changes while the dialog is open. The rows must follow without losing what the draft
// says about the folders that stay.
TEST_F(BackupPageTest, AMarkedFolderAppearsAtOnceAndARemovedOneGoes) {
  open();
  ImportState next = library->state;
  // Drops r1, the first root, and keeps r2 as it was; r3 is added as new.
  next.roots.removeFirst();
  next.roots << LibraryRoot{"r3", "/a", "Audiobooks", std::nullopt, {}, LibraryRootKind::folder, true, {}};
  library->publish(next);
  drainEvents();
  // The removed row goes through deleteLater, and r1 would still be counted until that has run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(countOf("settings-backup-folder-r1"), 0);
  EXPECT_EQ(countOf("settings-backup-folder-r2"), 1);
  ASSERT_EQ(countOf("settings-backup-folder-r3"), 1);
  click(byKey("settings-backup-folder-r3"));
  // A new folder starts ticked, so one click excludes it. r2 must still be there from the loaded
  // options.
  EXPECT_EQ(view->backupEditor()->state().draft->excludedRoots, (QSet<QString>{"r2", "r3"}));
}

// The page and its dialog are destroyed between the request and its answer, so whatever waits for
// the answer must not touch them or speak for them.
TEST_F(BackupPageTest, AnAnswerAfterTheDialogClosedShowsNothing) {
  open();
  click(byKey("settings-backup-delete"));
  drainEvents();
  advance(300);
  typeEmail("ana@example.com");
  click(byKey("backup-delete-confirm"));
  drainEvents();
  advance(300);
  // The request has gone out and is unanswered, which is the state the test needs before closing.
  ASSERT_EQ(sources->deletes.size(), 1);
  harbeck::HbModalLayer::of(view)->pop();
  drainEvents();
  // Makes sure the widgets are really destroyed before the answer comes, and not just closed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The view was deleted with its layer, and TearDown must not take it for an open dialog.
  view = nullptr;
  ASSERT_TRUE(dialogTask.isDone());
  // An answer of success, which with the page open would give a toast and one backup cycle, as the
  // next test shows.
  sources->deleteAnswer->setValue(std::nullopt);
  drainEvents();
  EXPECT_TRUE(toaster.toasts().empty());
  EXPECT_EQ(sources->cycles, 0);
}

// One dialog serves all four answers. Deleting is followed by a new backup cycle only when it
// succeeded; a failure changes nothing in the cloud, so it just gets its toast.
TEST_F(BackupPageTest, OnlyTheMatchingEmailDeletesAndEachAnswerHasItsToast) {
  struct Case {
    const char* name;
    std::optional<DeleteBackupFailure> answer;
    QString toast;
    int cycles;
  };
  const std::vector<Case> cases = {
      {"deleted", std::nullopt, "The backup was deleted. The songs on this computer stay here.", 1},
      {"wrong e-mail", DeleteBackupFailure::emailMismatch, "This is not the account email.", 0},
      {"offline", DeleteBackupFailure::offline, "No connection: the backup was not deleted.", 0},
      // The account failed for another reason: no word of a connection.
      {"failed", DeleteBackupFailure::failed, "That didn't work. Try again in a moment.", 0},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    advance(6000);  // the last case's toast has gone
    drainEvents();
    ASSERT_TRUE(toaster.toasts().empty());
    // The sources live through all the cases, so what the last one recorded is cleared before
    // counting again.
    sources->cycles = 0;
    sources->deletes.clear();
    click(byKey("settings-backup-delete"));
    drainEvents();
    advance(300);
    ASSERT_EQ(countOf("backup-delete-email"), 1);
    EXPECT_FALSE(enabled("backup-delete-confirm")) << "an empty field deletes nothing";
    // One letter short of the account's address, the sort of slip the button must not accept.
    typeEmail("ana@example.co");
    EXPECT_FALSE(enabled("backup-delete-confirm"));
    typeEmail("  ANA@Example.com ");
    EXPECT_TRUE(enabled("backup-delete-confirm"));
    click(byKey("backup-delete-confirm"));
    drainEvents();
    advance(300);
    // The text is passed on just as typed, spaces and capitals included. The loose comparison
    // decides about the button and does not alter what is sent.
    ASSERT_EQ(sources->deletes, QStringList{"  ANA@Example.com "});
    // Up to here the request is open; the toast and the cycle can only come from this answer.
    sources->deleteAnswer->setValue(c.answer);
    drainEvents();
    EXPECT_EQ(toastTexts(), QStringList{c.toast});
    EXPECT_EQ(toaster.toasts().back().kind,
              c.answer ? harbeck::HbToastKind::error : harbeck::HbToastKind::success);
    EXPECT_EQ(sources->cycles, c.cycles);
    // Clears away the closed question, so that the next case finds exactly one e-mail field.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The address typed is the right one, so the confirm button could have been used and it is the
// cancel alone that prevents the deletion.
TEST_F(BackupPageTest, CancellingTheDeleteQuestionDeletesNothing) {
  open();
  click(byKey("settings-backup-delete"));
  drainEvents();
  advance(300);
  typeEmail("ana@example.com");
  click(byKey("backup-delete-cancel"));
  drainEvents();
  advance(300);
  EXPECT_TRUE(sources->deletes.isEmpty());
  EXPECT_TRUE(toaster.toasts().empty());
}

// The page has three reduced forms, each with a key of its own, and none of them may leave
// controls of the full page behind.
TEST_F(BackupPageTest, WithoutTheFullPageOnlyItsOwnTextAndButtonShow) {
  struct Case {
    const char* name;
    BackupBinding binding;
    bool notAllowed;
    QString onlyKey;
    QString action;
  };
  for (const Case& c :
       {Case{"signed out", BackupBinding::signedOut, false, "settings-backup-sign-in", "signIn"},
        Case{"another owner", BackupBinding::otherOwner, false, "settings-backup-other-owner", "resolve"},
        Case{"not allowed", BackupBinding::bound, true, "settings-backup-not-open", ""}}) {
    SCOPED_TRACE(c.name);
    // Starts from the last case's snapshot, which is fine because both fields that matter are set
    // again in each case.
    BackupSnapshot o = *sources->overview;
    o.binding = c.binding;
    o.status.mediaNotAllowed = c.notAllowed;
    sources->publish(o);
    hostActions.clear();
    // Only the first case opens the dialog. The later ones reach the open page through publish(),
    // so changing from one form to another is tested as well.
    if (!view) open();
    drainEvents();
    EXPECT_EQ(countOf(c.onlyKey), 1);
    for (const char* k : {"settings-backup-pause", "settings-backup-state", "settings-backup-options",
                          "settings-backup-delete"})
      EXPECT_EQ(countOf(k), 0) << k;
    // The "not allowed" form is text without a button, so it has no action to try.
    if (!c.action.isEmpty()) {
      click(byKey(c.onlyKey));
      EXPECT_EQ(hostActions, QStringList{c.action});
    }
  }
}

// Tests the model alone, without dialog or page: the sources publish and the state is read
// directly.
class BackupModelTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    sources = std::make_shared<BackupTestSources>();
    sources->overview = std::make_shared<const BackupSnapshot>(backupQuietOverview());
  }
  // The two inputs passed as null are not needed for what is read from a snapshot. The texts are
  // looked up when asked for, and the QPointer turns null should the window go first, where a
  // plain pointer would dangle.
  std::unique_ptr<BackupPageModel> model() {
    QPointer<QWidget> w = window();
    return std::make_unique<BackupPageModel>(sources, nullptr, nullptr, &clock,
                                             [w]() { return LocalizationScope::find(w); });
  }
  std::shared_ptr<BackupTestSources> sources;
};

// The text gives the true numbers even over the quota, while the bar stops at full: 3.0 of 2.0 GB
// would be 1.5 and is held at 1.0. Without a quota there is nothing to divide by, so there is no
// text and the bar is empty. The account's own 1.0 of 4.0 GB replaces the 1 of 10 bytes next to it
// and gives 0.25.
TEST_F(BackupModelTest, TheSpaceLineNeedsAQuotaAndTheBarStaysWithinFull) {
  struct Case {
    const char* name;
    std::optional<MediaUsage> usage;
    std::optional<QString> text;
    double fill;
  };
  const std::vector<Case> cases = {
      {"unknown", std::nullopt, std::nullopt, 0},
      {"no quota", MediaUsage{5, 0, 0, std::nullopt}, std::nullopt, 0},
      {"a quarter", MediaUsage{500'000'000, 0, 2'000'000'000, std::nullopt},
       QString("500.0 MB of 2.0 GB of your account"), 0.25},
      {"over the quota", MediaUsage{3'000'000'000, 0, 2'000'000'000, std::nullopt},
       QString("3.0 GB of 2.0 GB of your account"), 1.0},
      {"the account's own numbers win", MediaUsage{1, 0, 10, AccountQuota{4'000'000'000, 1'000'000'000}},
       QString("1.0 GB of 4.0 GB of your account"), 0.25},
  };
  // One model takes all the cases in turn, so a text or fill left over from the case before would
  // show. The state is read right after publish(), without draining events.
  auto holder = model();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupSnapshot o = backupQuietOverview();
    o.status.usage = c.usage;
    sources->publish(o);
    EXPECT_EQ(holder->state().spaceText, c.text);
    EXPECT_DOUBLE_EQ(holder->state().spaceFill, c.fill);
  }
}

TEST_F(BackupModelTest, NoOverviewYetReadsAsSignedOutAndAnEqualOneChangesNothing) {
  sources->overview = nullptr;
  auto holder = model();
  EXPECT_EQ(holder->state().layout, BackupPageLayout::signedOut);
  int changes = 0;
  // Connected after the model is built, so the count starts with the first snapshot published.
  QObject::connect(holder.get(), &BackupPageModel::stateChanged, [&] { ++changes; });
  // A default snapshot also reads as signed out. The state comes out equal to the one from no
  // overview at all, so no signal may be sent.
  sources->publish(BackupSnapshot{});
  EXPECT_EQ(changes, 0);
  sources->publish(backupQuietOverview());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(holder->state().layout, BackupPageLayout::full);
}

}  // namespace
