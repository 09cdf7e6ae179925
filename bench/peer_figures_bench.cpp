// Every figure the library's performance goals name, in one run, with the
// program's services running together, min / median / max over the runs:
// - first import of 10,000 tagged WAV files with covers (~470 MB) through the
//   import service with the library view model and playback attached;
// - first import of 200 large files (1.44 GB) beside the floor of the same
//   files read once and digested with both digests the importer computes,
//   on 8 threads doing nothing else; and the importer's hashing path alone
//   (media hasher and host channel) over both corpora beside that floor;
// - a restart over the imported 10,000 songs, nothing changed, against one
//   with no library;
// - the real window started cold over 10,000 and 100,000 songs: shown,
//   listed and settled; resident memory and its peak after the start, after
//   scrolling, after searching and after sorting; a sort by Artist, Artist
//   descending and Duration to the repainted table; the CPU of one search
//   keystroke once the field's debounce has handed the query on.
// Each case runs in a child process of its own so it starts cold. Fixtures
// are made once under the fixture folder and reused by later runs.
//   peer_figures_bench [runs, default 5] [fixture folder, default /tmp/velodia-bench-figures]
//     [sections, default import,hashing,restart,window]
// In a window child, VELODIA_BENCH_SMAPS=<file> copies /proc/self/smaps there
// once settled, and VELODIA_BENCH_STEPS=1 prints each keystroke's figures.

#include "app/library/media_hasher.h"
#include "bench/bench_library.h"
#include "bench/bench_memory.h"
#include "bench/bench_window.h"
#include "host/channel_handler.h"
#include "host/channels/hash_channel.h"
#include "host/platform/file_digest.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace velodia;
using namespace velodia::bench;

