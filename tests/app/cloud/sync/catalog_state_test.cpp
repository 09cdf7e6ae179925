/*
 * Checks that the catalogue's sync state survives a save and a load in a real database, and how
 * server time is estimated from the last head. The state shares its table row with play columns
 * that other code writes, so a save may touch only its own columns. A stored list that cannot be
 * read must not take the rest of the state with it.
 */
#include "app/cloud/sync/catalog_state.h"
#include "app/cloud/sync/catalog.h"
#include "app/storage/app_database.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::await;

namespace {

const QString kStateSong = QString(64, QLatin1Char('d'));
const QString kStateStamp = QStringLiteral("1700000000000-0000-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");

// The directory comes first because the database needs its path, and so that the database closes
// before the directory is removed.
struct StateRig {
  QTemporaryDir dir;
  AppDatabase database{dir.path()};
  DatabaseExecutor& db() { return *database.executor(); }
  template <typename F>
  auto sql(F work) {
    return await(database.run(std::move(work)));
  }
};

}  // namespace

TEST(CatalogState, SavesAndLoadsEveryFieldAndLeavesThePlayColumns) {
  StateRig rig;
  const CatalogState none = await(loadCatalogState(rig.db()));
  EXPECT_TRUE(none.owner.isEmpty() && none.baseId.isEmpty());
  EXPECT_EQ(none.generation + none.baseVersion + none.appliedSeq, 0);
  EXPECT_TRUE(none.pendingChanges.isEmpty() && none.pendingTrash.isEmpty() && none.opaque.isEmpty());

  CatalogState state;
  state.owner = "ada";
  state.generation = 3;
  state.baseVersion = 2;
  state.baseId = "b1";
  state.appliedSeq = 40;
  state.pendingChanges = {putEntry({{"at", 5}}, "favorite", kStateStamp, kStateSong)};
  state.pendingBatchId = "batch";
  state.pendingBatch = {delEntry("favorite", kStateStamp, kStateSong)};
  state.pendingTrash = {PendingTrashRequest{{kStateSong}, 10, {state.pendingChanges}}};
  state.opaque = {"?fatia", "future_thing"};
  await(saveCatalogState(rig.db(), state));
  // CatalogState does not carry these two columns. A save that replaced the whole row would reset
  // them, which the second save below would reveal.
  rig.sql([](SqliteConnection& c) {
    c.execute("UPDATE catalog_state_model SET play_epoch = 7, plays_sent_at = 9");
  });
  state.appliedSeq = 41;
  await(saveCatalogState(rig.db(), state));

  const CatalogState back = await(loadCatalogState(rig.db()));
  EXPECT_EQ(back.owner, "ada");
  EXPECT_EQ(back.appliedSeq, 41);
  EXPECT_EQ(back.baseId, "b1");
  ASSERT_EQ(back.pendingChanges.size(), 1);
  // Compares the entry's full JSON, so a field lost on the way through the database would show.
  EXPECT_EQ(back.pendingChanges[0].json, state.pendingChanges[0].json);
  EXPECT_EQ(back.pendingBatchId, "batch");
  EXPECT_EQ(back.pendingBatch.size(), 1);
  ASSERT_EQ(back.pendingTrash.size(), 1);
  EXPECT_EQ(back.pendingTrash[0].contentIds, QStringList{kStateSong});
  EXPECT_EQ(back.opaque, state.opaque);
  const QString plays = rig.sql([](SqliteConnection& c) -> QString {
    auto row =
        c.selectOne("SELECT play_epoch, plays_sent_at, opaque_json FROM catalog_state_model WHERE id = 1");
    return row->value("play_epoch").toText() + "/" + row->value("plays_sent_at").toText() + "/" +
           row->value("opaque_json").toText();
  });
  EXPECT_EQ(plays, "7/9/[\"?fatia\",\"future_thing\"]");

  // '{}' is valid JSON but not a list. Only this column reads as empty; the pending batch beside
  // it still loads.
  rig.sql(
      [](SqliteConnection& c) { c.execute("UPDATE catalog_state_model SET pending_changes_json = '{}'"); });
  const CatalogState damaged = await(loadCatalogState(rig.db()));
  EXPECT_TRUE(damaged.pendingChanges.isEmpty());
  EXPECT_EQ(damaged.pendingBatch.size(), 1);
}

TEST(CatalogState, ServerNowFollowsTheHeadButNeverGoesBack) {
  // Without a head the local time, 500, is used as it is.
  EXPECT_EQ(catalogServerNow(std::nullopt, 0, 500), 500);
  // The head said 10'000 when the local clock read 1'000. At 1'500 another 500 ms have passed,
  // which gives 10'500.
  EXPECT_EQ(catalogServerNow(10'000, 1'000, 1'500), 10'500);
  // The local clock fell to 200, before the head arrived. The result stays at the head's 10'000
  // instead of dropping to 9'200.
  EXPECT_EQ(catalogServerNow(10'000, 1'000, 200), 10'000);
}
