/*
 * Runs the flow that asks, before backup first starts, which folders to leave out and whether to
 * download the account's songs. The fixture hands the flow in-memory preferences, a fake backup
 * port and a dialog that is only a pending task, so a test starts the flow, waits for the dialog,
 * answers it and then awaits the flow. What the flow decided is read back from the stored settings
 * and from the settings the fake port received. The last test checks the summary's arithmetic with
 * plain function calls.
 */
#include "app/ui/account/before_start_flow.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/core/log.h"
#include "app/platform/settings_store.h"
#include "tests/app/cloud/flows/account_flow_fakes.h"
#include "tests/support/playback/memory_stores.h"

using namespace velodia;
using namespace velodia::testing;

namespace {

// The flow holds raw pointers to the stores, the holder and the port, so it is declared last:
// members are destroyed in reverse order, and the flow goes before what it points to.
class BeforeStartTest : public FlowWindowRig {
 protected:
  std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
  PreferencesStore preferenceStore{preferences};
  BackupSettingsStore backupSettings{SettingsStore(preferenceStore)};
  ComputerBackupOptionsStore computerOptions{SettingsStore(preferenceStore)};
  BackupOwnerHolder owner;
  BackupStatusValue uploadStatus;
  FakeBackupPort backup;
  QList<SongModelData> songs;
  QList<LibraryRoot> roots;
  QHash<QString, QSet<QString>> rootsOfKey;
  // Empty until the flow asks for its dialog, so has_value() doubles as the sign that it opened.
  std::optional<TaskSource<std::optional<BeforeStartAnswer>>> dialog;
  std::optional<BeforeStartSummary> shownSummary;
  QSet<QString> shownExcluded;
  bool folderAvailable = true;
  int folderChecks = 0;
  int dialogsOpened = 0;
  std::unique_ptr<BeforeStartFlow> flow;

