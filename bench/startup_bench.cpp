// Time from process start to the first painted window, with an empty library
// and with one of 100,000 songs, and the memory in use once the 100,000 songs
// are listed. Each case runs in a child process of its own so it starts cold.
#include "app/core/task.h"
#include "app/platform/settings_store.h"
#include "app/startup/app_root.h"
#include "app/startup/entry_sequence.h"
#include "app/startup/service_locator.h"
#include "app/storage/app_database.h"
#include "app/storage/row_writer.h"
#include "app/storage/song_model.h"
#include "app/ui/library/library_placeholder_view.h"
#include "host/host_channels.h"
#include "host/main_window.h"
#include "seam/messenger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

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

void fill(const QString& folder, int count) {
  AppDatabase db(folder);
  Task<void> work = db.run([count](SqliteConnection& connection) {
    const QDateTime added = QDateTime::fromSecsSinceEpoch(1700000000);
    for (int start = 0; start < count; start += 500) {
      connection.transaction([&] {
        for (int i = start; i < std::min(count, start + 500); ++i) {
          const QString n = QString::number(i);
          NewSongOptions options;
          options.artist = std::optional<QString>(QStringLiteral("Artist ") + QString::number(i % 2500));
          options.album = std::optional<QString>(QStringLiteral("Album ") + QString::number(i / 12));
          options.trackNumber = std::optional<qint64>(i % 12 + 1);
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

class FirstPaint : public QObject {
 public:
  double at = -1;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && at < 0) at = msSinceProcessStart();
    return QObject::eventFilter(o, e);
  }
};

// One cold start in this process: prints first paint and, for a library, the
// time until its songs are listed and the memory then.
int child(const QString& data, const QString& config, int expectSongs) {
  int argc = 1;
  char name[] = "startup_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  PreferencesStore::setShared(std::make_shared<PreferencesStore>(std::make_shared<IniPreferences>(config)));
  seam::MessageHub hub;
  host::MainWindow window;
  FirstPaint paint;
  window.installEventFilter(&paint);
  window.content()->installEventFilter(&paint);
  host::installHostChannels(hub.host());
  ServiceLocator locator;
  StartOptions options;
  options.dataFolder = data;
  Task<AppRoot*> started = runEntrySequence({hub.app(), &window, window.content(), {}}, &locator, options);
  QElapsedTimer limit;
  limit.start();
  while (limit.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (paint.at < 0 || !started.isDone()) continue;
    AppRoot* root = started.result();
    if (root->preparation() != LibraryPreparation::ready) continue;
    if (root->view()->songs().rowCount() < expectSongs) continue;
    break;
  }
  std::printf("%.0f %.0f %lld\n", paint.at, msSinceProcessStart(), (long long)residentBytes());
  std::fflush(stdout);
  std::_Exit(0);  // a cold start is all that is measured
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && QByteArray(argv[1]) == "--child")
    return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));

  QCoreApplication app(argc, argv);
  for (int songs : {0, 100000}) {
    QTemporaryDir dir;
    const QString data = dir.filePath("data");
    if (songs) fill(data, songs);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY"))
      env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(),
            {"--child", data, dir.filePath("velodia.conf"), QString::number(songs)});
    p.waitForFinished(120000);
    const QList<QByteArray> figures = p.readAllStandardOutput().trimmed().split(' ');
    std::printf(
        "startup: %6d songs: first paint %s ms after process start; songs listed after %s ms; "
        "resident memory then %.1f MB\n",
        songs, figures.value(0).constData(), figures.value(1).constData(), figures.value(2).toDouble() / 1e6);
  }
  return 0;
}