namespace {

constexpr int kFigureSmallFiles = 10000;
constexpr qint64 kFigureSmallData = 46 * 1024;  // with tags and cover ~47 KB a file
constexpr int kFigureLargeFiles = 200;
constexpr qint64 kFigureLargeData = 7'200'000 - 1024;  // 1.44 GB in all
constexpr int kFigureLargeLibrary = 100000;
constexpr int kFigureHashThreads = 8;

QString figureLoad() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

// The floor: every file read once in kDigestChunk pieces into SHA-1 and
// SHA-256, files shared out to the threads; prints wall seconds and bytes.
int figureFloorChild(const QString& root) {
  std::vector<QByteArray> paths;
  for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    paths.push_back(QFile::encodeName(it.next()));
  std::atomic<size_t> next{0};
  std::atomic<qint64> bytes{0};
  std::atomic<bool> failed{false};
  QElapsedTimer timer;
  timer.start();
  std::vector<std::thread> threads;
  for (int t = 0; t < kFigureHashThreads; ++t) {
    threads.emplace_back([&] {
      std::unique_ptr<unsigned char[]> buffer(new unsigned char[host::kDigestChunk]);
      EVP_MD_CTX* sha1 = EVP_MD_CTX_new();
      EVP_MD_CTX* sha256 = EVP_MD_CTX_new();
      for (size_t i = next++; i < paths.size(); i = next++) {
        const int fd = ::open(paths[i].constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          failed = true;
          continue;
        }
        EVP_DigestInit_ex(sha1, EVP_sha1(), nullptr);
        EVP_DigestInit_ex(sha256, EVP_sha256(), nullptr);
        ssize_t n;
        while ((n = ::read(fd, buffer.get(), host::kDigestChunk)) > 0) {
          EVP_DigestUpdate(sha1, buffer.get(), size_t(n));
          EVP_DigestUpdate(sha256, buffer.get(), size_t(n));
          bytes += n;
        }
        if (n < 0) failed = true;
        ::close(fd);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(sha1, digest, &size);
        EVP_DigestFinal_ex(sha256, digest, &size);
      }
      EVP_MD_CTX_free(sha1);
      EVP_MD_CTX_free(sha256);
    });
  }
  for (std::thread& t : threads) t.join();
  std::printf("%.3f %lld %d\n", timer.nsecsElapsed() / 1e9, (long long)bytes.load(), failed ? 1 : 0);
  std::fflush(stdout);
  std::_Exit(0);
}

// The importer's hashing path alone: every file of `root` through the media
// hasher and the host's hash channel, as a read of a root asks for them;
// prints wall seconds, process CPU seconds and the files hashed.
int figureHashingChild(const QString& root) {
  QStringList paths;
  for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    paths.append(it.next());
  seam::MessageHub hub;
  host::installChannel(hub.host(), QStringLiteral("velodia/hash"), std::make_shared<host::HashChannel>());
  MediaHasher hasher(hub.app());
  const double cpu0 = processCpuSeconds();
  QElapsedTimer timer;
  timer.start();
  const auto digests = scaleBenchWait(hashNewFiles(&hasher, paths));
  const double wall = timer.nsecsElapsed() / 1e9;
  const auto hashed =
      std::count_if(digests.begin(), digests.end(), [](const auto& d) { return d.has_value(); });
  std::printf("%.3f %.3f %lld\n", wall, processCpuSeconds() - cpu0, (long long)hashed);
  std::fflush(stdout);
  std::_Exit(0);
}

// The window started cold over `data`; prints, in this order:
// shown listed settled (ms after process start), CPU by listed (ms),
// VmRSS VmHWM once settled (MB), scroll step median max (ms), VmRSS after
// scrolling, keystroke CPU median max (ms), keystroke to repainted median (ms),
// VmRSS after searching, sort by Artist, Artist descending, Duration to the
// repainted table (ms), VmRSS after sorting, VmHWM at the end, rows listed.
int figureWindowChild(const QString& data, const QString& config, int songs) {
  int argc = 1;
  char name[] = "peer_figures_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  WindowStart start(data, config, songs);
  if (!start.waitListed() || !start.paint.window) {
    std::printf("failed\n");
    std::fflush(stdout);
    std::_Exit(1);
  }
  shell::LibraryWindow& window = *start.paint.window;
  SongsTableController& table = window.songsTable();
  // Settled: a second without a change of the table's state or a paint of
  // its list once the songs are listed.
  double lastChange = start.paint.at;
  QObject::connect(&table, &SongsTableController::stateChanged, [&] { lastChange = msSinceProcessStart(); });
  scaleBenchPump(
      [&] { return msSinceProcessStart() - std::max(lastChange, start.paint.lastListPaint) > 1000; }, 20000);
  const double settled = std::max({start.paint.at, lastChange, start.paint.lastListPaint});
  const auto [rss, hwm] = residentMemoryMb();
  if (qEnvironmentVariableIsSet("VELODIA_BENCH_SMAPS"))
  {
    QFile in(QStringLiteral("/proc/self/smaps")), out(qEnvironmentVariable("VELODIA_BENCH_SMAPS"));
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) out.write(in.readAll());
  }
  std::vector<double> f{start.paint.shownAt, start.paint.at, settled, start.paint.cpuMs, rss, hwm};
  if (songs == 0) {
    f.resize(18, 0);
  } else {
    const auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0 : v[v.size() / 2];
    };
    const std::vector<double> scroll = scrollSteps(window, 400);
    f.insert(f.end(),
             {median(scroll), *std::max_element(scroll.begin(), scroll.end()), residentMemoryMb().first});
    // A step that painted no table measured less than a keystroke or a click costs.
    int paintsSeen = start.paint.listPaints;
    const auto painted = [&](const WindowStep& step, const QString& what) {
      if (start.paint.listPaints == paintsSeen)
        std::fprintf(stderr, "%s: the table was not repainted\n", qPrintable(what));
      paintsSeen = start.paint.listPaints;
      return step;
    };
    // Typed slowly: each keystroke's query reaches the table.
    std::vector<double> keyCpu, keyWall;
    const QString typed = QStringLiteral("Artist 12");
    for (int n = 1; n <= typed.size(); ++n) {
      const WindowStep step = painted(searchStep(window, typed.left(n)), typed.left(n));
      keyCpu.push_back(step.cpuMs);
      if (qEnvironmentVariableIsSet("VELODIA_BENCH_STEPS"))
        std::fprintf(stderr, "key %s cpu %.2f wall %.2f\n", qPrintable(typed.left(n)), step.cpuMs, step.repaintedMs);
      keyWall.push_back(step.repaintedMs);
    }
    searchStep(window, QString());
    f.insert(f.end(), {median(keyCpu), *std::max_element(keyCpu.begin(), keyCpu.end()), median(keyWall),
                       residentMemoryMb().first});
    using harbeck::HbColumnSort;
    using harbeck::HbSortDirection;
    for (const HbColumnSort& sort : {HbColumnSort{QStringLiteral("artist"), HbSortDirection::ascending},
                                     HbColumnSort{QStringLiteral("artist"), HbSortDirection::descending},
                                     HbColumnSort{QStringLiteral("duration"), HbSortDirection::ascending}})
      f.push_back(painted(sortStep(window, sort), sort.toString()).repaintedMs);
    f.push_back(residentMemoryMb().first);
    f.push_back(residentMemoryMb().second);
  }
  f.push_back(double(table.state().rows.size()));
  for (double v : f) std::printf("%.2f ", v);
  std::printf("\n");
  std::fflush(stdout);
  std::_Exit(0);
}

