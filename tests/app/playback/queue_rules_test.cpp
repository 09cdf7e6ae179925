/*
 * Pins down the queue functions, which take a QueueState and return the changed one, and the
 * threshold computed from a song's length. In the table tests each case holds an input or an
 * operation, and one loop compares the results. A state carries two lists: order is what plays,
 * and baseOrder is what comes back when shuffle is turned off. The index points into order and
 * must follow the current song through every edit; an empty queue has index 0. Shuffling draws
 * from a seeded QueueRandom, so its results can be repeated.
 */
#include "app/playback/play_threshold.h"
#include "app/playback/queue_state.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace velodia;
using namespace std::chrono;

namespace {

// Gives both lists the same content, which fits an unshuffled queue only; tests of shuffled queues
// fill the state by hand.
QueueState queue(SongIds order, int index, RepeatMode repeat = RepeatMode::off) {
  QueueState s;
  s.order = order;
  s.baseOrder = order;
  s.index = index;
  s.repeat = repeat;
  return s;
}

// Text for failure messages: order 3 1 over base 1 3 at index 0 with shuffle on reads "[3 1] base
// [1 3] @0 shuffled".
QString describe(const QueueState& s) {
  QStringList order, base;
  for (qint64 id : s.order) order << QString::number(id);
  for (qint64 id : s.baseOrder) base << QString::number(id);
  return QStringLiteral("[%1] base [%2] @%3%4")
      .arg(order.join(u' '), base.join(u' '))
      .arg(s.index)
      .arg(s.shuffle ? " shuffled" : "");
}

}  // namespace

TEST(QueueRules, PreviousRestartsAfterThreeSeconds) {
  struct Case {
    int index;
    Micros position;
    RepeatMode repeat;
    int expected;
  };
  // The time is looked at before the wrap: at 4 s even repeat all stays on the first song. Only
  // repeat all wraps; repeat one stays at 0 like off. The limit is compared in microseconds, so a
  // single one over 3 s already restarts.
  const Case cases[] = {
      {2, milliseconds(3000), RepeatMode::off, 1},  // exactly 3 s still goes back
      {2, milliseconds(3100), RepeatMode::off, 2},  // restarts the current song
      {2, Micros(3'000'001), RepeatMode::off, 2},
      {0, seconds(1), RepeatMode::off, 0},  // first song restarts
      {0, seconds(1), RepeatMode::one, 0},
      {0, seconds(1), RepeatMode::all, 3},  // wraps to the last
      {0, seconds(4), RepeatMode::all, 0},
  };
  for (const Case& c : cases) {
    const QueueState s = queue({10, 11, 12, 13}, c.index, c.repeat);
    EXPECT_EQ(previousState(s, c.position).index, c.expected)
        << c.index << " at " << c.position.count() << " repeat " << int(c.repeat);
  }
  // An empty queue comes back unchanged.
  EXPECT_EQ(previousState(QueueState{}, Micros(0)), QueueState{});
}

TEST(QueueRules, NextAndCompletionAtTheEnds) {
  struct Case {
    int index;
    RepeatMode repeat;
    int nextIndex;
    bool pause;
    int completedIndex;
    bool stop;
  };
  // The two functions part ways under repeat one. A skip ignores it and acts as with off, so index
  // 2 goes to 0 and pauses, while a song that ends stays at its index and plays again. With off,
  // the end of the queue returns to index 0 and halts in both.
  const Case cases[] = {
      {0, RepeatMode::off, 1, false, 1, false}, {2, RepeatMode::off, 0, true, 0, true},
      {2, RepeatMode::all, 0, false, 0, false}, {2, RepeatMode::one, 0, true, 2, false},
      {1, RepeatMode::one, 2, false, 1, false},
  };
  for (const Case& c : cases) {
    const QueueState s = queue({1, 2, 3}, c.index, c.repeat);
    const NextStep next = nextState(s);
    EXPECT_EQ(next.state.index, c.nextIndex) << c.index << int(c.repeat);
    EXPECT_EQ(next.pause, c.pause) << c.index << int(c.repeat);
    const CompletionStep done = completionState(s);
    EXPECT_EQ(done.state.index, c.completedIndex) << c.index << int(c.repeat);
    EXPECT_EQ(done.stop, c.stop) << c.index << int(c.repeat);
  }
  // On an empty queue a skip asks for no pause, but a completion still asks to stop.
  EXPECT_FALSE(nextState(QueueState{}).pause);
  EXPECT_TRUE(completionState(QueueState{}).stop);
  EXPECT_EQ(nextRepeatMode(RepeatMode::off), RepeatMode::all);
  EXPECT_EQ(nextRepeatMode(RepeatMode::all), RepeatMode::one);
  EXPECT_EQ(nextRepeatMode(RepeatMode::one), RepeatMode::off);
  EXPECT_EQ(repeatModeText(RepeatMode::all), "RepeatMode.all");
}

