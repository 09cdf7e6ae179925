// The whole start of the App over the real host channels, fresh data folders
// and a window in memory.
#include "app/cloud/account/account_flow_ports.h"
#include "app/cloud/media/backup_engine.h"
#include "app/cloud/media/backup_runner.h"
#include "app/cloud/media/backup_service.h"
#include "app/cloud/media/backup_snapshot.h"
#include "app/cloud/media/cloud_trash.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/library_file_roots.h"
#include "app/cloud/media/remote_removal_notices.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/media/upload_planning.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_engine.h"
#include "app/cloud/sync/sync_socket_client.h"
#include "app/cloud/sync/sync_starter.h"
#include "app/core/log.h"
#include "app/library/cloud_trash_entries.h"
#include "app/library/library_import_service.h"
#include "app/library/local_trash.h"
#include "app/library/trash_receipt_store.h"
#include "app/messages/localization_scope.h"
#include "app/model/library_repository.h"
#include "app/model/library_view_model.h"
#include "app/platform/settings_store.h"
#include "app/playback/media_session.h"
#include "app/playback/media_session_handler.h"
#include "app/playback/playback_controller.h"
#include "app/startup/app_root.h"
#include "app/startup/app_services.h"
#include "app/startup/entry_sequence.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/ui/account/download_actions.h"
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/cloud_indicator.h"
#include "app/ui/library/library_open_failed.h"
#include "app/ui/notices/notice_sources.h"
#include "app/ui/notices/notices_panel.h"
#include "app/ui/player/up_next_panel.h"
#include "app/ui/settings/cloud_trash_page_state.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/shell/account_card.h"
#include "app/ui/shell/library_window.h"
#include "app/ui/shell/window_actions.h"
#include "app/ui/shell/window_backup_summary.h"
#include "app/ui/window/native_window_holder.h"
#include "app/ui/window/window_service.h"
#include "host/host_channels.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_reorderable_list.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"
#include "seam/messenger.h"
#include "seam/method_channel.h"

#include "tests/app/cloud/sync/sync_engine_rig.h"
#include "tests/app/library/id3_builder.h"
#include "tests/support/await.h"
#include "tests/support/fake_native_window.h"
#include "tests/support/settled_files.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <sys/mount.h>
#include <unistd.h>

using namespace velodia;
using namespace velodia::testing;

namespace {

// Reads the number from the bytes of the file instead of opening a database, so the check itself
// neither creates nor changes one. A file that cannot be opened or is too short gives -1; the
// bytes 00 00 00 07 give 7.
int userVersion(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray header = f.read(100);
  // The four bytes used below are 60 to 63, so 64 is the least that must have been read.
  if (header.size() < 64) return -1;
  // SQLite keeps the user version big-endian at offset 60 of the header.
  return (uchar(header[60]) << 24) | (uchar(header[61]) << 16) | (uchar(header[62]) << 8) | uchar(header[63]);
}

// Gives a test its own folders, settings file, message hub and fake window, over which start()
// runs the program's entry sequence. Members are destroyed in reverse order, so services still
// held at the end go before the content widget, the window, the hub and the folder.
struct StartFixture : ::testing::Test {
  QTemporaryDir dir;
  // This path and the two after it are built from dir, which must stay declared above them.
  QString data = dir.filePath("data");
  QString music = dir.filePath("music");
  QString settingsFile = dir.filePath("config/velodia.conf");
  seam::MessageHub hub;
  FakeNativeWindow window;
  QWidget content;
  // Null until start() hands its address to the entry sequence, which fills it.
  std::unique_ptr<AppServices> services;
  // The names traced by the entry sequence, in the order they came; tracing goes on after the
  // start.
  QStringList steps;

  void SetUp() override {
    QDir().mkpath(data);
    QDir().mkpath(music);
    QDir().mkpath(QFileInfo(settingsFile).path());
    // The shared preferences are process-wide. Pointing them to this test's file makes a plain
    // SettingsStore() in the tests read and write the same settings as the program.
    PreferencesStore::setShared(
        std::make_shared<PreferencesStore>(std::make_shared<IniPreferences>(settingsFile)));
    // Installed before the start, so that the host side can already answer when the entry sequence
    // calls it.
    host::installHostChannels(hub.host());
  }

  // The services go down only once nothing of theirs is still running.
  void TearDown() override {
    if (services) {
      // Only the end of the import's start matters here. A start that failed must not turn the
      // tear-down into a failure of its own.
      try {
        await(services->library.import->ready());
      } catch (...) {
      }
    }
    // Work in the pool can post results to this thread, so the pool is emptied first and the
    // events are delivered after it.
    QThreadPool::globalInstance()->waitForDone();
    drainEvents();
  }

  // Runs the entry sequence to its end and returns its root. The library may still be in
  // preparation then, so tests wait for preparation() or window() before they use it.
  AppRoot* start() {
    StartOptions options;
    options.dataFolder = data;
    options.libmpvName = "libmpv-not-here.so";  // the start must not need a media engine
    // Fixed, so that texts such as "Try again" and "Songs" do not depend on the language of the
    // machine.
    options.preferredLocales = {"en-US"};
    options.localeName = "en_US.UTF-8";
    options.trace = [this](const QString& s) { steps.append(s); };
    return await(runEntrySequence(seam::HostContext{hub.app(), &window, &content, {}}, &services, options));
  }

  void copyFixtures() {
    const QDir fixtures(QStringLiteral(VELODIA_SOURCE_DIR) + "/tests/fixtures/audio");
    for (const QString& name : fixtures.entryList(QDir::Files))
      copySettled(fixtures.filePath(name), music + "/" + name);
  }
  static bool copySettled(const QString& from, const QString& to) {
    // The member hides the free function of the same name; without the qualification this would
    // call itself without end.
    return velodia::testing::copySettled(from, to);
  }
};

TEST_F(StartFixture, StepsRunInTheirOrderAndTheWindowOpens) {
  // Nothing is waited for between this call and the look at steps and window: the sequence has to
  // be over, and the window up, when start() returns.
  AppRoot* root = start();
  ASSERT_NE(root, nullptr);
  // The whole list is compared, so a traced step that is added, dropped or moved in the entry
  // sequence needs the same change here.
  const QStringList expected{"bind",
                             "registerMediaLicenses",
                             "readComputerName",
                             "checkLibmpv",
                             "startMediaSession",
                             "buildServices",
                             "restoreVolume",
                             "noNetworkFonts",
                             "registerFontLicenses",
                             "installDateData",
                             "registerEsperantoDatePatterns",
                             "registerEsperantoNumberSymbols",
                             "loadAppearanceSeeds",
                             "preloadFonts",
                             "awaitFontsLoaded",
                             "loadWindowLayout",
                             "setUpMainWindow",
                             "addImportHook",
                             "listenAccessibility",
                             "runAppRoot"};
  EXPECT_EQ(steps, expected);
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.title, "Velodia");
  EXPECT_EQ(window.rect.size(), QSize(1280, 820));

