// Reads the playlists a playlist action works on, in a temporary database of
// 10,000 and 100,000 songs with 20 playlists of 50 songs: through a whole
// library snapshot and through the playlists and their songs alone. Prints
// the times and the heap held by what each read answers.
#include "app/model/library_view_model.h"
#include "app/platform/settings_store.h"
#include "app/storage/app_database.h"
#include "app/storage/row_writer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <malloc.h>
#include <algorithm>
#include <cstdio>

using namespace velodia;

namespace {

// Compares the cost of loading a whole library snapshot with that of loading the playlists alone,
// in time and in heap. For each library size, playlistBenchRun fills a temporary database, adds
// the playlists through the repository, then runs three rounds of each read. Each round samples
// the heap before the read and again while its answer is still held, so the difference includes
// what that answer keeps allocated. The line printed has the shortest time and the largest heap
// growth of the three.
qint64 playlistBenchHeap() {
  const struct mallinfo2 info = mallinfo2();
  // glibc counts large blocks that it maps separately in hblkhd, outside uordblks, so big arrays
  // would be missed without the sum.
  return qint64(info.uordblks + info.hblkhd);
}

// Sleeps between events instead of polling, so the completion has to arrive through this thread's
// event loop. Failure sets the flag too; otherwise a failed task would leave the loop waiting
// forever.
template <typename T>
T playlistBenchAwait(const Task<T>& task) {
  QObject context;
  bool done = false;
  task.then(
      &context, [&done](const auto&...) { done = true; }, [&done](std::exception_ptr) { done = true; });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // One more pass handles events still queued at completion, so that their work is less likely to
  // fall into the next measurement.
  QCoreApplication::processEvents();
  return task.result();
}

class PlaylistBenchArtwork : public ArtworkFolderSource {
 public:
  explicit PlaylistBenchArtwork(QString path) : path_(std::move(path)) {}
  Task<QString> artworkFolder() override { return readyTask(path_); }

 private:
  QString path_;
};

class PlaylistBenchPreferences : public PreferencesBackend {
 public:
  QVariantMap loadAll() override { return {}; }
  void write(const QString&, const QString&) override {}
  void remove(const QString&) override {}
};

void playlistBenchFill(AppDatabase& db, int count) {
  playlistBenchAwait(db.run([count](SqliteConnection& c) {
    // One transaction around all the inserts avoids a commit for every song, which would dominate
    // the fill at 100,000 rows.
    c.transaction([&] {
      for (int i = 0; i < count; ++i) {
        NewSongOptions o;
        // 36 songs to an artist and 12 to an album give each full artist three albums: songs 36 to
        // 71 are Artist 1 with Albums 3 to 5.
        o.artist = std::optional<QString>(QStringLiteral("Artist %1").arg(i / 36));
        o.album = std::optional<QString>(QStringLiteral("Album %1").arg(i / 12));
        o.artworkKey = std::optional<QString>(QStringLiteral("%1").arg(i / 12, 40, 16, QLatin1Char('0')));
        const QString title = QStringLiteral("Song %1").arg(i);
        // The number is padded to 32 hex digits, so song 255 ends in ff and each song has its own
        // key.
        const QString key = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
        insertCompanion(
            c, newSongCompanion(key + ".flac", key + "00000000", title + ".flac", "flac", 25'000'000, 200'000,
                                title, QDateTime::fromSecsSinceEpoch(1'600'000'000 + i), o));
      }
    });
  }));
}

void playlistBenchRun(int count) {
  // /dev/shm is held in memory on Linux, which keeps disk speed out of the figures where it
  // exists.
  QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/velodia-bench-XXXXXX")
                                              : QString(QDir::tempPath() + "/velodia-bench-XXXXXX"));
  AppDatabase db(dir.path());
  playlistBenchFill(db, count);
  LibraryRepository repo(db);
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  for (int p = 0; p < 20; ++p) {
    const qint64 id = playlistBenchAwait(repo.createPlaylistRecord(QStringLiteral("Mix %1").arg(p), now));
    QList<qint64> songs;
    // Spreads the picks over the library and keeps ids within 1 to count: p = 1, k = 2 gives 977 +
    // 262 = 1239, so id 1240. The offsets in one playlist reach 49 * 131 = 6419, below the smaller
    // count of 10,000, so no song repeats within it.
    for (int k = 0; k < 50; ++k) songs.append(1 + (qint64(p) * 977 + qint64(k) * 131) % count);
    playlistBenchAwait(repo.appendPlaylistItems(id, songs, now));
  }
  PreferencesStore prefs(std::make_shared<PlaylistBenchPreferences>());
  CloudLibraryVisibility visibility{SettingsStore(prefs)};
  QDir().mkpath(dir.filePath("artwork"));
  PlaylistBenchArtwork artwork(dir.filePath("artwork"));

  double wholeMs = 1e9, aloneMs = 1e9;
  qint64 wholeHeap = 0, aloneHeap = 0;
  for (int round = 0; round < 3; ++round) {
    // A new model each round means that nothing an earlier model holds can shorten this read.
    LibraryViewModel model(repo, artwork, visibility);
    const qint64 before = playlistBenchHeap();
    QElapsedTimer t;
    t.start();
    const LibrarySnapshotPtr snapshot = playlistBenchAwait(model.loadLibrarySnapshot());
    wholeMs = std::min(wholeMs, t.nsecsElapsed() / 1e6);
    // The snapshot is still in scope here, so its memory is part of the difference.
    wholeHeap = std::max(wholeHeap, playlistBenchHeap() - before);
  }
  for (int round = 0; round < 3; ++round) {
    LibraryViewModel model(repo, artwork, visibility);
    const qint64 before = playlistBenchHeap();
    QElapsedTimer t;
    t.start();
    const QList<Playlist> playlists = playlistBenchAwait(model.loadPlaylists());
    aloneMs = std::min(aloneMs, t.nsecsElapsed() / 1e6);
    aloneHeap = std::max(aloneHeap, playlistBenchHeap() - before);
  }
  std::printf(
      "%7d songs, 20 playlists of 50: whole snapshot %.1f ms (%.1f MB), playlists alone %.2f ms (%.2f MB)\n",
      count, wholeMs, wholeHeap / 1e6, aloneMs, aloneHeap / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  playlistBenchRun(10'000);
  playlistBenchRun(100'000);
  return 0;
}
