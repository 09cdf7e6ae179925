/*
 * Drives PlayerEngine over a scripted fake player and a hand-moved clock, so waits of several
 * seconds pass without real time. The fixture's factory hands the player to the engine but keeps a
 * raw pointer, through which tests script the player and read the calls it received. Signals fill
 * the state, duration, error and position lists, and the log sink fills lines. The player exists
 * only after the engine has opened, so a test runs load() or openEngine() before it touches the
 * pointer. The last tests build their own engine because they need factories that fail.
 */
#include "app/playback/player_engine.h"
#include "app/core/clock.h"
#include "app/core/log.h"

#include "tests/support/await.h"
#include "tests/support/playback/fake_media_player.h"

#include <gtest/gtest.h>

using namespace velodia;
using namespace std::chrono;
using velodia::testing::await;
using velodia::testing::drainEvents;
using velodia::testing::FakeMediaPlayer;

namespace {

// Song ids start at 100, so id and index can't be confused: entry 1 is song 101 at /m/1.flac.
std::vector<EngineEntry> entries(int n) {
  std::vector<EngineEntry> list;
  for (int i = 0; i < n; ++i) list.push_back({100 + i, QStringLiteral("/m/%1.flac").arg(i)});
  return list;
}

// An engine over a fake player on a hand-driven clock.
struct EngineTest : ::testing::Test {
  // Declared before the engine, which is built with the clock and the address of availability;
  // members are constructed in this order.
  ManualClock clock;
  // Null until the factory runs. Ownership leaves with the returned unique_ptr, so this pointer
  // only observes.
  FakeMediaPlayer* player = nullptr;
  EngineAvailability availability;
  // Held by pointer so that TearDown() can destroy the engine while the clock is still there to
  // run out its timers.
  std::unique_ptr<PlayerEngine> engineHolder = std::make_unique<PlayerEngine>(
      [this] {
        auto p = std::make_unique<FakeMediaPlayer>();
        player = p.get();
        return p;
      },
      clock, &availability);
  PlayerEngine& engine = *engineHolder;
  std::vector<EngineState> states;
  std::vector<EngineDuration> durations;
  std::vector<EngineError> errors;
  std::vector<Micros> positions;
  QStringList lines;

  void SetUp() override {
    // The sink captures the fixture, so TearDown() has to clear it before the fixture goes away.
    setLogSink([this](const QString& line) { lines << line; });
    QObject::connect(&engine, &PlayerEngine::states, [this](const EngineState& s) { states.push_back(s); });
    QObject::connect(&engine, &PlayerEngine::durations,
                     [this](const EngineDuration& d) { durations.push_back(d); });
    QObject::connect(&engine, &PlayerEngine::errors, [this](const EngineError& e) { errors.push_back(e); });
    QObject::connect(&engine, &PlayerEngine::positions, [this](Micros p) { positions.push_back(p); });
  }
  void TearDown() override {
    setLogSink({});
    // A manual clock must not die holding delay timers: let them run out.
    engineHolder.reset();
    clock.advance(10'000);
    drainEvents();
  }

  // Moves time in 10 ms steps and delivers events after each, so work queued by one step runs
  // before the next. The length is rounded up: pass(25) advances 30 ms.
  void pass(qint64 ms) {
    for (qint64 t = 0; t < ms; t += 10) {
      clock.advance(10);
      drainEvents();
    }
  }

  // Loads n entries; the player makes the entry current with a known duration.
  void load(int n, int index, Micros position = Micros(0)) {
    // The order matters: the first load creates the player while events drain, and only then can
    // its duration be set. The task is awaited last because the clock moves only inside pass().
    Task<void> loading = engine.engineLoad(entries(n), position, index);
    drainEvents();
    player->duration = 180;
    pass(20);
    await(loading);
  }
};

TEST_F(EngineTest, LoadingLeavesThePlayerPausedAtTheEntryAndPosition) {
  load(3, 1, seconds(30));
  // The open names the start index, and the seek follows it, in seconds.
  EXPECT_EQ(player->calls, (QStringList{"volume 100", "open /m/0.flac,/m/1.flac,/m/2.flac at 1", "seek 30"}));
  EXPECT_FALSE(player->playing);
  EXPECT_EQ(availability.current(), std::optional<bool>(true));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), (EngineState{false, EngineProcessing::ready, 1}));
  pass(20);
  ASSERT_FALSE(durations.empty());
  EXPECT_EQ(durations.back(), (EngineDuration{1, seconds(180), 101}));
}

