/*
 * Exercises SyncStore over an in-memory SQLite database: key-value meta rows, an outbox of changes
 * to send, and parked records. An outbox row starts free, is tied to a batch id when claimed, and
 * then either leaves with the acknowledgement or becomes free again on release. The tests act
 * through the store and look at the raw rows through StoreRig::sql, which works on the same
 * database.
 */
#include "app/cloud/sync/sync_store.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QJsonObject>

using namespace velodia;
using velodia::testing::await;

namespace {

// The store is built on the database, so the order of the members matters: the database is made
// first and destroyed last.
struct StoreRig {
  DatabaseExecutor database{QStringLiteral(":memory:"), nullptr};
  SyncStore store{database};

  // Runs `work` on the executor and blocks until its result is there, so a test can use raw SQL
  // between calls to the store.
  template <typename F>
  auto sql(F work) {
    return await(database.run(std::move(work)));
  }
  // (batch_id or "-", changed_after_send) of an outbox row.
  QString outboxRow(const QString& uid) {
    return sql([uid](SqliteConnection& c) -> QString {
      auto row = c.selectOne("SELECT batch_id, changed_after_send FROM sync_outbox WHERE uid = ?", {uid});
      if (!row) return QStringLiteral("gone");
      const SqlValue batch = row->value("batch_id");
      return (batch.isNull() ? QStringLiteral("-") : batch.toText()) + "/" +
             row->value("changed_after_send").toText();
    });
  }
};

QStringList syncTestUids(const QList<OutboxEntry>& rows) {
  QStringList out;
  for (const OutboxEntry& row : rows) out.append(row.uid);
  return out;
}

}  // namespace

TEST(SyncStore, MakesItsTablesAndMakesThemAgainWhenTheyVanish) {
  StoreRig rig;
  EXPECT_EQ(await(rig.store.syncMetaGet("cursor")), std::nullopt);
  EXPECT_TRUE(rig.store.ready());
  await(rig.store.syncMetaPut("cursor", "7"));
  // Drops one table behind the back of a store that already counts as ready. The next read must
  // make it again and find no value, not fail, and the count shows that no sync table is missing
  // afterwards.
  rig.sql([](SqliteConnection& c) { c.execute("DROP TABLE sync_meta"); });
  EXPECT_EQ(await(rig.store.syncMetaGet("cursor")), std::nullopt);
  const qint64 tables = rig.sql([](SqliteConnection& c) {
    return c.selectOne("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name LIKE 'sync_%'")
        ->value("n")
        .toInt();
  });
  EXPECT_EQ(tables, 3);
  await(rig.store.syncMetaPut("cursor", "8"));
  EXPECT_EQ(await(rig.store.syncMetaGet("cursor")), "8");
  // Putting std::nullopt takes the value away, so the key reads as if it had never been set.
  await(rig.store.syncMetaPut("cursor", std::nullopt));
  EXPECT_EQ(await(rig.store.syncMetaGet("cursor")), std::nullopt);
}

TEST(SyncStore, ARowEnqueuedWhileClaimedSurvivesTheAcknowledgementAsAFreeRow) {
  StoreRig rig;
  int changes = 0;
  QObject::connect(&rig.store, &SyncStore::outboxChanged, [&] { ++changes; });
  await(rig.store.enqueueOutboxMany("settings", {"a", "b"}, 100));
  // Enqueuing a uid that already waits does not add a second row. The two calls give two signals,
  // although the first one queued two rows.
  await(rig.store.enqueueOutbox("settings", "a", 200));
  EXPECT_EQ(rig.outboxRow("a"), "-/0");
  EXPECT_EQ(changes, 2);
  // "a" moved behind "b" in the queue.
  EXPECT_EQ(syncTestUids(await(rig.store.nextOutboxBatch(500))), (QStringList{"b", "a"}));

  await(rig.store.claimOutboxBatch("B", await(rig.store.nextOutboxBatch(500))));
  // The row is part of batch B at this point, so it keeps its batch and is marked as changed after
  // the send. The acknowledgement removes "b" but only frees "a", because its newer change was not
  // in what B sent; deleting it would lose that change.
  await(rig.store.enqueueOutbox("settings", "a", 300));
  EXPECT_EQ(rig.outboxRow("a"), "B/1");
  EXPECT_EQ(rig.outboxRow("b"), "B/0");
  await(rig.store.ackOutboxBatch("B"));
  EXPECT_EQ(rig.outboxRow("a"), "-/0");
  EXPECT_EQ(rig.outboxRow("b"), "gone");
  EXPECT_EQ(await(rig.store.countOutbox()), 1);

  await(rig.store.claimOutboxBatch("C", {{"settings", "a", std::nullopt}}));
  EXPECT_EQ(rig.outboxRow("a"), "C/0");
  // A release gives the row back without deleting it, so the next push can take it again.
  await(rig.store.releaseOutboxBatch("C"));
  EXPECT_EQ(rig.outboxRow("a"), "-/0");
}

