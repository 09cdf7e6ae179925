/*
 * Checks how QueueStore turns a play queue into table rows plus raw text settings, and how it
 * builds the queue back from them. The fixture gives the store in-memory doubles, so a test can
 * read the rows and texts after a save, or plant texts of its own before a restore. A second group
 * of tests builds its own stores and holds or fails the table write, to show how saves started one
 * after the other affect each other. The mapping from queue to rows is also checked alone, without
 * storage.
 */
#include "app/playback/queue_store.h"
#include "app/core/log.h"

#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::MemoryQueueRepository;
using velodia::testing::MemorySettings;

namespace {

struct QueueStoreTest : ::testing::Test {
  MemorySettings settings;
  MemoryQueueRepository table;
  // Members are built in the order they are declared, so settings and table have to stand above
  // the store that is made from them.
  QueueStore store{table, settings.store, settings.writer};
  QStringList lines;

  void SetUp() override {
    setLogSink([this](const QString& line) { lines << line; });
  }
  // The sink holds a pointer to this fixture, so it is replaced before the list it appends to is
  // destroyed.
  void TearDown() override { setLogSink({}); }

  void put(const char* key, const char* value) { await(settings.store.writeSettingRaw(key, value)); }
  std::optional<QString> get(const char* key) { return await(settings.store.readSetting(key)); }
};

TEST_F(QueueStoreTest, AShuffledQueueComesBackAsItWas) {
  QueueState saved;
  // Song 7 stands twice in both lists, and index 3 means its second entry in the shuffled order.
  saved.order = {30, 7, 10, 7, 20};
  saved.baseOrder = {7, 10, 20, 30, 7};
  saved.index = 3;
  saved.shuffle = true;
  saved.repeat = RepeatMode::one;
  await(store.saveQueue(saved, AlbumSource{QStringLiteral("x:::y")}));
  await(store.saveIndexAndPosition(3, Micros(61'234'999)));

  // Both 7s keep their own places before shuffling.
  const std::vector<QueueEntryRow> expected{{0, 30, 3}, {1, 7, 0}, {2, 10, 1}, {3, 7, 4}, {4, 20, 2}};
  // A row holds the place in the play order, the song, and the place in baseOrder: song 30 is
  // played first and sits at 3 in {7, 10, 20, 30, 7}.
  EXPECT_EQ(table.rows, expected);
  // 61,234,999 microseconds are cut to 61,234 whole milliseconds, not rounded up, so the restore
  // below gives 61,234,000.
  EXPECT_EQ(get("queue_position_ms"), "61234");
  EXPECT_EQ(get("shuffle"), "true");
  EXPECT_EQ(get("repeat_mode"), "one");

  const RestoredQueue restored = await(store.restoreQueue());
  EXPECT_EQ(restored.state, saved);
  EXPECT_EQ(restored.position, Micros(61'234'000));
  EXPECT_EQ(restored.source, PlaySource(AlbumSource{QStringLiteral("x:::y")}));
  EXPECT_TRUE(lines.isEmpty());
}

TEST_F(QueueStoreTest, AnEmptyQueueRemovesItsSource) {
  QueueState one{{5}, {5}, 0, false, RepeatMode::off};
  await(store.saveQueue(one, FavoritesSource{}));
  EXPECT_TRUE(get("queue_source").has_value());
  await(store.saveQueue(QueueState{}, FavoritesSource{}));
  EXPECT_FALSE(get("queue_source").has_value());
  EXPECT_TRUE(table.rows.empty());
  // With no stored source the restore falls back to SingleSource, although the empty queue was
  // saved with FavoritesSource.
  EXPECT_EQ(await(store.restoreQueue()).source, PlaySource(SingleSource{}));
}

TEST_F(QueueStoreTest, UnreadableValuesGiveDefaults) {
  // Three rows make 0 to 2 the valid indexes, which 9 and -3 below overshoot on either side.
  table.rows = {{0, 1, 0}, {1, 2, 1}, {2, 3, 2}};
  struct Case {
    const char* index;
    const char* positionMs;
    const char* shuffle;
    const char* repeat;
    int expectedIndex;
    qint64 expectedMs;
    bool expectedShuffle;
    RepeatMode expectedRepeat;
  };
  // Index 9 is held to the last row, 2, and -3 to 0; position -40 becomes 0. Text that is no whole
  // number gives 0, "TRUE" does not count as true, and "RepeatMode.one" is read like "one".
  const Case cases[] = {
      {"9", "-40", "true", "all", 2, 0, true, RepeatMode::all},
      {"-3", "12", "TRUE", "RepeatMode.one", 0, 12, false, RepeatMode::one},
      {"one", "1.5", "yes", "sometimes", 0, 0, false, RepeatMode::off},
  };
  for (const Case& c : cases) {
    put("queue_index", c.index);
    put("queue_position_ms", c.positionMs);
    put("shuffle", c.shuffle);
    put("repeat_mode", c.repeat);
    const RestoredQueue r = await(store.restoreQueue());
    EXPECT_EQ(r.state.index, c.expectedIndex) << c.index;
    EXPECT_EQ(r.position, Micros(c.expectedMs * 1000)) << c.positionMs;
    EXPECT_EQ(r.state.shuffle, c.expectedShuffle) << c.shuffle;
    EXPECT_EQ(r.state.repeat, c.expectedRepeat) << c.repeat;
  }
}

TEST_F(QueueStoreTest, AnUnreadableSourceIsLoggedOnceWithoutItsText) {
  struct Case {
    const char* text;
    PlaySource expected;
    bool logged;
  };
  // Text that is no JSON, no object, or has a type that is not text gives SingleSource and one log
  // line. A playlist without its id still counts as readable: it gets id 0 and nothing is logged.
  const Case cases[] = {
      {"not json /home/me/x", SingleSource{}, true},
      {"[1,2]", SingleSource{}, true},
      {R"({"type":7})", SingleSource{}, true},
      {R"({"type":"playlist"})", PlaylistSource{0}, false},
      {R"({"type":"artist","key":"abba"})", ArtistSource{QStringLiteral("abba")}, false},
  };
  for (const Case& c : cases) {
    lines.clear();
    put("queue_source", c.text);
    EXPECT_EQ(await(store.restoreQueue()).source, c.expected) << c.text;
    EXPECT_EQ(lines.size(), c.logged ? 1 : 0) << c.text;
    for (const QString& line : lines) {
      EXPECT_TRUE(line.startsWith("QueueStore: origem ilegível: ")) << line.toStdString();
      EXPECT_FALSE(line.contains("home")) << line.toStdString();
    }
  }
}

TEST_F(QueueStoreTest, AFailingTableWriteStopsTheRestAndReachesTheCaller) {
  // Planted so that the outcome shows: had the save gone on after the failed table write, index 2
  // would stand here instead.
  put("queue_index", "1");
  table.failWrites = true;
  QueueState s{{1, 2, 3}, {1, 2, 3}, 2, false, RepeatMode::off};
  EXPECT_THROW(await(store.saveQueue(s, SingleSource{})), velodia::testing::QueueTableFault);
  EXPECT_EQ(get("queue_index"), "1");
}

// A queue table whose writes wait until the test lets them end.
class HeldQueueTable : public MemoryQueueRepository {
 public:
  std::optional<TaskSource<void>> held;