  // The window comes up before the library is ready, so the database files are looked at only
  // after this wait.
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }));
  EXPECT_EQ(userVersion(data + "/velodia.sqlite"), AppDatabase::kSchemaVersion);
  EXPECT_EQ(userVersion(data + "/library.sqlite"), LibraryIndexDatabase::kSchemaVersion);
  // Writing a setting makes the settings file.
  await(SettingsStore().writeSettingRaw("desktop_section", "songs"));
  EXPECT_TRUE(QFile::exists(settingsFile));

  // The host's accessibility options reach the kits: no motion, high contrast for both brightnesses.
  EXPECT_FALSE(quillon::animationsOff());
  // Both options travel in one call, so once motion is seen to be off the colour scheme is read
  // without a wait of its own.
  seam::MethodChannel(hub.host(), "velodia/appearance")
      .invoke("accessibilityChanged", seam::ValueMap{{"increaseContrast", true}, {"reduceMotion", true}});
  EXPECT_TRUE(waitUntil([] { return quillon::animationsOff(); }));
  EXPECT_EQ(quillon::defaultDarkScheme(), quillon::highContrastScheme());
  // Motion and default scheme are global to the process; switching them back also keeps them from
  // reaching the tests that follow.
  seam::MethodChannel(hub.host(), "velodia/appearance")
      .invoke("accessibilityChanged", seam::ValueMap{{"increaseContrast", false}, {"reduceMotion", false}});
  EXPECT_TRUE(waitUntil([] { return !quillon::animationsOff(); }));
  EXPECT_EQ(quillon::defaultDarkScheme(), quillon::standardDarkScheme());
}

// A library index that cannot be opened, or a data folder that cannot be
// written, is said in the window with its retry; once mended, the retry opens
// the library and starts the import, once.
TEST_F(StartFixture, UnopenableIndexOrUnwritableFolderShowsTheFailureAndRetryRecovers) {
  {
    // The block closes the file before the start. Its 1,100 bytes are more than SQLite's 100-byte
    // header, so they are read as a damaged database; an empty file would pass for a new one.
    QFile garbage(data + "/library.sqlite");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray("not a database at all ").repeated(50));
  }
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::failed; }));
  ASSERT_NE(content.findChild<LibraryOpenFailed*>(), nullptr);
  // While the failure view is up there is no library window, so code that uses window() has to
  // expect null.
  EXPECT_EQ(root->window(), nullptr);
  // The damaged file is kept for the user, never overwritten.
  EXPECT_TRUE(QFile::exists(data + "/library.sqlite"));

  // Moving the file away is the mending: the retry finds none and makes a new index in its place.
  ASSERT_TRUE(QFile::rename(data + "/library.sqlite", data + "/library.sqlite.damaged"));
  auto* retry = content.findChild<harbeck::HbButton*>("library-retry");
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->label(), "Try again");
  retry->activate();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }));
  EXPECT_EQ(root->failureView(), nullptr);
  EXPECT_NE(root->window(), nullptr);
  // The new index has the current schema version, so the retry created it in full and did not
  // merely take the failure view away.
  EXPECT_EQ(userVersion(data + "/library.sqlite"), LibraryIndexDatabase::kSchemaVersion);
  // This ends only if the import has been started, which after a failed start is up to the retry.
  await(services->library.import->ready());
}

// Either way the folder exists and can be read but takes no new file. The choice is made before
// start(), which copies the path into its options.
TEST_F(StartFixture, UnwritableDataFolderShowsTheFailure) {
  // Root writes anywhere a permission allows; no file can be made in /proc.
  if (::geteuid() == 0)
    data = "/proc/self";
  else
    ASSERT_TRUE(QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::failed; }));
  EXPECT_NE(content.findChild<LibraryOpenFailed*>(), nullptr);
  // The write permission comes back so that the temporary folder can be emptied and removed.
  if (::geteuid() != 0)
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Nothing started the import; a start that fails still ends, for the tear-down.
  services->library.import->startLibraryImport().then(
      nullptr, [] {}, [](std::exception_ptr) {});
}

// The files of an earlier start in a folder that has since become read-only
// (a read-only mount, another owner): said in the window at the start, not
// found out by the first write.
TEST_F(StartFixture, ReadOnlyFolderWithTheFilesOfAnEarlierStartShowsTheFailure) {
  {
    // Both databases are created and closed within this block, so their files are complete before
    // the folder becomes read-only.
    AppDatabase songs(data);
    await(songs.opened());
    LibraryIndexDatabase index(data);
    await(index.opened());
  }
  // The mount calls take the path as bytes in the file system's encoding, not as a QString.
  const QByteArray native = QFile::encodeName(data);
  // Undoes whichever way the folder was made read-only, also when an ASSERT or the skip leaves the
  // test early. It is a local, so it runs before TearDown.
  struct Writable {
    QByteArray path;
    bool mounted = false;
    ~Writable() {
      // The services are still up at this point and may hold files open. MNT_DETACH takes the
      // mount out of the tree all the same, where a plain unmount would report it busy.
      if (mounted)
        ::umount2(path.constData(), MNT_DETACH);
      else
        QFile::setPermissions(QFile::decodeName(path),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
  } writable{native};
  if (::geteuid() == 0) {
    // Root writes wherever a permission allows: a read-only mount instead.
    writable.mounted = ::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) == 0;
    // A bind mount ignores the read-only flag when it is made, so the folder is first bound onto
    // itself and then remounted. If only the bind worked, mounted is already true and the skip
    // still unmounts it.
    if (!writable.mounted ||
        ::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      GTEST_SKIP() << "no read-only mount can be made here";
  } else {
    // Without root the missing write permission is enough: the files can still be read and the
    // folder still entered.
    ASSERT_TRUE(QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  }
  AppRoot* root = start();
  // The files are there, readable and of the current version, so the failure can come only from
  // the missing right to write.
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::failed; }));
  EXPECT_NE(root->failureView(), nullptr);
  // Both callbacks are empty because either outcome will do: the start only has to end, so that
  // ready() in TearDown does too.
  services->library.import->startLibraryImport().then(
      nullptr, [] {}, [](std::exception_ptr) {});
}

