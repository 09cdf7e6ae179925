// Builds the library snapshot from real song_model rows in a temporary
// database at 10,000 and 100,000 songs, searches it, and prints times and the
// memory the snapshot takes.
#include "app/core/heap_trim.h"
#include "app/model/library_search.h"
#include "app/model/library_song_table.h"
#include "app/model/library_view_model.h"
#include "app/platform/settings_store.h"
#include "app/storage/app_database.h"
#include "app/storage/row_writer.h"
#include "app/ui/library/songs_table_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <malloc.h>
#include <cstdio>

using namespace velodia;

namespace {

// Heap bytes in use, which (unlike the resident size) falls again when
// memory is freed.
qint64 heapBytes() {
  // Large allocations get their own mapping, which glibc counts in hblkhd and not in uordblks, so
  // both are needed to see the big arrays as well as the small blocks.
  const struct mallinfo2 info = mallinfo2();
  return qint64(info.uordblks + info.hblkhd);
}

// Turns an asynchronous task into a blocking call by running the event loop on the calling thread,
// so a QCoreApplication must exist first. A failed task ends the wait too, since both callbacks
// set the same flag.
template <typename T>
T awaitTask(const Task<T>& task) {
  // Sleeps between events, so the workers have the cores to themselves; the
  // follow-up is the event that ends the wait.
  QObject context;
  // Captured by reference below, which holds because the function does not go on until one of the
  // callbacks has set it.
  bool done = false;
  task.then(
      &context, [&done](const auto&...) { done = true; }, [&done](std::exception_ptr) { done = true; });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // One more pass, without waiting, for events already queued when the flag was set.
  QCoreApplication::processEvents();
  return task.result();
}

class BenchArtwork : public ArtworkFolderSource {
 public:
  explicit BenchArtwork(QString path) : path_(std::move(path)) {}
  Task<QString> artworkFolder() override { return readyTask(path_); }

