// Uploads through the engine beside curl: 200 files of 4 MiB (single PUTs)
// and one file of 1 GiB (a multipart upload of 8 MiB parts), to presigned
// addresses of the same node store on loopback, the engine and curl
// alternated over the rounds. curl sends three at a time, as the engine does,
// the large file as the same parts, and the same digest headers for the
// store to check. Figures in MB/s (10^6 bytes) and the
// growth of this process's peak resident memory over the engine's runs.
//   transfer_bench [rounds = 3] [files = 200] [file MiB = 4] [large MiB = 1024]
#include "tests/app/cloud/media/upload_rig.h"
#include "transfer_bench_rig.h"

#include <QCoreApplication>
#include <QDir>

using namespace velodia;
using velodia::bench::BenchFile;
using velodia::bench::BenchRates;

namespace {

constexpr qint64 kUploadBenchPartSize = 8 << 20;

struct UploadBenchEngine {
  bench::TransferBenchRig& rig;
  testing::FakeBackupCatalog catalog;  // empty: every song is only here, round after round
  MediaHasher hasher{nullptr};
  testing::FolderSongFiles files;
  UploadEngine engine;
  std::unique_ptr<UploadPass> pass;

  UploadBenchEngine(bench::TransferBenchRig& r, const QString& folder)
      : rig(r), engine({&r.device->library.db, &r.account.clock, &catalog, &hasher, &files}) {
    files.folder = folder;
    pass = testing::makeDeviceUploadPass(engine, *r.device, folder);
  }

  // Queues the files and runs passes until none is left; the milliseconds, or -1.
  qint64 upload(const QList<BenchFile>& songs) {
    QList<TransferRow> rows;
    for (const BenchFile& f : songs) {
      TransferRow row;
      row.contentId = f.sha256;
      row.bytes = f.size;
      rows.append(row);
    }
    testing::await(engine.queue().saveTransferRows(rows));
    QElapsedTimer timer;
    timer.start();
    for (int passes = 0; passes < 20; ++passes) {
      if (testing::await(pass->runUploadPass(), 30 * 60 * 1000) == UploadBatchOutcome::nothing) break;
    }
    const qint64 ms = timer.elapsed();
    const bool left = !testing::await(engine.queue().loadTransferRows(TransferDirection::up)).isEmpty();
    return left ? -1 : ms;
  }
};

// One PUT of curl's: the file, its object key and the headers the engine sends with it.
struct UploadBenchPut {
  QString path;
  QString key;
  TransferHeaders headers;
};

QByteArray uploadBenchCurlConfig(bench::TransferBenchRig& rig, const QList<UploadBenchPut>& puts) {
  QByteArray config;
  for (const UploadBenchPut& put : puts) {
    if (!config.isEmpty()) config += "next\n";
    config += "upload-file = " + bench::benchCurlQuoted(put.path) +
              "\nurl = " + bench::benchCurlQuoted(rig.node.presignPut(put.key).toString(QUrl::FullyEncoded)) +
              "\noutput = \"/dev/null\"\nfail\n";
    // curl gives the length itself.
    for (const auto& [name, value] : put.headers)
      if (name.compare("content-length", Qt::CaseInsensitive) != 0)
        config += "header = " + bench::benchCurlQuoted(QString::fromLatin1(name + ": " + value)) + "\n";
  }
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bench::TransferBenchArgs args = bench::transferBenchArgs(argc, argv);
  const qint64 fileSize = args.fileSize;
  const qint64 largeSize = args.largeSize;
  if (fileSize > kSinglePutLimit || largeSize <= kSinglePutLimit) {
    std::fprintf(stderr, "the files must go in one PUT and the large one in parts\n");
    return 2;
  }

  bench::TransferBenchRig rig;
  if (!rig.device) {
    std::fprintf(stderr, "%s\n", qPrintable(rig.node.error()));
    return 1;
  }
  rig.account.media.multipartAbove = kSinglePutLimit;
  rig.account.media.partSize = kUploadBenchPartSize;

  QTemporaryDir dir;
  QList<BenchFile> small;
  for (int i = 0; i < args.count; ++i) {
    small.append(bench::writeBenchFile(
        dir.filePath(QStringLiteral("s%1.mp3").arg(i, 3, 10, QLatin1Char('0'))), fileSize, quint64(i) + 1));
  }
  const BenchFile large = bench::writeBenchFile(dir.filePath(QStringLiteral("large.mp3")), largeSize, 7777);
  for (const BenchFile& f : small + QList<BenchFile>{large})
    testing::insertBackupSong(rig.device->library.db,
                              {QFileInfo(f.path).fileName(), f.size, f.sha1, f.sha256, std::nullopt});
  // curl sends the large file as the engine does, part by part.
  QDir(dir.path()).mkpath(QStringLiteral("parts"));
  // The same headers as the engine's PUTs, so the store checks the same digests.
  QList<UploadBenchPut> largeParts;
  {
    QFile source(large.path);
    source.open(QIODevice::ReadOnly);
    for (qint64 n = 1; (n - 1) * kUploadBenchPartSize < largeSize; ++n) {
      const QString path = dir.filePath(QStringLiteral("parts/%1").arg(n));
      const QByteArray bytes = source.read(kUploadBenchPartSize);
      QFile part(path);
      part.open(QIODevice::WriteOnly);
      part.write(bytes);
      largeParts.append(
          {path,
           rig.objectKey(large.sha256) + QStringLiteral(".part") + QString::number(n),
           {{"Content-MD5", QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64()}}});
    }
  }
  QList<UploadBenchPut> smallPuts;
  for (const BenchFile& f : small)
    smallPuts.append(
        {f.path, rig.objectKey(f.sha256),
         singlePutHeaders(UploadObject{f.size, mimeForExtension(QStringLiteral("mp3")), f.sha256})});

  UploadBenchEngine engine(rig, dir.path());
  const QStringList curlOptions{QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                                QStringLiteral("3")};
  // One small upload first, so the figures leave out what any first request costs.
  engine.upload({small.first()});
  const bench::TransferRounds r = bench::runTransferRounds(
      args.rounds, bench::benchFilesBytes(small), large.size, [&] { return engine.upload(small); },
      [&] { return bench::runBenchCurl(curlOptions, uploadBenchCurlConfig(rig, smallPuts)); },
      [&] { return engine.upload({large}); },
      [&] { return bench::runBenchCurl(curlOptions, uploadBenchCurlConfig(rig, largeParts)); });

  std::printf("uploads to the node store on loopback, %d rounds, engine and curl alternated\n", args.rounds);
  printBenchComparison(qPrintable(QStringLiteral("%1 files of %2 MiB, one PUT each, 3 at a time:")
                                      .arg(args.count)
                                      .arg(fileSize >> 20)),
                       r.engineSmall, r.curlSmall);
  printBenchComparison(qPrintable(QStringLiteral("1 file of %1 MiB, %2 parts of %3 MiB, 3 at a time:")
                                      .arg(largeSize >> 20)
                                      .arg(largeParts.size())
                                      .arg(kUploadBenchPartSize >> 20)),
                       r.engineLarge, r.curlLarge);
  return bench::finishTransferRounds(r, args.count, "file");
}