// The data folder on a small disk that fills up: the window says that new
// songs wait for room, and the log says it once.
TEST_F(StartFixture, FullDiskIsSaidInTheWindow) {
  // Four megabytes hold the fresh databases yet fill up quickly. Mounting needs rights that an
  // ordinary user lacks, hence the skip.
  if (::mount("tmpfs", QFile::encodeName(data).constData(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "no small disk can be mounted here";
  // Detaches the disk when the test ends, while the services may still have files open on it.
  struct Unmount {
    QString path;
    ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
  } unmount{data};
  QStringList logs;
  // The sink refers to the local list, so it has to be taken away before the test returns.
  setLogSink([&](const QString& line) { logs.append(line); });
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }));
  auto import = services->library.import;
  await(import->ready());
  // The folder is added and read while it is still empty and the disk has room, so the later read
  // differs only in the new songs and the full disk.
  const AddRootResult added = await(import->addRoot(music));
  ASSERT_EQ(added.outcome, AddRootResult::Outcome::added);
  await(import->queueRootRead(added.root->id));
  // Gives false while there is no window or no notice. isHidden() looks at the widget's own state,
  // whereas isVisible() would also need its parents to be shown.
  const auto diskFullShown = [root] {
    QWidget* notice = root->window() ? root->window()->findChild<QWidget*>("window-disk-full") : nullptr;
    return notice && !notice->isHidden();
  };
  // Checked before the disk fills, so that the notice seen later can be put down to the full disk.
  EXPECT_FALSE(diskFullShown());

  {
    QFile filler(data + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    // The flush in each round sends the block on to the disk instead of leaving it in QFile's
    // buffer. The loop ends at the first write or flush that fails, after at most 1,024 blocks of
    // 4,096 bytes.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }
  // The music folder lies beside the data folder, outside the small disk, so the copies themselves
  // still succeed.
  copyFixtures();
  await(import->queueRootRead(added.root->id));
  EXPECT_TRUE(waitUntil([&] { return diskFullShown(); }));
  // Several songs were copied, yet the log holds one line and not one for each song.
  EXPECT_EQ(logs.filter("o disco está cheio").size(), 1) << logs.join("\n").toStdString();
  setLogSink({});
}

TEST_F(StartFixture, LegacyRootsAreReadAtStartAndTheirSongsListed) {
  copyFixtures();
  // An earlier form of the folder list: JSON text under a settings key, planted before the start
  // so that the program finds it there.
  const QJsonArray legacy{QJsonObject{{"id", "legacy-1"},
                                      {"path", music},
                                      {"displayName", "music"},
                                      {"addedAt", "2024-05-01T10:00:00.000Z"}}};
  {
    // QSettings writes its changes out when it is destroyed; the block makes that happen before
    // the program opens the same file.
    QSettings ini(settingsFile, QSettings::IniFormat);
    ini.setValue("desktop_library_roots",
                 QString::fromUtf8(QJsonDocument(legacy).toJson(QJsonDocument::Compact)));
  }
  AppRoot* root = start();
  ASSERT_NE(root, nullptr);
  // Gives 0 while there is no window yet, so the wait can begin right after the start.
  const auto listed = [root] {
    return root->window() ? root->window()->songsTable().state().rows.size() : 0;
  };
  // A lower bound, so that further songs among the fixtures do not break the wait.
  ASSERT_TRUE(waitUntil([&] { return listed() >= 11; })) << "songs listed: " << listed();
  EXPECT_EQ(root->preparation(), LibraryPreparation::ready);
  // Once its folders have been taken over, the old key is gone from the settings.
  EXPECT_FALSE(await(SettingsStore().readSetting("desktop_library_roots")).has_value());
}

TEST_F(StartFixture, ReceiptsLeftPendingSettleAtTheNextStart) {
  {
    // This index plays the earlier run and is closed by the end of the block. Neither the original
    // file nor the one in the Trash is ever created, so the start has to settle a receipt with no
    // file at either path.
    LibraryIndexDatabase index(data);
    LibraryTrashReceiptRow receipt;
    receipt.fileKey = "0123456789abcdef0123456789abcdef.mp3";
    receipt.originalPath = music + "/gone.mp3";
    receipt.trashPath = dir.filePath("Trash/files/gone.mp3");
    receipt.reason = "removed";
    receipt.state = "pending";
    receipt.at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    await(TrashReceiptStore(&index).insertTrashReceipts({receipt}));
  }
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }));
  await(services->library.import->ready());
  // Asked for with nullopt, the list still holds the row: settling changes its state and does not
  // delete it.
  const auto pending = await(services->library.trashReceipts->trashReceipts(std::nullopt));
  ASSERT_EQ(pending.size(), 1);
  EXPECT_EQ(pending[0].state, "settled");
}

TEST_F(StartFixture, CloseHidesAndQuitRunsTheHooksInOrder) {
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }));
  auto service = services->platform.windows;
  QStringList ran;
  // The hook records its run and returns true at once, so it does not hold up the close.
  service->addBeforeCloseHook(
      [&ran] {
        ran << "last";
        return readyTask(true);
      },
      "last");

  const quint64 request = window.requestClose();
  // A canceled request is how the program keeps its window: it hides it itself and does not let
  // the native close go through.
  ASSERT_TRUE(waitUntil([&] { return window.canceled.contains(request); }));
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(ran, QStringList{"last"});

  seam::MethodChannel(hub.host(), "harbeck/window").invoke("reopen");
  ASSERT_TRUE(waitUntil([&] { return window.visible; }));

  // Quitting goes past the hiding: here the window really reports itself closed.
  await(service->quitApp());
  ASSERT_TRUE(waitUntil([&] { return window.closed; }));

  // Once the loop is over the App ends: the root and its window, then every service.
  QPointer<AppRoot> alive(root);
  QPointer<QWidget> shown(root->window());
  // Weak pointers show whether anything still owns a service after the end, without keeping it
  // alive themselves.
  std::weak_ptr<AppDatabase> database = services->storage.appDatabase;
  std::weak_ptr<WindowService> windows = service;
  // The test's own strong pointer has to go first, or the window service could not expire below.
  service.reset();
  endApp(services, root);
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(shown.isNull());
  EXPECT_TRUE(database.expired());
  EXPECT_TRUE(windows.expired());
}

// The settings dialog is handed every part it builds its pages from while the
// services run, and nothing once they have ended.
TEST_F(StartFixture, TheSettingsDialogIsHandedItsServicesWhileTheyRun) {
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }, 20000));
  // A free function without arguments: it finds the running services by itself, which is why it
  // can be asked again after they have ended.
  const SettingsDialogServices s = settingsDialogServices();
  EXPECT_TRUE(s.appState);
  EXPECT_TRUE(s.appearanceWriter);
  EXPECT_TRUE(s.library);
  EXPECT_TRUE(s.accountId);
  EXPECT_TRUE(s.backupEditor);
  EXPECT_TRUE(s.accountPage);
  EXPECT_TRUE(s.backupPage);
  EXPECT_TRUE(s.cloudTrash);
  EXPECT_TRUE(s.toaster);
  // endApp takes the services down, so the start of the import is waited for while they are still
  // there.
  await(services->library.import->ready());
  endApp(services, root);
  // Asked anew, because s was filled while the services were running.
  const SettingsDialogServices gone = settingsDialogServices();
  EXPECT_FALSE(gone.appState);
  EXPECT_FALSE(gone.appearanceWriter);
}

// Signed out, the account flows see the running backup service and the delete
// pass runs over the registered services without touching anything.
TEST_F(StartFixture, AccountFlowsAndDeletePassReachTheRunningBackup) {
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }));
  auto port = services->ui.accountBackup;
  auto service = services->backup.service;
  EXPECT_EQ(port->binding(), service->backupBinding());
  int changes = 0;
  QObject::connect(port.get(), &AccountBackupPort::bindingChanged, [&changes] { ++changes; });
  // Emitted by hand with the binding unchanged: the port has to pass the signal on once, without
  // comparing values.
  Q_EMIT service->bindingChanged(service->backupBinding());
  EXPECT_EQ(changes, 1);

  // With nobody signed in there is nothing to fetch, so the count is 0 and the call still ends
  // normally.
  EXPECT_EQ(await(port->resumeBackupAndDownloadAll()), 0);
  await(port->rebindBackupToSignedInUser());
  // A result equal to a default-made one means that the pass found nothing to do.
  EXPECT_EQ(await(services->backup.engine->runBackupPass()), DeletePassResult{});
}

