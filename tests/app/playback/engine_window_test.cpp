#include "app/playback/engine_window.h"

#include <gtest/gtest.h>

#include <string>

using namespace velodia;

namespace {

// A queue drawn as text: 'x' a file on disk, '.' one that is not. The answers
// asked for are counted, since each may look at the disk.
struct Disk {
  std::string files;
  mutable int asked = 0;

  int size() const { return int(files.size()); }
  OnDiskAt at() const {
    return [this](int i) {
      ++asked;
      return files.at(size_t(i)) == 'x';
    };
  }
};

EngineWindow loaded(int offset, int count) {
  return EngineWindow{true, offset, count, std::nullopt};
}

}  // namespace

TEST(EngineWindow, PlanHoldsTheRunOfFilesOnDiskAroundTheCurrentSong) {
  struct Case {
    const char* files;
    int index;
    std::optional<std::pair<int, int>> window;  // offset, count
  };
  const Case cases[] = {
      {"xxxxx", 2, {{0, 5}}},  {"x.xx.x", 2, {{2, 2}}},     {"x.xx.x", 3, {{2, 2}}}, {"x.xx.x", 0, {{0, 1}}},
      {"x.xx.x", 5, {{5, 1}}}, {"x.xx.x", 1, std::nullopt},  // its own file is missing
      {"", 0, std::nullopt},   {"xxx", 3, std::nullopt},     // outside the queue
  };
  for (const Case& c : cases) {
    const Disk disk{c.files};
    const std::optional<EngineWindow> plan =
        planEngineWindow(disk.size(), c.index, disk.at(), RepeatMode::off);
    ASSERT_EQ(plan.has_value(), c.window.has_value()) << c.files << " @" << c.index;
    if (!plan) continue;
    EXPECT_TRUE(plan->loaded);
    EXPECT_EQ(plan->offset, c.window->first) << c.files << " @" << c.index;
    EXPECT_EQ(plan->count, c.window->second) << c.files << " @" << c.index;
    EXPECT_EQ(plan->loop, RepeatMode::off);
  }
  // The run stops at the first missing file on each side: the rest of the queue is never looked at.
  const Disk big{"x.xx.xxxxxxxxxxxxxxxxxxxxxxxxxx"};
  planEngineWindow(big.size(), 2, big.at(), RepeatMode::off);
  EXPECT_EQ(big.asked, 4);
}

TEST(EngineWindow, TheEngineRepeatsTheQueueOnlyWhileItHoldsAllOfIt) {
  struct Case {
    RepeatMode repeat;
    EngineWindow window;
    int queueSize;
    RepeatMode engine;
  };
  const Case cases[] = {
      {RepeatMode::all, loaded(0, 4), 4, RepeatMode::all},
      {RepeatMode::all, loaded(0, 3), 4, RepeatMode::off},  // the controller wraps round itself
      {RepeatMode::all, loaded(1, 3), 4, RepeatMode::off},
      {RepeatMode::all, EngineWindow{false, 0, 4, std::nullopt}, 4, RepeatMode::off},
      {RepeatMode::one, loaded(1, 1), 4, RepeatMode::one},
      {RepeatMode::off, loaded(0, 4), 4, RepeatMode::off},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engineLoopMode(c.repeat, c.window, c.queueSize), c.engine)
        << int(c.repeat) << " " << c.window.offset << "+" << c.window.count << " of " << c.queueSize;

  // Planned for a whole queue, the window starts out repeating it.
  const Disk disk{"xxx"};
  EXPECT_EQ(planEngineWindow(3, 1, disk.at(), RepeatMode::all)->loop, RepeatMode::all);

  // Only a change is given to the engine, and nothing while nothing is loaded.
  EngineWindow window = loaded(0, 4);
  window.loop = RepeatMode::off;
  EXPECT_EQ(loopModeChange(RepeatMode::all, window, 4), RepeatMode::all);
  EXPECT_EQ(loopModeChange(RepeatMode::all, window, 5), std::nullopt);
  EXPECT_EQ(loopModeChange(RepeatMode::off, window, 4), std::nullopt);
  window.loaded = false;
  EXPECT_EQ(loopModeChange(RepeatMode::one, window, 4), std::nullopt);
}

