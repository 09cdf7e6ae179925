// Time from a play command to the engine reporting playback, with the real
// libmpv on the null audio output over short generated WAV files.
#include "app/core/clock.h"
#include "app/playback/playback_controller.h"
#include "app/playback/player_engine.h"
#include "app/playback/queue_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace velodia;

namespace {

void putLe(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

// Builds the whole file in memory as 16-bit mono PCM and returns the path it was given. At 20
// seconds there are 882,000 samples, so the data chunk is 1,764,000 bytes and the RIFF size field
// 1,764,036.
QString writeTone(const QString& path, double seconds) {
  const int rate = 44100;
  const quint32 samples = quint32(seconds * rate);
  QByteArray out("RIFF");
  putLe(out, 36 + samples * 2, 4);
  out.append("WAVEfmt ");
  // The format chunk length, 16, takes four bytes; the PCM format tag and the channel count, both
  // 1, take two each.
  for (quint32 v : {16u, 1u, 1u}) putLe(out, v, v == 16u ? 4 : 2);
  putLe(out, rate, 4);
  // The byte rate is 44,100 samples times 2 bytes, 88,200; the next field is the 2-byte size of
  // one mono frame.
  putLe(out, rate * 2, 4);
  putLe(out, 2, 2);
  putLe(out, 16, 2);
  out.append("data");
  putLe(out, samples * 2, 4);
  for (quint32 i = 0; i < samples; ++i)
    putLe(out, quint32(qint16(800 * std::sin(6.2832 * 440 * i / rate))) & 0xffff, 2);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(out);
  return path;
}

// Returns true once the condition holds and false after the limit. The condition is tested before
// any event is processed, so one that already holds returns at once.
template <typename P>
bool pumpUntil(P done, int limitMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// Tells only whether the task finished in time. The result is not read, so a true return does not
// say that the task succeeded.
template <typename T>
bool awaitTask(const Task<T>& task) {
  return pumpUntil([&] { return task.isDone(); });
}

void report(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  // Picks the sample at rank q * n, capped at the last one: for 30 samples the median is index 15
  // and p90 index 27, and a single sample gives index 0 for both. The list must not be empty,
  // because size() - 1 would wrap around.
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  std::printf("%-34s n=%-3zu median %7.2f ms  p90 %7.2f ms  max %7.2f ms\n", name, ms.size(), at(0.5),
              at(0.9), ms.back());
}

// The library side in memory, as small as the controller allows.
class BenchLibrary : public PlaybackLibrary {
 public:
  std::shared_ptr<const PlayableSongs> songs;
  std::shared_ptr<const PlayableSongs> currentSongs() const override { return songs; }
};
class BenchFiles : public SongFiles {
 public:
  QString root;
  bool isOnDisk(const QString&) const override { return true; }
  Task<QStringList> resolvePaths(QStringList names) override {
    // Joins by plain concatenation, so root has to end with a slash; main adds it when calling
    // throughController.
    for (QString& name : names) name = root + name;
    return readyTask(names);
  }
};
class NoPlays : public PlayRecorder, public FixDuration {
 public:
  Task<void> record(qint64) override { return readyTask(); }
  Task<void> run(qint64, Micros) override { return readyTask(); }
};
class NoFetcher : public SongFetcher {
 public:
  Task<SongFetch> status(PlayableSong) override { return readyTask(SongFetch::failed); }
  Task<SongFetch> download(PlayableSong) override { return readyTask(SongFetch::failed); }
  void prefetch(QList<PlayableSong>) override {}
  Task<bool> playerOnlineCheck() override { return readyTask(false); }
  void setPlaying(bool) override {}
};
// Keeps the last rows written and hands them back on a read, so saving the queue costs no disk
// access in the controller timings.
class MemoryTable : public QueueRepository {
 public:
  std::vector<QueueEntryRow> rows;
  Task<void> replaceQueueEntries(std::vector<QueueEntryRow> r) override {
    rows = std::move(r);
    return readyTask();
  }
  Task<std::vector<QueueEntryRow>> readQueueEntries() override { return readyTask(rows); }
};
class MemoryPrefs : public PreferencesBackend {
 public:
  QVariantMap loadAll() override { return {}; }
  void write(const QString&, const QString&) override {}
  void remove(const QString&) override {}
};
class NoMarks : public SettingsChangeRecorder {
 public:
  Task<void> markSettingChanged(const QString&) override { return readyTask(); }
};

// From a play-source command to the published snapshot that says playing.
std::vector<double> throughController(std::shared_ptr<const MpvLibrary> lib, const QString& root,
                                      int rounds) {
  BenchLibrary library;
  auto songs = std::make_shared<PlayableSongs>();
  for (qint64 id = 1; id <= 3; ++id) {
    PlayableSong song;
    song.id = id;
    // Ids start at 1 but file names at 0, matching the files main writes: id 1 is t0.wav and id 3
    // is t2.wav.
    song.fileName = QStringLiteral("t%1.wav").arg(id - 1);
    song.hasFile = true;
    songs->insert(id, song);
  }
  library.songs = songs;
  BenchFiles files;
  files.root = root;
  NoPlays plays;
  NoFetcher fetcher;
  MemoryTable table;
  PreferencesStore prefs(std::make_shared<MemoryPrefs>());
  NoMarks marks;
  SettingsStore settings(prefs);
  QueueStore store(table, settings, SyncedSettingsWriter(settings, marks));
  PlayerEngine engine(PlayerEngine::libmpvPlayers(lib, {"ao=null"}), Clock::system());
  // The same plays object fills two slots, since it implements both interfaces. The controller is
  // declared last and so destroyed first, while the objects it points to still exist.
  PlaybackController controller(
      {&engine, &store, &library, &files, &plays, &plays, &fetcher, &Clock::system()}, QueueRandom(1));
  awaitTask(controller.ensureInitialized());
  std::vector<double> ms;
  QElapsedTimer t;
  for (int r = 0; r < rounds; ++r) {
    t.restart();
    controller.playSourceCommand(SelectionSource{}, {1, 2, 3}, r % 3);
    // The index is checked along with playing, so a snapshot that plays a different entry does not
    // end the timing.
    if (!pumpUntil([&] { return controller.snapshot().playing && controller.snapshot().index == r % 3; }))
      break;
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
    awaitTask(controller.stopCommand());
    // Waits for the stop to show in the snapshot, so the next round cannot take the old playing
    // state for its own start. It runs after the sample is stored and adds nothing to it.
    pumpUntil([&] { return !controller.snapshot().playing; });
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto lib = checkLibmpv();
  if (!lib) {
    std::printf("libmpv not available\n");
    return 1;
  }
  QTemporaryDir dir;
  std::vector<EngineEntry> entries;
  for (int i = 0; i < 3; ++i)
    entries.push_back({i + 1, writeTone(dir.filePath(QStringLiteral("t%1.wav").arg(i)), 20.0)});

  PlayerEngine engine(PlayerEngine::libmpvPlayers(lib, {"ao=null"}), Clock::system());
  bool playing = false;
  // The lambda writes to a local by reference, and the waits below read that flag while they pump
  // events.
  QObject::connect(&engine, &PlayerEngine::states, [&](const EngineState& s) { playing = s.playing; });

  const int rounds = 30;
  std::vector<double> cold, loadAndPlay, resume, jump;
  QElapsedTimer t;

  // First play: the player is created, the window loaded, then played.
  t.start();
  if (!awaitTask(engine.engineLoad(entries, Micros(0), 0))) return 2;
  engine.enginePlay();
  if (!pumpUntil([&] { return playing; })) return 3;
  cold.push_back(double(t.nsecsElapsed()) / 1e6);

  for (int r = 0; r < rounds; ++r) {
    engine.engineStop();
    // Cleared by hand, because a true left from the previous round would end the wait below before
    // this load has played.
    playing = false;
    t.restart();
    if (!awaitTask(engine.engineLoad(entries, Micros(0), r % 3))) return 4;
    engine.enginePlay();
    if (!pumpUntil([&] { return playing; })) return 5;
    loadAndPlay.push_back(double(t.nsecsElapsed()) / 1e6);

    engine.enginePause();
    if (!pumpUntil([&] { return !playing; })) return 6;
    // Restarted only after the pause has been reported, so the sample covers the resume alone.
    t.restart();
    engine.enginePlay();
    if (!pumpUntil([&] { return playing; })) return 7;
    resume.push_back(double(t.nsecsElapsed()) / 1e6);

    t.restart();
    // The target is the entry after the loaded one, wrapping round: round 2 loads index 2 and
    // seeks to index 0. The sample ends when the seek task finishes, not at a playing report.
    if (!awaitTask(engine.engineSeek(Micros(0), (r + 1) % 3))) return 8;
    jump.push_back(double(t.nsecsElapsed()) / 1e6);
  }

  const std::vector<double> controllerStart = throughController(lib, dir.path() + u'/', rounds);

  std::printf("playback start (libmpv, ao=null, 3 x 20 s WAV)\n");
  report("first play (open + load + play)", cold);
  report("load window + play", loadAndPlay);
  report("play from paused", resume);
  report("jump to another entry (seek)", jump);
  // The list is empty when the very first controller round timed out, and report needs at least
  // one sample.
  if (!controllerStart.empty()) report("play source command -> snapshot", controllerStart);
  return 0;
}
