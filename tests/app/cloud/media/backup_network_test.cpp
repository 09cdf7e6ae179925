/*
 * Runs the backup service through its whole path, from song rows and real files on disk to
 * finished batches in a fake cloud and object store. The rig writes the settings and songs first,
 * then signs the account in by starting the service, and from there the service's own loop does
 * the uploading. Time is the account's clock, which the tests advance by hand, while waits on
 * threads and fake servers use real time. The tests check the engine's status and the batches
 * recorded by the fake cloud after a full backup, a rate limit, a sign-out and an exit.
 */
#include "app/cloud/media/backup_cycle_steps.h"
#include "app/cloud/media/backup_runner.h"
#include "app/cloud/media/backup_service.h"
#include "tests/app/cloud/media/backup_cycle_rig.h"
#include "tests/app/cloud/media/catalog_net_rig.h"
#include "tests/app/cloud/media/upload_rig.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

using namespace velodia;
using namespace velodia::testing;

namespace {

// One computer of the account whose backup service runs its cycles over the
// fake cloud and store.
struct BackupNetRig {
  CatalogNetAccount account;
  CatalogNetDevice device{account, QString(32, QLatin1Char('e'))};
  DeviceBackupCatalog catalog{device.catalog.get()};
  MediaHasher hasher{nullptr};
  FolderSongFiles files;
  QTemporaryDir folder;
  // The engine keeps addresses of members declared above it. Members are destroyed in reverse
  // order, so these must stay above the engine, and the engine above the service.
  UploadEngine engine{{&device.library.db, &account.clock, &catalog, &hasher, &files}};
  std::unique_ptr<UploadPass> pass;
  std::shared_ptr<MemoryPreferences> prefsBackend = std::make_shared<MemoryPreferences>();
  PreferencesStore prefs{prefsBackend};
  // The settings, the visibility and the scheduler share one preference backend, so a test can
  // look up any stored key in prefsBackend.
  BackupSettingsStore settings{SettingsStore(prefs)};
  std::unique_ptr<CatalogBackupCycleSteps> steps;
  RecordingServicePorts ports;
  RecordingDeletePort deletes;
  BackupOwnerHolder owner;
  CloudLibraryVisibility visibility{SettingsStore(prefs)};
  BackupPortRegistry registry;
  BackupScheduler scheduler{registry, account.clock, SettingsStore(prefs)};
  AppForegroundWatcher foreground;
  std::unique_ptr<BackupService> service;

  BackupNetRig() {
    files.folder = folder.path();
    pass = makeDeviceUploadPass(engine, device, folder.path());
    // The steps join the engine to the device's own catalogue, pass and remote. They are made here
    // and not as initializers because the pass needs the folder's path.
    CatalogBackupCycleSteps::Services s;
    s.engine = &engine;
    s.pass = pass.get();
    s.catalog = device.catalog.get();
    s.applier = device.applier.get();
    s.builder = device.builder.get();
    s.remote = device.remote();
    steps = std::make_unique<CatalogBackupCycleSteps>(s);
    engine.cycleSteps = steps.get();
    engine.settings = &settings;
    // The foreground is set before the service exists, because a service started in the background
    // leaves its first cycle pending.
    foreground.setForeground(true);
    service = std::make_unique<BackupService>(BackupService::Services{&engine,
                                                                      &settings,
                                                                      &owner,
                                                                      &visibility,
                                                                      &scheduler,
                                                                      &foreground,
                                                                      &ports,
                                                                      &deletes,
                                                                      &account.clock,
                                                                      {}});
    // The settings are stored for the account before it signs in, so the first cycle already finds
    // the backup switched on.
    await(settings.writeBackupSettings(backupOn(), CatalogNetAccount::kUser));
  }
  ~BackupNetRig() {
    // The service goes first and the events it left behind then run while the engine, the steps
    // and the ports still exist.
    service.reset();
    drainEvents();
  }