TEST(QueueRules, InsertAppendAndPlayNextKeepTheCurrentSong) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing.
    QueueState (*apply)(const QueueState&);
    SongIds order;
    int index;
  };
  // Inserting at or before the current index 2 shifts it by the number of new songs, so two songs
  // at 2 make it 4. Inserting behind it changes nothing. Positions outside the list are clamped:
  // 99 becomes 4 and -4 becomes 0.
  const Case cases[] = {
      {"insert before current",
       [](const QueueState& s) {
         return insertState(s, 1, {8, 9});
       },
       {1, 8, 9, 2, 3, 4},
       4},
      {"insert at current",
       [](const QueueState& s) {
         return insertState(s, 2, {8, 9});
       },
       {1, 2, 8, 9, 3, 4},
       4},
      {"insert after current",
       [](const QueueState& s) {
         return insertState(s, 3, {8, 9});
       },
       {1, 2, 3, 8, 9, 4},
       2},
      {"insert clamps", [](const QueueState& s) { return insertState(s, 99, {8}); }, {1, 2, 3, 4, 8}, 2},
      {"insert clamps below",
       [](const QueueState& s) { return insertState(s, -4, {8}); },
       {8, 1, 2, 3, 4},
       3},
      {"insert nothing", [](const QueueState& s) { return insertState(s, 0, {}); }, {1, 2, 3, 4}, 2},
      {"append",
       [](const QueueState& s) {
         return appendState(s, {8, 9});
       },
       {1, 2, 3, 4, 8, 9},
       2},
      {"play next",
       [](const QueueState& s) {
         return playNextState(s, {8, 9});
       },
       {1, 2, 3, 8, 9, 4},
       2},
  };
  for (const Case& c : cases) {
    const QueueState s = c.apply(queue({1, 2, 3, 4}, 2));
    EXPECT_EQ(s.order, c.order) << c.name;
    // Without shuffle the base order has to take the same edit, or turning shuffle on and off
    // would lose it.
    EXPECT_EQ(s.baseOrder, c.order) << c.name;
    EXPECT_EQ(s.index, c.index) << c.name;
  }
  // With no current song there is nothing to shift: the position is clamped to 0 and the index
  // stays 0 instead of growing by two.
  EXPECT_EQ(insertState(QueueState{}, 3, {5, 6}).index, 0);
  EXPECT_EQ(playNextState(QueueState{}, {5, 6}).order, (SongIds{5, 6}));
  EXPECT_EQ(appendState(QueueState{}, {5}).baseOrder, (SongIds{5}));
}

TEST(QueueRules, ShuffledQueueGrowsItsBaseOrderAtTheRightPlaces) {
  QueueState s;
  s.order = {3, 1, 2};
  s.baseOrder = {1, 2, 3};
  s.index = 1;  // song 1, first in the base order
  s.shuffle = true;
  // Song 9 leads the playing order but goes to the end of the base order, so the place in one list
  // isn't copied to the other.
  const QueueState inserted = insertState(s, 0, {9});
  EXPECT_EQ(inserted.order, (SongIds{9, 3, 1, 2}));
  EXPECT_EQ(inserted.baseOrder, (SongIds{1, 2, 3, 9}));
  // Here the new song follows the current one in both lists: behind song 1 at index 1 of the
  // order, and behind song 1 at index 0 of the base.
  const QueueState next = playNextState(s, {9});
  EXPECT_EQ(next.order, (SongIds{3, 1, 9, 2}));
  EXPECT_EQ(next.baseOrder, (SongIds{1, 9, 2, 3}));
  // A move in a shuffled queue touches the playing order alone.
  const QueueState moved = moveState(s, 0, 2);
  EXPECT_EQ(moved.baseOrder, s.baseOrder);
}