  void SetUp() override {
    FlowWindowRig::SetUp();
    owner.setOwnerId(QString("u1"));
    BackupStatus status;
    // A known usage is one of the conditions for asking; without it the flow is not due, as the
    // "usage unknown" row below shows.
    status.usage = MediaUsage{100, 0, 1000, std::nullopt};
    uploadStatus.publish(status);
    roots = {LibraryRoot{"r1", "/m/a", "a", std::nullopt, {}, LibraryRootKind::folder, true},
             LibraryRoot{"r2", "/m/b", "b", std::nullopt, {}, LibraryRootKind::folder, true}};
    BeforeStartFlow::Services services;
    services.owner = &owner;
    services.backup = &backup;
    services.uploadStatus = &uploadStatus;
    services.backupSettings = &backupSettings;
    services.computerOptions = &computerOptions;
    // The lambdas read the members when called, so a test can still change songs, roots or
    // folderAvailable after SetUp.
    services.allSongs = [this] { return readyTask(songs); };
    services.roots = [this] { return roots; };
    services.rootsOfKey = [this] { return rootsOfKey; };
    services.readFreeDiskBytes = [] { return readyTask(std::optional<qint64>(5'000)); };
    services.showDialog = [this](QWidget*, BeforeStartSummary summary, QSet<QString> excluded) {
      ++dialogsOpened;
      shownSummary = summary;
      shownExcluded = excluded;
      // A fresh source for each dialog: its task stays pending, and the flow with it, until
      // answer() sets a value.
      dialog.emplace();
      return dialog->task();
    };
    services.ensureAppFolder = [this](QWidget*) {
      ++folderChecks;
      return readyTask(folderAvailable);
    };
    flow = std::make_unique<BeforeStartFlow>(std::move(services));
  }
  std::optional<QString> setting(const QString& key) { return await(preferenceStore.read(key)); }
  // The flow does asynchronous reads before it opens the dialog, so the test has to wait for it
  // rather than look once.
  bool dialogShown() {
    return waitUntil([&] { return dialog.has_value(); });
  }
  void answer(std::optional<BeforeStartAnswer> a) {
    ASSERT_TRUE(dialog);
    dialog->setValue(a);
    drainEvents();
  }
};

TEST_F(BeforeStartTest, BackupAlreadyOnMarksTheChoiceWithoutAsking) {
  BackupSettings on;
  on.enabled = true;
  await(backupSettings.writeBackupSettings(on, "u1"));
  await(flow->runBeforeStartFlow(window()));
  EXPECT_FALSE(dialog.has_value());
  EXPECT_EQ(setting("backup_intro_done"), std::optional<QString>("u1"));
}

// Each row breaks one condition and leaves the others fulfilled, so a wrong answer points at the
// condition named in the trace.
TEST_F(BeforeStartTest, NotDueWhileTheAccountCannotTakeItOrWasAskedAlready) {
  struct Case {
    const char* name;
    BackupBinding binding;
    bool usageKnown;
    bool unavailable;
    std::optional<QString> introDone;
  };
  const Case cases[] = {
      {"signed out", BackupBinding::signedOut, true, false, std::nullopt},
      {"another owner", BackupBinding::otherOwner, true, false, std::nullopt},
      {"usage unknown", BackupBinding::bound, false, false, std::nullopt},
      {"backup unavailable", BackupBinding::bound, true, true, std::nullopt},
      {"asked already", BackupBinding::bound, true, false, QString("u1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backup.bindingValue = c.binding;
    BackupStatus status;
    // An empty MediaUsage still counts as known: what matters is that the optional holds a value,
    // not the numbers in it.
    if (c.usageKnown) status.usage = MediaUsage{};
    status.mediaNotAllowed = c.unavailable;
    uploadStatus.publish(status);
    // The preferences outlive each row, so the mark is either written or removed, or one row would
    // decide the next.
    if (c.introDone)
      await(preferenceStore.write("backup_intro_done", *c.introDone));
    else
      await(preferenceStore.remove("backup_intro_done"));
    EXPECT_FALSE(await(flow->isBeforeStartDue()));
  }
  // The counterpart to the rows: with each condition met and a mark that names an account other
  // than u1, the flow is due. The mark therefore has to be compared with the current owner, not
  // just found.
  backup.bindingValue = BackupBinding::bound;
  await(preferenceStore.write("backup_intro_done", "someone else"));
  uploadStatus.publish(BackupStatus{.usage = MediaUsage{}});
  EXPECT_TRUE(await(flow->isBeforeStartDue())) << "another account's choice does not count";
}

// The run is not awaited at once because it cannot finish before the dialog is answered. An answer
// of nullopt stands for a dismissal, which still stores the mark so that the question does not
// return.
TEST_F(BeforeStartTest, DismissingMarksTheChoiceWithoutTurningBackupOn) {
  Task<void> run = flow->runBeforeStartFlow(window());
  ASSERT_TRUE(dialogShown());
  EXPECT_TRUE(BeforeStartFlow::running());
  answer(std::nullopt);
  await(run);
  EXPECT_FALSE(BeforeStartFlow::running());
  EXPECT_EQ(setting("backup_intro_done"), std::optional<QString>("u1"));
  EXPECT_TRUE(backup.updates.isEmpty());
}

// The answer asks for downloads and leaves out r2, but the folder check says no. Only the download
// part is dropped: backup is enabled with downloadAll false, and the excluded folder is stored as
// a JSON list.
TEST_F(BeforeStartTest, DownloadAllWithTheFolderDeclinedStillTurnsBackupOn) {
  folderAvailable = false;
  Task<void> run = flow->runBeforeStartFlow(window());
  ASSERT_TRUE(dialogShown());
  answer(BeforeStartAnswer{true, {"r2"}});
  await(run);
  EXPECT_EQ(folderChecks, 1);
  ASSERT_EQ(backup.updates.size(), 1);
  EXPECT_TRUE(backup.updates[0].enabled);
  EXPECT_FALSE(backup.updates[0].downloadAll);
  EXPECT_EQ(setting("desktop_backup_excluded_roots"), std::optional<QString>("[\"r2\"]"));
  EXPECT_EQ(setting("backup_intro_done"), std::optional<QString>("u1"));
}

TEST_F(BeforeStartTest, SigningOutWhileTheDialogIsOpenWritesNothing) {
  Task<void> run = flow->runBeforeStartFlow(window());
  ASSERT_TRUE(dialogShown());
  // This call completes while the first is still waiting for its answer. If it opened a dialog it
  // would replace the pending source, and the first run would never be answered.
  await(flow->runBeforeStartFlow(window()));
  EXPECT_EQ(dialogsOpened, 1) << "a second start while one runs does nothing";
  // The owner goes away before the answer arrives, so the flow has to check it again after the
  // dialog. That check comes before the folder question too, since folderChecks stays 0.
  owner.setOwnerId(std::nullopt);
  answer(BeforeStartAnswer{true, {"r2"}});
  await(run);
  EXPECT_EQ(setting("backup_intro_done"), std::nullopt);
  EXPECT_EQ(setting("desktop_backup_excluded_roots"), std::nullopt);
  EXPECT_TRUE(backup.updates.isEmpty());
  EXPECT_EQ(folderChecks, 0);
}

TEST_F(BeforeStartTest, TheSummaryCountsEachFoldersOwnSongs) {
  auto song = [](qint64 id, bool hasFile, bool fromAccount, qint64 size) {
    SongModelData s;
    s.id = id;
    s.fileName = QString("%1.mp3").arg(id);
    s.format = "mp3";
    s.sizeBytes = size;
    s.hasFile = hasFile;
    s.fromAccount = fromAccount;
    s.contentId = QString(64, QChar('a' + int(id)));
    return s;
  };
  const QList<SongModelData> rows{song(1, true, false, 10), song(2, true, false, 20), song(3, true, true, 40),
                                  song(4, false, true, 80), song(5, true, false, 160)};
  // Song 2 lies in both r1 and r3 and counts in each, giving r1 10 + 20 = 30 bytes and r3 20. Song
  // 3 is in r1 but comes from the account, song 4 has no file and song 5 has no folder, so none of
  // them counts.
  const QHash<QString, QSet<QString>> holders{
      {"1.mp3", {"r1"}}, {"2.mp3", {"r1", "r3"}}, {"3.mp3", {"r1"}}, {"5.mp3", {}}};
  QList<LibraryRoot> order = roots;
  order.append(LibraryRoot{"r3", "/m/c", "c", std::nullopt, {}, LibraryRootKind::folder, true});
  const QList<BeforeStartFolder> folders = beforeStartFolders(rows, order, holders);
  ASSERT_EQ(folders.size(), 3);
  EXPECT_EQ(folders[0].root.id, "r1");
  EXPECT_EQ(std::pair(folders[0].songCount, folders[0].bytes), std::pair(2, qint64(30)))
      << "not the account's";
  EXPECT_EQ(std::pair(folders[1].songCount, folders[1].bytes), std::pair(0, qint64(0)))
      << "a root without songs";
  EXPECT_EQ(std::pair(folders[2].songCount, folders[2].bytes), std::pair(1, qint64(20)));

  // Only song 4 is from the account and without a file here, hence one song of 80 bytes. The 99 is
  // passed through as the free space.
  const AccountDownloadSummary download =
      accountDownloadSummaryOf(rows, MediaUsage{1, 2, 3, std::nullopt}, 99);
  EXPECT_EQ(download.songCount, 1);
  EXPECT_EQ(download.bytes, 80);
  EXPECT_EQ(download.freeDiskBytes, std::optional<qint64>(99));
}

}  // namespace
