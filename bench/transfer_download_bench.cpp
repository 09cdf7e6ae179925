// Song downloads beside curl: 200 songs of 4 MiB and one of 1 GiB, fetched by
// the song downloader in 16 MiB ranges with five songs at a time (as the
// download queue runs them), and by curl --parallel --parallel-max 5 GETs of
// the same objects, signed the same way, from the same node store on
// loopback; the two alternated over the rounds. Figures in MB/s (10^6
// bytes) and the growth of this process's peak resident memory over the
// downloader's runs.
//   transfer_download_bench [rounds = 3] [songs = 200] [song MiB = 4] [large MiB = 1024]
#include "app/cloud/media/media_downloader.h"
#include "app/cloud/media/upload_engine_pass.h"
#include "tests/app/cloud/media/download_rig.h"
#include "transfer_bench_rig.h"

#include <QCoreApplication>
#include <QDir>

using namespace velodia;
using velodia::bench::BenchFile;
using velodia::bench::BenchRates;

namespace {

Task<void> downloadBenchOne(SongDownloader* downloader, qint64 songId, std::shared_ptr<int> failures) {
  Task<DownloadOutcome> downloading = downloader->downloadSong(songId);
  if (co_await downloading != DownloadOutcome::done) ++*failures;
}

struct DownloadBenchEngine {
  bench::TransferBenchRig& rig;
  QString appFolder;
  MediaHasher hasher{nullptr};
  testing::FolderDownloadLibrary library;
  std::unique_ptr<SongDownloader> downloader;

  DownloadBenchEngine(bench::TransferBenchRig& r, const QString& folder)
      : rig(r), appFolder(folder + "/app") {
    QDir().mkpath(appFolder);
    library.folder = appFolder;
    downloader = testing::makeFolderDownloader(r.device->library.db, *r.device->reader, hasher, library,
                                               folder + "/data");
  }

  // Downloads the songs afresh; the milliseconds, or -1 when one failed.
  qint64 download(const QList<qint64>& ids) {
    testing::await(rig.device->library.db.run([ids](SqliteConnection& c) {
      for (qint64 id : ids) c.execute("UPDATE song_model SET has_file = 0 WHERE id = ?", {id});
    }));
    QDir(appFolder).removeRecursively();
    QDir().mkpath(appFolder);
    library.placed.clear();
    auto failures = std::make_shared<int>(0);
    SongDownloader* d = downloader.get();
    QElapsedTimer timer;
    timer.start();
    testing::await(
        runWithWorkers(
            int(ids.size()), [d, ids, failures](int i) { return downloadBenchOne(d, ids[i], failures); },
            MediaDownloader::kWorkers),
        30 * 60 * 1000);
    const qint64 ms = timer.elapsed();
    return *failures ? -1 : ms;
  }
};

// curl GETs of the objects with the headers the reader signs for them,
// written to files as the downloader writes its own.
QByteArray downloadBenchCurlConfig(bench::TransferBenchRig& rig, const QList<BenchFile>& files,
                                   const QString& folder) {
  const MediaReadCredential credential = testing::await(rig.device->reader->credential());
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(rig.account.clock.nowMs(), Qt::UTC);
  QByteArray config;
  for (const BenchFile& f : files) {
    const QUrl url =
        ObjectStoreReader::objectUrl(credential, credential.prefix + QStringLiteral("o/") + f.sha256);
    if (!config.isEmpty()) config += "next\n";
    config += "url = " + bench::benchCurlQuoted(url.toString(QUrl::FullyEncoded)) +
              "\noutput = " + bench::benchCurlQuoted(folder + "/" + f.sha256) + "\nfail\n";
    for (const auto& [name, value] : signRequest(credential, {}, "GET", now, url))
      config += "header = " + bench::benchCurlQuoted(QString::fromLatin1(name + ": " + value)) + "\n";
  }
  return config;
}

qint64 downloadBenchCurl(bench::TransferBenchRig& rig, const QList<BenchFile>& files, const QString& folder) {
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  return bench::runBenchCurl(
      {QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QStringLiteral("5")},
      downloadBenchCurlConfig(rig, files, folder));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bench::TransferBenchArgs args = bench::transferBenchArgs(argc, argv);
  const qint64 songSize = args.fileSize;
  const qint64 largeSize = args.largeSize;

  bench::TransferBenchRig rig;
  if (!rig.device) {
    std::fprintf(stderr, "%s\n", qPrintable(rig.node.error()));
    return 1;
  }
  testing::readFromNodeStore(rig.account.media, rig.node, QStringLiteral("BENCHKEY"),
                             rig.account.clock.nowMs());

  // The songs, stored with curl under their content ids.
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("sources"));
  QList<BenchFile> small;
  for (int i = 0; i < args.count; ++i)
    small.append(
        bench::writeBenchFile(dir.filePath(QStringLiteral("sources/s%1").arg(i)), songSize, quint64(i) + 1));
  const BenchFile large =
      bench::writeBenchFile(dir.filePath(QStringLiteral("sources/large")), largeSize, 7777);
  QByteArray puts;
  for (const BenchFile& f : small + QList<BenchFile>{large})
    puts +=
        "upload-file = " + bench::benchCurlQuoted(f.path) + "\nurl = " +
        bench::benchCurlQuoted(rig.node.presignPut(rig.objectKey(f.sha256)).toString(QUrl::FullyEncoded)) +
        "\noutput = \"/dev/null\"\n";
  if (bench::runBenchCurl({QStringLiteral("--parallel")}, puts) < 0) {
    std::fprintf(stderr, "the songs could not be stored\n");
    return 1;
  }
  QList<qint64> smallIds;
  for (const BenchFile& f : small)
    smallIds.append(
        testing::insertDownloadSong(rig.device->library.db, {.contentId = f.sha256, .size = f.size}));
  const qint64 largeId =
      testing::insertDownloadSong(rig.device->library.db, {.contentId = large.sha256, .size = large.size});

  DownloadBenchEngine engine(rig, dir.path());
  const QString curlFolder = dir.filePath(QStringLiteral("curl"));
  // One song first, so the figures leave out what any first request costs.
  engine.download({smallIds.first()});
  const bench::TransferRounds r = bench::runTransferRounds(
      args.rounds, bench::benchFilesBytes(small), large.size, [&] { return engine.download(smallIds); },
      [&] { return downloadBenchCurl(rig, small, curlFolder); }, [&] { return engine.download({largeId}); },
      [&] { return downloadBenchCurl(rig, {large}, curlFolder); });

  std::printf("downloads from the node store on loopback, %d rounds, downloader and curl alternated\n",
              args.rounds);
  printBenchComparison(
      qPrintable(QStringLiteral("%1 songs of %2 MiB, 5 at a time:").arg(args.count).arg(songSize >> 20)),
      r.engineSmall, r.curlSmall);
  printBenchComparison(qPrintable(QStringLiteral("1 song of %1 MiB, ranges of 16 MiB:").arg(largeSize >> 20)),
                       r.engineLarge, r.curlLarge);
  return bench::finishTransferRounds(r, args.count, "song");
}