TEST(SyncStore, APushResumesTheClaimedBatchWholeElseTakesFreeRows) {
  StoreRig rig;
  await(rig.store.enqueueOutboxMany("settings", {"a", "b", "c"}, 100));
  auto [none, free] = await(rig.store.loadPushBatch());
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(syncTestUids(free), (QStringList{"a", "b", "c"}));

  // Claims two of three rows, as if a push had broken off. loadPushBatch then returns just those
  // two with their batch id; the free row "a" is not mixed in, so the repeated push has the same
  // content.
  await(rig.store.claimOutboxBatch("B", {{"settings", "b", std::nullopt}, {"settings", "c", std::nullopt}}));
  auto [batch, rows] = await(rig.store.loadPushBatch());
  EXPECT_EQ(batch, "B");
  EXPECT_EQ(syncTestUids(rows), (QStringList{"b", "c"}));
  EXPECT_EQ(rows.first().debugText(), "OutboxEntry(settings:b batch=B)");
  EXPECT_EQ(await(rig.store.outboxUidsForEntity("settings")), (QSet<QString>{"a", "b", "c"}));
  await(rig.store.dropOutboxRow("settings", "a"));
  EXPECT_EQ(await(rig.store.outboxUidsForEntity("settings")), (QSet<QString>{"b", "c"}));
}

TEST(SyncStore, ClearMetaExceptKeepsExactlyItsKeys) {
  StoreRig rig;
  for (const char* key : {"hlc_last", "cursor", "settings_seen:theme_mode", "owner_user_id"})
    await(rig.store.syncMetaPut(key, "1"));
  // A key to keep that does not exist is ignored and not created. An empty set, used further down,
  // keeps nothing.
  await(rig.store.clearMetaExcept({"hlc_last", "settings_seen:theme_mode", "not_there"}));
  const QStringList left = rig.sql([](SqliteConnection& c) {
    QStringList keys;
    for (const SqlRow& row : c.select("SELECT key FROM sync_meta ORDER BY key"))
      keys.append(row.value("key").toText());
    return keys;
  });
  EXPECT_EQ(left, (QStringList{"hlc_last", "settings_seen:theme_mode"}));
  await(rig.store.clearMetaExcept({}));
  EXPECT_EQ(await(rig.store.syncMetaGet("hlc_last")), std::nullopt);
}

TEST(SyncStore, ParkedRecords) {
  StoreRig rig;
  const ParkedRecord live{"settings", "u1", "h1", QJsonObject{{"key", "theme_mode"}, {"value", "dark"}}, 50};
  // Without a payload the record is a tombstone, so listLiveParkedRecords leaves it out although
  // getParkedRecord can still find it.
  const ParkedRecord tomb{"settings", "u2", "h2", std::nullopt, 10};
  await(rig.store.putParkedRecord(live));
  await(rig.store.putParkedRecord(tomb));
  EXPECT_EQ(await(rig.store.getParkedRecord("settings", "u1")), live);
  EXPECT_EQ(await(rig.store.listLiveParkedRecords()), QList<ParkedRecord>{live});
  EXPECT_EQ(tomb.debugText(), "ParkedRecord(settings:u2 lápide)");
  EXPECT_EQ(live.debugText(), "ParkedRecord(settings:u1 vivo)");

  // The last field of the records is what pruning compares: 50 for the live one and 10 for the
  // tombstone. A limit of 5 removes neither, and 20 removes only the tombstone.
  EXPECT_EQ(await(rig.store.pruneParkedOlderThan(5)), 0);
  EXPECT_EQ(await(rig.store.pruneParkedOlderThan(20)), 1);
  EXPECT_EQ(await(rig.store.getParkedRecord("settings", "u2")), std::nullopt);

  await(rig.store.putParkedRecord(tomb));
  await(rig.store.putParkedRecord({"other", "u1", "h3", std::nullopt, 60}));
  // The argument names the uids to keep for each entity. "u2" is not listed under settings and
  // "other" has no entry at all, so both records go, which gives 2.
  EXPECT_EQ(await(rig.store.pruneParkedNotIn({{"settings", {"u1"}}})), 2);
  EXPECT_EQ(await(rig.store.listLiveParkedRecords()), QList<ParkedRecord>{live});
}

TEST(SyncStore, ATransactionCommitsItsWritesTogetherOrNone) {
  StoreRig rig;
  await(rig.store.runInSyncTransaction<void>([&rig]() -> Task<void> {
    // The inner lambda takes the store as a parameter and captures nothing. Parameters are copied
    // into the coroutine frame, while captures live in the closure object, which is gone once the
    // outer lambda returns.
    return [](SyncStore* store) -> Task<void> {
      Task<void> a = store->syncMetaPut("a", "1");
      co_await a;
      Task<void> b = store->enqueueOutbox("settings", "x", 1);
      co_await b;
    }(&rig.store);
  }));
  EXPECT_EQ(await(rig.store.syncMetaGet("a")), "1");

  // The write of "2" has finished before the exception is thrown, so reading "1" afterwards shows
  // a real rollback. The exception itself still reaches the caller.
  EXPECT_THROW(await(rig.store.runInSyncTransaction<void>([&rig]() -> Task<void> {
                 return [](SyncStore* store) -> Task<void> {
                   Task<void> a = store->syncMetaPut("a", "2");
                   co_await a;
                   throw std::runtime_error("page failed");
                 }(&rig.store);
               })),
               std::runtime_error);
  EXPECT_EQ(await(rig.store.syncMetaGet("a")), "1");
  EXPECT_EQ(await(rig.store.countOutbox()), 1);
}
