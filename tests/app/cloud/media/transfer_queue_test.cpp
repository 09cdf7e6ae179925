/*
 * Exercises the stored transfer queue on a rig that has its own database, clock and upload engine.
 * Rows are written through the queue and read back both through it and with plain SQL, so the
 * stored text and the loaded value are checked apart from each other. Further tests follow a row
 * through failure, state changes and release, and the last one checks the counts that the rows add
 * up to in the published status. Times come from the rig's clock, which moves only when a test
 * advances it.
 */
#include "app/cloud/media/transfer_queue.h"
#include "app/cloud/media/upload_engine.h"
#include "tests/app/cloud/media/upload_rig.h"

#include <gtest/gtest.h>

using namespace velodia;
using namespace velodia::testing;

namespace {

// The bytes differ with n, so a sum shows which rows went into it. The fixed updatedAt of 5 makes
// a time written by the queue easy to tell apart.
TransferRow queueTestRow(int n, TransferState state = TransferState::waiting) {
  TransferRow row;
  row.contentId = uploadRigContentId(n);
  row.state = state;
  row.bytes = 1000 + n;
  row.updatedAt = 5;
  return row;
}

}  // namespace

TEST(TransferQueue, RowsRoundTripWithEveryField) {
  UploadRig rig;
  TransferRow row = queueTestRow(1, TransferState::sending);
  row.reason = "why";
  row.priority = -3;
  row.bytesDone = 17;
  row.batchId = "b1";
  row.uploadId = "u1";
  row.partSize = 8;
  // Stored as JSON with the keys in alphabetical order, which is why etag stands before n in the
  // expected text.
  row.parts = {{1, "e1"}, {2, "e2"}};
  // A set has no order of its own, so it is stored sorted: "t" and "o" become "o,t", and equal
  // sets give equal text.
  row.uploaded = {"t", "o"};
  row.attempts = 2;
  row.nextTryAt = 99;
  row.releasedFor = uploadRigStamp(1);
  // The same song in the other direction. Both rows have to live side by side, as the key is made
  // of the content id and the direction.
  TransferRow down = queueTestRow(1);
  down.direction = TransferDirection::down;
  await(rig.engine.queue().saveTransferRows({row, down}));
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM transfer_queue_model WHERE uploaded = 'o,t' AND parts_json = "
                       "'[{\"etag\":\"e1\",\"n\":1},{\"etag\":\"e2\",\"n\":2}]'"),
            1);
  EXPECT_EQ(await(rig.engine.queue().loadTransferRows(TransferDirection::up)), QList<TransferRow>{row});
  EXPECT_EQ(await(rig.engine.queue().loadTransferRows(TransferDirection::down)), QList<TransferRow>{down});

  await(rig.engine.queue().deleteTransferRows({row.contentId}, TransferDirection::up));
  EXPECT_TRUE(await(rig.engine.queue().loadTransferRows(TransferDirection::up)).isEmpty());
  // The delete named the same content id, so only the direction kept this row.
  EXPECT_EQ(await(rig.engine.queue().loadTransferRows(TransferDirection::down)).size(), 1);
}