// The window's account card follows the running sync engine's status.
TEST_F(StartFixture, TheAccountCardFollowsTheSyncEngine) {
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->window() != nullptr; }));
  auto* card = root->window()->findChild<AccountCard*>();
  ASSERT_NE(card, nullptr);
  ASSERT_NE(card->syncStatus(), nullptr);
  // Published straight into the engine's feed, so no network is needed. The card is read right
  // after it without a wait: it has to follow within the call.
  services->account.syncEngine->statusFeed().publish(SyncStatus::Change().state(SyncState::offline));
  // shown is empty when there is no state to show, so it is checked before it is dereferenced
  // below.
  ASSERT_TRUE(card->syncStatus()->value().shown);
  EXPECT_EQ(card->syncStatus()->value().shown->state, WindowSyncState::offline);
}

// The notices panel and the cloud Trash page take their services from the
// running program: each Trash list asked for is a watch of its own, and
// signed out every list is empty.
TEST_F(StartFixture, TheDeletionsNoticesAndCloudTrashComeFromTheRunningServices) {
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }));
  auto first = services->backup.watchCloudTrash();
  auto second = services->backup.watchCloudTrash();
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->current().isEmpty());
  EXPECT_TRUE(services->backup.cloudTrash);
  auto removals = services->backup.remoteRemovals;
  // An empty task goes through the runner's queue and is waited for, so the removals are read
  // after the runner has got as far as this task.
  await(services->backup.runner->enqueueBackupRunnerTask([] { return readyTask(); }));
  EXPECT_TRUE(removals->current().isEmpty());
  EXPECT_EQ(services->backup.replacedFiles->current(), RewrittenSongs{});
  BackupSnapshotPtr seen;
  auto listening =
      services->backup.snapshot->backupStatusStream([&seen](BackupSnapshotPtr snapshot) { seen = snapshot; });
  // There is no wait before this check: a new listener has to be given the current snapshot during
  // the call that adds it.
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->cloudTrashCount, 0);
}

// The window's notices strip and the cloud Trash page read the same services:
// signed out the strip stays empty whatever the notices hold, and the page's
// list is empty and its actions change nothing.
TEST_F(StartFixture, TheNoticesStripAndTheCloudTrashPageReadTheBackupServices) {
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->window() != nullptr; }));
  auto* strip = root->window()->findChild<NoticesPanel*>("notices-panel");
  ASSERT_TRUE(strip);
  auto sources = services->ui.notices;
  int changes = 0;
  QObject::connect(sources.get(), &NoticeSources::changed, [&changes] { ++changes; });
  RemoteRemovalNotice removal;
  removal.songIds = {1};
  removal.noticeIds = {"c@1"};
  services->backup.remoteRemovals->publish({removal});
  // Exactly one signal for one publication, and again within the call.
  EXPECT_EQ(changes, 1);
  // The sources carry the notice even while signed out. With signedIn false beside it, the strip
  // is what leaves it out.
  EXPECT_EQ(sources->inputs().removals, QList<RemoteRemovalNotice>{removal});
  EXPECT_FALSE(sources->inputs().signedIn);
  EXPECT_EQ(strip->card(), nullptr);
  EXPECT_FALSE(strip->isVisible());
  // Takes the made-up notice back, so that the rest of the test and the tear-down run without it.
  services->backup.remoteRemovals->publish({});

  auto trash = services->ui.cloudTrashSources();
  // Each call gives a source of its own, so one page's watching does not touch that of another.
  EXPECT_NE(trash, services->ui.cloudTrashSources());
  // No value means that the list is not being watched, while an empty list means that it is known
  // to hold nothing. Callers have to keep the two apart.
  EXPECT_EQ(trash->currentList(), std::nullopt);
  trash->setWatched(true);
  EXPECT_EQ(trash->currentList(), QList<CloudTrashItem>{});
  EXPECT_TRUE(await(trash->cloudTrashedContentIds()).isEmpty());
  // An id that is not in the Trash is no error: the purge gives a default-made result.
  EXPECT_EQ(await(trash->purgeCloudTrashItems({"c1"})), CloudTrashPurge{});
  trash->setWatched(false);
  EXPECT_EQ(trash->currentList(), std::nullopt);
}

// The program's folder filter over its own library: a song only in an excluded
// folder is not planned for upload, one also in a folder that is not excluded
// is; the filter follows a folder added and removed.
TEST_F(StartFixture, AnExcludedFoldersSongsAreNotPlannedForUpload) {
  const QDir fixtures(QStringLiteral(VELODIA_SOURCE_DIR) + "/tests/fixtures/audio");
  // tone.mp3 is copied into a and, as same.mp3, into b. The two files have the same bytes, so the
  // library keeps one song that belongs to both folders.
  const QList<std::pair<QString, QString>> files = {{"tone.mp3", "a/tone.mp3"},
                                                    {"tone.flac", "a/tone.flac"},
                                                    {"tone.ogg", "b/tone.ogg"},
                                                    {"tone.mp3", "b/same.mp3"},
                                                    {"tone.opus", "c/tone.opus"}};
  for (const auto& [from, to] : files) {
    QDir().mkpath(QFileInfo(music + "/" + to).path());
    ASSERT_TRUE(copySettled(fixtures.filePath(from), music + "/" + to));
  }
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }));
  auto import = services->library.import;
  auto roots = services->backup.fileRoots;
  auto database = services->storage.appDatabase;
  // Adds the folder and waits until it has been read. A failure gives an empty id, because ASSERT
  // cannot be used in a function that returns a value.
  const auto addFolder = [&](const QString& name) {
    const AddRootResult added = await(import->addRoot(music + "/" + name));
    EXPECT_TRUE(added.root);
    if (!added.root) return QString();
    const RootReadOutcome read = await(import->queueRootRead(added.root->id));
    EXPECT_EQ(read, RootReadOutcome::read) << name.toStdString();
    return added.root->id;
  };
  // Song file keys and content ids by source name.
  const auto songs = [&] {
    return await(database->run([](SqliteConnection& c) {
      QHash<QString, std::pair<QString, QString>> out;
      for (const SqlRow& row : c.select("SELECT source_name, file_name, content_id FROM song_model"))
        out.insert(row.at(0).toText(), {row.at(1).toText(), row.at(2).toText()});
      return out;
    }));
  };
  // Events are delivered first: the change that starts the catching up may still be queued, and
  // the check would then pass before the work had begun.
  const auto caughtUp = [&] {
    drainEvents();
    return waitUntil([&] { return !roots->isCatchingUp(); });
  };

  const QString a = addFolder("a"), b = addFolder("b");
  // Folders a and b hold four files but three songs, as the copy of tone.mp3 adds none.
  ASSERT_TRUE(waitUntil([&] { return songs().size() == 3; })) << songs().size();
  // Gives each song a distinct content id of 64 digits, for example 63 zeros and a 5 for id 5, by
  // which the planned transfers are matched to songs below.
  await(database->run(
      [](SqliteConnection& c) { c.execute("UPDATE song_model SET content_id = printf('%064d', id)"); }));
  // Passing false takes b out of the backup; a stays in.
  await(services->account.computerOptions->toggleExcludedRoot(b, false));
  auto engine = services->backup.upload;
  // The filter is set some time after the start. Planning before that would take no notice of the
  // excluded folder.
  ASSERT_TRUE(waitUntil([&] { return engine->folderFilter != nullptr; }));
  ASSERT_TRUE(caughtUp());
  CatalogHead head;
  // A quota of 2 to the power of 40 bytes, so that lack of room cannot be what keeps a song out of
  // the plan.
  head.usage.quotaBytes = qint64(1) << 40;
  await(planUploads(engine.get(), head));

  const auto bySource = songs();
  QStringList planned;
  // Transfer rows know only the content id, so each one is looked up backwards through the map to
  // get its source name.
  for (const TransferRow& row : await(engine->queue().loadTransferRows(TransferDirection::up)))
    for (auto it = bySource.cbegin(); it != bySource.cend(); ++it)
      if (it->second == row.contentId) planned.append(it.key());
  // The order of the plan is not under test, so the names are sorted before they are compared.
  planned.sort();
  // tone.ogg is only in the excluded folder and is left out. tone.mp3 is in b as well, but its
  // place in a keeps it in.
  EXPECT_EQ(planned, (QStringList{"tone.flac", "tone.mp3"}));
  // Both folders are known for the shared song, the excluded one included.
  EXPECT_EQ(roots->rootIdsOf(bySource.value("tone.mp3").first).size(), 2);

  const QString c = addFolder("c");
  ASSERT_TRUE(caughtUp());
  // Read before the folder is removed, since the removal may take the song's row with it.
  const QString opus = songs().value("tone.opus").first;
  ASSERT_FALSE(opus.isEmpty());
  EXPECT_EQ(roots->rootIdsOf(opus), QStringList{c});
  await(import->removeRoot(c));
  ASSERT_TRUE(caughtUp());
  // A folder's removal has to reach the filter too, or it would go on deciding by a folder that is
  // no longer in the library.
  EXPECT_TRUE(roots->rootIdsOf(opus).isEmpty());
}

