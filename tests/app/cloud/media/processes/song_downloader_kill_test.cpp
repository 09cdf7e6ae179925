#include "app/cloud/media/song_downloader.h"
#include "app/library/app_folder.h"
#include "tests/app/cloud/media/catalog_net_rig.h"
#include "tests/app/cloud/media/download_rig.h"
#include "tests/support/await.h"
#include "tests/support/test_child.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>
#include <cerrno>

using namespace velodia;
using velodia::testing::awaitQuietly;
using velodia::testing::DownloadRig;
using velodia::testing::downloadRigBytes;
using velodia::testing::downloadRigSha256;
using velodia::testing::FakeFault;
using velodia::testing::FakeObjectStore;
using velodia::testing::waitUntilQuietly;

namespace {

constexpr qint64 kKillDownloadMiB = 1024 * 1024;

// The app folder's own move, which copies to a hidden name first when the
// rename cannot be made.
class MovingDownloadLibrary : public velodia::testing::FolderDownloadLibrary {
 public:
  Task<void> takeDownloadedFile(QString path, QString fileKey) override {
    ++takes;
    Task<QString> moving = AppFolder::moveIntoAppFolder(path, folder, fileKey);
    const QString target = co_await moving;
    placed.insert(fileKey, target);
  }
};

// One download of a song whose account lives in the test's process; exits 0
// when the song got its file. With "copy" the move into the app folder takes
// the copy path after removing what an earlier one left, as the start does;
// with "hold" too, the copy stops for good after its first block.
int songDownloaderChild(const QJsonObject& args) {
  ManualClock clock(args.value("clock").toInteger());
  const QString data = args.value("data").toString();
  const velodia::testing::CatalogNetLink link{
      &clock,
      args.value("origin").toString(),
      {args.value("access").toString(), args.value("refresh").toString(), 86'400},
      data};
  velodia::testing::CatalogNetDevice device(link, args.value("device").toString());
  MediaHasher hasher(nullptr);
  MovingDownloadLibrary library;
  library.folder = args.value("app").toString();
  if (args.value("copy").toBool()) {
    awaitQuietly(AppFolder::removeMoveLeftovers(library.folder));
    AppFolder::MoveHooks hooks;
    hooks.renameError = EXDEV;
    if (args.value("hold").toBool())
      hooks.afterCopyBlock = [](qint64) {
        for (;;) ::pause();
      };
    AppFolder::setMoveHooks(hooks);
  }
  const std::unique_ptr<SongDownloader> downloader =
      velodia::testing::makeFolderDownloader(device.library.db, *device.reader, hasher, library, data);
  const DownloadOutcome outcome = awaitQuietly(downloader->downloadSong(args.value("song").toInteger()),
                                               velodia::testing::kTestChildLimitMs);
  return outcome == DownloadOutcome::done ? 0 : 1;
}

const bool kSongDownloaderChildRegistered =
    velodia::testing::registerTestChild("song-downloader", songDownloaderChild);

std::unique_ptr<QProcess> startSongDownloaderChild(DownloadRig& rig, qint64 songId, bool copy = false,
                                                   bool hold = false) {
  const QString device = QStringLiteral("0123456789abcdef0123456789abcdef");
  const velodia::testing::FakeCloud::Issued issued = rig.media.account.cloud.issueSession("ada", device);
  QJsonObject args;
  args.insert("clock", rig.media.clock().nowMs());
  args.insert("origin", rig.media.account.cloud.origin());
  args.insert("access", issued.accessToken);
  args.insert("refresh", issued.refreshToken);
  args.insert("data", QString(rig.dir.path() + "/data"));
  args.insert("app", rig.library.folder);
  args.insert("device", device);
  args.insert("song", songId);
  args.insert("copy", copy);
  args.insert("hold", hold);
  return velodia::testing::startTestChild("song-downloader", args);
}

// Names in the app folder, hidden ones included.
QStringList songDownloaderAppNames(const DownloadRig& rig) {
  return QDir(rig.library.folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The downloader runs in a child process killed (SIGKILL) with half of its
// first range written; nothing stands in the app folder, and the next start
// resumes from the partial file and gives the song its proven file.
TEST(SongDownloaderKill, ARestartResumesFromThePartialFile) {
  ASSERT_TRUE(kSongDownloaderChildRegistered);
  DownloadRig rig;
  const QByteArray bytes = downloadRigBytes(20 * kKillDownloadMiB, 'k');
  const QString cid = rig.storeObject(bytes);
  const qint64 id = rig.addSong({cid, bytes.size(), "killed.mp3"});
  // Half of the first 16 MiB range, then nothing more.
  rig.media.store.server().fault("GET", FakeObjectStore::objectRoute(), FakeFault::stall());

  std::unique_ptr<QProcess> first = startSongDownloaderChild(rig, id);
  ASSERT_TRUE(waitUntilQuietly([&] { return rig.partialSize(cid).value_or(0) == 8 * kKillDownloadMiB; },
                               velodia::testing::kTestChildLimitMs));
  first->kill();
  ASSERT_TRUE(first->waitForFinished(velodia::testing::kTestChildLimitMs));
  EXPECT_EQ(first->exitStatus(), QProcess::CrashExit);
  EXPECT_TRUE(QDir(rig.library.folder).isEmpty());
  EXPECT_FALSE(rig.hasFile(id));
  rig.media.store.server().clearRequests();

  std::unique_ptr<QProcess> second = startSongDownloaderChild(rig, id);
  EXPECT_EQ(velodia::testing::waitForTestChild(*second), 0);
  EXPECT_EQ(rig.ranges(), QList<QByteArray>{"bytes=8388608-20971519"});
  EXPECT_TRUE(rig.hasFile(id));
  EXPECT_FALSE(rig.partialSize(cid));
  QFile placed(rig.library.folder + "/killed.mp3");
  ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
  EXPECT_EQ(downloadRigSha256(placed.readAll()), cid);
}

// The download is complete and its copy into the app folder (the rename
// could not be made) is killed one block in: no file stands under the song's
// name and the song has none. The next start removes the hidden copy, proves
// the partial file without a request and places it under its name.
TEST(SongDownloaderKill, ARestartAfterAKilledCopyPlacesTheProvenFile) {
  ASSERT_TRUE(kSongDownloaderChildRegistered);
  DownloadRig rig;
  const QByteArray bytes = downloadRigBytes(3 * kKillDownloadMiB, 'm');
  const QString cid = rig.storeObject(bytes);
  const qint64 id = rig.addSong({cid, bytes.size(), "moved.mp3"});

  std::unique_ptr<QProcess> first = startSongDownloaderChild(rig, id, true, true);
  const auto copyHeld = [&] {
    const QStringList names = songDownloaderAppNames(rig);
    return names.size() == 1 && AppFolder::isMoveLeftoverName(names.first()) &&
           QFileInfo(rig.library.folder + u'/' + names.first()).size() == kKillDownloadMiB;
  };
  ASSERT_TRUE(waitUntilQuietly(copyHeld, velodia::testing::kTestChildLimitMs));
  first->kill();
  ASSERT_TRUE(first->waitForFinished(velodia::testing::kTestChildLimitMs));
  EXPECT_EQ(first->exitStatus(), QProcess::CrashExit);
  EXPECT_FALSE(rig.hasFile(id));
  EXPECT_EQ(rig.partialSize(cid), bytes.size());
  rig.media.store.server().clearRequests();

  std::unique_ptr<QProcess> second = startSongDownloaderChild(rig, id, true);
  EXPECT_EQ(velodia::testing::waitForTestChild(*second), 0);
  EXPECT_TRUE(rig.ranges().isEmpty());
  EXPECT_EQ(songDownloaderAppNames(rig), QStringList{"moved.mp3"});
  EXPECT_TRUE(rig.hasFile(id));
  EXPECT_FALSE(rig.partialSize(cid));
  QFile placed(rig.library.folder + "/moved.mp3");
  ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
  EXPECT_EQ(downloadRigSha256(placed.readAll()), cid);
}

}  // namespace
