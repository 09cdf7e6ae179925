/*
 * Kills an uploading child process at a chosen request and checks that a second one, over the same
 * databases, finishes the batch without resending recorded parts. The fake cloud, the object store
 * and the song folder belong to the test's process and so survive the kill. Each case makes one
 * server hold a request, waits until it is held, kills the child and reads the transfer row it
 * left. PUT counts taken before and after the second run then show what was sent again.
 */
#include "app/cloud/media/upload_engine_pass.h"
#include "tests/app/cloud/media/upload_engine_rig.h"
#include "tests/support/await.h"
#include "tests/support/test_child.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace velodia;
using velodia::testing::awaitQuietly;
using velodia::testing::CatalogNetAccount;
using velodia::testing::CatalogNetDevice;
using velodia::testing::DeviceBackupCatalog;
using velodia::testing::FakeCloud;
using velodia::testing::FakeFault;
using velodia::testing::FakeMedia;
using velodia::testing::FakeReply;
using velodia::testing::FolderSongFiles;
using velodia::testing::kUploadTestMiB;
using velodia::testing::makeDeviceUploadPass;
using velodia::testing::uploadTestBytes;
using velodia::testing::uploadTestPutsByKey;
using velodia::testing::UploadTestRig;

namespace {

// One upload pass of a device whose account lives in the test's process;
// exits 0 when the batch completed.
int uploadEngineChild(const QJsonObject& args) {
  // Nothing is shared with the rig in memory: time, session and folders arrive as plain JSON
  // values.
  ManualClock clock(args.value("clock").toInteger());
  const velodia::testing::CatalogNetLink link{
      &clock,
      args.value("origin").toString(),
      {args.value("access").toString(), args.value("refresh").toString(), 86'400},
      args.value("database").toString()};
  CatalogNetDevice device(link, args.value("device").toString());
  DeviceBackupCatalog catalog(device.catalog.get());
  MediaHasher hasher(nullptr);
  FolderSongFiles files;
  files.folder = args.value("songs").toString();
  // The engine gets pointers to these locals, so they are declared before it and outlive both it
  // and the pass.
  UploadEngine engine({&device.library.db, &clock, &catalog, &hasher, &files});
  const std::unique_ptr<UploadPass> pass = makeDeviceUploadPass(engine, device, files.folder);
  return awaitQuietly(pass->runUploadPass(), velodia::testing::kTestChildLimitMs) ==
                 UploadBatchOutcome::completed
             ? 0
             : 1;
}

// The initialiser registers the function under the name that startUploadEngineChild passes; the
// two strings must match.
const bool kUploadEngineChildRegistered =
    velodia::testing::registerTestChild("upload-engine", uploadEngineChild);

// Each start issues a new session for the same user and device, so the second child does not
// depend on tokens the killed one held. The keys must match those uploadEngineChild reads, because
// a missing JSON value turns into an empty string or zero without an error.
std::unique_ptr<QProcess> startUploadEngineChild(UploadTestRig& rig) {
  const FakeCloud::Issued issued =
      rig.account.cloud.issueSession(CatalogNetAccount::kUser, rig.device.deviceId);
  QJsonObject args;
  args.insert("clock", rig.account.clock.nowMs());
  args.insert("origin", rig.account.cloud.origin());
  args.insert("access", issued.accessToken);
  args.insert("refresh", issued.refreshToken);
  // This is the rig device's own folder, which lets the test read the rows a killed child left and
  // the second child continue from them.
  args.insert("database", rig.device.library.dir.path());
  args.insert("device", rig.device.deviceId);
  args.insert("songs", rig.folder.path());
  return velodia::testing::startTestChild("upload-engine", args);
}
}  // namespace

// The engine runs in a child process that is killed (SIGKILL) mid-part, after
// the last part and after the completion was taken; a second start over the
// same databases ends with one object per song, no row in flight, each part
// sent at most twice and the parts its row held never again.
TEST(UploadEngineKill, ARestartAfterAKillResendsNoStoredPart) {
  ASSERT_TRUE(kUploadEngineChildRegistered);
  struct Case {
    const char* name;
    bool onStore;  // else on the completion
    FakeFault fault;
  };
  // Both completion cases hold the request, but this one carries an answer of its own in place of
  // the route's work, so the batch stays incomplete on the cloud's side.
  FakeFault unanswered = FakeFault::hold();
  unanswered.answer = FakeReply::error(500, "server", "held");  // the completion never runs
  const QList<Case> cases{
      {"mid-part: the fifth PUT held", true, FakeFault::hold()},
      {"after the last part: the completion not yet run", false, unanswered},
      {"after completion: its reply never sent", false, FakeFault::hold()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadTestRig rig;
    rig.account.media.partSize = 4 * kUploadTestMiB;  // 9 parts
    // One byte above the limit forces the upload into parts, while the 900-byte song beside it
    // stays far below the limit.
    const QByteArray bytes = uploadTestBytes(kSinglePutLimit + 1, 'k');
    const QString big = rig.addSong({"killed.mp3", bytes});
    const QString small = rig.addSong({"beside.mp3", uploadTestBytes(900, 'b'), QByteArray(40, 't')});
    const QString completion = FakeMedia::route("/batches/{id}/complete");
    velodia::testing::FakeHttpServer& watched =
        c.onStore ? rig.account.store.server() : rig.account.cloud.server();
    if (c.onStore) {
      // The first fault covers four PUTs, so the hold queued behind it meets the fifth.
      rig.faultPut(FakeFault().times(4));
      rig.faultPut(c.fault);
    } else {
      watched.fault("POST", completion, c.fault);
    }

    std::unique_ptr<QProcess> first = startUploadEngineChild(rig);
    // The held request is the signal that the child has reached the chosen point; a kill before it
    // would land anywhere in the pass.
    ASSERT_TRUE(velodia::testing::waitUntilQuietly([&] { return watched.heldCount() == 1; },
                                                   velodia::testing::kTestChildLimitMs));
    first->kill();
    ASSERT_TRUE(first->waitForFinished(velodia::testing::kTestChildLimitMs));
    EXPECT_EQ(first->exitStatus(), QProcess::CrashExit);
    // Held requests are let go after the child is dead, so no reply can reach it and move its row
    // on.
    watched.releaseHeld();
    const std::optional<TransferRow> killed = rig.row(big);
    ASSERT_TRUE(killed);
    const QMap<QString, int> putsBefore = uploadTestPutsByKey(rig);

    std::unique_ptr<QProcess> second = startUploadEngineChild(rig);
    EXPECT_EQ(velodia::testing::waitForTestChild(*second), 0);

    const QString original = "/" + rig.account.store.bucket + "/" + rig.prefix() + "o/" + big;
    const QMap<QString, int> puts = uploadTestPutsByKey(rig);
    // Two is one PUT in each run, the most a part in flight at the kill may need.
    for (auto it = puts.constBegin(); it != puts.constEnd(); ++it)
      EXPECT_LE(it.value(), 2) << it.key().toStdString();
    // The row read after the kill lists the parts recorded by then, and an unchanged count shows
    // the second run skipped them. Part 3, for example, is counted under the original's key with
    // .part3 at its end.
    for (const UploadedPart& p : killed->parts) {
      const QString key = original + ".part" + QString::number(p.n);
      EXPECT_EQ(puts.value(key), putsBefore.value(key)) << "part " << p.n << " was stored and sent again";
    }
    EXPECT_EQ(rig.storedOriginal(big), bytes);
    EXPECT_EQ(rig.storedOriginal(small), uploadTestBytes(900, 'b'));
    EXPECT_TRUE(rig.rows().isEmpty());
    // Equal sizes with and without duplicates mean that no song was stored twice, even where the
    // first completion had already run.
    QStringList stored = rig.account.media.stored;
    stored.removeDuplicates();
    EXPECT_EQ(stored.size(), rig.account.media.stored.size());
    EXPECT_EQ(stored.size(), 2);
  }
}