// Songs the Trash takes out of the running program's library leave nothing
// behind: their files are in the Trash and the covers only they used are gone.
TEST_F(StartFixture, SongsTheTrashTakesOutLeaveNoCoversBehind) {
  // The Trash of a home of the test's own.
  const QByteArray savedHome = qgetenv("HOME"), savedDataHome = qgetenv("XDG_DATA_HOME");
  // Set before the start, so that the program sees the new home from its first lookup on. The
  // environment belongs to the whole process, hence the guard below.
  qputenv("HOME", QFile::encodeName(dir.path()));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("home-data")));
  // In test mode QStandardPaths ignores XDG_DATA_HOME and uses folders of its own, so it is off
  // while the Trash has to land in home-data.
  QStandardPaths::setTestModeEnabled(false);
  // Puts everything back on each way out of the test, also after a failed ASSERT.
  const auto restoreHome = qScopeGuard([&] {
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", savedHome);
    // qgetenv gives a null array for a variable that was not set. Such a variable is removed
    // again, because an empty value would not be the same state.
    if (savedDataHome.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", savedDataHome);
  });
  ASSERT_TRUE(QDir().mkpath(dir.filePath("home-data")));
  // Makes a small picture of one colour. Different colours give different bytes, so the two songs
  // do not share a cover.
  const auto cover = [](Qt::GlobalColor colour) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  };
  for (const auto& [title, colour] :
       {std::pair<QByteArray, Qt::GlobalColor>{"red", Qt::red}, {"blue", Qt::blue}}) {
    QFile f(music + "/" + title + ".mp3");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A tag with title and cover goes in front of the bare audio, so each file brings its own
    // picture and no cover file is needed beside it.
    f.write(id3({textFrame("TIT2", title), pictureFrame("image/png", 3, cover(colour))}) + bareMp3Audio());
  }
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }, 20000));
  auto import = services->library.import;
  const AddRootResult added = await(import->addRoot(music), 20000);
  ASSERT_TRUE(added.root);
  ASSERT_EQ(await(import->queueRootRead(added.root->id), 20000), RootReadOutcome::read);
  auto database = services->storage.appDatabase;
  const auto songs = [&] {
    return await(database->run([](SqliteConnection& c) {
      QHash<QString, qint64> out;
      // A song counts only once it has an artwork key, so waiting for two of them also waits for
      // their covers.
      for (const SqlRow& row : c.select("SELECT title, id FROM song_model WHERE artwork_key IS NOT NULL"))
        out.insert(row.at(0).toText(), row.at(1).toInt());
      return out;
    }));
  };
  ASSERT_TRUE(waitUntil([&] { return songs().size() == 2; }, 20000));
  const QString artwork = data + "/artwork";
  // Taken before the removal as the measure for the comparison at the end.
  const QStringList covers = QDir(artwork).entryList(QDir::Files);
  ASSERT_FALSE(covers.isEmpty());

  const TrashOutcome moved =
      await(services->library.trash->moveSongsToSystemTrash({songs().value("red")}), 20000);
  EXPECT_EQ(moved.trashedCount, 1);
  // Moving the file is only the first half. The pending entry is settled here, after which the
  // song and its cover are looked for.
  await(import->settlePendingTrashOnClose(), 20000);
  EXPECT_EQ(songs().keys(), QStringList{"blue"});
  // The Trash of the freedesktop layout: files/ below Trash in the data home set above.
  EXPECT_TRUE(QFile::exists(dir.filePath("home-data/Trash/files/red.mp3")));
  const QStringList left = QDir(artwork).entryList(QDir::Files);
  EXPECT_FALSE(left.isEmpty());
  // Compares the numbers of files and names no exact count, so the test does not depend on how
  // many files one cover takes. Some must remain, because blue keeps its cover.
  EXPECT_LT(left.size(), covers.size()) << "the red cover went with its song";
}

// Before a download the program asks the host how much room the data
// folder's volume has: a host that reports too little stops the download.
TEST_F(StartFixture, FreeSpaceBeforeADownloadIsAskedOfTheHost) {
  QStringList asked;
  // Answers in the host's place with a fixed amount and notes the path it was asked about; a call
  // without a path would show up as "?".
  seam::MethodChannel(hub.host(), "velodia/disk")
      .setHandler([&asked](const seam::MethodCall& call, seam::MethodResult result) {
        asked.append(seam::ArgMap(call.argument).text("path").value_or("?"));
        result.success(qint64(2'500'000'000));
      });
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->window() != nullptr; }, 20000));
  auto downloads = services->ui.downloadActions;
  // 1,000,000,000 bytes are refused although 2,500,000,000 are free, while 400,000,000 pass below:
  // the check wants more room than the download's own size.
  EXPECT_FALSE(await(downloads->checkFreeSpaceForDownload(root->window(), 1'000'000'000), 20000));
  // The host was asked once, and about the data folder rather than the music folder.
  EXPECT_EQ(asked, QStringList{data});
  EXPECT_TRUE(await(downloads->checkFreeSpaceForDownload(root->window(), 400'000'000), 20000));
}

// libmpv and the libraries it links weigh ~35 MB resident: they open when a
// song first loads, off the UI thread, not with the window.
TEST_F(StartFixture, TheMediaEngineOpensWhenASongFirstLoads) {
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }, 20000));
  await(services->library.import->ready());
  drainEvents();
  // The trace set in start() is still in use after the start, so a later step shows up in the same
  // list.
  EXPECT_FALSE(steps.contains("openLibmpv"));
  // Neither the song nor the library named in start() is there. The attempt is what gets traced,
  // and the load has to end without throwing.
  await(services->playback.engine->engineLoad({EngineEntry{1, data + "/none.mp3"}}), 20000);
  // Exactly one entry: the load neither skips the opening nor repeats it.
  EXPECT_EQ(steps.count("openLibmpv"), 1);
}