// One figure over the runs.
struct FigureRow {
  QString label;
  ScaleStat stat;
  QString unit;
  QString goal;
};

void printRow(const FigureRow& row) {
  if (row.stat.values.empty()) return;  // a section not run
  std::printf("  %-58s %9.2f %9.2f %9.2f %-3s %s\n", qPrintable(row.label), row.stat.min(), row.stat.median(),
              row.stat.max(), qPrintable(row.unit), qPrintable(row.goal));
  std::fflush(stdout);
}

void printHeader(const char* title) {
  std::printf("\n%s (load average %s)\n", title, qPrintable(figureLoad()));
  std::fflush(stdout);
}

// Made once: a marker file says the fixture is whole.
bool figureFixtureReady(const QString& folder) {
  return QFile::exists(folder + QStringLiteral(".ready"));
}
void figureFixtureDone(const QString& folder) {
  QFile f(folder + QStringLiteral(".ready"));
  if (f.open(QIODevice::WriteOnly)) f.write("ready\n");
}

qint64 folderBytes(const QString& root) {
  qint64 bytes = 0;
  for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    it.next();
    bytes += it.fileInfo().size();
  }
  return bytes;
}

void makeCorpusOnce(const QString& music, int files, qint64 dataBytes) {
  if (figureFixtureReady(music)) return;
  QDir(music).removeRecursively();
  scaleMakeCorpus(music, files, dataBytes);
  figureFixtureDone(music);
}

// Import runs of one corpus; the first run's library is kept in `keep` when
// it is not there yet. Prints each run.
struct ImportFigures {
  ScaleStat wall, read, cpu, stall;
};

void importRuns(const QString& fixtures, const QString& music, int runs, const QString& keep,
                ImportFigures& out, const std::function<void()>& between = {}) {
  for (int run = 0; run < runs; ++run) {
    if (between) between();
    const QString support = fixtures + QStringLiteral("/import-run");
    QDir(support).removeRecursively();
    const QList<double> f = scaleRunChild({QStringLiteral("--import"), music, support, QStringLiteral("1")});
    if (f.size() < 7) {
      std::printf("  import run %d failed\n", run);
      continue;
    }
    out.wall.add(f[0]);
    out.read.add(f[6]);
    out.cpu.add(f[2]);
    out.stall.add(f[3]);
    std::printf("    run %d: wall %.2f s, CPU %.2f s, UI stall %.0f ms, %.0f songs (load %s)\n", run, f[0],
                f[2], f[3], f[5], qPrintable(figureLoad()));
    std::fflush(stdout);
    if (!keep.isEmpty() && !figureFixtureReady(keep)) {
      QDir(keep).removeRecursively();
      QDir().rename(support, keep);
      figureFixtureDone(keep);
    }
    QDir(support).removeRecursively();
  }
}

