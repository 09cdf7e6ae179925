#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/playback/playback_controller.h"
#include "app/playback/player_engine.h"

#include "tests/support/await.h"
#include "tests/support/playback/fake_library.h"
#include "tests/support/playback/memory_stores.h"
#include "tests/support/playback/wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <clocale>
#include <cstring>

using namespace velodia;
using namespace std::chrono;
using velodia::testing::await;

namespace {

// The real player on the null audio output, over short generated files, on
// the wall clock: every wait is for an engine event, with a generous limit.
struct LibmpvEngineTest : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<PlayerEngine> engine;
  std::vector<EngineState> states;
  std::vector<EngineDuration> durations;
  std::vector<EngineError> errors;
  Micros lastPosition{-1};

  void SetUp() override {
    const auto lib = MpvLibrary::load();
    engine = std::make_unique<PlayerEngine>(
        PlayerEngine::libmpvPlayers(lib, {"ao=null", "ao-null-buffer=0.05"}), Clock::system());
    QObject::connect(engine.get(), &PlayerEngine::states,
                     [this](const EngineState& s) { states.push_back(s); });
    QObject::connect(engine.get(), &PlayerEngine::durations,
                     [this](const EngineDuration& d) { durations.push_back(d); });
    QObject::connect(engine.get(), &PlayerEngine::errors,
                     [this](const EngineError& e) { errors.push_back(e); });
    QObject::connect(engine.get(), &PlayerEngine::positions, [this](Micros p) { lastPosition = p; });
  }

  std::vector<EngineEntry> tones(std::initializer_list<double> seconds) {
    std::vector<EngineEntry> list;
    int n = 0;
    for (double s : seconds) {
      const QString path = dir.filePath(QStringLiteral("tone %1.wav").arg(n));
      EXPECT_TRUE(velodia::testing::writeToneWav(path, s));
      list.push_back({100 + n++, path});
    }
    return list;
  }

