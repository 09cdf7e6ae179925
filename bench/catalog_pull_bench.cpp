// A fresh device reads an account's base of 100,000 songs (one media entry
// each, plus a favourite for a tenth): the compacting device builds the 16
// shards, this one decodes and applies them as the pull does, then gives
// every song its account-only row. Prints the time of each step and the
// longest stall of the UI thread meanwhile (target: about 50 ms at most).
#include "app/cloud/media/catalog_media_apply.h"
#include "app/cloud/media/catalog_pull.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_compaction.h"
#include "app/cloud/sync/hybrid_clock.h"
#include "app/storage/app_database.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace velodia;

namespace {

constexpr int kPullBenchSongs = 100'000;
const QString kPullBenchOther = QString(32, QLatin1Char('b'));

qint64 pullBenchThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// The longest time the UI thread was kept from its events, and how much of
// it the UI thread itself was working: on a loaded machine the rest is
// waiting for a core.
struct PullBenchStall {
  qint64 ms = 0;
  qint64 busyMs = 0;

  void keepWorse(const PullBenchStall& other) {
    if (other.ms > ms) *this = other;
  }
};

// Runs the event loop until the task ends, with a 1 ms timer whose longest
// gap is the longest stall.
template <typename T>
T pullBenchAwait(const Task<T>& task, PullBenchStall* stall) {
  QElapsedTimer since;
  since.start();
  qint64 cpuAt = pullBenchThreadCpuMs();
  PullBenchStall longest;
  const auto tick = [&] {
    const PullBenchStall gap{since.restart(), pullBenchThreadCpuMs() - cpuAt};
    cpuAt += gap.busyMs;
    longest.keepWorse(gap);
  };
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, tick);
  ticker.start();
  since.restart();
  cpuAt = pullBenchThreadCpuMs();
  while (!task.isDone()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
  ticker.stop();
  tick();
  *stall = longest;
  return task.result();
}

QString pullBenchContentId(int i) {
  // Hashes, as real content ids are, so the keys spread over the 16 shards.
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex());
}

QList<CatalogEntry> pullBenchEntries() {
  QList<CatalogEntry> entries;
  const qint64 ms = 1'700'000'000'000;
  for (int i = 0; i < kPullBenchSongs; ++i) {
    const QString cid = pullBenchContentId(i);
    MediaEntry m;
    m.contentId = cid;
    m.format = "mp3";
    m.mime = "audio/mpeg";
    m.name = "s.mp3";
    m.size = 1000;
    m.sha1 = cid.right(40);
    m.tags.title = QStringLiteral("Song ") + QString::number(i);
    m.addedAt = ms;
    const QString stamp = formatHlc({ms + i, 0, kPullBenchOther});
    entries.append(putEntry(encodeMediaEntry(m), "media", stamp, cid));
    if (i % 10 == 0) entries.append(putEntry(QJsonObject{{"at", ms}}, "favorite", stamp, cid));
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                        ? QStringLiteral("/dev/shm/velodia-bench-XXXXXX")
                        : QDir::tempPath() + "/velodia-bench-XXXXXX");
  AppDatabase db(dir.path());
  HybridClock hlc(Clock::system());
  hlc.setDeviceId(QString(32, QLatin1Char('a')));
  CatalogClient client(db, hlc, Clock::system(), {});
  PullBenchStall stall;
  pullBenchAwait(client.bindCatalog(QStringLiteral("ada")), &stall);

  const QList<CatalogEntry> entries = pullBenchEntries();
  QElapsedTimer t;
  t.start();
  const QList<QByteArray> shards =
      pullBenchAwait(buildShardsTask(entries, kPullBenchOther, 1'700'000'000'000), &stall);
  qint64 bytes = 0;
  for (const QByteArray& s : shards) bytes += s.size();
  std::printf("16 shards of %lld entries built: %.2f s, %.1f MB, longest UI stall %lld ms (%lld busy)\n",
              static_cast<long long>(entries.size()), t.elapsed() / 1000.0, bytes / 1e6,
              static_cast<long long>(stall.ms), static_cast<long long>(stall.busyMs));

  t.restart();
  PullBenchStall worst;
  for (const QByteArray& shard : shards) {
    Task<bool> applying = client.runCatalogWrite<bool>(
        [&client, shard] { return applyCatalogSlice(client, shard, true, nullptr); });
    pullBenchAwait(applying, &stall);
    worst.keepWorse(stall);
  }
  std::printf("base read (decode, fold, store %lld entries): %.2f s, longest UI stall %lld ms (%lld busy)\n",
              static_cast<long long>(client.catalog().size()), t.elapsed() / 1000.0,
              static_cast<long long>(worst.ms), static_cast<long long>(worst.busyMs));

  t.restart();
  const QSet<qint64> needIdentity =
      pullBenchAwait(reconcileSongsWithMedia(db, client.catalog(), std::nullopt), &stall);
  std::printf(
      "media applied (%d account-only rows, %lld need identity): %.2f s, longest UI stall %lld ms (%lld "
      "busy)\n",
      kPullBenchSongs, static_cast<long long>(needIdentity.size()), t.elapsed() / 1000.0,
      static_cast<long long>(stall.ms), static_cast<long long>(stall.busyMs));

  t.restart();
  pullBenchAwait(reconcileSongsWithMedia(db, client.catalog(), std::nullopt), &stall);
  std::printf("media applied again (nothing to write): %.2f s, longest UI stall %lld ms (%lld busy)\n",
              t.elapsed() / 1000.0, static_cast<long long>(stall.ms), static_cast<long long>(stall.busyMs));
  return 0;
}