struct WindowFigures {
  ScaleStat v[19];
};

WindowFigures windowRuns(const QString& data, int songs, int runs) {
  WindowFigures out;
  for (int run = 0; run < runs; ++run) {
    QTemporaryDir config;  // a fresh window state and sort each time
    const QList<double> f =
        scaleRunChild({QStringLiteral("--window"), data, config.filePath(QStringLiteral("velodia.conf")),
                       QString::number(songs)});
    if (f.size() < 19) {
      std::printf("  window run %d over %d songs failed\n", run, songs);
      continue;
    }
    for (int i = 0; i < 19; ++i) out.v[i].add(f[i]);
    std::printf(
        "    run %d over %d songs: listed %.0f ms, settled %.0f ms, keystroke CPU %.1f ms, sort by Artist "
        "%.0f ms (load %s)\n",
        run, songs, f[1], f[2], f[9], f[13], qPrintable(figureLoad()));
    std::fflush(stdout);
  }
  return out;
}

int figuresMain(int runs, const QString& fixtures, const QStringList& sections) {
  const auto want = [&](const char* section) { return sections.contains(QLatin1String(section)); };
  QDir().mkpath(fixtures);
  std::printf("Velodia figures: %d runs each; %ld cores online; load average %s; fixtures in %s\n", runs,
              sysconf(_SC_NPROCESSORS_ONLN), qPrintable(figureLoad()), qPrintable(fixtures));
  std::fflush(stdout);
  const QString small = fixtures + QStringLiteral("/music-10k");
  const QString large = fixtures + QStringLiteral("/music-large");
  const QString library10k = fixtures + QStringLiteral("/library-10k");
  const QString library100k = fixtures + QStringLiteral("/library-100k");
  makeCorpusOnce(small, kFigureSmallFiles, kFigureSmallData);
  makeCorpusOnce(large, kFigureLargeFiles, kFigureLargeData);
  if (!figureFixtureReady(library100k)) {
    QDir(library100k).removeRecursively();
    scaleFillSongs(library100k, kFigureLargeLibrary);
    figureFixtureDone(library100k);
  }
  const double smallMb = folderBytes(small) / 1e6, largeMb = folderBytes(large) / 1e6;
  // Every file read once first, so each run finds them in the page cache.
  scaleRunChild({QStringLiteral("--floor"), small});
  scaleRunChild({QStringLiteral("--floor"), large});

  ImportFigures smallImport, largeImport;
  ScaleStat floor;
  if (want("import")) {
    printHeader("First import, 10,000 tagged files with covers");
    importRuns(fixtures, small, runs, library10k, smallImport);
    printHeader("First import, 200 large files");
    // Floor and import take turns, so a busy spell on the machine reaches both.
    importRuns(fixtures, large, runs, QString(), largeImport, [&] {
      const QList<double> f = scaleRunChild({QStringLiteral("--floor"), large});
      if (!f.isEmpty()) floor.add(f[0]);
    });
  } else if (!figureFixtureReady(library10k)) {
    ImportFigures unused;
    importRuns(fixtures, small, 1, library10k, unused);  // the restart's and the window's library
  }

  ScaleStat hashSmall, hashSmallCpu, floorSmall, hashLarge, hashLargeCpu, floorLarge;
  if (want("hashing")) printHeader("The hashing path alone, beside the floor");
  for (int run = 0; run < (want("hashing") ? runs : 0); ++run) {
    const struct {
      const QString& root;
      ScaleStat &wall, &cpu, &floor;
    } corpora[] = {{small, hashSmall, hashSmallCpu, floorSmall},
                   {large, hashLarge, hashLargeCpu, floorLarge}};
    for (const auto& c : corpora) {
      const QList<double> h = scaleRunChild({QStringLiteral("--hashing"), c.root});
      const QList<double> f = scaleRunChild({QStringLiteral("--floor"), c.root});
      if (h.size() >= 2) {
        c.wall.add(h[0]);
        c.cpu.add(h[1]);
      }
      if (!f.isEmpty()) c.floor.add(f[0]);
    }
  }

  ScaleStat restartWith, restartBare;
  const QString empty = fixtures + QStringLiteral("/library-empty");
  if (want("restart")) printHeader("Restart, nothing changed");
  for (int run = 0; run < (want("restart") ? runs : 0); ++run) {
    QDir(empty).removeRecursively();
    const QList<double> a = scaleRunChild({QStringLiteral("--restart"), library10k});
    const QList<double> b = scaleRunChild({QStringLiteral("--restart"), empty});
    if (!a.isEmpty()) restartWith.add(a[0]);
    if (!b.isEmpty()) restartBare.add(b[0]);
    std::printf("    run %d: %.0f ms with the library, %.0f ms without (load %s)\n", run, a.value(0),
                b.value(0), qPrintable(figureLoad()));
    std::fflush(stdout);
  }

  if (want("window")) printHeader("The window, started cold");
  const int windowRunCount = want("window") ? runs : 0;
  QDir(empty).removeRecursively();
  const WindowFigures bare = windowRuns(empty, 0, windowRunCount);
  const WindowFigures w10k = windowRuns(library10k, kFigureSmallFiles, windowRunCount);
  const WindowFigures w100k = windowRuns(library100k, kFigureLargeLibrary, windowRunCount);
  QDir(empty).removeRecursively();

  std::printf("\n== Velodia figures (%d runs; %ld cores; load average now %s) ==\n", runs,
              sysconf(_SC_NPROCESSORS_ONLN), qPrintable(figureLoad()));
  std::printf("  %-58s %9s %9s %9s\n", "", "min", "median", "max");
  // Shown: the library lists every song (its snapshots follow a burst of
  // changes at most every 250 ms); stored: the root's read has written them.
  printRow({QStringLiteral("first import 10,000 files (%1 MB), all shown").arg(smallMb, 0, 'f', 0),
            smallImport.wall, QStringLiteral("s"), QStringLiteral("goal <= 8.68 s (0.25 x 34.7 s)")});
  printRow({QStringLiteral("  all stored"), smallImport.read, QStringLiteral("s"), QString()});
  printRow({QStringLiteral("  its CPU, all threads"), smallImport.cpu, QStringLiteral("s"), QString()});
  printRow({QStringLiteral("  its longest UI stall"), smallImport.stall, QStringLiteral("ms"), QString()});
  printRow({QStringLiteral("first import 200 files (%1 MB), all shown").arg(largeMb, 0, 'f', 0),
            largeImport.wall, QStringLiteral("s"), QString()});
  printRow({QStringLiteral("  all stored"), largeImport.read, QStringLiteral("s"), QString()});
  printRow({QStringLiteral("  floor: SHA-1 + SHA-256, %1 threads, one read").arg(kFigureHashThreads), floor,
            QStringLiteral("s"), QString()});
  if (!floor.values.empty()) {
    std::printf("  %-58s %9.2f x   goal <= 1.03 x\n", "  all shown / floor (medians)",
                largeImport.wall.median() / floor.median());
    std::printf("  %-58s %9.2f x\n", "  all stored / floor (medians)",
                largeImport.read.median() / floor.median());
  }
  printRow({QStringLiteral("  its CPU, all threads"), largeImport.cpu, QStringLiteral("s"), QString()});
  printRow(
      {QStringLiteral("hashing path alone, 10,000 files, wall"), hashSmall, QStringLiteral("s"), QString()});
  printRow({QStringLiteral("  its CPU"), hashSmallCpu, QStringLiteral("s"), QString()});
  printRow({QStringLiteral("  floor"), floorSmall, QStringLiteral("s"), QString()});
  printRow({QStringLiteral("hashing path alone, 200 large files, wall"), hashLarge, QStringLiteral("s"),
            QString()});
  printRow({QStringLiteral("  its CPU"), hashLargeCpu, QStringLiteral("s"), QString()});
  printRow({QStringLiteral("  floor"), floorLarge, QStringLiteral("s"), QString()});
  printRow(
      {QStringLiteral("restart 10,000 songs, services idle"), restartWith, QStringLiteral("ms"), QString()});
  printRow({QStringLiteral("restart with no library, services idle"), restartBare, QStringLiteral("ms"),
            QString()});
  if (!restartWith.values.empty())
    std::printf("  %-58s %9.0f ms  goal < 300 ms\n", "  the library adds (medians)",
                restartWith.median() - restartBare.median());
  printRow({QStringLiteral("window, no library: shown"), bare.v[0], QStringLiteral("ms"), QString()});
  printRow({QStringLiteral("window, no library: VmRSS settled"), bare.v[4], QStringLiteral("MB"), QString()});
  if (!w10k.v[1].values.empty())
    std::printf("  %-58s %9.0f ms  goal < 300 ms\n", "  10,000 songs listed minus bare shown (medians)",
                w10k.v[1].median() - bare.v[0].median());
  const struct {
    const char* name;
    const WindowFigures* w;
  } libraries[] = {{"10,000", &w10k}, {"100,000", &w100k}};
  for (const auto& lib : libraries) {
    const WindowFigures& w = *lib.w;
    const QString n = QString::fromLatin1(lib.name);
    const bool big = n == QLatin1String("100,000");
    const auto row = [&](const char* what, int i, const char* unit, const char* goal) {
      printRow({n + QStringLiteral(" songs: ") + QString::fromLatin1(what), w.v[i], QString::fromLatin1(unit),
                big ? QString::fromLatin1(goal) : QString()});
    };
    row("window shown", 0, "ms", "");
    row("songs listed", 1, "ms", "");
    row("settled", 2, "ms", "goal < 800 ms");
    row("CPU by listed, all threads", 3, "ms", "");
    row("VmRSS settled", 4, "MB", "goal < 150 MB");
    row("VmHWM settled", 5, "MB", "goal < 170 MB");
    row("scroll step to repainted, median", 6, "ms", "");
    row("scroll step to repainted, worst", 7, "ms", "");
    row("VmRSS after scrolling", 8, "MB", "goal < 150 MB");
    row("search keystroke CPU, median", 9, "ms", "goal < 8 ms");
    row("search keystroke CPU, worst", 10, "ms", "goal < 8 ms");
    row("search keystroke to repainted, median", 11, "ms", "");
    row("VmRSS after searching", 12, "MB", "goal < 150 MB");
    row("sort by Artist to repainted", 13, "ms", "goal < 50 ms");
    row("sort by Artist descending to repainted", 14, "ms", "goal < 50 ms");
    row("sort by Duration to repainted", 15, "ms", "goal < 50 ms");
    row("VmRSS after sorting", 16, "MB", "goal < 150 MB");
    row("VmHWM at the end", 17, "MB", "goal < 170 MB");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && QByteArray(argv[1]).startsWith("--")) {
    const QByteArray mode(argv[1]);
    if (mode == "--window" && argc == 5)
      return figureWindowChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                               std::atoi(argv[4]));
    QCoreApplication app(argc, argv);
    if (mode == "--import" && argc == 5)
      return scaleImportChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QByteArray(argv[4]) == "1");
    if (mode == "--restart" && argc == 3) return scaleRestartChild(QString::fromLocal8Bit(argv[2]));
    if (mode == "--floor" && argc == 3) return figureFloorChild(QString::fromLocal8Bit(argv[2]));
    if (mode == "--hashing" && argc == 3) return figureHashingChild(QString::fromLocal8Bit(argv[2]));
    return 2;
  }
  QCoreApplication app(argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");  // the window children inherit it
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const QString fixtures =
      argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/velodia-bench-figures");
  const QStringList sections =
      QString::fromLocal8Bit(argc > 3 ? argv[3] : "import,hashing,restart,window").split(u',');
  return figuresMain(runs, fixtures, sections);
}