TEST(QueueRules, RemovingAndMovingAroundTheCurrentIndex) {
  struct Case {
    const char* name;
    QueueState (*apply)(const QueueState&);
    SongIds order;
    int index;
  };
  // All cases start with song 3 current at index 2. Removing it leaves the index in place, which
  // now means song 4. A move across the current song shifts the index by one: 1 to 4 gives 1, 4 to
  // 0 gives 3. A move onto its place from behind, 4 to 2, also pushes it to 3. Index 6 is one past
  // the end and changes nothing.
  const Case cases[] = {
      {"remove before", [](const QueueState& s) { return removeAtState(s, 0); }, {2, 3, 4, 5, 6}, 1},
      {"remove current", [](const QueueState& s) { return removeAtState(s, 2); }, {1, 2, 4, 5, 6}, 2},
      {"remove after", [](const QueueState& s) { return removeAtState(s, 4); }, {1, 2, 3, 4, 6}, 2},
      {"remove outside", [](const QueueState& s) { return removeAtState(s, 6); }, {1, 2, 3, 4, 5, 6}, 2},
      {"move current 2 to 5", [](const QueueState& s) { return moveState(s, 2, 5); }, {1, 2, 4, 5, 6, 3}, 5},
      {"move 1 to 4", [](const QueueState& s) { return moveState(s, 1, 4); }, {1, 3, 4, 5, 2, 6}, 1},
      {"move 4 to 0", [](const QueueState& s) { return moveState(s, 4, 0); }, {5, 1, 2, 3, 4, 6}, 3},
      {"move 4 to 2", [](const QueueState& s) { return moveState(s, 4, 2); }, {1, 2, 5, 3, 4, 6}, 3},
      {"move after to after", [](const QueueState& s) { return moveState(s, 3, 5); }, {1, 2, 3, 5, 6, 4}, 2},
      {"move before to before",
       [](const QueueState& s) { return moveState(s, 0, 1); },
       {2, 1, 3, 4, 5, 6},
       2},
      {"move outside", [](const QueueState& s) { return moveState(s, 1, 6); }, {1, 2, 3, 4, 5, 6}, 2},
      {"keep only current", [](const QueueState& s) { return keepOnlyCurrentState(s); }, {3}, 0},
  };
  for (const Case& c : cases) {
    const QueueState s = c.apply(queue({1, 2, 3, 4, 5, 6}, 2));
    EXPECT_EQ(s.order, c.order) << c.name;
    EXPECT_EQ(s.baseOrder, c.order) << c.name;
    EXPECT_EQ(s.index, c.index) << c.name;
  }
  // "move song 1 to 4 while 3 is current makes 2 current"
  EXPECT_EQ(moveState(queue({1, 2, 3, 4, 5}, 3), 1, 4).index, 2);
  // When the removed song was current and last, no next one exists, so the index steps back to the
  // new end.
  const QueueState last = removeAtState(queue({1, 2, 3}, 2), 2);
  EXPECT_EQ(last.index, 1);
  const QueueState none = removeAtState(queue({1}, 0), 0);
  EXPECT_TRUE(none.order.isEmpty());
  EXPECT_EQ(none.index, 0);
}

TEST(QueueRules, RemovingASongThatStandsTwiceTakesTheMatchingBaseEntry) {
  QueueState s;
  s.order = {7, 1, 7, 2};
  s.baseOrder = {1, 7, 2, 7};
  s.index = 3;
  s.shuffle = true;
  const QueueState removed = removeAtState(s, 2);  // second 7 of the order
  EXPECT_EQ(removed.order, (SongIds{7, 1, 2}));
  // The second 7 of the order pairs with the second 7 of the base, at index 3. Dropping the first
  // one instead would leave 1 2 7 and change where the song returns when shuffle ends.
  EXPECT_EQ(removed.baseOrder, (SongIds{1, 7, 2}));
  EXPECT_EQ(removed.index, 2);
}

TEST(QueueRules, WithoutSongsKeepsTheNextRemainingEntry) {
  struct Case {
    QSet<qint64> ids;
    SongIds order;
    int index;
  };
  // The new index is the number of remaining songs that stood before the current one, at most the
  // last index. Removing 3 and 4 leaves two before it, so index 2 is song 5; removing 3, 4 and 5
  // also gives 2, which is cut to 1.
  const Case cases[] = {
      {{3}, {1, 2, 4, 5}, 2},                            // current removed: the next one
      {{3, 4}, {1, 2, 5}, 2},   {{1, 2}, {3, 4, 5}, 0},  // before current
      {{3, 4, 5}, {1, 2}, 1},                            // all from the index on: the last remaining
      {{1, 2, 3, 4, 5}, {}, 0}, {{}, {1, 2, 3, 4, 5}, 2}, {{9}, {1, 2, 3, 4, 5}, 2},
  };
  for (const Case& c : cases) {
    const QueueState s = withoutSongs(queue({1, 2, 3, 4, 5}, 2), c.ids);
    EXPECT_EQ(s.order, c.order) << c.ids.size();
    EXPECT_EQ(s.baseOrder, c.order);
    EXPECT_EQ(s.index, c.index) << c.ids.size();
  }
}