  template <typename P>
  bool waitFor(P done, int limitMs = velodia::testing::kWaitLimitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > limitMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  bool stateIs(const EngineState& wanted) { return !states.empty() && states.back() == wanted; }
  std::string trail() const {
    QStringList out;
    for (const EngineState& s : states)
      out << QStringLiteral("%1/%2/%3").arg(s.playing).arg(int(s.processing)).arg(s.index.value_or(-1));
    for (const EngineError& e : errors) out << QStringLiteral("E%1").arg(e.index);
    for (const EngineDuration& d : durations)
      out << QStringLiteral("D%1:%2").arg(d.index).arg(d.duration.count());
    out << QStringLiteral("pos %1").arg(lastPosition.count());
    return out.join(u' ').toStdString();
  }
};

TEST(LibmpvLoading, NumbersAreFormattedTheCWayBeforeThePlayerStarts) {
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be missing; then already "C"
  const auto lib = MpvLibrary::load();
  PlayerEngine engine(PlayerEngine::libmpvPlayers(lib, {"ao=null"}), Clock::system());
  ASSERT_NE(engine.openEngine(), nullptr);
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(LibmpvEngineTest, AQueueOfThreePlaysInOrderAndCompletes) {
  const auto entries = tones({0.6, 0.6, 0.6});
  await(engine->engineLoad(entries, Micros(0), 0));
  EXPECT_TRUE(stateIs({false, EngineProcessing::ready, 0}));
  engine->enginePlay();
  ASSERT_TRUE(waitFor([&] { return stateIs({false, EngineProcessing::completed, 2}); }));

  std::vector<int> playedIndexes;
  for (const EngineState& s : states)
    if (s.playing && s.index && (playedIndexes.empty() || playedIndexes.back() != *s.index))
      playedIndexes.push_back(*s.index);
  EXPECT_EQ(playedIndexes, (std::vector<int>{0, 1, 2}));
  for (const EngineState& s : states) {
    if (s.processing == EngineProcessing::completed) {
      EXPECT_EQ(s.index, 2);
    }
  }
  std::vector<int> durationIndexes;
  for (const EngineDuration& d : durations) {
    durationIndexes.push_back(d.index);
    EXPECT_NEAR(double(d.duration.count()), 600'000.0, 20'000.0);
  }
  EXPECT_EQ(durationIndexes, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(LibmpvEngineTest, LoadsAtAPositionPausesAndSeeksAcrossEntries) {
  // Long enough that the pause lands before the end however late it comes.
  const auto entries = tones({3.0, 3.0});
  await(engine->engineLoad(entries, milliseconds(700), 1));
  ASSERT_TRUE(waitFor([&] { return stateIs({false, EngineProcessing::ready, 1}); })) << trail();
  engine->enginePlay();
  ASSERT_TRUE(waitFor([&] { return lastPosition > milliseconds(800); })) << trail();
  engine->enginePause();
  ASSERT_TRUE(waitFor([&] { return stateIs({false, EngineProcessing::ready, 1}); }));

  await(engine->engineSeek(milliseconds(250), 0));
  ASSERT_TRUE(waitFor([&] { return stateIs({false, EngineProcessing::ready, 0}); }));
  ASSERT_TRUE(waitFor([&] { return lastPosition >= milliseconds(150) && lastPosition < milliseconds(350); }))
      << trail();
  const Micros paused = lastPosition;
  // Paused: the position holds while a few ticks pass.
  const size_t before = states.size();
  QElapsedTimer t;
  t.start();
  waitFor([&] { return t.elapsed() > 450; });
  EXPECT_EQ(lastPosition, paused);
  EXPECT_EQ(states.size(), before);

  engine->engineStop();
  EXPECT_TRUE(stateIs({false, EngineProcessing::idle, std::nullopt}));
}

TEST_F(LibmpvEngineTest, AFileThatCannotBePlayedGivesOneErrorForItsEntry) {
  auto entries = tones({0.4, 0.4});
  const QString broken = dir.filePath(QStringLiteral("broken.wav"));
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
  }
  entries.insert(entries.begin() + 1, EngineEntry{555, broken});
  await(engine->engineLoad(entries, Micros(0), 0));
  engine->enginePlay();
  ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
  EXPECT_EQ(errors.front().index, 1) << trail();
  ASSERT_TRUE(waitFor([&] { return stateIs({false, EngineProcessing::completed, 2}); }));
  EXPECT_EQ(errors.size(), 1u);
}

TEST(LibmpvController, AQueueOfThreePlaysThroughAndEndsPausedOnTheFirstSong) {
  QTemporaryDir dir;
  velodia::testing::FakeLibrary library;
  velodia::testing::FakeFiles files;
  files.root = dir.path() + u'/';
  QList<PlayableSong> list;
  for (qint64 id : {1, 2, 3}) {
    PlayableSong song = velodia::testing::songNumbered(id, true, 0);
    song.fileName = QStringLiteral("s%1.wav").arg(id);
    // The second is long enough that the pause below lands on it however late it comes.
    ASSERT_TRUE(velodia::testing::writeToneWav(files.root + song.fileName, id == 2 ? 3.0 : 0.6));
    list << song;
  }
  library.setSongs(list);
  velodia::testing::FakePlayRecorder recorder;
  velodia::testing::FakeFixDuration fixDuration;
  velodia::testing::FakeFetcher fetcher;
  velodia::testing::MemorySettings settings;
  velodia::testing::MemoryQueueRepository table;
  QueueStore store(table, settings.store, settings.writer);
  PlayerEngine engine(PlayerEngine::libmpvPlayers(MpvLibrary::load(), {"ao=null"}), Clock::system());
  PlaybackController controller(
      {&engine, &store, &library, &files, &recorder, &fixDuration, &fetcher, &Clock::system()},
      QueueRandom(1));
  std::vector<int> indexes;
  bool ended = false;
  controller.watchSnapshots(&controller, [&](const PlaybackSnapshot& s) {
    if (s.playing && (indexes.empty() || indexes.back() != s.index)) indexes.push_back(s.index);
    if (!indexes.empty() && indexes.back() == 2 && !s.playing && s.index == 0) ended = true;
  });

  await(controller.ensureInitialized());
  await(controller.playSourceCommand(SelectionSource{}, {1, 2, 3}, 0));
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return ended; }));
  // A loaded machine can move past a 0.6 s song between two published states,
  // so the playing entries seen only have to rise from the first to the last;
  // that every song was opened is checked by the durations below.
  ASSERT_FALSE(indexes.empty());
  EXPECT_EQ(indexes.front(), 0);
  EXPECT_EQ(indexes.back(), 2);
  EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end()));
  EXPECT_EQ(controller.snapshot().position, Micros(0));
  // Every song stored without a duration learned it from the engine.
  QSet<qint64> fixedIds;
  for (const auto& [id, duration] : fixDuration.fixed) fixedIds.insert(id);
  EXPECT_EQ(fixedIds, (QSet<qint64>{1, 2, 3}));
  // The end's save waits for the saves of the last song change to finish.
  EXPECT_TRUE(velodia::testing::waitUntil(
      [&] { return await(settings.store.readSetting("queue_index")) == "0"; }));

  // Play again from the first song; pause on the second and seek while paused.
  await(controller.play());
  ASSERT_TRUE(velodia::testing::waitUntil(
      [&] { return controller.snapshot().playing && controller.snapshot().index == 1; }));
  await(controller.pause());
  ASSERT_EQ(controller.snapshot().index, 1);
  // The engine reports the pause a moment later.
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return !controller.snapshot().playing; }));
  await(controller.seekCommand(milliseconds(100)));
  EXPECT_FALSE(controller.snapshot().playing);
  EXPECT_EQ(await(settings.store.readSetting("queue_position_ms")), "100");
  // The player can still report its place from before the seek for a moment.
  EXPECT_TRUE(
      velodia::testing::waitUntil([&] { return controller.snapshot().position == milliseconds(100); }));
  EXPECT_EQ(await(settings.store.readSetting("queue_position_ms")), "100");
}