// The host's now-playing probe reads what the running program shows the
// desktop: nothing before a song, then the song playing.
TEST_F(StartFixture, TheNowPlayingProbeSeesThePlayersSession) {
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->preparation() == LibraryPreparation::ready; }, 20000));
  auto session = services->playback.mediaSession;
  // Without a usable session bus the program has another kind of session in this place, which the
  // probe's checks do not fit.
  if (!dynamic_cast<MediaSessionHandler*>(session.get())) GTEST_SKIP() << "no media session on this bus";
  const auto probe = [&] {
    std::optional<seam::Value> got;
    seam::MethodChannel(hub.app(), "velodia/session")
        .invoke("nowPlayingState", {}, [&got](const seam::MethodReply& reply) { got = reply.value; });
    // The reply callback refers to the local got, so the answer is waited for before the function
    // returns. If none comes, an empty value is given back.
    EXPECT_TRUE(waitUntil([&] { return got.has_value(); }));
    return got.value_or(seam::Value());
  };
  const seam::ArgMap before(probe());
  EXPECT_EQ(before.boolean("hasInfo"), false);
  EXPECT_EQ(before.integer("playbackState"), 0);

  NowPlaying now;
  now.queueEmpty = false;
  now.playing = true;
  // 3,000,000 microseconds, the same length as the 3,000 milliseconds in the song below.
  now.duration = Micros(3'000'000);
  now.current = PlayableSong{7, "tone.mp3", 3000, "Tone"};
  now.current->artist = "Tester";
  now.queueSongs = {*now.current};
  // Published straight to the session, so no audio has to play for the probe to see a song.
  session->publish(now);
  const seam::ArgMap playing(probe());
  EXPECT_EQ(playing.boolean("hasInfo"), true);
  EXPECT_GE(playing.integer("infoKeys").value_or(0), 3);
  EXPECT_EQ(playing.integer("playbackState"), 1);
}

// The library window takes the place of the placeholder once the library is
// ready; a synced change of the language is read again and the window speaks
// the new language.
TEST_F(StartFixture, TheWindowOpensAndFollowsASyncedLanguageChange) {
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->window() != nullptr; }));
  auto* search = root->window()->findChild<harbeck::HbSearchField*>("window-search");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->field()->lineEdit()->placeholderText(), "Search the library");
  EXPECT_TRUE(waitUntil([&] { return root->window()->titleText() == "Songs"; }))
      << root->window()->titleText().toStdString();

  // The value is stored before the signal is emitted, because the signal carries only the key and
  // the program then reads the setting again.
  await(SettingsStore().writeSettingRaw("app_language", "fr"));
  Q_EMIT services->platform.settingsSync->settingApplied("app_language");
  ASSERT_TRUE(waitUntil([&] { return root->appearance().language == AppLanguages::french; }));
  EXPECT_EQ(LocalizationScope::find(&content)->locale().language, "fr");
  ASSERT_NE(root->window(), nullptr);
  // Looked up afresh: the language change builds the window again, so the earlier search pointer
  // must not be used any more.
  auto* french = root->window()->findChild<harbeck::HbSearchField*>("window-search");
  EXPECT_NE(french->field()->lineEdit()->placeholderText(), "Search the library");
  // The desktop's media controls speak it too.
  EXPECT_EQ(services->playback.controller->mediaSessionLabels(), mediaSessionLabels(Locale{"fr", {}, {}}));
}

// Back in the foreground the program's sync does not wait out the socket's
// back-off: it connects at once (the sync here is a signed-in one over the
// fake cloud, in the program's place).
TEST_F(StartFixture, BackInTheForegroundTheSyncSocketConnectsAtOnce) {
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->servicesStarted(); }, 20000));
  // The program's own sync has to be past its start before its starter is exchanged below.
  ASSERT_TRUE(waitUntil([&] { return services->account.syncEngine->currentStatus().state != SyncState::off; },
                        20000));
  velodia::testing::SyncCloudRig rig;
  // Makes the fake cloud close sockets as it accepts them, which brings the client to the pending
  // reconnect waited for below.
  rig.families.closeOnAccept = 2;
  auto a = rig.started();
  SyncSocketClient& socket = a->engine->socket();
  ASSERT_TRUE(waitUntil([&] { return socket.reconnectPending(); }));
  // Kept to be put back at the end: the replacement is made from the engine and session of the
  // rig, which go when the test returns.
  std::shared_ptr<SyncStarter> own = services->account.syncStarter;
  services->account.syncStarter = std::make_shared<SyncStarter>(*a->engine, *a->session);
  // Read before the signal, so that the check below sees exactly one further connection.
  const int accepted = rig.families.socketsAccepted();

  // Emits by hand what Qt reports when the program comes to the front; no desktop is needed for
  // it.
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(waitUntil([&] { return rig.families.socketsAccepted() == accepted + 1; }));
  services->account.syncStarter = own;
  a->settle();
}

// A language switch builds the window again while the settings dialog stays
// open: the dialog's folder actions then act over the new window.
TEST_F(StartFixture, AfterALanguageSwitchTheOpenSettingsActOverTheNewWindow) {
  // The test clicks a button inside this widget, so it gets a fixed size and is shown before the
  // start.
  content.resize(1280, 820);
  content.show();
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->window() != nullptr; }, 20000));
  auto import = services->library.import;
  const AddRootResult added = await(import->addRoot(music), 20000);
  ASSERT_TRUE(added.root);
  // A QPointer turns null when its window is destroyed, which is how the wait below knows that the
  // old window has gone.
  QPointer<shell::LibraryWindow> first = root->window();
  services->ui.actions->openSettings(first, first->actionWindow(), SettingsPage::library);
  ASSERT_TRUE(waitUntil([] { return openSettingsDialogCount() == 1; }));

  await(SettingsStore().writeSettingRaw("app_language", "fr"));
  Q_EMIT services->platform.settingsSync->settingApplied("app_language");
  ASSERT_TRUE(waitUntil([&] { return !first && root->window(); }, 20000));
  // The dialog was opened from the old window, yet it has to outlive it, and no second one may
  // appear.
  EXPECT_EQ(openSettingsDialogCount(), 1);
  // The button's name ends in the folder's id, so this finds the one for the folder added above.
  const QString removeKey = "settings-folder-remove-" + added.root->id;
  ASSERT_TRUE(waitUntil([&] { return content.findChild<harbeck::HbButton*>(removeKey) != nullptr; }, 20000))
      << content.findChildren<QWidget*>(QRegularExpression("^settings-")).size();
  auto* remove = content.findChild<harbeck::HbButton*>(removeKey);
  velodia::testing::click(remove);
  const QString question =
      lookupAppLocalizations(Locale{"fr", {}, {}})->removeFromLibraryQuestion(added.root->displayName);
  // Finds the dialog by its accessible name, the French question with the folder's name in it, as
  // the settings dialog is open at the same time.
  const auto asked = [&] {
    for (auto* dialog : content.findChildren<harbeck::HbDialog*>())
      if (velodia::testing::accessibleOf(dialog)->text(QAccessible::Name) == question) return dialog;
    // The cast gives both returns the same type, which a lambda without a declared return type
    // needs.
    return static_cast<harbeck::HbDialog*>(nullptr);
  };
  ASSERT_TRUE(waitUntil([&] { return asked() != nullptr; }, 20000))
      << "the question shows over the new window";
  // Closes the question without an answer, so the folder must still be in the library, as checked
  // below.
  harbeck::HbModalLayer::of(asked())->pop();
  drainEvents();
  EXPECT_EQ(import->currentImportState().roots.size(), 1);
  // What is left on top is the settings dialog; it is closed before the tear-down.
  if (auto* top = harbeck::HbModalLayer::topOf(&content)) top->pop();
  drainEvents();
}

