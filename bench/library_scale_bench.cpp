// The library at scale, with the program's services running together: the
// import service reading a generated corpus of tagged WAV files with covers,
// with the library view model, playback (controller and its song table) and
// the song file locator attached, against the same import with nothing
// attached. Then a restart with the imported library against one with no
// folder, and 100,000 stored songs: first snapshot, memory, favourite toggle.
// Each case runs in a child process of its own; rounds alternate.
//   library_scale_bench [rounds, default 3] [sizes, default 10000,20000] [KiB per file, default 16]
//     [large library, default 100000]
// And a crash check: an import killed (SIGKILL) half way, then both databases
// checked and the next start left to finish the read.
//   library_scale_bench crash [files, default 3000]

#include "bench/bench_library.h"
#include "bench/bench_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <csignal>

using namespace velodia;
using namespace velodia::bench;

namespace {

// A stored library: ms to the first published snapshot, memory, favourite toggles.
int scaleLargeChild(const QString& support, int count) {
  QElapsedTimer timer;
  timer.start();
  ScaleServices s(support, true);
  scaleBenchPump([&] { return s.publishedSongs >= 0; });
  const double first = timer.nsecsElapsed() / 1e6;
  // Settle the rest of the start (playback's table, the file locator).
  QElapsedTimer quiet;
  quiet.start();
  scaleBenchPump([&] { return quiet.elapsed() > 1000; });
  const auto [rss, hwm] = velodia::bench::residentMemoryMb();
  std::vector<double> toggles;
  for (int round = 0; round < 9; ++round) {
    const qint64 id = 1 + (round * 7919) % count;
    // Always the other state: a later run over the same library finds the
    // songs an earlier one marked, and marking a favourite again changes no
    // row, so no snapshot would follow.
    const SongPtr was = s.listener->current() ? s.listener->current()->songById.value(id) : SongPtr();
    const bool favorite = !(was && was->isFavorite());
    const int before = s.publications;
    timer.restart();
    Task<void> write = s.repository->setFavoriteRows({id}, favorite, QDateTime::currentDateTimeUtc());
    scaleBenchPump([&] {
      if (s.publications == before || !s.listener->current()) return false;
      const SongPtr song = s.listener->current()->songById.value(id);
      return song && song->isFavorite() == favorite;
    });
    toggles.push_back(timer.nsecsElapsed() / 1e6);
    scaleBenchWait(write);
    // Well apart, so each toggle starts after a quiet spell.
    quiet.restart();
    scaleBenchPump([&] { return quiet.elapsed() > 400; });
  }
  std::sort(toggles.begin(), toggles.end());
  std::printf("%.1f %.1f %.1f %.2f %.2f %lld\n", first, rss, hwm, toggles.front(),
              toggles[toggles.size() / 2], (long long)s.publishedSongs);
  std::fflush(stdout);
  std::_Exit(0);
}

// Opens the file as the next start would and answers integrity_check's verdict
// and the number of songs (-1 without a song table).
std::pair<QString, qint64> scaleInspect(const QString& path, bool songs) {
  std::unique_ptr<SqliteConnection> c = SqliteConnection::open(path);
  const QString verdict = c->selectOne(QStringLiteral("PRAGMA integrity_check"))->at(0).toText();
  const qint64 count =
      songs ? c->selectOne(QStringLiteral("SELECT COUNT(*) FROM song_model"))->at(0).toInt() : -1;
  return {verdict, count};
}

int scaleCrashCheck(int files, qint64 kib) {
  QTemporaryDir dir;
  const QString music = dir.filePath(QStringLiteral("music"));
  const QString support = dir.filePath(QStringLiteral("support"));
  scaleMakeCorpus(music, files, kib * 1024 - 44);
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--import"), music, support, QStringLiteral("1")});
  child.waitForStarted();
  const QString songsFile = support + u'/' + AppDatabase::fileName();
  qint64 seen = 0;
  QElapsedTimer limit;
  limit.start();
  // Killed once a third of the songs are committed, while it writes on.
  while (seen < files / 3 && limit.elapsed() < 600'000 && child.state() == QProcess::Running) {
    QThread::msleep(20);
    if (!QFile::exists(songsFile)) continue;
    try {
      seen = scaleInspect(songsFile, true).second;
    } catch (...) {
    }
  }
  ::kill(pid_t(child.processId()), SIGKILL);
  child.waitForFinished();
  const bool wal = QFile::exists(songsFile + QStringLiteral("-wal"));
  const auto [songsVerdict, kept] = scaleInspect(songsFile, true);
  const auto [indexVerdict, unused] = scaleInspect(support + u'/' + LibraryIndexDatabase::fileName(), false);
  Q_UNUSED(unused);
  const QList<double> restart = scaleRunChild({QStringLiteral("--restart"), support});
  const qint64 after = restart.size() >= 2 ? qint64(restart[1]) : -1;
  const bool ok = songsVerdict == QLatin1String("ok") && indexVerdict == QLatin1String("ok") &&
                  kept >= seen && after == files;
  std::printf(
      "crash check: %d files; killed with %lld songs committed (log file left: %s); after the kill "
      "songs integrity_check %s, index integrity_check %s, %lld songs kept; the next start read "
      "to %lld songs in %.0f ms: %s\n",
      files, (long long)seen, wal ? "yes" : "no", qPrintable(songsVerdict), qPrintable(indexVerdict),
      (long long)kept, (long long)after, restart.value(0), ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && QByteArray(argv[1]).startsWith("--")) {
    QCoreApplication app(argc, argv);
    const QByteArray mode(argv[1]);
    if (mode == "--import" && argc == 5)
      return scaleImportChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QByteArray(argv[4]) == "1");
    if (mode == "--restart" && argc == 3) return scaleRestartChild(QString::fromLocal8Bit(argv[2]));
    if (mode == "--large" && argc == 4)
      return scaleLargeChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    return 2;
  }
  QCoreApplication app(argc, argv);
  if (argc >= 2 && QByteArray(argv[1]) == "crash")
    return scaleCrashCheck(argc > 2 ? std::atoi(argv[2]) : 3000, 16);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  QList<int> sizes{10000, 20000};
  if (argc > 2) {
    sizes.clear();
    for (const QByteArray& n : QByteArray(argv[2]).split(',')) sizes.append(n.toInt());
  }
  const qint64 kib = argc > 3 ? std::atoll(argv[3]) : 16;
  const int large = argc > 4 ? std::atoi(argv[4]) : 100000;