// A controller over the real player, its library of short files and
// fakes for the rest; played on the null output, timed or as fast as it
// takes samples, so a file can end between two position polls and before
// the first one.
struct ShortFilesRig {
  QTemporaryDir dir;
  velodia::testing::FakeLibrary library;
  velodia::testing::FakeFiles files;
  velodia::testing::FakePlayRecorder recorder;
  velodia::testing::FakeFixDuration fixDuration;
  velodia::testing::FakeFetcher fetcher;
  velodia::testing::MemorySettings settings;
  velodia::testing::MemoryQueueRepository table;
  QueueStore store{table, settings.store, settings.writer};
  std::unique_ptr<PlayerEngine> engine;
  std::unique_ptr<PlaybackController> controller;
  QList<qint64> failed;
  std::vector<PlaybackSnapshot> seen;

  explicit ShortFilesRig(bool untimed) {
    files.root = dir.path() + u'/';
    QStringList options{"ao=null"};
    if (untimed) options << "ao-null-untimed=yes";
    engine = std::make_unique<PlayerEngine>(PlayerEngine::libmpvPlayers(MpvLibrary::load(), options),
                                            Clock::system());
  }
  // Songs 1.. over the files, with the durations a tag reader would store.
  void songs(const QList<std::pair<QString, qint64>>& filesAndMs) {
    QList<PlayableSong> list;
    qint64 id = 1;
    for (const auto& [name, ms] : filesAndMs) {
      PlayableSong song = velodia::testing::songNumbered(id++, true, ms);
      song.fileName = name;
      list << song;
    }
    library.setSongs(list);
    controller = std::make_unique<PlaybackController>(
        PlaybackController::Dependencies{engine.get(), &store, &library, &files, &recorder, &fixDuration,
                                         &fetcher, &Clock::system()},
        QueueRandom(1));
    QObject::connect(controller.get(), &PlaybackController::songFailed,
                     [this](const PlayableSong& s) { failed << s.id; });
    controller->watchSnapshots(controller.get(), [this](const PlaybackSnapshot& s) { seen.push_back(s); });
  }
  QString copyFixture(const QString& format, int n) {
    const QString name = QStringLiteral("s%1.").arg(n) + format;
    QFile::copy(QStringLiteral(VELODIA_SOURCE_DIR "/tests/fixtures/audio/tone.") + format, files.root + name);
    return name;
  }
  // Plays the whole queue from its first song and waits until it ends, paused
  // on the first song again.
  bool playThrough(SongIds ids) {
    await(controller->ensureInitialized());
    await(controller->playSourceCommand(SelectionSource{}, ids, 0));
    const auto ended = [&] {
      const PlaybackSnapshot& s = controller->snapshot();
      return recorder.recorded.size() >= ids.size() && !s.playing && s.index == 0;
    };
    return velodia::testing::waitUntil(ended);
  }
  // Once ended, the first song is loaded again, paused at its start: libmpv
  // puts the start of some files a few microseconds in (the MP3 fixture's
  // first frame is at 3 µs).
  bool waitsAtTheStart() {
    const auto loaded = [&] {
      return engine->lastState() == EngineState{false, EngineProcessing::ready, 0} &&
             await(settings.store.readSetting("queue_index")) == "0" &&
             await(settings.store.readSetting("queue_position_ms")) == "0";
    };
    return velodia::testing::waitUntil(loaded) && controller->snapshot().position < milliseconds(1);
  }
  QList<int> indexesPlayed() const {
    QList<int> out;
    for (const PlaybackSnapshot& s : seen)
      if (s.playing && (out.isEmpty() || out.back() != s.index)) out << s.index;
    return out;
  }
};