TEST(TransferQueue, StoredTextsLoadAsTheQueueReadsThem) {
  UploadRig rig;
  struct Case {
    const char* parts;
    const char* uploaded;
    QList<UploadedPart> wantParts;
    QSet<QString> wantUploaded;
  };
  // Parts that aren't a JSON array load as none. In an array each entry stands for itself: a
  // number given as text, a missing etag, a bare 5 and the fraction 4.5 are skipped, and only part
  // 2 remains. Bad parts don't affect the uploaded set of the same row.
  const QList<Case> cases{
      {R"({"n":1,"etag":"e"})", "", {}, {}},
      {"not json", "o", {}, {"o"}},
      {R"([{"n":"1","etag":"a"},{"n":2,"etag":"b"},{"n":3},5,{"n":4.5,"etag":"c"}])",
       "o,t",
       {{2, "b"}},
       {"o", "t"}},
  };
  for (int i = 0; i < cases.size(); ++i) {
    const QString id = uploadRigContentId(i);
    const Case c = cases[i];
    rig.sql([id, c](SqliteConnection& db) {
      db.execute(
          "INSERT INTO transfer_queue_model (content_id, direction, state, parts_json, uploaded, updated_at) "
          "VALUES (?, 'up', 'sending', ?, ?, 1)",
          {id, c.parts, c.uploaded});
    });
  }
  // A state the loader doesn't know, written by plain SQL because the queue itself couldn't
  // produce it.
  rig.exec(
      "INSERT INTO transfer_queue_model (content_id, direction, state, updated_at) VALUES ('p', 'up', "
      "'paused', 1)");
  const QList<TransferRow> rows = await(rig.engine.queue().loadTransferRows(TransferDirection::up));
  ASSERT_EQ(rows.size(), cases.size());  // the "paused" row is left out
  // Comparing by index needs the rows back in the order they were inserted.
  for (int i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rows[i].parts, cases[i].wantParts) << i;
    EXPECT_EQ(rows[i].uploaded, cases[i].wantUploaded) << i;
  }
  // Left in place, and overwritten by a later upsert of its key.
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM transfer_queue_model WHERE state = 'paused'"), 1);
  TransferRow over = queueTestRow(0);
  // Takes over the key of the "paused" row, so the save has to replace that row and not add one.
  over.contentId = "p";
  await(rig.engine.queue().saveTransferRows({over}));
  EXPECT_EQ(
      rig.scalar("SELECT count(*) FROM transfer_queue_model WHERE content_id = 'p' AND state = 'waiting'"),
      1);
}

TEST(TransferQueue, SavesInTransactionsOfFifty) {
  // The 51st row fails: the first transaction of 50 stays, the second is rolled back.
  UploadRig rig;
  QList<TransferRow> rows;
  for (int i = 0; i < 51; ++i) rows.append(queueTestRow(i));
  // Without a content id the row can't be stored, which makes the save fail at a known place.
  rows[50].contentId.clear();
  EXPECT_THROW(await(rig.engine.queue().saveTransferRows(rows)), std::exception);
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM transfer_queue_model"), 50);

  // A failure in the first chunk leaves the rows as the last successful save left them.
  UploadRig second;
  QList<TransferRow> first = rows.mid(0, 3);
  await(second.engine.queue().saveTransferRows(first));
  QList<TransferRow> changed;
  // Rows 0 to 2 carry the ids saved above but a new state. Were the first 49 rows kept, those
  // three would load as held.
  for (int i = 0; i < 50; ++i) changed.append(queueTestRow(i, TransferState::held));
  changed[49].contentId.clear();
  EXPECT_THROW(await(second.engine.queue().saveTransferRows(changed)), std::exception);
  EXPECT_EQ(await(second.engine.queue().loadTransferRows(TransferDirection::up)), first);

  // Saving nothing touches nothing.
  QSignalSpy notices(second.database.executor(), &DatabaseExecutor::tablesChanged);
  await(second.engine.queue().saveTransferRows({}));
  await(second.engine.queue().deleteTransferRows({}, TransferDirection::up));
  // Notices may still be queued; without this a count of zero would prove nothing.
  drainEvents();
  EXPECT_EQ(notices.size(), 0);
}

TEST(TransferQueue, DeletesInChunksOfFifty) {
  UploadRig rig;
  QList<TransferRow> rows;
  QStringList ids;
  for (int i = 0; i < 120; ++i) {
    rows.append(queueTestRow(i));
    // Row 7 is spared, which leaves 119 ids: chunks of 50, 50 and 19, so the last, partly filled
    // one is covered too.
    if (i != 7) ids.append(rows.last().contentId);
  }
  await(rig.engine.queue().saveTransferRows(rows));
  await(rig.engine.queue().deleteTransferRows(ids, TransferDirection::up));
  // value(0) gives a default row when the list is empty, so a delete that took too much fails the
  // comparison instead of crashing.
  EXPECT_EQ(await(rig.engine.queue().loadTransferRows(TransferDirection::up)).value(0).contentId,
            uploadRigContentId(7));
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM transfer_queue_model"), 1);
}