// The window's own playlist and edit commands reach their dialogs and the
// library through the program's services.
struct DialogsStartFixture : StartFixture {
  // Plants the music folder as an old-style root, so the start itself reads the songs. Gives null
  // if fewer than eleven are listed in time, which callers have to check.
  AppRoot* startWithSongs() {
    copyFixtures();
    const QJsonArray roots{QJsonObject{{"id", "legacy-1"},
                                       {"path", music},
                                       {"displayName", "music"},
                                       {"addedAt", "2024-05-01T10:00:00.000Z"}}};
    {
      QSettings ini(settingsFile, QSettings::IniFormat);
      ini.setValue("desktop_library_roots",
                   QString::fromUtf8(QJsonDocument(roots).toJson(QJsonDocument::Compact)));
      // Set before the start so that the first scheme does not depend on the desktop's own
      // setting.
      ini.setValue("theme_mode", "light");
    }
    content.resize(1280, 820);
    content.show();
    AppRoot* root = start();
    const bool loaded =
        waitUntil([&] { return root->window() && root->window()->songsTable().state().rows.size() >= 11; });
    EXPECT_TRUE(loaded);
    drainEvents();
    return loaded ? root : nullptr;
  }
  // The open dialog's control of `key`, once it shows.
  template <typename T>
  T* dialogControl(AppRoot* root, const QString& key) {
    // Looks only in the topmost layer and tries again until the control is there. After a timeout
    // found is null, so the result of the wait itself is not needed.
    T* found = nullptr;
    waitUntil([&] {
      auto* layer = harbeck::HbModalLayer::topOf(root->window());
      found = layer ? layer->findChild<T*>(key) : nullptr;
      return found != nullptr;
    });
    return found;
  }
};

TEST_F(DialogsStartFixture, NewPlaylistAndEditInfoWorkInTheWindow) {
  AppRoot* root = startWithSongs();
  ASSERT_TRUE(root);
  shell::LibraryWindow* w = root->window();
  ASSERT_TRUE(w->commands().newPlaylist);
  w->commands().newPlaylist();
  auto* name = dialogControl<harbeck::HbTextField>(root, "playlist-name-field");
  ASSERT_TRUE(name);
  // Typed with spaces on both sides; the playlist below is named "Mix", so the name is trimmed
  // before it is stored.
  QTest::keyClicks(name->lineEdit(), " Mix ");
  QTest::keyClick(name->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] {
    // Waits for both effects of the dialog: the playlist exists, and the window has moved on to
    // its section.
    const SectionState& s = w->sections().state();
    return s.playlists.size() == 1 && s.playlists[0].name == "Mix" &&
           s.current == playlistSection(s.playlists[0].id);
  }));

  // The new playlist took the window to its own section, so the songs are opened again before a
  // row is selected.
  w->openSection(songsSection());
  ASSERT_TRUE(waitUntil([&] { return w->songsTable().state().rows.size() >= 11; }));
  w->songsTable().setSelection(harbeck::HbRowSelection({0}, 0, 0));
  // The command is an empty function until the selection has been taken in, and calling it then
  // would throw.
  ASSERT_TRUE(waitUntil([&] { return bool(w->commands().editInfo); }));
  // The id is noted before the edit, because the new title may move the song to another row.
  const qint64 id = w->songsTable().state().selectedSongs().first()->id;
  w->commands().editInfo();
  auto* title = dialogControl<harbeck::HbTextField>(root, "song-edit-title");
  ASSERT_TRUE(title);
  title->lineEdit()->selectAll();
  QTest::keyClicks(title->lineEdit(), "Renamed");
  auto* save = dialogControl<harbeck::HbButton>(root, "song-edit-save");
  ASSERT_TRUE(save && save->isActionEnabled());
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    // The latest snapshot is fetched in each round, as the edit arrives in a new one; there may be
    // none at first.
    const LibrarySnapshotPtr snap = services->library.viewModel->latestSnapshot();
    const SongPtr song = snap ? snap->songById.value(id) : nullptr;
    return song && song->title == "Renamed" && song->tagsEdited;
  }));
  // Saving has to close the dialog too, so that no layer is left over the window.
  EXPECT_FALSE(harbeck::HbModalLayer::topOf(w));
}

TEST_F(DialogsStartFixture, UpNextAndDialogsWindowScreenshots) {
  const QString shots = qEnvironmentVariable("VELODIA_SHOTS");
  // Pictures are made only on request; an ordinary run skips before the program is started.
  if (shots.isEmpty()) GTEST_SKIP() << "VELODIA_SHOTS not set";
  AppRoot* root = startWithSongs();
  ASSERT_TRUE(root);
  shell::LibraryWindow* w = root->window();
  // The pane shows up next by default.
  ASSERT_TRUE(waitUntil([&] { return w->findChild<QWidget*>("window-inspector")->isVisible(); }));
  // The player may still be restoring its saved queue: ask again until it plays.
  bool queued = false;
  // Ten attempts of two seconds each give the player up to twenty seconds.
  for (int attempt = 0; attempt < 10 && !queued; ++attempt) {
    w->playAllInSection();
    queued = waitUntil([&] { return w->upNextPanel() && w->upNextPanel()->list()->itemCount() >= 11; }, 2000);
  }
  ASSERT_TRUE(queued);
  const auto shoot = [&](const QString& name) {
    // Painting and layout can queue further events, so several rounds are run before the picture
    // is taken.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    content.grab().save(shots + "/" + name + ".png");
  };
  const auto closeDialog = [&] {
    if (auto* layer = harbeck::HbModalLayer::topOf(w)) layer->pop();
    drainEvents();
  };
  const auto shootAll = [&](const QString& scheme) {
    // Shows the mark for a drop at place 3 without a drag; it is taken away again after the
    // picture.
    w->upNextPanel()->state().setDropIndex(3);
    shoot("up-next-" + scheme);
    w->upNextPanel()->state().setDropIndex(std::nullopt);
    w->commands().newPlaylist();
    auto* name = dialogControl<harbeck::HbTextField>(root, "playlist-name-field");
    if (name) {
      // One letter typed and deleted leaves the field empty but edited, not as it was when the
      // dialog opened.
      QTest::keyClicks(name->lineEdit(), "a");
      QTest::keyClick(name->lineEdit(), Qt::Key_Backspace);
    }
    shoot("playlist-name-" + scheme);
    closeDialog();
    w->songsTable().setSelection(harbeck::HbRowSelection({1}, 1, 1));
    waitUntil([&] { return bool(w->commands().editInfo); });
    w->commands().editInfo();
    if (auto* track = dialogControl<harbeck::HbTextField>(root, "song-edit-track")) {
      track->lineEdit()->selectAll();
      QTest::keyClicks(track->lineEdit(), "1000");
    }
    shoot("song-edit-" + scheme);
    closeDialog();
    // The second call takes away a layer that the first one may have left or brought up; with none
    // open it does nothing.
    closeDialog();
  };
  shootAll("light");
  await(SettingsStore().writeSettingRaw("theme_mode", "dark"));
  // The theme is read again only on this signal, so the setting has to be written before it.
  Q_EMIT services->platform.settingsSync->settingApplied("theme_mode");
  ASSERT_TRUE(waitUntil([&] { return root->appearance().themeMode == quillon::QlThemeMode::dark; }));
  shootAll("dark");
  seam::MethodChannel(hub.host(), "velodia/appearance")
      .invoke("accessibilityChanged", seam::ValueMap{{"increaseContrast", true}, {"reduceMotion", false}});
  ASSERT_TRUE(waitUntil([] { return quillon::defaultDarkScheme() == quillon::highContrastScheme(); }));
  // High contrast comes last and lies over the dark theme set before it.
  shootAll("contrast");
}