// One queue holding each format of the fixtures (0.2 to 0.4 s each): every
// song plays, counts and hands over to the next, and the queue ends paused
// on its first song.
TEST(LibmpvShortFiles, EachFormatOfTheFixturesPlaysCountsAndMovesOn) {
  const QStringList formats{"mp3", "m4a", "aac", "flac", "wav", "ogg", "oga", "opus", "aif", "aiff", "caf"};
  ShortFilesRig rig(true);
  QList<std::pair<QString, qint64>> songs;
  SongIds ids;
  for (const QString& format : formats) {
    songs.append({rig.copyFixture(format, int(songs.size())), 200});
    ids.append(songs.size());
  }
  rig.songs(songs);
  ASSERT_TRUE(rig.playThrough(ids)) << rig.recorder.recorded.size();
  EXPECT_EQ(rig.recorder.recorded, QList<qint64>(ids.begin(), ids.end()));
  EXPECT_TRUE(rig.failed.isEmpty());
  EXPECT_TRUE(rig.waitsAtTheStart()) << rig.controller->snapshot().position.count();
}

// The case on the timed output: two 0.36 s MP3 files play in turn
// and the queue ends, instead of staying paused at 0:00.
TEST(LibmpvShortFiles, ShortMp3FilesPlayInRealTime) {
  ShortFilesRig rig(false);
  rig.songs({{rig.copyFixture("mp3", 1), 360}, {rig.copyFixture("mp3", 2), 360}});
  ASSERT_TRUE(rig.playThrough({1, 2})) << rig.recorder.recorded.size();
  EXPECT_EQ(rig.recorder.recorded, (QList<qint64>{1, 2}));
  // A loaded machine can play a whole file between two published states:
  // the plays counted above show each song; the states only rise, and the
  // queue showed the second song before it ended.
  const QList<int> played = rig.indexesPlayed();
  EXPECT_TRUE(std::is_sorted(played.begin(), played.end()));
  EXPECT_TRUE(std::any_of(rig.seen.begin(), rig.seen.end(), [](const PlaybackSnapshot& s) { return s.index == 1; }));
}

// From 0.1 s up, with a long file between short ones, as fast as the output
// takes samples: each song counts and moves on.
TEST(LibmpvShortFiles, FilesOfAnyLengthFromATenthOfASecondPlayInTurn) {
  ShortFilesRig rig(true);
  QList<std::pair<QString, qint64>> songs;
  for (const double seconds : {0.1, 20.0, 0.1, 0.25}) {
    const QString name = QStringLiteral("tone %1.wav").arg(songs.size());
    ASSERT_TRUE(velodia::testing::writeToneWav(rig.files.root + name, seconds));
    songs.append({name, qint64(seconds * 1000)});
  }
  rig.songs(songs);
  ASSERT_TRUE(rig.playThrough({1, 2, 3, 4})) << rig.recorder.recorded.size();
  EXPECT_EQ(rig.recorder.recorded, (QList<qint64>{1, 2, 3, 4}));
  EXPECT_TRUE(rig.failed.isEmpty());
  // Each length the engine told was that song's own: none needed a fix.
  for (const auto& [id, duration] : rig.fixDuration.fixed)
    ADD_FAILURE() << "song " << id << " fixed to " << duration.count();
  const QList<int> played = rig.indexesPlayed();
  EXPECT_TRUE(std::is_sorted(played.begin(), played.end()));
}

}  // namespace
