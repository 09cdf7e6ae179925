// Folder import on a generated corpus: walk, hash through the "velodia/hash"
// channel (8 in flight), read tags in chunks of 10 and adopt in transactions
// of 10 into an in-memory store, batches of 40 as a read of a root does; then
// the same files again, all of them known. The corpus sits in the page cache,
// so the figures are of hashing and adoption, not of the disk.
//   import_adopt_bench [small files, default 10000] [large files, default 200] [large MiB, default 8]

#include "app/core/clock.h"
#include "app/library/artwork_store.h"
#include "app/library/file_adopter.h"
#include "app/library/folder_batch.h"
#include "app/library/folder_walk.h"
#include "host/channels/hash_channel.h"
#include "seam/messenger.h"
#include "tests/app/library/memory_adoption_store.h"

#include "bench/bench_wav.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>

namespace {

template <typename T>
decltype(auto) wait(const velodia::Task<T>& task) {
  while (!task.isDone()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  QCoreApplication::processEvents();
  return task.result();
}

using velodia::bench::noiseWav;

void makeCorpus(const QString& root, int files, qint64 dataBytes, quint32 seedBase) {
  for (int i = 0; i < files; ++i) {
    const QString dir = root + QStringLiteral("/Artist %1/Album %2").arg(i / 1000).arg(i / 100);
    if (i % 100 == 0) QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/%1 Track.wav").arg(i, 5, 10, QChar(u'0')));
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(noiseWav(dataBytes, seedBase + quint32(i))) != 44 + dataBytes) {
      std::fprintf(stderr, "cannot write the corpus\n");
      std::exit(1);
    }
  }
}

struct Figures {
  double walkSeconds = 0;
  double adoptSeconds = 0;
  qint64 files = 0;
  qint64 bytes = 0;
  qint64 songs = 0;
};

Figures importRoot(const QString& root, velodia::FolderAdoption deps,
                   velodia::testing::MemoryAdoptionStore& store) {
  Figures out;
  QElapsedTimer timer;
  timer.start();
  const velodia::FolderWalkResult walk = wait(velodia::walkFolderOnWorker(root, {}));
  out.walkSeconds = timer.nsecsElapsed() / 1e9;
  timer.restart();
  for (qsizetype start = 0; start < walk.files.size(); start += 40) {
    const auto batch = walk.files.mid(start, 40);
    wait(velodia::adoptFolderBatch(deps, QStringLiteral("bench"), root, batch, deps.clock->nowMs()));
  }
  out.adoptSeconds = timer.nsecsElapsed() / 1e9;
  out.files = walk.files.size();
  for (const auto& f : walk.files) out.bytes += f.size;
  out.songs = store.songs.size();
  return out;
}

void print(const char* label, const Figures& f) {
  const double seconds = f.walkSeconds + f.adoptSeconds;
  std::printf(
      "%-38s %6lld files %9.1f MB  walk %6.3f s  adopt %7.3f s  %8.0f files/s  %8.1f MB/s  songs %lld\n",
      label, (long long)f.files, f.bytes / 1e6, f.walkSeconds, f.adoptSeconds, f.files / seconds,
      f.bytes / 1e6 / seconds, (long long)f.songs);
}

void run(const char* label, int files, qint64 dataBytes, quint32 seedBase, bool throughHost = true) {
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("music"));
  makeCorpus(root, files, dataBytes, seedBase);

  velodia::seam::MessageHub hub;
  velodia::host::installChannel(hub.host(), QStringLiteral("velodia/hash"),
                                std::make_shared<velodia::host::HashChannel>());
  // Without the host, digests are made in the App on background workers.
  velodia::MediaHasher hasher(throughHost ? hub.app() : nullptr);
  velodia::ArtworkStore artwork(dir.filePath(QStringLiteral("artwork")));
  velodia::testing::MemoryAdoptionStore store;
  velodia::FileAdopter adopter(&hasher, &artwork, &store);
  velodia::FolderAdoption deps{&adopter, &hasher, &store, &velodia::Clock::system()};

  print(label, importRoot(root, deps, store));
  const std::string again = std::string(label) + ", all known";
  print(again.c_str(), importRoot(root, deps, store));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int small = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int large = argc > 2 ? std::atoi(argv[2]) : 200;
  const qint64 largeMiB = argc > 3 ? std::atoll(argv[3]) : 8;
  run("small WAV (2 KB)", small, 2048, 1);
  run("small WAV, in-App hashing", small, 2048, 1, false);
  run("large WAV", large, (largeMiB << 20) - 44, 1'000'000);
  run("large WAV, in-App hashing", large, (largeMiB << 20) - 44, 1'000'000, false);
  return 0;
}
