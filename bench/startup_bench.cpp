// Time from process start to the first painted library window, with an empty
// library and with one of 100,000 songs; with the 100,000 songs listed, one
// scroll step of the songs table, a search from the query reaching the
// table's state to the repainted table, and the memory in use. Each case
// runs in a child process of its own so it starts cold.
#include "app/storage/app_database.h"
#include "app/storage/row_writer.h"
#include "app/storage/song_model.h"
#include "bench/bench_window.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <cstdio>

using namespace velodia;
using velodia::bench::FirstPaint;
using velodia::bench::msSinceProcessStart;

namespace {

qint64 residentBytes() {
  QFile f("/proc/self/statm");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return f.readAll().split(' ').value(1).toLongLong() * 4096;
}

// With albumSongs 0, every song is an album of its own (album i/12 but artist
// i%2500), the index's worst case; else albums of that many songs by one artist.
void fill(const QString& folder, int count, int albumSongs = 0) {
  AppDatabase db(folder);
  Task<void> work = db.run([count, albumSongs](SqliteConnection& connection) {
    const QDateTime added = QDateTime::fromSecsSinceEpoch(1700000000);
    for (int start = 0; start < count; start += 500) {
      connection.transaction([&] {
        for (int i = start; i < std::min(count, start + 500); ++i) {
          const QString n = QString::number(i);
          NewSongOptions options;
          const int album = albumSongs > 0 ? i / albumSongs : i / 12;
          const int artist = albumSongs > 0 ? album % 2500 : i % 2500;
          options.artist = std::optional<QString>(QStringLiteral("Artist ") + QString::number(artist));
          options.album = std::optional<QString>(QStringLiteral("Album ") + QString::number(album));
          options.trackNumber = std::optional<qint64>(albumSongs > 0 ? i % albumSongs + 1 : i % 12 + 1);
          options.tagsEdited = false;
          options.playCount = 0;
          insertCompanion(
              connection,
              newSongCompanion(n + QStringLiteral(".mp3"), QStringLiteral("sha1-") + n,
                               QStringLiteral("Song ") + n + QStringLiteral(".mp3"), QStringLiteral("mp3"),
                               4000000 + i, 180000, QStringLiteral("Song ") + n, added, options));
        }
      });
    }
  });
  while (!work.isDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  work.result();
}

double startupMedian(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void startupScrollSteps(shell::LibraryWindow& window) {
  const std::vector<double> steps = bench::scrollSteps(window, 400);
  std::printf("startup: scroll step of songs-list (%d rows in view): median %.2f ms, worst %.2f ms\n",
              window.songsTableView()->list()->viewport()->height() / harbeck::HbColumnList::kRowHeight,
              startupMedian(steps), *std::max_element(steps.begin(), steps.end()));
}

void startupSearches(shell::LibraryWindow& window) {
  for (const char* query : {"Song 12345", "Artist 7", "Album 333", "zzzz", ""}) {
    const bench::WindowStep step = bench::searchStep(window, QString::fromUtf8(query));
    std::printf(
        "startup: search \"%s\": %lld rows; in the table's state after %.1f ms, repainted after %.1f ms\n",
        query, (long long)step.rows, step.derivedMs, step.repaintedMs);
  }
}

// One cold start in this process: prints first paint and, for a library, the
// time until its songs are listed, scrolling, searching and the memory.
int child(const QString& data, const QString& config, int expectSongs) {
  int argc = 1;
  char name[] = "startup_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  bench::WindowStart start(data, config, expectSongs);
  start.waitListed();
  const FirstPaint& paint = start.paint;
  const std::vector<std::pair<QString, double>>& steps = start.steps;
  const double listedAt = msSinceProcessStart();
  if (!steps.empty()) {
    // The entry sequence ends when the root is made, which starts the read.
    std::pair<QString, double> slowest{QString(), -1};
    for (size_t i = 0; i + 1 < steps.size(); ++i)
      if (steps[i + 1].second - steps[i].second > slowest.second)
        slowest = {steps[i].first, steps[i + 1].second - steps[i].second};
    std::printf(
        "startup: entry sequence from %.0f to %.0f ms after process start (slowest step %s, %.0f ms)\n",
        steps.front().second, steps.back().second, qPrintable(slowest.first), slowest.second);
  }
  std::printf(
      "startup: %6d songs: library window first painted %.0f ms after process start (%.0f ms of CPU by "
      "then)\n",
      expectSongs, paint.at, paint.cpuMs);
  if (expectSongs > 0 && paint.window) {
    std::printf("startup: resident memory with the songs listed %.1f MB (at %.0f ms)\n",
                residentBytes() / 1e6, listedAt);
    startupScrollSteps(*paint.window);
    startupSearches(*paint.window);
    std::printf("startup: resident memory after scrolling and searching %.1f MB\n", residentBytes() / 1e6);
  }
  std::fflush(stdout);
  std::_Exit(0);  // a cold start is all that is measured
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && QByteArray(argv[1]) == "--child")
    return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
  QCoreApplication app(argc, argv);
  // startup_bench [--album-songs K] [SONGS ...]: the libraries to start with
  // (0 and 100,000 by default).
  // startup_bench [--album-songs K] --fill DIR N leaves a library in place, for
  // profiling one child under a tool:
  //   heaptrack startup_bench --child DIR/data DIR/velodia.conf N
  QStringList args = app.arguments().mid(1);
  int albumSongs = 0;
  if (args.size() >= 2 && args[0] == QLatin1String("--album-songs")) {
    albumSongs = args[1].toInt();
    args = args.mid(2);
  }
  if (args.size() == 3 && args[0] == QLatin1String("--fill")) {
    fill(args[1] + QStringLiteral("/data"), args[2].toInt(), albumSongs);
    return 0;
  }
  std::vector<int> counts;
  for (const QString& a : args) counts.push_back(a.toInt());
  if (counts.empty()) counts = {0, 100000};
  if (albumSongs > 0) std::printf("startup: albums of %d songs\n", albumSongs);
  for (int songs : counts) {
    QTemporaryDir dir;
    const QString data = dir.filePath("data");
    if (songs) fill(data, songs, albumSongs);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY"))
      env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(),
            {"--child", data, dir.filePath("velodia.conf"), QString::number(songs)});
    p.waitForFinished(180000);
    std::fputs(p.readAllStandardOutput().constData(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