TEST(TransferQueue, FailuresClimbTheRetryLadder) {
  UploadRig rig;
  TransferRow row = queueTestRow(1, TransferState::sending);
  row.batchId = "b";
  row.parts = {{1, "e"}};
  row.bytesDone = 40;
  row.priority = 9;
  row.releasedFor = uploadRigStamp(2);
  // Waits of one minute, five minutes, half an hour and two hours. The fifth failure stays on the
  // last step.
  const qint64 expected[] = {60'000, 300'000, 1'800'000, 7'200'000, 7'200'000};
  for (int i = 0; i < 5; ++i) {
    // The returned row goes into the next call, since the step is chosen from the attempts it
    // carries.
    row = await(rig.engine.queue().retryDelayFor(row, "failed"));
    EXPECT_EQ(row.attempts, i + 1);
    EXPECT_EQ(row.nextTryAt, rig.clock.nowMs() + expected[i]) << i;
    // Moving the clock shows that each wait counts from the failure at hand and not from the first
    // one.
    rig.clock.advance(1000);
  }
  EXPECT_EQ(row.state, TransferState::failed);
  EXPECT_EQ(row.reason, "failed");
  EXPECT_EQ(row.priority, 9);
  EXPECT_EQ(row.releasedFor, uploadRigStamp(2));
  // The next try starts over, so the batch, the parts and the progress are dropped. Priority and
  // release stamp say what is wanted of the row and therefore stay.
  EXPECT_TRUE(!row.batchId && row.parts.isEmpty() && row.bytesDone == 0);
  EXPECT_EQ(await(rig.engine.queue().loadTransferRows(TransferDirection::up)), QList<TransferRow>{row});
}

TEST(TransferQueue, StateChangesOfThePass) {
  UploadRig rig;
  TransferRow a = queueTestRow(1, TransferState::sending);
  a.attempts = 3;
  a.uploadId = "u";
  TransferRow b = queueTestRow(2);
  await(rig.engine.queue().setUploadState({a, b}, TransferState::quota, QString("quota_full")));
  const QList<TransferRow> rows = await(rig.engine.queue().loadTransferRows(TransferDirection::up));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].state, TransferState::quota);
  EXPECT_EQ(rows[0].reason, "quota_full");
  EXPECT_EQ(rows[0].attempts, 3);
  // Leaving the sending state gives up the upload id, while the attempts are kept.
  EXPECT_EQ(rows[0].uploadId, std::nullopt);
  // The queue stamps the change itself; the row came in with 5.
  EXPECT_EQ(rows[1].updatedAt, rig.clock.nowMs());

  rig.clock.advance(10);
  TransferRow marked = await(rig.engine.queue().markKindUploaded(b, "o", 100));
  // Works on the row the first call returned. Passing b again would start from an empty set and
  // lose the "o".
  marked = await(rig.engine.queue().markKindUploaded(marked, "t"));
  EXPECT_EQ(marked.uploaded, (QSet<QString>{"o", "t"}));
  // The second call names no byte count, and the 100 from the first one stands.
  EXPECT_EQ(marked.bytesDone, 100);
  EXPECT_EQ(
      rig.scalar("SELECT count(*) FROM transfer_queue_model WHERE uploaded = 'o,t' AND bytes_done = 100"), 1);
}