// Not a check: with VELODIA_SHOTS set, paints the window into that folder
// in the light, dark and high-contrast schemes: the empty library, then the
// songs, a song's details, a playlist page, the albums and the artists, and
// a download shown as a percent with reduced motion.
TEST_F(StartFixture, WindowScreenshots) {
  const QString shots = qEnvironmentVariable("VELODIA_SHOTS");
  if (shots.isEmpty()) GTEST_SKIP() << "VELODIA_SHOTS not set";
  {
    // Written in a block of its own, so the file is complete before the program reads it.
    QSettings ini(settingsFile, QSettings::IniFormat);
    ini.setValue("theme_mode", "light");
  }
  content.resize(1280, 820);
  content.show();
  AppRoot* root = start();
  ASSERT_TRUE(waitUntil([&] { return root->window() && root->window()->songsTable().state().loaded; }));
  const auto shoot = [&](const QString& name) {
    drainEvents();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // Pictures asked for by that paint, decoded and painted before the shot.
    content.grab();
    ArtworkDecodeCache::instance().finishPending();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    content.grab().save(shots + "/window-" + name + ".png");
  };
  // High contrast is an accessibility option and not a theme. The option is therefore set or
  // cleared first, and the theme is written only for light and dark.
  const auto scheme = [&](const QString& which) {
    const bool contrast = which == "contrast";
    seam::MethodChannel(hub.host(), "velodia/appearance")
        .invoke("accessibilityChanged",
                seam::ValueMap{{"increaseContrast", contrast}, {"reduceMotion", false}});
    ASSERT_TRUE(waitUntil(
        [&] { return (quillon::defaultDarkScheme() == quillon::highContrastScheme()) == contrast; }));
    // Leaves the theme as it was, which is dark when the schemes run in the order of the list
    // below.
    if (contrast) return;
    await(SettingsStore().writeSettingRaw("theme_mode", which));
    Q_EMIT services->platform.settingsSync->settingApplied("theme_mode");
    const auto mode = which == "dark" ? quillon::QlThemeMode::dark : quillon::QlThemeMode::light;
    ASSERT_TRUE(waitUntil([&] { return root->appearance().themeMode == mode; }));
  };
  const QStringList schemes{"light", "dark", "contrast"};
  for (const QString& s : schemes) {
    // The empty library is taken in all schemes before the songs are copied, because there is no
    // way back to it afterwards.
    scheme(s);
    shoot("empty-" + s);
  }

  copyFixtures();
  auto import = services->library.import;
  await(import->ready());
  const AddRootResult added = await(import->addRoot(music));
  ASSERT_EQ(added.outcome, AddRootResult::Outcome::added);
  await(import->queueRootRead(added.root->id));
  shell::LibraryWindow* win = root->window();
  ASSERT_TRUE(waitUntil([&] { return win->songsTable().state().rows.size() >= 11; }));
  QList<qint64> ids;
  // The ids follow the order of the table's rows, so the playlist below gets the first six songs
  // shown.
  for (const SongPtr& song : win->songsTable().state().rows) ids << song->id;
  auto repository = services->library.repository;
  const qint64 playlist =
      await(repository->createPlaylistRecord("Evening mix", QDateTime::currentDateTimeUtc()));
  await(repository->appendPlaylistItems(playlist, ids.mid(0, 6), QDateTime::currentDateTimeUtc()));
  // The playlist is written straight to the repository, so its arrival in the window's sections
  // has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return win->sections().state().playlists.size() == 1; }));

  for (const QString& s : schemes) {
    scheme(s);
    win->openSection(songsSection());
    // Clears the row that the previous scheme's details picture left selected.
    win->songsTable().setSelection(harbeck::HbRowSelection({}, std::nullopt, std::nullopt));
    shoot("songs-" + s);
    win->songsTable().setSelection(harbeck::HbRowSelection({1}, 1, 1));
    // The command can be an empty function, and calling that would throw.
    if (win->commands().showDetails) win->commands().showDetails();
    shoot("details-" + s);
    win->openSection(playlistSection(playlist));
    shoot("playlist-" + s);
    // The albums grid (focused, so its selection shows) and the artists.
    win->openSection(albumsSection());
    // Opening the section may put the grid together in later events, so they are delivered before
    // it is looked up.
    drainEvents();
    if (auto* grid = win->findChild<QWidget*>("albums-grid")) grid->setFocus();
    shoot("albums-" + s);
    win->openSection(artistsSection());
    shoot("artists-" + s);
  }
  // A song that downloads: the ring, then with reduced motion its percent.
  MediaDownloadStatus status;
  status.progress = {{ids[0], 0.42}};
  MediaDownloadStatusNotifier::instance().set(status);
  // Made by hand and placed over the window, which owns it as its parent and deletes it.
  auto* ring = new CloudIndicator(ids[0], true, win);
  ring->setGeometry(win->width() - 200, 8, 60, 16);
  ring->show();
  shoot("indicator-ring");
  seam::MethodChannel(hub.host(), "velodia/appearance")
      .invoke("accessibilityChanged", seam::ValueMap{{"increaseContrast", false}, {"reduceMotion", true}});
  ASSERT_TRUE(waitUntil([] { return quillon::animationsOff(); }));
  // Asks for a repaint, so that the picture shows the percent and not the ring drawn before motion
  // was switched off.
  ring->update();
  shoot("indicator-percent");
  // The notifier is one object for the whole process; it is emptied so that later tests see no
  // download under way.
  MediaDownloadStatusNotifier::instance().set({});
}

}  // namespace
