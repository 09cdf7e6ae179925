// Time from process start to the first painted library window, with an empty
// library and with one of 100,000 songs; with the 100,000 songs listed, one
// scroll step of the songs table, a search from the query reaching the
// table's state to the repainted window, and the memory in use. Each case
// runs in a child process of its own so it starts cold.
#include "app/core/task.h"
#include "app/platform/settings_store.h"
#include "app/startup/app_root.h"
#include "app/startup/app_services.h"
#include "app/startup/entry_sequence.h"
#include "app/storage/app_database.h"
#include "app/storage/row_writer.h"
#include "app/storage/song_model.h"
#include "app/ui/library/songs_table_view.h"
#include "app/ui/shell/library_window.h"
#include "host/host_channels.h"
#include "host/main_window.h"
#include "kits/harbeck/hb_column_list.h"
#include "seam/messenger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>

using namespace velodia;

namespace {

// Milliseconds since this process started, from the kernel's start time.
double msSinceProcessStart() {
  QFile stat("/proc/self/stat");
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  const double startTicks = fields.value(19).toDouble();  // field 22 of the file
  const double ticks = double(sysconf(_SC_CLK_TCK));
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  return (boot.tv_sec + boot.tv_nsec / 1e9 - startTicks / ticks) * 1000.0;
}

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

// The first paint inside the library window once it lists `expect` songs.
class FirstPaint : public QObject {
 public:
  QPointer<shell::LibraryWindow> window;
  int expect = 0;
  double at = -1;
  double cpuMs = 0;  // of all the process's threads until then
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && at < 0 && window && o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      harbeck::HbColumnList* list = window->songsTableView()->list();
      const bool listed =
          expect == 0 ? window->isAncestorOf(w) : (w == list->viewport() && list->rowCount() >= expect);
      if (listed) {
        at = msSinceProcessStart();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
      }
    }
    return QObject::eventFilter(o, e);
  }
};

double startupMedian(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One step of the wheel (three rows) scrolled and painted, many times over.
void startupScrollSteps(shell::LibraryWindow& window) {
  harbeck::HbColumnList* list = window.songsTableView()->list();
  QScrollBar* bar = list->verticalScrollBar();
  std::vector<double> steps;
  QElapsedTimer t;
  for (int i = 0; i < 400; ++i) {
    t.start();
    bar->setValue(bar->value() + 3 * harbeck::HbColumnList::kRowHeight);
    list->viewport()->repaint();
    steps.push_back(t.nsecsElapsed() / 1e6);
  }
  std::printf("startup: scroll step of songs-list (%d rows in view): median %.2f ms, worst %.2f ms\n",
              list->viewport()->height() / harbeck::HbColumnList::kRowHeight, startupMedian(steps),
              *std::max_element(steps.begin(), steps.end()));
}

// From handing the query to the table to the repainted window.
void startupSearches(shell::LibraryWindow& window) {
  for (const char* query : {"Song 12345", "Artist 7", "Album 333", "zzzz", ""}) {
    QElapsedTimer t;
    t.start();
    window.onSearchChanged(QString::fromUtf8(query), true);
    SongsTableController& table = window.songsTable();
    while (table.isDeriving() || table.state().query != QString::fromUtf8(query))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double derived = t.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();  // the body's layout
    window.repaint();
    std::printf(
        "startup: search \"%s\": %lld rows; in the table's state after %.1f ms, repainted after %.1f ms\n",
        query, (long long)table.state().rows.size(), derived, t.nsecsElapsed() / 1e6);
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
  PreferencesStore::setShared(std::make_shared<PreferencesStore>(std::make_shared<IniPreferences>(config)));
  seam::MessageHub hub;
  host::MainWindow window;
  window.resize(1280, 800);
  FirstPaint paint;
  paint.expect = expectSongs;
  app.installEventFilter(&paint);
  host::installHostChannels(hub.host());
  std::unique_ptr<AppServices> services;
  StartOptions options;
  options.dataFolder = data;
  // Each step of the entry sequence, timed up to the next one.
  std::vector<std::pair<QString, double>> steps;
  options.trace = [&steps](const QString& step) { steps.emplace_back(step, msSinceProcessStart()); };
  Task<AppRoot*> started = runEntrySequence({hub.app(), &window, window.content(), {}}, &services, options);
  QElapsedTimer limit;
  limit.start();
  // Waits for events as the program's own loop does: a loop that polls would
  // take a core from the workers that read and build the library.
  QTimer wake;
  wake.start(20);
  while (limit.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!started.isDone()) continue;
    AppRoot* root = started.result();
    if (!paint.window) paint.window = root->window();
    if (paint.at >= 0) break;
  }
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