TEST(EngineWindow, FilesOnDiskAfterTheWindowJoinIt) {
  struct Case {
    const char* files;
    EngineWindow window;
    int joining;
  };
  const Case cases[] = {
      {"xxxxx", loaded(0, 2), 3},
      {"xxx.x", loaded(0, 1), 2},  // up to the gap
      {"xx.xx", loaded(0, 2), 0},
      {"xxx", loaded(0, 3), 0},                             // already the whole queue
      {"xxx", loaded(0, 0), 0},                             // emptied for a new load
      {"xxx", EngineWindow{false, 0, 1, std::nullopt}, 0},  // nothing loaded
  };
  for (const Case& c : cases) {
    const Disk disk{c.files};
    EXPECT_EQ(windowExtension(c.window, disk.size(), disk.at()), c.joining)
        << c.files << " " << c.window.offset << "+" << c.window.count;
  }
}

TEST(EngineWindow, InsertedSongsJoinShiftOrReloadTheWindow) {
  using K = WindowInsert::Kind;
  struct Case {
    EngineWindow window;
    int at;
    int count;
    bool allOnDisk;
    bool coveredBefore;
    K kind;
    int entry;
    int offset;
    int windowCount;
  };
  const Case cases[] = {
      // The window held the whole queue: the songs on disk join wherever they go.
      {loaded(0, 4), 4, 2, true, true, K::insertEntries, 4, 0, 6},
      {loaded(0, 4), 0, 1, true, true, K::insertEntries, 0, 0, 5},
      // Before the window (or at its start) it moves along.
      {loaded(3, 2), 1, 2, true, false, K::shift, 0, 5, 2},
      {loaded(3, 2), 3, 1, false, false, K::shift, 0, 4, 2},
      {loaded(0, 4), 0, 1, false, true, K::shift, 0, 1, 4},  // covered, but a file is missing
      // Inside it: files on disk join, a missing one breaks the run.
      {loaded(3, 3), 4, 2, true, false, K::insertEntries, 1, 3, 5},
      {loaded(3, 3), 5, 1, false, false, K::reload, 0, 3, 3},
      // After it: the window stays as it is.
      {loaded(3, 3), 6, 2, true, false, K::none, 0, 3, 3},
      {loaded(3, 3), 9, 1, false, false, K::none, 0, 3, 3},
  };
  for (const Case& c : cases) {
    const WindowInsert plan = planInsert(c.window, c.at, c.count, c.allOnDisk, c.coveredBefore);
    const std::string where = std::to_string(c.window.offset) + "+" + std::to_string(c.window.count) +
                              " at " + std::to_string(c.at);
    EXPECT_EQ(plan.kind, c.kind) << where;
    if (plan.kind == K::insertEntries) {
      EXPECT_EQ(plan.entry, c.entry) << where;
    }
    EXPECT_EQ(plan.window.offset, c.offset) << where;
    EXPECT_EQ(plan.window.count, c.windowCount) << where;
  }
}

TEST(EngineWindow, ARemovedSongLeavesTheEngineOrShiftsTheWindow) {
  struct Case {
    EngineWindow window;
    int index;
    std::optional<int> entry;
    EngineWindow after;
  };
  const EngineWindow unloaded{false, 2, 0, std::nullopt};
  const Case cases[] = {
      {loaded(2, 3), 2, 0, loaded(2, 2)},
      {loaded(2, 3), 4, 2, loaded(2, 2)},
      {loaded(2, 3), 0, std::nullopt, loaded(1, 3)},  // before: the window moves back
      {loaded(2, 3), 5, std::nullopt, loaded(2, 3)},  // after: nothing changes
      {unloaded, 0, std::nullopt, unloaded},
  };
  for (const Case& c : cases) {
    const WindowRemove plan = planRemove(c.window, c.index);
    EXPECT_EQ(plan.entry, c.entry) << c.index;
    EXPECT_EQ(plan.window, c.after) << c.index;
  }
}