TEST(TransferQueue, QueueTransferReadsTheSongsOwnUploadRow) {
  UploadRig rig;
  const QString put = uploadRigContentId(1), gone = uploadRigContentId(2), other = uploadRigContentId(3);
  const QString stamp = uploadRigStamp(5);
  // One song that is present and two that are deleted, all with the same stamp, so only the kind
  // of entry and the id can tell them apart.
  rig.sql([&](SqliteConnection& c) {
    c.execute(
        "INSERT INTO catalog_entry_model (entity, entry_key, hlc, op, data_json) VALUES ('media', ?, ?, "
        "'put', '{}'), ('media', ?, ?, 'del', '{}'), ('media', ?, ?, 'del', '{}')",
        {put, stamp, gone, stamp, other, stamp});
  });
  // A put: nothing to release.
  EXPECT_FALSE(await(rig.engine.queue().queueTransfer(put, 10, 20, 30)));
  // A song the catalog doesn't know is answered like one that is present: false, and no row is
  // made.
  EXPECT_FALSE(await(rig.engine.queue().queueTransfer(uploadRigContentId(9), 10, 20, 30)));
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM transfer_queue_model"), 0);

  // Another song's row carrying the same stamp does not count as this one's.
  TransferRow foreign = queueTestRow(3, TransferState::held);
  foreign.releasedFor = stamp;
  TransferRow mine = queueTestRow(2, TransferState::failed);
  mine.attempts = 4;
  mine.uploadId = "u";
  // Released before, but for an older stamp than the deletion in the catalog, so this deletion
  // still has to be handled.
  mine.releasedFor = uploadRigStamp(1);
  await(rig.engine.queue().saveTransferRows({foreign, mine}));
  EXPECT_TRUE(await(rig.engine.queue().queueTransfer(gone, 10, 20, 30)));
  QList<TransferRow> rows = await(rig.engine.queue().loadTransferRows(TransferDirection::up));
  ASSERT_EQ(rows.size(), 2);
  // The order of the two rows isn't taken for granted here.
  const TransferRow released = rows[0].contentId == gone ? rows[0] : rows[1];
  EXPECT_EQ(released.state, TransferState::waiting);
  EXPECT_EQ(released.bytes, 10);
  EXPECT_EQ(released.updatedAt, 20);
  EXPECT_EQ(released.priority, 30);
  EXPECT_EQ(released.releasedFor, stamp);
  EXPECT_EQ(released.attempts, 4);  // the other columns are kept
  EXPECT_EQ(released.uploadId, "u");

  // Released already for this deletion: true, nothing written.
  QSignalSpy notices(rig.database.executor(), &DatabaseExecutor::tablesChanged);
  // Other numbers than before, so a second write would show in the bytes checked below.
  EXPECT_TRUE(await(rig.engine.queue().queueTransfer(gone, 11, 21, 31)));
  drainEvents();
  EXPECT_EQ(notices.size(), 0);
  EXPECT_EQ(rig.scalar("SELECT bytes FROM transfer_queue_model WHERE content_id = '" + gone + "'"), 10);
}

TEST(TransferQueue, PublishedCountsLeaveTooLargeRowsOut) {
  UploadRig rig;
  QList<TransferRow> rows;
  const TransferState states[] = {TransferState::waiting,    TransferState::waiting, TransferState::sending,
                                  TransferState::confirming, TransferState::failed,  TransferState::quota,
                                  TransferState::tooLarge,   TransferState::held};
  // Row i holds 1000 + i bytes, which lets the sum further down name the rows it contains.
  for (int i = 0; i < 8; ++i) rows.append(queueTestRow(i, states[i]));
  await(rig.engine.queue().saveTransferRows(rows));
  rig.addSong({"a.mp3"});
  const qint64 failedSong = rig.addSong({"b.mp3"});
  rig.addSong({"c.mp3", uploadRigContentId(40)});
  rig.addSong({"d.mp3", std::nullopt, 1, 1, false, false});
  // Of the four songs only a.mp3 is left to wait for its identity: this one has failed, c.mp3
  // already has its content id, and d.mp3 is ruled out by the flags it is added with.
  rig.engine.identityFailed.insert(failedSong);
  BackupStatusChanges before;
  before.stopReason = [] { return std::optional<QString>("x"); };
  before.active = true;
  // Published beforehand to show what the counting changes: active has to be reset, the stop
  // reason has to survive.
  rig.engine.status().publish(backupStatusCopyWith({}, before));

  await(publishTransferCounts(&rig.engine, BackupPhase::idle));
  const BackupStatus status = rig.engine.status().current();
  EXPECT_EQ(status.waiting, 2);
  // Sending and confirming are counted together.
  EXPECT_EQ(status.inFlight, 2);
  EXPECT_EQ(status.failed, 1);
  EXPECT_EQ(status.quota, 1);
  EXPECT_EQ(status.held, 1);
  // Rows 0 to 4, 5010 bytes in all. The quota, too large and held rows add nothing.
  EXPECT_EQ(status.pendingBytes, 1000 + 1001 + 1002 + 1003 + 1004);
  EXPECT_EQ(status.awaitingIdentity, 1);
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.stopReason, "x");

  // Counting fails: only the phase and active change.
  rig.exec("DROP TABLE transfer_queue_model");
  // The call must come through without throwing, though its query can no longer run.
  await(publishTransferCounts(&rig.engine, BackupPhase::stopped));
  EXPECT_EQ(rig.engine.status().current().phase, BackupPhase::stopped);
  // The old count stands; a failure to count must not look like an empty queue.
  EXPECT_EQ(rig.engine.status().current().waiting, 2);
}