  QString addSong(int n) {
    // Each number gives its own content, even where the digits agree: song 1 is 301 ones and song
    // 11 is 622 ones. The content ids therefore differ and no two songs merge into one.
    const QByteArray bytes = QByteArray::number(n).repeated(300 + n);
    const QString name = QStringLiteral("song-%1.mp3").arg(n);
    QFile file(folder.path() + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    const QString cid =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QString sha1 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    // The row names the file relative to the rig's folder and carries the size and both hashes of
    // the bytes just written.
    insertBackupSong(device.library.db, {name, bytes.size(), sha1, cid, std::nullopt});
    return cid;
  }
  void start() {
    // The user has to be set before the start, since the service binds to the account it finds
    // there.
    ports.user = CatalogNetAccount::kUser;
    await(service->backupServiceStarted());
  }
  void settle(int limitMs = 60000) {
    // A backup that waits, for example on a rate limit, also counts as settled, as no loop runs
    // then. A failed assertion here leaves this helper but not the test that called it.
    ASSERT_TRUE(
        waitUntil([this] { return !service->loopRunning() && !engine.status().current().active; }, limitMs));
    drainEvents();
  }
  int completedUploadBatches() const {
    int n = 0;
    for (const FakeMedia::Batch& b : account.media.batches)
      if (b.completed && !b.changes) ++n;
    return n;
  }
};

TEST(BackupNetworkTest, AHundredAndTwentySongsBackUpInThreeBatchesThroughCyclesAlone) {
  BackupNetRig rig;
  QStringList ids;
  for (int n = 1; n <= 120; ++n) ids.append(rig.addSong(n));
  // The service is started once and no cycle is requested, so the second and third batches show
  // that the loop goes on by itself.
  rig.start();
  rig.settle();

  EXPECT_EQ(rig.completedUploadBatches(), 3);
  for (const QString& id : ids)
    EXPECT_TRUE(mediaEntryOf(rig.device.catalog->catalog(), id)) << id.toStdString();
  const BackupStatus& status = rig.engine.status().current();
  // The sum covers every unfinished state at once, so a song left failed or held shows up here as
  // well as one still waiting.
  EXPECT_EQ(status.waiting + status.inFlight + status.failed + status.quota + status.held, 0);
  EXPECT_EQ(status.pendingBytes, 0);
  EXPECT_EQ(status.phase, BackupPhase::idle);
  EXPECT_FALSE(status.stopReason);
  EXPECT_FALSE(rig.prefsBackend->content.contains(backupkeys::kStalledSince));
}

TEST(BackupNetworkTest, ARateLimitWaitsUntilItsTimeAndResumes) {
  BackupNetRig rig;
  for (int n = 1; n <= 3; ++n) rig.addSong(n);
  // The fault meets the first request for a batch, so no upload has begun when the wait starts;
  // the later attempt gets through.
  rig.account.cloud.server().fault(
      "POST", FakeMedia::route("/batches"),
      FakeFault::error(429, "rate_limited", "too_many_requests").withRetryAfter("90"));
  rig.start();
  rig.settle();
  const BackupStatus& waiting = rig.engine.status().current();
  ASSERT_EQ(waiting.waitKind, BackupWait::rateLimited);
  EXPECT_EQ(waiting.phase, BackupPhase::waiting);
  EXPECT_EQ(waiting.stopReason, QStringLiteral("rateLimited"));
  EXPECT_EQ(rig.completedUploadBatches(), 0);

  // Retry-After gives 90 s and the backup resumes at 91,000 ms: the first advance stops 1,000 ms
  // short and the second reaches it.
  rig.account.clock.advance(90'000);
  rig.settle();
  EXPECT_EQ(rig.completedUploadBatches(), 0) << "the wait lasts a second past its time";
  rig.account.clock.advance(1'000);
  // Right after the advance no loop may be running yet, which settle would take for finished. The
  // released events run first so that the loop can start.
  drainEvents();
  rig.settle();
  EXPECT_EQ(rig.completedUploadBatches(), 1);
  EXPECT_FALSE(rig.engine.status().current().waitKind);
  EXPECT_EQ(rig.engine.status().current().waiting, 0);
}

TEST(BackupNetworkTest, SigningOutMidCycleStopsTheEngineAndHidesTheAccountsSongs) {
  BackupNetRig rig;
  for (int n = 1; n <= 4; ++n) rig.addSong(n);
  // Slow uploads keep the cycle busy long enough for the sign-out to fall in the middle of it.
  rig.account.store.server().fault("PUT", FakeObjectStore::objectRoute(), FakeFault::slow(5'000).times(20));
  rig.start();
  ASSERT_TRUE(waitUntil([&] { return rig.engine.status().current().phase == BackupPhase::sending; }));
  ASSERT_TRUE(rig.visibility.current());

  // No user id means signed out. The task is kept and not awaited here, because its end may depend
  // on the clock that the loop below moves.
  const Task<void> signingOut = rig.service->chainBackupStep(std::nullopt);
  for (int i = 0; i < 50 && !signingOut.isDone(); ++i) {
    drainEvents();
    rig.account.clock.advance(5'000);
    waitUntil([&] { return signingOut.isDone(); }, 20);
  }
  await(signingOut);
  EXPECT_EQ(rig.engine.status().current().phase, BackupPhase::stopped);
  EXPECT_FALSE(rig.owner.ownerId());
  EXPECT_FALSE(rig.visibility.current());
  EXPECT_EQ(rig.service->backupBinding(), BackupBinding::signedOut);
  // The four songs fit one batch, which may or may not have finished before the stop took hold;
  // both results are right.
  EXPECT_LE(rig.completedUploadBatches(), 1);
}

// A close that only hides the window leaves the upload going; a quit cancels
// it and answers within the 5 s the running cycle gets.
TEST(BackupNetworkTest, TheExitHookCancelsAnUploadInFlightOnlyOnQuit) {
  for (const bool quitting : {false, true}) {
    SCOPED_TRACE(quitting);
    BackupNetRig rig;
    rig.account.media.multipartAbove = kSinglePutLimit;
    rig.account.media.partSize = 16 * 1024 * 1024;
    // One byte above the limit sends the file down the multipart path, with parts of 16 * 1024 *
    // 1024 = 16,777,216 bytes.
    const QByteArray big(kSinglePutLimit + 1, 'z');
    QFile file(rig.folder.path() + "/big.mp3");
    file.open(QIODevice::WriteOnly);
    file.write(big);
    file.close();
    const QString cid =
        QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex());
    const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha1).toHex());
    insertBackupSong(rig.device.library.db, {"big.mp3", big.size(), sha1, cid, std::nullopt});
    rig.account.store.server().fault("PUT", FakeObjectStore::objectRoute(), FakeFault::hold().times(10));
    rig.start();
    // A held request proves that an upload is in flight; calling the hook earlier would test an
    // idle engine.
    ASSERT_TRUE(waitUntil([&] { return rig.account.store.server().heldCount() > 0; }));

    BackupExitServices exit;
    exit.engine = &rig.engine;
    exit.clock = &rig.account.clock;
    // Closing hides the window in both rounds, so the quit flag alone makes the difference.
    exit.closeOnlyHides = [] { return true; };
    exit.quitInProgress = [quitting] { return quitting; };
    TransferHttpClient* transfer = rig.device.transfer.get();
    exit.cancelTransfers = [transfer] {
      transfer->cancelAll();
      return readyTask();
    };
    const Task<bool> answer = stopBackupBeforeExit(exit);
    if (quitting) {
      // Five turns of 1,000 ms use up the 5 s on the account's clock, which does not move by
      // itself.
      for (int i = 0; i < 5 && !answer.isDone(); ++i) {
        waitUntil([&] { return answer.isDone(); }, 200);
        rig.account.clock.advance(1'000);
      }
    }
    EXPECT_TRUE(await(answer));
    if (!quitting) {
      EXPECT_EQ(rig.engine.status().current().phase, BackupPhase::sending) << "the upload goes on";
      EXPECT_FALSE(rig.engine.stop);
    } else {
      // The loop has to end through the cancelled transfers, as the held requests are released
      // later.
      ASSERT_TRUE(waitUntil([&] { return !rig.service->loopRunning(); }));
      EXPECT_EQ(rig.completedUploadBatches(), 0);
      EXPECT_FALSE(rig.engine.status().current().active);
    }
    rig.account.store.server().releaseHeld();
  }
}

}  // namespace