  QTemporaryDir dir;
  QString restartSupport;
  int restartSongs = 0;
  QHash<int, double> medianWall;
  for (int files : sizes) {
    const QString music = dir.filePath(QStringLiteral("music-%1").arg(files));
    const qint64 bytes = scaleMakeCorpus(music, files, kib * 1024 - 44);
    std::printf("corpus: %d tagged WAV files with covers, %.1f MB\n", files, bytes / 1e6);
    ScaleStat wall[2], ui[2], cpu[2], stall[2], pubs[2];
    for (int round = 0; round < rounds; ++round) {
      for (int attached : {1, 0}) {
        const QString support =
            dir.filePath(QStringLiteral("support-%1-%2-%3").arg(files).arg(attached).arg(round));
        const QList<double> f =
            scaleRunChild({QStringLiteral("--import"), music, support, QString::number(attached)});
        if (f.size() < 6) {
          std::printf("  round %d %s: failed\n", round, attached ? "attached" : "bare");
          continue;
        }
        wall[attached].add(f[0]);
        ui[attached].add(f[1] / f[0] * 100);
        cpu[attached].add(f[2]);
        stall[attached].add(f[3]);
        pubs[attached].add(f[4]);
        std::printf(
            "  round %d %-8s wall %7.2f s  UI CPU %6.2f s (%4.1f %%)  CPU %7.2f s  longest stall %6.1f ms"
            "  publications %4.0f  songs %.0f\n",
            round, attached ? "attached" : "bare", f[0], f[1], f[1] / f[0] * 100, f[2], f[3], f[4], f[5]);
        std::fflush(stdout);
        if (attached && files == sizes.first() && restartSupport.isEmpty()) {
          restartSupport = support;
          restartSongs = int(f[5]);
        } else if (!(attached && files == sizes.first() && support == restartSupport)) {
          QDir(support).removeRecursively();
        }
      }
    }
    for (int attached : {1, 0})
      std::printf(
          "import %6d %-8s wall min %7.2f median %7.2f s | UI CPU share min %4.1f median %4.1f %% | "
          "CPU median %7.2f s | stall min %6.1f median %6.1f ms | publications median %.0f\n",
          files, attached ? "attached" : "bare", wall[attached].min(), wall[attached].median(),
          ui[attached].min(), ui[attached].median(), cpu[attached].median(), stall[attached].min(),
          stall[attached].median(), pubs[attached].median());
    std::printf("import %6d attached / bare (medians): %.2f x\n", files,
                wall[1].median() / std::max(1e-9, wall[0].median()));
    medianWall.insert(files, wall[1].median());
    std::fflush(stdout);
  }
  if (sizes.size() >= 2 && medianWall.value(sizes.first()) > 0)
    std::printf("attached import %d / %d files (medians): %.2f x\n", sizes[1], sizes[0],
                medianWall.value(sizes[1]) / medianWall.value(sizes[0]));

  if (!restartSupport.isEmpty()) {
    ScaleStat with, without;
    const QString empty = dir.filePath(QStringLiteral("support-empty"));
    for (int round = 0; round < rounds; ++round) {
      QDir(empty).removeRecursively();
      const QList<double> a = scaleRunChild({QStringLiteral("--restart"), restartSupport});
      const QList<double> b = scaleRunChild({QStringLiteral("--restart"), empty});
      if (a.size() >= 1) with.add(a[0]);
      if (b.size() >= 1) without.add(b[0]);
    }
    std::printf(
        "restart to idle: %d songs min %.0f median %.0f ms | no folder min %.0f median %.0f ms | "
        "difference (medians) %.0f ms\n",
        restartSongs, with.min(), with.median(), without.min(), without.median(),
        with.median() - without.median());
  }

  if (large > 0) {
    const QString support = dir.filePath(QStringLiteral("support-large"));
    scaleFillSongs(support, large);
    ScaleStat first, rss, hwm, toggleMin, toggleMedian;
    for (int round = 0; round < rounds; ++round) {
      const QList<double> f = scaleRunChild({QStringLiteral("--large"), support, QString::number(large)});
      if (f.size() < 6) continue;
      first.add(f[0]);
      rss.add(f[1]);
      hwm.add(f[2]);
      toggleMin.add(f[3]);
      toggleMedian.add(f[4]);
    }
    std::printf(
        "%d stored songs: first snapshot min %.0f median %.0f ms | VmRSS median %.0f MB | VmHWM median "
        "%.0f MB | favourite republish min %.2f median %.2f ms\n",
        large, first.min(), first.median(), rss.median(), hwm.median(), toggleMin.min(),
        toggleMedian.median());
  }
  return 0;
}