TEST(QueueRules, ShuffleKeepsTheHeadAndTurnsBackToTheSameSong) {
  QueueRandom random(42);
  const QueueState start = queue({1, 2, 3, 4, 5, 6, 7, 8}, 3);
  const QueueState on = shuffleState(start, random);
  EXPECT_TRUE(on.shuffle);
  // What has played and the current song keep their places; only the songs behind index 3 are
  // drawn anew.
  EXPECT_EQ(on.order.mid(0, 4), (SongIds{1, 2, 3, 4}));
  EXPECT_EQ(on.index, 3);
  EXPECT_EQ(on.baseOrder, start.order);
  // The start order is ascending, so equal lists after sorting prove that no song was lost or
  // doubled.
  SongIds sorted = on.order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, start.order);
  const QueueState off = shuffleState(on, random);
  EXPECT_FALSE(off.shuffle);
  EXPECT_EQ(off.order, start.order);
  EXPECT_EQ(off.index, 3);

  // The current song stands twice: the second 5 of the shuffled order is the
  // second 5 of the base order.
  QueueState twice;
  twice.order = {5, 2, 5, 1};
  twice.baseOrder = {1, 5, 2, 5};
  twice.index = 2;
  twice.shuffle = true;
  const QueueState back = shuffleState(twice, random);
  EXPECT_EQ(back.order, twice.baseOrder);
  // A plain search for song 5 would stop at index 1 and resume at the wrong one of the two.
  EXPECT_EQ(back.index, 3);

  QueueState empty;
  // The flag flips even with nothing to shuffle.
  EXPECT_TRUE(shuffleState(empty, random).shuffle);
}

TEST(QueueRules, ShuffleIsReplayableFromItsSeed) {
  QueueRandom a(7), b(7);
  SongIds x{1, 2, 3, 4, 5, 6, 7, 8, 9}, y = x;
  shuffleList(x, a);
  shuffleList(y, b);
  EXPECT_EQ(x, y);
  // Guards against a shuffle that does nothing, which would pass the comparison above.
  EXPECT_NE(x, (SongIds{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(QueueRules, SourceQueues) {
  QueueRandom random(3);
  const SongIds ids{10, 20, 30, 40, 50};

  const QueueState plain = sourceQueueState(ids, random, RepeatMode::all, false, std::nullopt);
  EXPECT_EQ(plain, (QueueState{ids, ids, 0, false, RepeatMode::all}));
  // A start outside the five songs is clamped to the nearest end.
  EXPECT_EQ(sourceQueueState(ids, random, RepeatMode::off, false, 9).index, 4);
  EXPECT_EQ(sourceQueueState(ids, random, RepeatMode::off, false, -2).index, 0);

  // With shuffle, the chosen start is an index into the given ids: index 2 is song 30, which moves
  // to the front and becomes index 0.
  const QueueState chosen = sourceQueueState(ids, random, RepeatMode::off, true, 2);
  EXPECT_EQ(chosen.order.first(), 30);
  EXPECT_EQ(chosen.baseOrder, ids);
  EXPECT_EQ(chosen.index, 0);
  EXPECT_TRUE(chosen.shuffle);

  // Without a start the first song is drawn: over many seeds every song leads sometimes.
  QSet<qint64> leaders;
  // The seeds are fixed, so the draw is the same in every run and the count of leaders can't vary
  // by chance.
  for (std::uint64_t seed = 0; seed < 60; ++seed) {
    QueueRandom r(seed);
    const QueueState s = sourceQueueState(ids, r, RepeatMode::off, true, std::nullopt);
    SongIds sorted = s.order;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, ids) << describe(s).toStdString();
    leaders.insert(s.order.first());
  }
  EXPECT_EQ(leaders.size(), 5);

  // An empty source leaves shuffle off although it was asked for, but keeps the repeat mode.
  EXPECT_EQ(sourceQueueState({}, random, RepeatMode::one, true, 0),
            (QueueState{{}, {}, 0, false, RepeatMode::one}));
}

TEST(PlayThreshold, HalfTheSongAtMostFourMinutes) {
  struct Case {
    Micros duration;
    Micros expected;
  };
  // Half of 8:00 meets the cap of 240 s exactly, and 479.998 s lands just under it at 239,999 ms.
  // A duration of zero or less falls back to 30 s. Half of 3001 microseconds is about 1.5 ms,
  // which is cut to 1 ms.
  const Case cases[] = {
      {minutes(3), seconds(90)},        {minutes(10), seconds(240)},
      {minutes(8), seconds(240)},       {Micros(479'998'000), milliseconds(239'999)},
      {Micros(0), seconds(30)},         {Micros(-5), seconds(30)},
      {Micros(3'001), milliseconds(1)},  // whole milliseconds, remainder dropped
  };
  for (const Case& c : cases) EXPECT_EQ(playThreshold(c.duration), c.expected) << c.duration.count();
}