  // The rows change at once; only the end of the returned task is held back, until the test calls
  // setValue on held.
  Task<void> replaceQueueEntries(std::vector<QueueEntryRow> newRows) override {
    rows = std::move(newRows);
    held.emplace();
    return held->task();
  }
};

TEST(QueueStoreOrder, TheLastPlaceSavedWinsOverAQueueSaveStillUnderWay) {
  MemorySettings settings;
  HeldQueueTable table;
  QueueStore store{table, settings.store, settings.writer};
  const QueueState queue{{1, 2, 3}, {1, 2, 3}, 0, false, RepeatMode::off};

  // The queue is saved at its first song; the player then moves on before the
  // table write ends.
  Task<void> queueSaved = store.saveQueue(queue, SingleSource{});
  Task<void> placeSaved = store.saveIndexAndPosition(2, Micros(4'500'000));
  // Guards the dereference below: held is filled only if the save has already reached the table
  // without being awaited.
  ASSERT_TRUE(table.held);
  table.held->setValue();
  await(queueSaved);
  await(placeSaved);
  // The queue save carries index 0, so "0" here would mean that it had written its index after the
  // later place.
  EXPECT_EQ(await(settings.store.readSetting("queue_index")), "2");
  EXPECT_EQ(await(settings.store.readSetting("queue_position_ms")), "4500");
  EXPECT_EQ(await(store.restoreQueue()).state.index, 2);
}

TEST(QueueStoreOrder, AFailedSaveDoesNotStopTheNextOne) {
  MemorySettings settings;
  MemoryQueueRepository table;
  QueueStore store{table, settings.store, settings.writer};
  table.failWrites = true;
  Task<void> queueSaved = store.saveQueue({{1, 2}, {1, 2}, 1, false, RepeatMode::off}, SingleSource{});
  Task<void> placeSaved = store.saveIndexAndPosition(1, Micros(700'000));
  EXPECT_THROW(await(queueSaved), velodia::testing::QueueTableFault);
  // The fault belongs to the first task alone; this one has to run to its end and must not throw.
  await(placeSaved);
  EXPECT_EQ(await(settings.store.readSetting("queue_position_ms")), "700");
}

TEST(QueueStoreRows, EachEntryTakesItsOwnPlaceBeforeShuffling) {
  // Song 2 stands twice: its first entry takes its first place, the second the second.
  const QueueState state{{2, 1, 2, 3, 9}, {1, 2, 3, 2}, 0, true, RepeatMode::off};
  // Song 9 is missing from baseOrder, whose places run from 0 to 3, and its row carries 4.
  const std::vector<QueueEntryRow> expected{{0, 2, 1}, {1, 1, 0}, {2, 2, 3}, {3, 3, 2}, {4, 9, 4}};
  EXPECT_EQ(QueueStore::rowsFor(state), expected);
}

}  // namespace
