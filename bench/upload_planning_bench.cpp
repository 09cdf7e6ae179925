// Plans the upload rows of a library of 100,000 songs that already has its
// 100,000 upload rows, against a catalogue of 100,000 other songs, with
// nothing changed since the last planning: the time of one planUploads,
// with and without excluded folders (over a table of roots, and over the
// program's index of the library's files).

#include "app/cloud/media/library_file_roots.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/media/upload_planning.h"
#include "app/core/clock.h"
#include "app/library/media_hasher.h"
#include "app/playback/playback_ports.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velodia;

namespace {

constexpr int kPlanSongs = 100000;

// Turns the event loop until the task is done, then once more, so events posted as it finished run
// before the caller goes on. If result() gives a reference, decltype(auto) keeps it one, so a
// caller passing a temporary task must use or copy the result in the same statement.
template <typename T>
decltype(auto) planBenchAwait(const Task<T>& task) {
  while (!task.isDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  QCoreApplication::processEvents();
  return task.result();
}

// Pads the number on the left to 64 characters: 42 with 'c' gives 62 times c, then 42. Different
// fills give ids that cannot meet.
QString planBenchContentId(int n, char fill) {
  return QString::number(n).rightJustified(64, QLatin1Char(fill));
}

class PlanBenchCatalog : public BackupCatalogAccess {
 public:
  Catalog catalog;
  Catalog currentCatalog() const override { return catalog; }
  Task<void> applyCatalogMedia(QStringList) override { return readyTask(); }
};

// Every song counts as present and its name stands for its path, so no disk lookups by this class
// enter the timings.
class PlanBenchFiles : public SongFiles {
 public:
  bool isOnDisk(const QString&) const override { return true; }
  Task<QStringList> resolvePaths(QStringList names) override { return readyTask(names); }
};

// Every song in one of ten roots; the check asks for each.
class PlanBenchRoots : public FileRootIndex {
 public:
  QHash<QString, QStringList> roots;
  QStringList rootIdsOf(const QString& fileKey) const override { return roots.value(fileKey); }
};

// Starts empty and drops every write, so no setting outlasts the run.
class PlanBenchPrefs : public PreferencesBackend {
 public:
  QVariantMap loadAll() override { return {}; }
  void write(const QString&, const QString&) override {}
  void remove(const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  AppDatabase database(dir.path());
  planBenchAwait(database.run([](SqliteConnection& c) {
    // One transaction for all the rows; otherwise SQLite would commit each of the 100,000 inserts
    // by itself.
    c.transaction([&] {
      for (int i = 0; i < kPlanSongs; ++i) {
        const QString name = QStringLiteral("song-%1.mp3").arg(i);
        // Every tenth song (0, 10, 20 and so on) is a favourite and the rest hold null there.
        // Sizes and added times rise with i, so no two songs tie on either.
        c.execute(
            QStringLiteral("INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, "
                           "duration_ms, title, added_at, favorited_at, content_id, has_file) VALUES (?, ?, "
                           "?, 'mp3', ?, 180000, ?, ?, ?, ?, 1)"),
            {name, QStringLiteral("sha1-%1").arg(i), name, qint64(4'000'000 + i), name,
             qint64(1'600'000'000 + i), i % 10 == 0 ? SqlValue(qint64(1'650'000'000)) : SqlValue(),
             planBenchContentId(i, 'c')});
      }
    });
  }));

  PlanBenchCatalog catalog;
  QList<CatalogEntry> entries;
  entries.reserve(kPlanSongs);
  const QString stamp = QStringLiteral("1700000000000-0000-") + QString(32, QLatin1Char('a'));
  // Filled with 'd' where the songs have 'c', so none of the library's content ids is in the
  // catalogue.
  for (int i = 0; i < kPlanSongs; ++i) {
    const QJsonObject data{{"kind", "audio"}, {"size", 4'000'000}, {"name", "x.mp3"}, {"format", "mp3"}};
    entries.append(putEntry(data, QStringLiteral("media"), stamp, planBenchContentId(i, 'd')));
  }
  catalog.catalog = catalogFromEntries(entries);

  ManualClock clock;
  MediaHasher hasher(nullptr);
  PlanBenchFiles files;
  // The engine is given addresses, so the objects behind them are declared before it and outlive
  // it.
  UploadEngine engine({&database, &clock, &catalog, &hasher, &files});
  CatalogHead head;
  // 2^50 bytes, far above the songs' total of about 405 GB (100,000 times 4,000,000, plus about 5
  // GB from the rising i).
  head.usage.quotaBytes = qint64(1) << 50;

  QElapsedTimer timer;
  timer.start();
  // The queue starts empty here, so this run pays for writing the rows and is reported apart from
  // the medians.
  planBenchAwait(planUploads(&engine, head));
  const qint64 firstMs = timer.elapsed();
  const qint64 rows = planBenchAwait(database.run([](SqliteConnection& c) {
    return c.selectOne(QStringLiteral("SELECT count(*) FROM transfer_queue_model"))->at(0).toInt();
  }));
  std::printf("first planning (writes %lld rows): %lld ms\n", static_cast<long long>(rows),
              static_cast<long long>(firstMs));

  // Five plannings, each a minute later on the manual clock, which is moved before the timer
  // restarts. Sorted times of 35, 38, 40, 41 and 90 ms give a median of 40 (times[2]) and a worst
  // of 90. The engine is captured by reference, so each call measures whichever folder filter is
  // set at that moment.
  auto median = [&](const char* label) {
    std::vector<qint64> times;
    for (int run = 0; run < 5; ++run) {
      clock.advance(60'000);
      timer.restart();
      planBenchAwait(planUploads(&engine, head));
      times.push_back(timer.elapsed());
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: median %lld ms, worst %lld ms (target < 1000 ms)\n", label,
                static_cast<long long>(times[2]), static_cast<long long>(times.back()));
  };
  median("planning again, nothing changed");

  // One of ten roots excluded: every song's roots are looked up, a tenth fall out.
  PlanBenchRoots roots;
  roots.roots.reserve(kPlanSongs);
  // Song 13 goes to root-3, as does every song whose number ends in 3, so excluding that root
  // takes out 10,000 songs.
  for (int i = 0; i < kPlanSongs; ++i)
    roots.roots.insert(QStringLiteral("song-%1.mp3").arg(i), {QStringLiteral("root-%1").arg(i % 10)});
  PreferencesStore preferences(std::make_shared<PlanBenchPrefs>());
  ComputerBackupOptionsStore options{SettingsStore(preferences)};
  planBenchAwait(options.saveExcludedRoots({QStringLiteral("root-3")}));
  const BackupFolderFilter filter(&roots, &options);
  engine.folderFilter = &filter;
  engine.computerOptions = &options;
  // This planning is not timed: it makes the change the new filter brings, so the median after it
  // again covers runs with nothing to change.
  clock.advance(60'000);
  planBenchAwait(planUploads(&engine, head));  // drops the excluded tenth
  median("planning again with one root of ten excluded");

  // The same over the index the program keeps of the library's files.
  LibraryIndexDatabase index(dir.path());
  // Keeps the same split as the table above: song i lies in root i % 10, and file_key repeats the
  // name in song_model. The path f13.mp3 differs from the key song-13.mp3, so a lookup has to go
  // by the key.
  planBenchAwait(index.run([](SqliteConnection& c) {
    c.transaction([&] {
      for (int r = 0; r < 10; ++r)
        c.execute(QStringLiteral("INSERT INTO library_root_model (id, kind, path, display_name, available, "
                                 "added_at) VALUES (?, 'folder', ?, 'r', 1, '2024-01-01T00:00:00.000Z')"),
                  {QStringLiteral("root-%1").arg(r), QStringLiteral("/m/%1").arg(r)});
      for (int i = 0; i < kPlanSongs; ++i)
        c.execute(QStringLiteral("INSERT INTO library_file_model (root_id, relative_path, size, modified_at, "
                                 "sha1, file_key, seen_at) VALUES (?, ?, 1, 1, 'x', ?, 1)"),
                  {QStringLiteral("root-%1").arg(i % 10), QStringLiteral("f%1.mp3").arg(i),
                   QStringLiteral("song-%1.mp3").arg(i)});
    });
  }));
  LibraryFileRoots fileRoots(&index);
  // Waited for before the filter is used, so the loading stays out of the timings.
  planBenchAwait(fileRoots.loaded());
  const BackupFolderFilter indexFilter(&fileRoots, &options);
  // The options still exclude root-3 and the same songs fall out, so no untimed planning is needed
  // before this median.
  engine.folderFilter = &indexFilter;
  median("planning again with one root of ten excluded, over the library's index");
  return 0;
}