 private:
  QString path_;
};

// Preferences that start empty and drop every change, so the figures do not depend on stored
// settings.
class NoPreferences : public PreferencesBackend {
 public:
  QVariantMap loadAll() override { return {}; }
  void write(const QString&, const QString&) override {}
  void remove(const QString&) override {}
};

// Each draw gives 16 digits, padded so that leading zeros are kept, and the surplus is cut: 40
// digits take three draws, 48 digits, of which the first 40 stay.
QString hex(QRandomGenerator& rng, int digits) {
  QString out;
  while (out.size() < digits) out += QString::number(rng.generate64(), 16).rightJustified(16, '0');
  return out.left(digits);
}

void fill(AppDatabase& db, int count) {
  // The whole fill is one task and one transaction, so the inserts share a single commit instead
  // of paying for one each.
  awaitTask(db.run([count](SqliteConnection& c) {
    // The accented names give the search's folding something to do; the queries in run() spell two
    // of them in plain letters.
    static const char* words[] = {"Tide", "Harbour", "Lights", "Night", "Söderlund", "Straße", "Amor", "Café",
                                  "Blue", "River",   "Echo",   "Stone", "Ærø",       "Glass",  "Fire"};
    // A fixed seed, so repeated runs of the same build search and measure the same rows.
    QRandomGenerator rng(42);
    c.transaction([&] {
      for (int i = 0; i < count; ++i) {
        // Twelve songs to an album and three albums to an artist: song 100 is track 5 of album 8
        // by artist 2. 10,000 songs make 834 albums and 278 artists.
        const int album = i / 12;
        const int artist = album / 3;
        NewSongOptions o;
        o.artist = std::optional<QString>(QStringLiteral("Artist %1 ").arg(artist) + words[artist % 15]);
        o.album = std::optional<QString>(QStringLiteral("Album %1 ").arg(album) + words[album % 15]);
        o.trackNumber = std::optional<qint64>(i % 12 + 1);
        o.year = std::optional<qint64>(1960 + album % 60);
        o.genre = std::optional<QString>(QString::fromUtf8(words[album % 7]));
        // Derived from the album alone, so its twelve songs share one key, unlike the content id,
        // which is drawn for each song.
        o.artworkKey = std::optional<QString>(QStringLiteral("%1").arg(album, 40, 16, QLatin1Char('0')));
        o.contentId = std::optional<QString>(hex(rng, 64));
        o.fromAccount = i % 3 == 0;
        const QString title = QString::fromUtf8(words[rng.bounded(15)]) + ' ' +
                              QString::fromUtf8(words[rng.bounded(15)]) + ' ' + QString::number(i);
        insertCompanion(
            c, newSongCompanion(hex(rng, 32) + ".flac", hex(rng, 40), title + ".flac", "flac",
                                20'000'000 + rng.bounded(10'000'000), 180000 + rng.bounded(120000), title,
                                QDateTime::fromSecsSinceEpoch(1'600'000'000 + i), o));
      }
    });
  }));
}

// The heap as the window's snapshot stream builds it: the songs read
// straight from the statement, the snapshot's parts, then what the songs
// table adds on its first search and sort.
void windowPath(AppDatabase& db, int count) {
  returnFreeHeapToSystem();
  const qint64 start = heapBytes();
  // Held until the function returns, so the pool's text is counted in every later reading.
  auto pool = std::make_shared<SongTextPool>();
  auto table = std::make_shared<LibrarySongTable>();
  table->rows =
      awaitTask(db.executor()->runRead([pool](SqliteConnection& c) { return readAllStoredSongs(c, *pool); }));
  const qint64 afterRead = heapBytes();
  SnapshotParts parts = deriveSnapshotParts(*table, false, nullptr, {});
  const qint64 afterParts = heapBytes();
  auto snapshot = std::make_shared<LibrarySnapshot>();
  snapshot->songs = std::move(parts.songs);
  snapshot->songById = std::move(parts.songById);
  snapshot->index = parts.index;
  // Lets go of what the moves left behind and of this copy of the index, leaving the snapshot as
  // the holder.
  parts = SnapshotParts();
  SongRowsCache cache(snapshot);
  // Called for what it leaves in the cache, as is order() below; the cache stays in scope through
  // the last reading so that memory is counted.
  cache.searchIndex();
  const qint64 afterSearch = heapBytes();
  cache.order(harbeck::HbColumnSort{QStringLiteral("artist"), harbeck::HbSortDirection::ascending});
  const qint64 afterSort = heapBytes();
  returnFreeHeapToSystem();
  // Each step is measured from the reading before it, so the four parts add up to the total.
  std::printf(
      "%7d songs, as the window reads them: heap %.1f MB songs (%.0f B a song), +%.1f MB snapshot parts, "
      "+%.1f MB search index, +%.1f MB one sort order; %.1f MB in all\n",
      count, (afterRead - start) / 1e6, double(afterRead - start) / count, (afterParts - afterRead) / 1e6,
      (afterSearch - afterParts) / 1e6, (afterSort - afterSearch) / 1e6, (afterSort - start) / 1e6);
}

void run(int count) {
  // /dev/shm is held in memory on Linux, which keeps disk speed out of the times. Declared before
  // the database, the folder is removed only after the database has been destroyed.
  QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/velodia-bench-XXXXXX")
                                              : QString(QDir::tempPath() + "/velodia-bench-XXXXXX"));
  AppDatabase db(dir.path());
  fill(db, count);
  LibraryRepository repo(db);
  PreferencesStore prefs(std::make_shared<NoPreferences>());
  CloudLibraryVisibility visibility{SettingsStore(prefs)};
  QDir().mkpath(dir.filePath("artwork"));
  BenchArtwork artwork(dir.filePath("artwork"));
  LibraryViewModel model(repo, artwork, visibility);

  // Read after the fill and the view model's construction, so neither counts towards the rows or
  // the snapshot.
  const qint64 before = heapBytes();
  QElapsedTimer t;
  t.start();
  SongRows rows = awaitTask(repo.selectAllSongs());
  const double selectMs = t.nsecsElapsed() / 1e6;
  const qint64 afterRows = heapBytes();

  // The conversion alone, on this thread: songs, index, songById, totals.
  double convertMs = 1e9;
  // Keeps the fastest of three rounds. The time is read before parts is destroyed, so freeing it
  // is not included.
  for (int round = 0; round < 3; ++round) {
    t.restart();
    const SnapshotParts parts = convertSnapshotRows(rows, false);
    convertMs = std::min(convertMs, t.nsecsElapsed() / 1e6);
  }

  // The whole build through the view model (worker, playlists, folder size).
  t.restart();
  LibrarySnapshotPtr snapshot = awaitTask(model.buildLibrarySnapshot(rows, {}, false));
  const double buildMs = t.nsecsElapsed() / 1e6;
  const qint64 withSnapshot = heapBytes();
  // Releases the rows so the next reading shows what the snapshot holds without them.
  rows = SongRows();
  const qint64 snapshotOnly = heapBytes();

  // Takes its own starting point, so the snapshot alive here is not in its figures, and its locals
  // are gone before the search index is measured against snapshotOnly.
  windowPath(db, count);

  std::printf("%7d songs: select %.1f ms, snapshot+index on one core %.1f ms, view-model build %.1f ms\n",
              count, selectMs, convertMs, buildMs);
  std::printf(
      "         %lld albums, %lld artists; heap: rows %.1f MB, rows+snapshot %.1f MB, snapshot alone %.1f "
      "MB\n",
      (long long)snapshot->index->albums.size(), (long long)snapshot->index->artists.size(),
      (afterRows - before) / 1e6, (withSnapshot - before) / 1e6, (snapshotOnly - before) / 1e6);

  t.restart();
  const LibrarySearchIndex searchIndex(snapshot->index->albums, snapshot->index->artists, snapshot->songs);
  std::printf("         search index build %.1f ms (%.1f MB)\n", t.nsecsElapsed() / 1e6,
              (heapBytes() - snapshotOnly) / 1e6);
  // From a single letter to a string found in none of the generated names. "artist 42" names one
  // artist at 10,000 songs, but also begins Artist 420 to 429 at 100,000.
  const char* queries[] = {"a", "ti", "tide", "soderlund", "strasse", "artist 42", "zzzz"};
  for (const char* q : queries) {
    const int rounds = 10;
    SearchResults r;
    t.restart();
    for (int i = 0; i < rounds; ++i) r = searchLibrary(searchIndex, snapshot->playlists, q);
    const double prepared = t.nsecsElapsed() / 1e6 / rounds;
    t.restart();
    // The same query without the prepared index, averaged over three rounds instead of ten. The
    // counts printed below come from the last of these.
    for (int i = 0; i < 3; ++i)
      r = searchLibrary(snapshot->index->albums, snapshot->index->artists, snapshot->playlists, q,
                        snapshot->songs);
    const double plain = t.nsecsElapsed() / 1e6 / 3;
    std::printf(
        "         search %-10s prepared %.2f ms, folding each time %.2f ms (%lld songs, %lld albums)\n", q,
        prepared, plain, (long long)r.songs.size(), (long long)r.albums.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Needed before run(), whose waits depend on the event loop.
  QCoreApplication app(argc, argv);
  // Each size gets its own folder, database and view model, all released before the next begins.
  run(10'000);
  run(100'000);
  return 0;
}
