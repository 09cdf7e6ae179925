/*
 * Exercises the two download actions, one for a selection of songs and one for the whole account,
 * from the user's click to the queue and the toast. The fixture's song list, app folder, free
 * space and network are plain members that the action reads through its services, so a test sets
 * them and then runs the action. When a dialog is expected the task is kept and awaited only after
 * a button is pressed. A selection ends up in the recording downloader, while downloading
 * everything goes through the backup port.
 */
#include "app/ui/account/download_actions.h"
#include "app/cloud/media/backup_settings.h"
#include "app/platform/settings_store.h"
#include "tests/app/cloud/flows/account_flow_fakes.h"
#include "tests/support/playback/memory_stores.h"
#include "tests/support/rows_song_lookup.h"

using namespace velodia;
using namespace velodia::testing;

namespace {

class DownloadActionsTest : public FlowWindowRig {
 protected:
  std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
  PreferencesStore preferenceStore{preferences};
  BackupSettingsStore backupSettings{SettingsStore(preferenceStore)};
  BackupOwnerHolder owner;
  FakeBackupPort backup;
  RecordingDownloads downloads;
  QList<SongModelData> songs;
  RowsSongLookup lookup{[this] { return songs; }};
  // No value means that no app folder has been chosen, which leads to a question; a root with
  // available set to false leads to a refusal instead.
  std::optional<LibraryRoot> appRoot;
  std::optional<LibraryRoot> chosenRoot;
  int chooserOpened = 0;
  // Far more than the songs here need, so the space check stays out of the way unless a test
  // lowers it.
  std::optional<qint64> freeBytes = qint64(100'000'000'000);
  BackupNetwork network = BackupNetwork::unmetered;
  std::unique_ptr<DownloadActions> actions;

  void SetUp() override {
    FlowWindowRig::SetUp();
    owner.setOwnerId(QString("u1"));
    appRoot =
        LibraryRoot{"app", "/music/Velodia", "Velodia", std::nullopt, {}, LibraryRootKind::velodia, true};
    DownloadActions::Services services;
    services.downloads = &downloads;
    services.backup = &backup;
    services.owner = &owner;
    services.backupSettings = &backupSettings;
    services.toaster = &toaster;
    services.allSongs = [this] { return readyTask(songs); };
    services.songs = &lookup;
    services.appFolderRoot = [this] { return readyTask(appRoot); };
    services.chooseAppFolder = [this](QWidget*) {
      ++chooserOpened;
      return readyTask(chosenRoot);
    };
    services.readFreeDiskBytes = [this] { return readyTask(freeBytes); };
    services.readNetworkState = [this] { return readyTask(network); };
    actions = std::make_unique<DownloadActions>(std::move(services));
  }

  // Ids follow the list's length, so the first song is 1 with the file "1.mp3", and numbering
  // starts over after songs.clear(). The size is only a number in the row; no file is written.
  qint64 addSong(bool hasFile, qint64 size, QString format = "mp3", bool inCloudTrash = false) {
    SongModelData song;
    song.id = songs.size() + 1;
    song.fileName = QString("%1.%2").arg(song.id).arg(format);
    song.format = format;
    song.sizeBytes = size;
    song.hasFile = hasFile;
    song.contentId = QString(64, QChar('a' + int(song.id)));
    // The time itself is arbitrary: having one is what puts the song in the account's Trash.
    if (inCloudTrash) song.cloudTrashedAt = QDateTime::fromSecsSinceEpoch(1);
    songs.append(song);
    return song.id;
  }
};

// Each of the three songs is ruled out for a different reason: it has a file, it is in the
// account's Trash, or its format cannot be played. With the app folder missing as well, the
// absence of a dialog shows that the songs are sifted before the folder is asked for.
TEST_F(DownloadActionsTest, OnlyLocalSongsSelectedAsksNothing) {
  const qint64 local = addSong(true, 10);
  const qint64 trashed = addSong(false, 10, "mp3", true);
  const qint64 unplayable = addSong(false, 10, "xyz");
  appRoot.reset();
  await(actions->downloadSelectionAction(window(), {local, trashed, unplayable}));
  EXPECT_FALSE(dialogOpen());
  EXPECT_EQ(toastTexts(), QStringList{"Nothing to download: these songs are already on this computer"});
  EXPECT_TRUE(downloads.queued.isEmpty());
}

TEST_F(DownloadActionsTest, WithoutTheAppFolderTheUserIsAskedToChooseIt) {
  const qint64 id = addSong(false, 10);
  appRoot.reset();
  Task<void> declined = actions->downloadSelectionAction(window(), {id});
  EXPECT_EQ(dialogTitle(), "Where should downloads go?");
  EXPECT_EQ(dialogButtons(), (QStringList{"Cancel", "Choose Folder…"}));
  press("Cancel");
  await(declined);
  EXPECT_EQ(chooserOpened, 0);
  EXPECT_TRUE(toastTexts().isEmpty()) << "a declined folder ends silently";
  EXPECT_TRUE(downloads.queued.isEmpty());

  // appRoot stays empty, so the second attempt can only go ahead with the root that the chooser
  // returns.
  chosenRoot = LibraryRoot{"app", "/m/Velodia", "Velodia", std::nullopt, {}, LibraryRootKind::velodia, true};
  Task<void> chosen = actions->downloadSelectionAction(window(), {id});
  press("Choose Folder…");
  await(chosen);
  EXPECT_EQ(chooserOpened, 1);
  EXPECT_EQ(downloads.queued, QList<QList<qint64>>{{id}});
}

TEST_F(DownloadActionsTest, AnUnavailableAppFolderRefuses) {
  const qint64 id = addSong(false, 10);
  // The folder is known but cannot be reached, so the action refuses with a toast instead of
  // offering to choose another.
  appRoot->available = false;
  await(actions->downloadSelectionAction(window(), {id}));
  EXPECT_EQ(toastTexts(),
            QStringList{"The Velodia folder is unavailable: nothing was downloaded. Connect its disk "
                        "or put the folder back."});
  EXPECT_TRUE(downloads.queued.isEmpty());
}

// The song would fit in the free space, yet it is refused because 2,000,000,000 bytes must remain
// free besides. 2,000,000,000 + 10,000,000 - 1,500,000,000 leaves 510,000,000 missing, shown as
// 510.0 MB.
TEST_F(DownloadActionsTest, TooLittleRoomRefusesNamingTheMissingSize) {
  const qint64 id = addSong(false, 10'000'000);
  freeBytes = 1'500'000'000;
  await(actions->downloadSelectionAction(window(), {id}));
  EXPECT_EQ(toastTexts(),
            QStringList{"There isn't enough space on the Velodia folder's disk: 510.0 MB more is needed."});
  EXPECT_EQ(toastKind(toastTexts().value(0)), harbeck::HbToastKind::error);
  EXPECT_TRUE(downloads.queued.isEmpty());
}

TEST_F(DownloadActionsTest, TheNetworkDecidesTheWordingButSongsQueueAnyway) {
  struct Case {
    const char* name;
    BackupNetwork network;
    bool mobileData;
    bool owned;
    QString toast;
  };
  const QString later = "3 songs will download when there is a connection";
  const Case cases[] = {
      {"offline", BackupNetwork::none, false, true, later},
      {"metered without mobile data", BackupNetwork::metered, false, true, later},
      {"metered with mobile data", BackupNetwork::metered, true, true, "Downloading 3 songs"},
      {"unmetered", BackupNetwork::unmetered, false, true, "Downloading 3 songs"},
      {"no owner", BackupNetwork::unmetered, false, false, later},
  };
  // The second song already has a file, so four selected songs give three downloads in each row.
  const QList<qint64> ids{addSong(false, 10), addSong(true, 10), addSong(false, 10), addSong(false, 10)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Toasts left from the row before would spoil the exact comparison of the list below.
    for (const harbeck::HbToast& t : toaster.toasts()) toaster.dismissToast(t.id);
    downloads.queued.clear();
    network = c.network;
    // The last row takes the owner away, and the settings are stored under u1, so the owner is set
    // first and cleared only once they are written.
    owner.setOwnerId(QString("u1"));
    BackupSettings settings;
    settings.mobileData = c.mobileData;
    await(backupSettings.writeBackupSettings(settings, "u1"));
    if (!c.owned) owner.setOwnerId(std::nullopt);
    await(actions->downloadSelectionAction(window(), ids));
    EXPECT_EQ(downloads.queued, (QList<QList<qint64>>{{ids[0], ids[2], ids[3]}})) << "in library order";
    EXPECT_EQ(toastTexts(), QStringList{c.toast});
  }
}

// The dialog counts the two songs without a file, 10,000,000 + 20,000,000 bytes, and leaves out
// the local one. The fake port answers with the same 2, which agrees with the count in the toast.
TEST_F(DownloadActionsTest, DownloadingEverythingConfirmsTheCountAndSize) {
  addSong(false, 10'000'000);
  addSong(true, 5);
  addSong(false, 20'000'000);
  backup.queuedByResume = 2;
  Task<void> flow = actions->downloadAllAction(window());
  EXPECT_EQ(dialogTitle(), "Download everything to this computer");
  EXPECT_EQ(dialogBody(), "2 songs in your account aren't on this computer · 30.0 MB");
  EXPECT_EQ(dialogButtons(), (QStringList{"Cancel", "Download"}));
  press("Download");
  await(flow);
  EXPECT_EQ(backup.resumed, 1);
  EXPECT_EQ(toastTexts(), QStringList{"Downloading 2 songs"});

  songs.clear();
  addSong(true, 5);
  await(actions->downloadAllAction(window()));
  EXPECT_FALSE(dialogOpen());
  // The toast of the first download may still be listed, so only the newest one is compared.
  EXPECT_EQ(toastTexts().last(), "Nothing to download: these songs are already on this computer");
}

}  // namespace
