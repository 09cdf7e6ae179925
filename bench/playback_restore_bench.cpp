// Saving and restoring a play queue of 20,000 songs through the queue table of
// a real main database on disk, and turning a 20,000-song library snapshot
// into the songs playback reads.
#include "app/playback/library_playback_songs.h"
#include "app/playback/queue_store.h"
#include "app/playback/queue_table_repository.h"
#include "app/storage/app_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velodia;

namespace {

// Times four operations on one fixed 20,000-song queue and library, then prints median, best and
// worst. main builds the storage and settings objects, waits for the database to open, then passes
// each operation to measure as a lambda that blocks in awaitTask until its task is done. The order
// matters: the read and restore runs use the rows left by the save runs and the index stored after
// them. The settings live in an in-memory map, so only the queue table touches the database.
constexpr int kSongs = 20'000;
constexpr int kRuns = 15;

class MemoryBackend : public PreferencesBackend {
 public:
  QVariantMap content;
  QVariantMap loadAll() override { return content; }
  void write(const QString& key, const QString& value) override { content.insert(key, value); }
  void remove(const QString& key) override { content.remove(key); }
};

class NoRecorder : public SettingsChangeRecorder {
 public:
  Task<void> markSettingChanged(const QString&) override { return readyTask(); }
};

// Runs the event loop in slices of at most about 1 ms until the task is done. There is no time
// limit, so a task that never finishes hangs the bench.
template <typename T>
decltype(auto) awaitTask(const Task<T>& task) {
  while (!task.isDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return task.result();
}

struct Figures {
  double median = 0;
  double best = 0;
  double worst = 0;
};

template <typename F>
Figures measure(F run) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    QElapsedTimer timer;
    timer.start();
    run();
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  // With 15 sorted runs, ms[15 / 2] is ms[7], which has seven runs on either side.
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

void print(const char* what, const Figures& f) {
  std::printf("%-44s median %8.2f ms   best %8.2f ms   worst %8.2f ms\n", what, f.median, f.best, f.worst);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  AppDatabase database(dir.path());
  QueueTableRepository repository(database);
  auto backend = std::make_shared<MemoryBackend>();
  PreferencesStore preferences(backend);
  SettingsStore settings(preferences);
  NoRecorder recorder;
  SyncedSettingsWriter writer(settings, recorder);
  QueueStore store(repository, settings, writer);

  // A shuffled queue over the whole library: every row differs in both places.
  QueueState state;
  for (int i = 1; i <= kSongs; ++i) state.baseOrder.append(i);
  // The fixed seed gives the same shuffle on each start, so figures from different runs compare
  // the same queue.
  QueueRandom random(7);
  state.order = state.baseOrder;
  shuffleList(state.order, random);
  state.shuffle = true;
  state.index = kSongs / 2;
  // Waiting here keeps the time to open the database out of the first save run.
  awaitTask(database.opened());

  const Figures save = measure([&] { awaitTask(store.saveQueue(state, AlbumSource{QStringLiteral("k")})); });
  awaitTask(store.saveIndexAndPosition(state.index, std::chrono::seconds(42)));

  const Figures read = measure([&] {
    const std::vector<QueueEntryRow> rows = awaitTask(repository.readQueueEntries());
    if (rows.size() != size_t(kSongs)) std::printf("wrong row count\n");
  });
  const Figures restore = measure([&] {
    const RestoredQueue restored = awaitTask(store.restoreQueue());
    // Comparing whole states also covers shuffle and the index, 10,000, besides both orders.
    if (restored.state != state) std::printf("restored queue differs\n");
  });

  SongList library;
  for (int i = 1; i <= kSongs; ++i) {
    auto song = std::make_shared<Song>();
    song->id = i;
    song->fileName = QStringLiteral("%1.flac").arg(i);
    song->title = QStringLiteral("Song %1").arg(i);
    // The remainder spreads the songs over 300 artists, so song 301 shares Artist 1 with song 1.
    song->artist = QStringLiteral("Artist %1").arg(i % 300);
    library.append(song);
  }
  const Figures convert = measure([&] { playableSongsOf(library); });

  std::printf("queue of %d songs (shuffled), %d runs each\n", kSongs, kRuns);
  print("save (replace every row, one transaction)", save);
  print("read the queue table", read);
  print("restore (table + settings + checks)", restore);
  print("library snapshot -> playback songs", convert);
  return 0;
}