TEST_F(EngineTest, AnEntryThatNeverComesUpEndsTheWaitAfterThreeSeconds) {
  Task<void> loading = engine.engineLoad(entries(2), seconds(5), 1);
  // No duration is ever set, so nothing tells the engine that entry 1 came up. At 2990 ms it still
  // waits; 30 ms more take it past the 3 s limit, and the seek is sent all the same.
  pass(2990);
  EXPECT_FALSE(loading.isDone());
  pass(30);
  await(loading);
  EXPECT_TRUE(player->calls.contains("seek 5"));
}

TEST_F(EngineTest, ACompletionRightAfterAnEntryChangeWaitsForTheStateCheck) {
  load(2, 0);
  engine.enginePlay();
  pass(1000);
  player->moveTo(1, 120);
  pass(300);
  player->finish();  // the player says completed 0.3 s after the move
  for (const EngineState& s : states) EXPECT_NE(s.processing, EngineProcessing::completed);
  // The completion is held back, not dropped: the last state still says playing, and completed
  // arrives with the check further down.
  EXPECT_EQ(states.back(), (EngineState{true, EngineProcessing::ready, 1}));
  pass(350);  // 650 ms after the move
  EXPECT_EQ(states.back(), (EngineState{false, EngineProcessing::completed, 1}));
}

TEST_F(EngineTest, LoopingPlaylistsNeverComplete) {
  for (RepeatMode mode : {RepeatMode::all, RepeatMode::one}) {
    // Both modes share one fixture, so states of the first round must not count in the second.
    states.clear();
    engine.engineSetLoop(mode);
    load(2, 1);
    engine.enginePlay();
    pass(700);
    player->finish();
    // Longer than the 650 ms after which the test above sees a completion, so a late one would
    // show up here.
    pass(700);
    for (const EngineState& s : states) EXPECT_NE(s.processing, EngineProcessing::completed) << int(mode);
  }
  EXPECT_TRUE(player->calls.contains("loop all"));
  EXPECT_TRUE(player->calls.contains("loop one"));
}

TEST_F(EngineTest, ErrorsNameTheEntryThatNeverOpened) {
  load(4, 1);  // entry 1 has its duration
  engine.enginePlay();
  pass(30);
  player->moveTo(2, 0);  // entry 2 does not open; the player goes on to 3
  player->moveTo(3, 200);
  // No index is given, so the engine has to find the culprit: entry 1 had 180 s and entry 3 has
  // 200 s, while entry 2 left with a duration of 0.
  player->fail();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].index, 2);

  // A second report within 1.5 s without an entry change is the same failure.
  pass(500);
  player->fail();
  EXPECT_EQ(errors.size(), 1u);
  // Now 1600 ms after the first report but only 1100 ms after the ignored one: the window counts
  // from the first and is not extended by repeats.
  pass(1100);
  player->fail();
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(EngineTest, AShortFirstEntryThatEndsAtOnceIsNotBlamedForTheNext) {
  load(3, 0);
  engine.enginePlay();
  // No pass() runs between play and failure, so the engine gets no timer tick in which to notice
  // the changes.
  player->moveTo(1, 0);  // before the duration probe ever looked
  player->moveTo(2, 50);
  player->fail();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].index, 1);
}

TEST_F(EngineTest, AnEntryWhoseTurnWasNeverSeenIsNamedByThePlayer) {
  load(4, 0);
  engine.enginePlay();
  pass(30);
  player->moveTo(3, 200);  // entries 1 and 2 went by between two looks
  // The jump from 0 to 3 leaves both 1 and 2 as candidates; the index given by the player settles
  // it.
  player->fail(2);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].index, 2);
}