TEST(EngineWindow, AMoveOutsideTheWindowLeavesItAndOneAcrossItReloads) {
  struct Case {
    int from;
    int to;
    bool coveredBefore;
    WindowMove move;
  };
  // The window holds entries 3, 4 and 5.
  const Case cases[] = {
      {0, 2, false, WindowMove::none},    // both before
      {6, 9, false, WindowMove::none},    // both after
      {1, 4, false, WindowMove::reload},  // into it
      {4, 7, false, WindowMove::reload},  // out of it
      {1, 7, false, WindowMove::reload},  // across it: its entries shift
      {3, 5, false, WindowMove::reload},  // within it
      {1, 7, true, WindowMove::moveEntry},
  };
  for (const Case& c : cases)
    EXPECT_EQ(planMove(loaded(3, 3), c.from, c.to, c.coveredBefore), c.move) << c.from << "->" << c.to;
}

TEST(EngineWindow, AnUnavailableSongGivesWayToThePlayableOneInItsDirection) {
  struct Case {
    const char* files;
    int index;
    int direction;
    RepeatMode repeat;
    std::optional<int> to;
    int skipped;
  };
  const Case cases[] = {
      {"x..x.", 1, 1, RepeatMode::off, 3, 2},
      {"x..x.", 2, -1, RepeatMode::off, 0, 2},
      {"x..x.", 4, 1, RepeatMode::off, std::nullopt, 1},  // the end of the queue
      {"x..x.", 4, 1, RepeatMode::all, 0, 1},             // wraps round
      {".x...", 0, -1, RepeatMode::off, 1, 1},            // nothing before: forwards instead
      {".x...", 0, -1, RepeatMode::all, 1, 4},            // wrapping backwards finds it
      {".....", 2, 1, RepeatMode::all, std::nullopt, 5},
      {".....", 2, -1, RepeatMode::off, std::nullopt, 3},
      {"", 0, 1, RepeatMode::off, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const Disk disk{c.files};
    const SkipPlan plan = planSkip(disk.size(), c.index, c.direction, c.repeat, disk.at());
    EXPECT_EQ(plan.to, c.to) << c.files << " @" << c.index << " dir " << c.direction;
    EXPECT_EQ(plan.skipped, c.skipped) << c.files << " @" << c.index << " dir " << c.direction;
  }
}

TEST(EngineWindow, TheNextTwoSongsAreFetchedAhead) {
  struct Case {
    int queueSize;
    int index;
    RepeatMode repeat;
    QList<int> indices;
  };
  const Case cases[] = {
      {5, 1, RepeatMode::off, {2, 3}}, {5, 3, RepeatMode::off, {4}}, {5, 4, RepeatMode::off, {}},
      {5, 4, RepeatMode::all, {0, 1}}, {2, 1, RepeatMode::all, {0}},  // never the current song again
      {1, 0, RepeatMode::all, {}},     {5, 3, RepeatMode::one, {4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(prefetchIndices(c.queueSize, c.index, c.repeat), c.indices) << c.queueSize << " @" << c.index;
}

TEST(EngineWindow, MovingToAnotherSongSeeksInTheWindowOrStartsIt) {
  using K = SwitchPlan::Kind;
  struct Case {
    EngineWindow window;
    int index;
    bool pause;
    bool play;
    bool wasRunning;
    SwitchPlan plan;
  };
  const EngineWindow none{};
  const Case cases[] = {
      // In the window: seek there, then pause, play or leave the engine as it runs.
      {loaded(2, 3), 4, true, false, true, {K::seekInWindow, false}},  // next past the end under repeat off
      {loaded(2, 3), 4, false, true, false, {K::seekInWindow, true}},  // a jump
      {loaded(2, 3), 3, false, false, true, {K::seekInWindow, std::nullopt}},
      {loaded(2, 3), 3, true, true, false, {K::seekInWindow, false}},  // pause wins
      // Outside it: start the song, playing when asked or when playback ran.
      {loaded(2, 3), 6, false, false, true, {K::start, true}},
      {loaded(2, 3), 6, false, false, false, {K::start, false}},
      {loaded(2, 3), 6, true, false, true, {K::start, false}},
      {none, 6, false, true, false, {K::start, true}},
      // Nothing loaded and nothing to play: a restored queue moves without loading.
      {none, 6, false, false, true, {K::show, std::nullopt}},
      {none, 6, true, false, false, {K::show, std::nullopt}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(planSwitch(c.window, c.index, c.pause, c.play, c.wasRunning), c.plan)
        << c.window.loaded << " @" << c.index << " pause " << c.pause << " play " << c.play << " ran "
        << c.wasRunning;
}

TEST(EngineWindow, TheCurrentSongStartsFromTheWindowTheDiskOrTheFetcher) {
  struct Case {
    EngineWindow window;
    int index;
    bool onDisk;
    bool playWanted;
    SongStart start;
  };
  const EngineWindow none{};
  const Case cases[] = {
      {loaded(2, 3), 3, true, false, SongStart::seekInWindow},
      {loaded(2, 3), 3, true, true, SongStart::seekInWindow},
      {loaded(2, 3), 6, true, false, SongStart::loadWindow},  // something is loaded: it follows
      {none, 6, true, true, SongStart::loadWindow},
      {none, 6, true, false, SongStart::show},  // a restored queue moves without loading
      {loaded(2, 3), 6, false, false, SongStart::stop},
      {none, 6, false, false, SongStart::stop},
      {loaded(2, 3), 6, false, true, SongStart::fetch},
  };
  for (const Case& c : cases)
    EXPECT_EQ(planSongStart(c.window, c.index, c.onDisk, c.playWanted), c.start)
        << c.window.loaded << " @" << c.index << " onDisk " << c.onDisk << " play " << c.playWanted;
}

TEST(EngineWindow, TheEndOfTheWindowGoesOnOrLeavesTheQueueWaiting) {
  struct Case {
    EngineWindow window;
    int queueSize;
    bool queueStops;
    bool currentOnDisk;
    AfterCompletion after;
  };
  const Case cases[] = {
      {loaded(0, 2), 5, false, true, AfterCompletion::startNext},
      {loaded(0, 2), 5, true, false, AfterCompletion::startNext},   // more queue past the window
      {loaded(3, 2), 5, false, false, AfterCompletion::startNext},  // repeat all wraps
      {loaded(3, 2), 5, true, true, AfterCompletion::loadPaused},
      {loaded(3, 2), 5, true, false, AfterCompletion::stop},
  };
  for (const Case& c : cases)
    EXPECT_EQ(planCompletion(c.window, c.queueSize, c.queueStops, c.currentOnDisk), c.after)
        << c.window.offset << "+" << c.window.count << " of " << c.queueSize << " stops " << c.queueStops;
}

TEST(EngineWindow, TheSongsOffDiskTouchTheWindowOnlyWhenItHoldsOne) {
  const SongIds order{10, 11, 12, 13, 14};
  EXPECT_TRUE(windowHoldsAny(loaded(1, 2), order, {12}));
  EXPECT_FALSE(windowHoldsAny(loaded(1, 2), order, {10, 13}));
  EXPECT_FALSE(windowHoldsAny(EngineWindow{false, 1, 2, std::nullopt}, order, {12}));
  const Disk disk{"x..x."};
  EXPECT_EQ(nextOnDisk(disk.size(), 0, disk.at()), 3);
  EXPECT_EQ(nextOnDisk(disk.size(), 3, disk.at()), std::nullopt);  // never wraps
}
