#include "app/cloud/media/song_downloader.h"
#include "app/cloud/account/network_state.h"
#include "app/cloud/media/prefetch_queue.h"
#include "app/cloud/media/song_fetcher_host.h"
#include "app/library/app_folder.h"
#include "app/library/database_adoption_store.h"
#include "tests/app/cloud/media/download_rig.h"
#include "tests/support/fakecloud/failure_of.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::DownloadRig;
using velodia::testing::downloadRigBytes;
using velodia::testing::downloadRigSha256;
using velodia::testing::failureOf;
using velodia::testing::FakeFault;
using velodia::testing::FakeObjectStore;
using velodia::testing::FakeReply;
using velodia::testing::waitUntil;

namespace {

constexpr qint64 kDownloaderMiB = 1024 * 1024;

void songDownloaderFault(DownloadRig& rig, FakeFault fault) {
  rig.media.store.server().fault("GET", FakeObjectStore::objectRoute(), std::move(fault));
}

TEST(SongDownloaderTest, OutcomesAgainstTheStore) {
  enum class Partial { none, prefix, longer, wrongPrefix };
  struct Case {
    const char* name;
    qint64 size;
    Partial partial = Partial::none;
    qint64 partialBytes = 0;
    bool badObject = false;
    bool noObject = false;
    std::optional<FakeFault> fault;
    bool ranged = true;
    std::optional<qint64> roomBytes;
    DownloadOutcome outcome;
    QList<QByteArray> ranges;
    std::optional<qint64> partialAfter;  // none: no partial file afterwards
    bool anyPartial = false;
  };
  const QByteArray flood(4 * kDownloaderMiB, 'x');
  const FakeFault ignoredRange =
      FakeFault::reply(FakeReply::raw(200, downloadRigBytes(1000), "application/octet-stream"));
  const FakeFault long206 = FakeFault::reply(FakeReply::raw(206, flood, "application/octet-stream")).times(2);
  const FakeFault long200 = FakeFault::reply(FakeReply::raw(200, flood, "application/octet-stream")).times(2);
  const Case cases[] = {
      {.name = "fresh", .size = 1000, .outcome = DownloadOutcome::done, .ranges = {"bytes=0-999"}},
      {.name = "resumed from 3 MiB",
       .size = 10 * kDownloaderMiB,
       .partial = Partial::prefix,
       .partialBytes = 3 * kDownloaderMiB,
       .outcome = DownloadOutcome::done,
       .ranges = {"bytes=3145728-10485759"}},
      // The digest covers the bytes that were there before the resumed range.
      {.name = "resumed from a partial of other bytes",
       .size = 1000,
       .partial = Partial::wrongPrefix,
       .partialBytes = 400,
       .outcome = DownloadOutcome::done,
       .ranges = {"bytes=400-999", "bytes=0-999"}},
      {.name = "partial longer than the song",
       .size = 1000,
       .partial = Partial::longer,
       .partialBytes = 1500,
       .outcome = DownloadOutcome::done,
       .ranges = {"bytes=0-999"}},
      {.name = "open range",
       .size = 1000,
       .ranged = false,
       .outcome = DownloadOutcome::done,
       .ranges = {"bytes=0-"}},
      {.name = "200 to a resumed request",
       .size = 1000,
       .partial = Partial::prefix,
       .partialBytes = 400,
       .fault = ignoredRange,
       .outcome = DownloadOutcome::failed,
       .ranges = {"bytes=400-999"}},
      {.name = "bytes of another song, twice",
       .size = 1000,
       .badObject = true,
       .outcome = DownloadOutcome::corrupt,
       .ranges = {"bytes=0-999", "bytes=0-999"}},
      {.name = "no such object",
       .size = 1000,
       .noObject = true,
       .outcome = DownloadOutcome::missing,
       .ranges = {"bytes=0-999"}},
      {.name = "206 longer than asked",
       .size = 1000,
       .fault = long206,
       .outcome = DownloadOutcome::corrupt,
       .ranges = {"bytes=0-999", "bytes=0-999"}},
      {.name = "200 longer than the song",
       .size = 1000,
       .fault = long200,
       .outcome = DownloadOutcome::corrupt,
       .ranges = {"bytes=0-999", "bytes=0-999"}},
      {.name = "store error",
       .size = 1000,
       .partial = Partial::prefix,
       .partialBytes = 400,
       .fault = FakeFault::error(503, "x", "SlowDown"),
       .outcome = DownloadOutcome::failed,
       .ranges = {"bytes=400-999"},
       .partialAfter = 400},
      {.name = "connection cut",
       .size = 1000,
       .fault = FakeFault::cut(),
       .outcome = DownloadOutcome::offline,
       .ranges = {"bytes=0-999"},
       .anyPartial = true},
      {.name = "disk full",
       .size = 1000,
       .partial = Partial::prefix,
       .partialBytes = 400,
       .roomBytes = 100,
       .outcome = DownloadOutcome::noSpace,
       .ranges = {"bytes=400-999"},
       .partialAfter = 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadRig rig;
    const QByteArray bytes = downloadRigBytes(c.size);
    const QString id = downloadRigSha256(bytes);
    if (c.badObject)
      rig.storeObject(downloadRigBytes(c.size, 'b'), id);
    else if (!c.noObject)
      rig.storeObject(bytes, id);
    if (c.partial == Partial::prefix) rig.writePartial(id, bytes.left(c.partialBytes));
    if (c.partial == Partial::longer) rig.writePartial(id, QByteArray(c.partialBytes, 'z'));
    if (c.partial == Partial::wrongPrefix) rig.writePartial(id, downloadRigBytes(c.partialBytes, 'w'));
    if (c.fault) songDownloaderFault(rig, *c.fault);
    rig.writes->roomBytes = c.roomBytes;
    const qint64 songId = rig.addSong({id, c.size});
    QSignalSpy arrived(rig.downloader.get(), &SongDownloader::songDownloaded);

    DownloadOptions options;
    options.ranged = c.ranged;
    EXPECT_EQ(await(rig.downloader->downloadSong(songId, options)), c.outcome);
    EXPECT_EQ(rig.ranges(), c.ranges);
    if (!c.anyPartial) {
      EXPECT_EQ(rig.partialSize(id), c.partialAfter);
    }
    const bool done = c.outcome == DownloadOutcome::done;
    EXPECT_EQ(rig.hasFile(songId), done);
    EXPECT_EQ(arrived.count(), done ? 1 : 0);
    EXPECT_TRUE(rig.downloader->progress().current().isEmpty());
    EXPECT_FALSE(rig.downloader->isDownloading(id));
    // Never more than asked plus one byte reaches the disk per request.
    EXPECT_LE(rig.writes->written, qint64(c.ranges.size()) * (c.size + 1));
    if (done) {
      QFile placed(rig.library.placed.value(id.left(12) + ".mp3"));
      ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
      EXPECT_EQ(placed.readAll(), bytes);
      EXPECT_EQ(rig.sizeOf(songId), c.size);
    }
  }
}

TEST(SongDownloaderTest, AfterARefusedRangeTheNextCallStartsAtZero) {
  DownloadRig rig;
  const QByteArray bytes = downloadRigBytes(1000);
  const QString id = rig.storeObject(bytes);
  rig.writePartial(id, bytes.left(400));
  songDownloaderFault(rig, FakeFault::reply(FakeReply::raw(200, bytes, "application/octet-stream")));
  const qint64 songId = rig.addSong({id, 1000});
  EXPECT_EQ(await(rig.downloader->downloadSong(songId)), DownloadOutcome::failed);
  EXPECT_EQ(await(rig.downloader->downloadSong(songId)), DownloadOutcome::done);
  EXPECT_EQ(rig.ranges(), (QList<QByteArray>{"bytes=400-999", "bytes=0-999"}));
}

TEST(SongDownloaderTest, SongsThatNeedNoRequest) {
  struct Case {
    const char* name;
    bool hasFile;
    bool trashed;
    bool presentFile;  // the right bytes already under the song's key
    DownloadOutcome outcome;
  } cases[] = {
      {"has its file", true, false, false, DownloadOutcome::done},
      {"in the cloud Trash", false, true, false, DownloadOutcome::failed},
      {"file already in the app folder", false, false, true, DownloadOutcome::done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadRig rig;
    const QByteArray bytes = downloadRigBytes(700);
    const QString id = rig.storeObject(bytes);
    DownloadRig::Song song{id, 700};
    song.hasFile = c.hasFile;
    song.trashed = c.trashed;
    song.fileName = "song.mp3";
    const qint64 songId = rig.addSong(song);
    if (c.presentFile) {
      QFile file(rig.library.folder + "/song.mp3");
      file.open(QIODevice::WriteOnly);
      file.write(bytes);
      file.close();
      rig.library.placed.insert("song.mp3", file.fileName());
    }
    EXPECT_EQ(await(rig.downloader->downloadSong(songId)), c.outcome);
    EXPECT_TRUE(rig.ranges().isEmpty());
    EXPECT_EQ(rig.library.takes, 0);
    if (c.presentFile) {
      EXPECT_TRUE(rig.hasFile(songId));
    }
  }
  DownloadRig rig;
  EXPECT_EQ(await(rig.downloader->downloadSong(999)), DownloadOutcome::failed);
}

TEST(SongDownloaderTest, AWrongFileUnderTheKeyIsDownloadedOver) {
  DownloadRig rig;
  const QByteArray bytes = downloadRigBytes(700);
  const QString id = rig.storeObject(bytes);
  DownloadRig::Song song{id, 700};
  song.fileName = "song.mp3";
  const qint64 songId = rig.addSong(song);
  QFile file(rig.library.folder + "/song.mp3");
  file.open(QIODevice::WriteOnly);
  file.write("another version");
  file.close();
  rig.library.placed.insert("song.mp3", file.fileName());
  EXPECT_EQ(await(rig.downloader->downloadSong(songId)), DownloadOutcome::done);
  EXPECT_EQ(rig.ranges().size(), 1);
  EXPECT_EQ(rig.sizeOf(songId), 700);
}

TEST(SongDownloaderTest, TwoCallersShareOneDownload) {
  DownloadRig rig;
  const QByteArray bytes = downloadRigBytes(2000);
  const QString id = rig.storeObject(bytes);
  const qint64 songId = rig.addSong({id, 2000});
  songDownloaderFault(rig, FakeFault::hold());
  const Task<DownloadOutcome> first = rig.downloader->downloadSong(songId);
  DownloadOptions playback;
  playback.ranged = false;
  playback.waitLimitMs = 30'000;
  const Task<DownloadOutcome> second = rig.downloader->downloadSong(songId, playback);
  ASSERT_TRUE(waitUntil([&] { return rig.media.store.server().heldCount() == 1; }));
  EXPECT_TRUE(rig.downloader->isDownloading(id));
  ASSERT_TRUE(rig.downloader->progress().of(songId));
  rig.media.store.server().releaseHeld();
  EXPECT_EQ(await(first), DownloadOutcome::done);
  EXPECT_EQ(await(second), DownloadOutcome::done);
  EXPECT_EQ(rig.ranges().size(), 1);
}

TEST(SongDownloaderTest, CancelAllLeavesTheSongAndItsPartial) {
  DownloadRig rig;
  const QByteArray bytes = downloadRigBytes(2000);
  const QString id = rig.storeObject(bytes);
  const qint64 songId = rig.addSong({id, 2000});
  songDownloaderFault(rig, FakeFault::hold());
  const Task<DownloadOutcome> running = rig.downloader->downloadSong(songId);
  ASSERT_TRUE(waitUntil([&] { return rig.media.store.server().heldCount() == 1; }));
  rig.downloader->cancelAllDownloads();
  rig.media.store.server().releaseHeld();
  EXPECT_EQ(await(running), DownloadOutcome::canceled);
  EXPECT_FALSE(rig.hasFile(songId));
  EXPECT_EQ(rig.partialSize(id), 2000);
  // The next call resumes from it with no further bytes to fetch.
  EXPECT_EQ(await(rig.downloader->downloadSong(songId)), DownloadOutcome::done);
  EXPECT_EQ(rig.ranges().size(), 1);
}

TEST(SongDownloaderTest, ContentIdsThatCannotNameAFileAreRefused) {
  DownloadRig rig;
  for (const QString& bad : {QStringLiteral("../../escape"), QStringLiteral("ABCDEF0123456789"),
                             QStringLiteral("abc"), QString(65, QLatin1Char('a'))}) {
    SCOPED_TRACE(bad.toStdString());
    const qint64 songId = rig.addSong({bad, 10, "f" + QString::number(qHash(bad)) + ".mp3"});
    failureOf<MediaInvalidArgument>(rig.downloader->downloadSong(songId));
  }
  EXPECT_FALSE(QFileInfo::exists(rig.dir.path() + "/escape.part"));
  EXPECT_NO_THROW(rig.partialPath(QString(16, QLatin1Char('0'))));
}

TEST(SongDownloaderTest, DeletingTempFilesTakesOnlyPartials) {
  DownloadRig rig;
  const QString folder = rig.downloader->tempFiles().folder();
  QDir().mkpath(folder);
  for (const char* name : {"a.part", "b.part", "keep.txt", "part"}) {
    QFile file(folder + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write("x");
  }
  await(rig.downloader->deleteDownloadTempFiles());
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"keep.txt", "part"}));
}

TEST(SongDownloaderTest, ProgressIsSnappedAndAnnouncedOnChange) {
  struct Case {
    double in;
    double stored;
  } cases[] = {{-1, 0}, {0.011, 0.02}, {0.009, 0}, {0.5, 0.5}, {0.999, 1}, {7, 1}, {std::nan(""), 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DownloadProgress::snapped(c.in), c.stored) << c.in;
  DownloadProgress progress;
  QSignalSpy changes(&progress, &DownloadProgress::changed);
  progress.update(1, 0.1);
  progress.update(1, 0.105);
  progress.update(1, 0.2);
  progress.remove(1);
  progress.remove(1);
  EXPECT_EQ(changes.count(), 3);
}

TEST(SongDownloaderTest, PrefetchRunsTwoAtATime) {
  DownloadRig rig;
  QList<qint64> ids;
  for (char seed : {'a', 'b', 'c'}) {
    const QByteArray bytes = downloadRigBytes(500, seed);
    ids.append(rig.addSong({rig.storeObject(bytes), 500}));
  }
  PrefetchQueue queue(*rig.downloader);
  songDownloaderFault(rig, FakeFault::hold().times(3));
  queue.replace(ids);
  ASSERT_TRUE(waitUntil([&] { return rig.media.store.server().heldCount() == 2; }));
  EXPECT_EQ(queue.running(), 2);
  EXPECT_EQ(queue.waiting(), QList<qint64>{ids[2]});
  rig.media.store.server().releaseHeld();
  ASSERT_TRUE(waitUntil([&] { return rig.media.store.server().heldCount() == 1; }));
  rig.media.store.server().releaseHeld();
  ASSERT_TRUE(waitUntil([&] { return queue.running() == 0; }));
  for (qint64 id : ids) EXPECT_TRUE(rig.hasFile(id));
  // Whole files, under the playback wait limit.
  EXPECT_EQ(rig.ranges(), (QList<QByteArray>{"bytes=0-", "bytes=0-", "bytes=0-"}));
}

class FetchPathNetwork : public NetworkStateReader {
 public:
  NetworkKind kind = NetworkKind::unmetered;
  Task<NetworkKind> readNetworkState() override { return readyTask(kind); }
};

class FetchPathRoots : public AppFolderRoots {
 public:
  Task<std::optional<LibraryRootRow>> appFolderRoot() override {
    LibraryRootRow root;
    root.id = "app";
    root.available = true;
    return readyTask(std::optional<LibraryRootRow>(root));
  }
  Task<RootAddAnswer> addRoot(QString, LibraryRootKind) override { return readyTask(RootAddAnswer{}); }
  Task<void> rereadRoot(QString) override { return readyTask(); }
  QSet<QString> availableFileKeys() const override { return {}; }
};

// Playback of a song that lives only in the account, through the program's
// host and gate over the downloader: ready once downloaded, offline when
// there is no network and the store cannot be reached, failed when the
// store's bytes are not the song.
TEST(SongDownloaderFetchPath, PlaybackOfAnAccountOnlySong) {
  struct Case {
    const char* name;
    NetworkKind network;
    bool badObject;
    bool storeUnreachable;
    SongFetch status;
    SongFetch fetched;
  };
  const Case cases[] = {
      {"ready after the download", NetworkKind::unmetered, false, false, SongFetch::ready, SongFetch::ready},
      {"offline without a network", NetworkKind::none, false, true, SongFetch::offline, SongFetch::offline},
      {"failed when corrupt", NetworkKind::unmetered, true, false, SongFetch::ready, SongFetch::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadRig rig;
    const QByteArray bytes = downloadRigBytes(3000, 'p');
    const QString id = downloadRigSha256(bytes);
    rig.storeObject(c.badObject ? downloadRigBytes(3000, 'q') : bytes, id);
    const qint64 songId = rig.addSong({id, 3000});
    // The store stops taking connections: every request to it is refused, as
    // with no network, however long the download takes.
    if (c.storeUnreachable)
      for (QTcpServer* listener : rig.media.store.server().servers()) listener->close();
    FetchPathNetwork network;
    network.kind = c.network;
    PrefetchQueue prefetch(*rig.downloader);
    DownloaderFetcherHost::Services host;
    host.signedInUserId = [] { return std::optional<QString>("ada"); };
    host.network = &network;
    host.downloader = rig.downloader.get();
    host.prefetch = &prefetch;
    int refreshes = 0;
    host.refreshNetworkState = [&refreshes] { ++refreshes; };
    FetchPathRoots roots;
    DatabaseAdoptionStore adoption(&rig.database, nullptr);
    GatedSongFetcher fetcher(
        std::make_unique<DownloaderFetcherHost>(host), &roots,
        [&adoption](qint64 songId) { return adoption.findSongById(songId); }, rig.downloader.get(), nullptr);
    QSignalSpy fetchedSignal(&fetcher, &SongFetcher::songFetched);

    PlayableSong song;
    song.id = songId;
    song.contentId = id;
    EXPECT_EQ(await(fetcher.status(song)), c.status);
    EXPECT_EQ(await(fetcher.download(song)), c.fetched);
    const bool ready = c.fetched == SongFetch::ready;
    EXPECT_EQ(rig.hasFile(songId), ready);
    EXPECT_EQ(fetchedSignal.count(), ready ? 1 : 0);
    // A download that found no network has the state read again.
    EXPECT_EQ(refreshes, c.fetched == SongFetch::offline ? 1 : 0);
  }
}

}  // namespace