TEST_F(EngineTest, PositionsAreEmittedOnlyWhenTheyChange) {
  load(1, 0);
  engine.enginePlay();
  player->position = 1.25;
  pass(400);
  player->position = 1.45;
  pass(400);
  // A place before the start is reported as 0. Each value stood still for at least 200 ms, yet
  // appears once in the list.
  player->position = -0.1;
  pass(200);
  EXPECT_EQ(positions, (std::vector<Micros>{milliseconds(1250), milliseconds(1450), Micros(0)}));
  engine.engineStop();
  // After a stop the player's position is no longer passed on, and the idle state carries no
  // index.
  player->position = 3;
  pass(400);
  EXPECT_EQ(positions.size(), 3u);
  EXPECT_EQ(states.back(), (EngineState{false, EngineProcessing::idle, std::nullopt}));
}

TEST_F(EngineTest, ASeeksPlaceIsToldAtOnceAndHeldUntilThePlayerPlaysFromIt) {
  load(2, 0);
  engine.enginePlay();
  player->position = 1.25;
  pass(200);
  engine.enginePause();
  player->slowSeeks = true;
  player->loadDuration = 180;
  Task<void> seeking = engine.engineSeek(milliseconds(250), 1);
  pass(20);
  await(seeking);
  // The entry change must come before the seek, or the seek would apply to the old entry. Only the
  // last two calls are compared, as loading has logged its own.
  EXPECT_EQ(player->calls.mid(player->calls.size() - 2), (QStringList{"jump 1", "seek 0.25"}));
  player->finishSeek(0.2244);  // paused, it lands a little before
  pass(400);
  // The landing at 224.4 ms stays hidden while paused, so the shown place doesn't jump back from
  // the 250 ms asked for.
  EXPECT_EQ(positions, (std::vector<Micros>{milliseconds(1250), milliseconds(250)}));
  engine.enginePlay();
  pass(200);
  EXPECT_EQ(positions.back(), microseconds(224'400));

  // A player that never says its seek is done is listened to again after a while.
  await(engine.engineSeek(seconds(2)));
  player->position = 2.5;
  // finishSeek() is not called this time: after 2800 ms the target of 2 s still stands, and by
  // 3200 ms the player's 2.5 s comes through.
  pass(2800);
  EXPECT_EQ(positions.back(), seconds(2));
  pass(400);
  EXPECT_EQ(positions.back(), milliseconds(2500));
}

TEST_F(EngineTest, PlaylistEditsUseThePlayersTargets) {
  load(5, 0);
  player->calls.clear();
  // The player's target is the entry to land in front of, counted before the removal, so moving 1
  // to 3 is sent as 4. Moving backwards needs no shift, a move onto itself sends nothing, and the
  // second move undoes the first.
  engine.engineMove(1, 3);
  engine.engineMove(3, 1);
  engine.engineMove(2, 2);
  EXPECT_EQ(player->calls, (QStringList{"move 1 4", "move 3 1"}));
  EXPECT_EQ(player->playlist, (QStringList{"/m/0.flac", "/m/1.flac", "/m/2.flac", "/m/3.flac", "/m/4.flac"}));

  engine.engineInsertAt(1, {{7, "/m/a.flac"}, {8, "/m/b.flac"}});
  EXPECT_EQ(player->playlist, (QStringList{"/m/0.flac", "/m/a.flac", "/m/b.flac", "/m/1.flac", "/m/2.flac",
                                           "/m/3.flac", "/m/4.flac"}));
  // Index 7 is the end of the seven entries, where an added entry already stands, so no move
  // follows.
  engine.engineInsertAt(7, {{9, "/m/c.flac"}});
  EXPECT_EQ(player->playlist.last(), "/m/c.flac");
  EXPECT_FALSE(player->calls.contains("move 7 7"));
  engine.engineRemoveAt(0);
  EXPECT_EQ(player->playlist.first(), "/m/a.flac");
  // Lengths name the song of the entry as it is after the edits.
  player->moveTo(2, 200);
  ASSERT_FALSE(durations.empty());
  EXPECT_EQ(durations.back(), (EngineDuration{2, seconds(200), 101}));
  player->moveTo(6, 100);
  EXPECT_EQ(durations.back(), (EngineDuration{6, seconds(100), 9}));
}

TEST_F(EngineTest, VolumeIsClampedAndSentInPercent) {
  await(engine.engineSetVolume(1.4));
  EXPECT_EQ(engine.volume(), 1.0);
  await(engine.engineSetVolume(-0.2));
  EXPECT_EQ(engine.volume(), 0.0);
  await(engine.engineSetVolume(0.25));
  // Has to stop the test on failure, since player would still be null below.
  ASSERT_NE(engine.openEngine(), nullptr);
  EXPECT_EQ(player->volumePercent, 25);  // the volume set before opening
  await(engine.engineSetVolume(1.4));
  EXPECT_EQ(player->volumePercent, 100);
}

TEST_F(EngineTest, CallsBeforeLoadingDoNothing) {
  engine.enginePlay();
  await(engine.engineSeek(seconds(3), 1));
  engine.engineRemoveAt(0);
  // The factory sets this pointer, so null proves that none of the calls opened the engine.
  EXPECT_EQ(player, nullptr);
}

TEST_F(EngineTest, TheFirstLoadWaitsForTheOpeningAndARepeatChoiceAloneOpensNothing) {
  // Lets the test choose the moment at which the opening finishes.
  TaskSource<void> opening;
  int asked = 0;
  engine.setOpening([&] {
    ++asked;
    return opening.task();
  });
  engine.engineSetLoop(RepeatMode::one);
  EXPECT_EQ(player, nullptr);
  Task<void> loading = engine.engineLoad(entries(1));
  drainEvents();
  EXPECT_EQ(player, nullptr);
  opening.setValue();
  drainEvents();
  ASSERT_NE(player, nullptr);
  player->duration = 180;
  pass(20);
  await(loading);
  // The repeat mode chosen before opening was kept and is sent ahead of the playlist.
  EXPECT_EQ(player->calls, (QStringList{"volume 100", "loop one", "open /m/0.flac at 0"}));
  load(2, 0);
  // The second load reuses the open player and doesn't ask for the opening again.
  EXPECT_EQ(asked, 1);
}

TEST(EngineOpening, AFailedOpeningIsFinalAndLoggedOnce) {
  QStringList lines;
  setLogSink([&](const QString& line) { lines << line; });
  ManualClock clock;
  int tries = 0;
  EngineAvailability availability;
  PlayerEngine engine(
      [&]() -> std::unique_ptr<MediaPlayer> {
        ++tries;
        // The expected log line names the exception type and leaves out this message.
        throw std::runtime_error("/usr/lib/secret");
      },
      clock, &availability);
  EXPECT_EQ(engine.openEngine(), nullptr);
  Task<void> load = engine.engineLoad(entries(2));
  EXPECT_TRUE(load.isDone());
  engine.engineSetLoop(RepeatMode::all);
  // Opening, loading and setting the loop all needed a player, yet the factory ran once: the
  // failure is remembered.
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(lines, QStringList{"audio: o motor não abriu (runtime_error)"});
  EXPECT_EQ(availability.current(), std::optional<bool>(false));
  // The sink refers to the local list, so it must be dropped before the list goes out of scope.
  setLogSink({});
}

TEST(EngineOpening, WithoutLibmpvTheEngineRunsSilently) {
  QStringList lines;
  setLogSink([&](const QString& line) { lines << line; });
  const auto lib = checkLibmpv(QStringLiteral("libmpv-that-is-not-here.so.9"));
  EXPECT_EQ(lib, nullptr);
  ManualClock clock;
  // A null library still yields a factory; it fails when the engine opens, which gives the second
  // log line. The later calls add none.
  PlayerEngine engine(PlayerEngine::libmpvPlayers(lib), clock);
  await(engine.engineLoad(entries(1)));
  engine.enginePlay();
  engine.engineStop();
  EXPECT_FALSE(engine.isActive());
  EXPECT_EQ(lines, (QStringList{"audio: a libmpv não abriu (LibmpvLoadException)",
                                "audio: o motor não abriu (EngineStateException)"}));
  setLogSink({});
}

}  // namespace
