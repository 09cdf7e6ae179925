/*
 * Checks the planning step that precedes an upload: whether the account already holds a song, and
 * which rows the transfer queue should contain as a result. Most tests fill a library and an
 * in-memory catalogue, some with rows already queued, then let planUploads weigh them against the
 * free space in a CatalogHead and read the up rows back. Planning may add, change or delete rows,
 * so the stored queue is what gets compared. The helpers build catalogue entries, heads and rows
 * with fixed values, so that a case names just what matters to it.
 */
#include "app/cloud/media/upload_planning.h"
#include "tests/app/cloud/media/upload_rig.h"

#include <gtest/gtest.h>

#include <QJsonObject>

using namespace velodia;
using namespace velodia::testing;

namespace {

// A trashed entry is still a put, with a trash time in its data, while a deleted one carries no
// media data at all. With none, the catalogue gets no entry for the song.
enum class PlanEntry { none, put, trashed, deleted };

QJsonObject planningMediaData(qint64 size, bool trashed) {
  QJsonObject data{{"kind", "audio"}, {"size", size}, {"name", "song.mp3"}, {"format", "mp3"}};
  if (trashed) data.insert("trashedAt", qint64(1'600'000'000'000));
  return data;
}

CatalogEntry planningEntry(PlanEntry kind, const QString& contentId, qint64 size, const QString& stamp) {
  if (kind == PlanEntry::deleted) return delEntry("media", stamp, contentId);
  return putEntry(planningMediaData(size, kind == PlanEntry::trashed), "media", stamp, contentId);
}

// Free space is the quota minus used and reserved bytes, so the quota is the wanted room plus 20
// and 10. For 99 free bytes the head holds 129, 20 and 10.
CatalogHead planningHead(qint64 freeBytes) {
  CatalogHead head;
  head.usage.quotaBytes = freeBytes + 30;
  head.usage.usedBytes = 20;
  head.usage.reservedBytes = 10;
  return head;
}

// The 100 bytes match the rig's default song. A case with a larger song leaves this number stale,
// and planning has to go by the song's own size.
TransferRow planningRow(const QString& contentId, TransferState state) {
  TransferRow row;
  row.contentId = contentId;
  row.state = state;
  row.bytes = 100;
  row.updatedAt = 1;
  return row;
}

}  // namespace

// A release names the stamp of the one deletion it answers. The entries here are stamped 1, so a
// row released for stamp 1 makes the song count as only here, while a release for stamp 2 leaves
// it deleted.
TEST(UploadPlanning, MediaPresenceOfEachCatalogueEntry) {
  const QString id = uploadRigContentId(1);
  struct Case {
    PlanEntry entry;
    std::optional<QString> releasedFor;
    MediaPresence presence;
  };
  for (const Case& c : {Case{PlanEntry::none, std::nullopt, MediaPresence::onlyHere},
                        Case{PlanEntry::put, std::nullopt, MediaPresence::same},
                        Case{PlanEntry::trashed, std::nullopt, MediaPresence::hereAndTrashed},
                        Case{PlanEntry::deleted, std::nullopt, MediaPresence::hereAndDeleted},
                        Case{PlanEntry::deleted, uploadRigStamp(1), MediaPresence::onlyHere},
                        Case{PlanEntry::deleted, uploadRigStamp(2), MediaPresence::hereAndDeleted}}) {
    FakeBackupCatalog catalog;
    if (c.entry != PlanEntry::none) catalog.add({planningEntry(c.entry, id, 100, uploadRigStamp(1))});
    TransferRow row = planningRow(id, TransferState::waiting);
    row.releasedFor = c.releasedFor;
    EXPECT_EQ(mediaPresence(id, catalog.catalog, &row), c.presence) << int(c.entry);
  }
  // Trash time in data that does not read as media: the account holds it as it is.
  FakeBackupCatalog odd;
  // Kind, size, name and format are absent, so the trash time must not be believed on its own. No
  // row is passed either: that argument is optional.
  odd.add({putEntry({{"trashedAt", 5}}, "media", uploadRigStamp(1), id)});
  EXPECT_EQ(mediaPresence(id, odd.catalog), MediaPresence::same);
}

// Each case gets a fresh rig with one song, at most one catalogue entry and at most one earlier
// row, and is planned once.
TEST(UploadPlanning, EdgeCases) {
  const qint64 fourGiB = 4'294'967'296;
  struct Row {
    TransferState state;
    qint64 attempts = 0;
    // An offset from the rig clock, not an absolute time: 60'000 is a minute ahead and -1 has just
    // passed.
    std::optional<qint64> nextTryInMs;
    std::optional<QString> releasedFor;
    std::optional<QString> reason;
  };
  struct Case {
    const char* name;
    qint64 size;
    PlanEntry entry;
    std::optional<Row> row;
    qint64 freeBytes;
    // None: no row afterwards.
    std::optional<TransferState> state;
    std::optional<QString> reason;
    qint64 attempts;
    // Stands for batch, parts and done bytes together. In this table they survive just where a
    // sending row goes on sending.
    bool progressKept;
  };
  const QString stamp = uploadRigStamp(1);
  // Limits are tried from both sides. 4'294'967'296 bytes may wait and one more is tooLarge; a
  // quota row for 100 bytes stays at 99 free bytes and waits again at exactly 100. The 4 GiB song
  // waits with no free space at all, so planning does not make a new song a quota row.
  const QList<Case> cases{
      {"new song only here", 100, PlanEntry::none, std::nullopt, 1000, TransferState::waiting, {}, 0, false},
      {"in the account, waiting row",
       100,
       PlanEntry::put,
       Row{TransferState::waiting},
       1000,
       std::nullopt,
       {},
       0,
       false},
      {"in the account, sending row",
       100,
       PlanEntry::put,
       Row{TransferState::sending, 2},
       1000,
       TransferState::sending,
       {},
       2,
       true},
      {"in the cloud Trash while sending", 100, PlanEntry::trashed, Row{TransferState::sending, 2}, 1000,
       TransferState::held, QString("cloud_trash"), 0, false},
      {"deleted, released for it",
       100,
       PlanEntry::deleted,
       Row{TransferState::held, 0, {}, stamp},
       1000,
       TransferState::waiting,
       {},
       0,
       false},
      {"deleted, released for another", 100, PlanEntry::deleted,
       Row{TransferState::waiting, 0, {}, uploadRigStamp(0)}, 1000, TransferState::held,
       QString("cloud_deleted"), 0, false},
      {"deleted while confirming", 100, PlanEntry::deleted, Row{TransferState::confirming, 1}, 1000,
       TransferState::held, QString("cloud_deleted"), 0, false},
      {"exactly 4 GiB", fourGiB, PlanEntry::none, std::nullopt, 0, TransferState::waiting, {}, 0, false},
      {"a byte over 4 GiB",
       fourGiB + 1,
       PlanEntry::none,
       Row{TransferState::sending, 1},
       0,
       TransferState::tooLarge,
       {},
       0,
       false},
      {"quota, still short", 100, PlanEntry::none,
       Row{TransferState::quota, 3, {}, {}, QString("quota_full")}, 99, TransferState::quota,
       QString("quota_full"), 0, false},
      {"quota, room again",
       100,
       PlanEntry::none,
       Row{TransferState::quota, 3, {}, {}, QString("quota_full")},
       100,
       TransferState::waiting,
       {},
       0,
       false},
      {"failed, retry a minute ahead", 100, PlanEntry::none,
       Row{TransferState::failed, 2, 60'000, {}, QString("failed")}, 1000, TransferState::failed,
       QString("failed"), 2, false},
      {"failed, retry time passed",
       100,
       PlanEntry::none,
       Row{TransferState::failed, 2, -1, {}, QString("failed")},
       1000,
       TransferState::waiting,
       {},
       0,
       false},
      {"tooLarge file shrank",
       100,
       PlanEntry::none,
       Row{TransferState::tooLarge},
       1000,
       TransferState::waiting,
       {},
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadRig rig;
    const QString id = uploadRigContentId(1);
    rig.addSong({"a.mp3", id, c.size});
    if (c.entry != PlanEntry::none) rig.catalog.add({planningEntry(c.entry, id, c.size, stamp)});
    if (c.row) {
      TransferRow row = planningRow(id, c.row->state);
      row.attempts = c.row->attempts;
      row.reason = c.row->reason;
      row.releasedFor = c.row->releasedFor;
      if (c.row->nextTryInMs) row.nextTryAt = rig.clock.nowMs() + *c.row->nextTryInMs;
      // Each earlier row gets the traces of a half-done upload, whatever its state, so a case that
      // expects none proves that planning cleared them.
      row.batchId = "b";
      row.parts = {{1, "e"}};
      row.uploaded = {"o"};
      row.bytesDone = 50;
      await(rig.engine.queue().saveTransferRows({row}));
    }
    await(planUploads(&rig.engine, planningHead(c.freeBytes)));
    const QList<TransferRow> rows = await(rig.engine.queue().loadTransferRows(TransferDirection::up));
    // A song the account holds needs no upload, so its waiting row goes. The row already sending
    // is left to finish.
    if (!c.state) {
      EXPECT_TRUE(rows.isEmpty());
      continue;
    }
    ASSERT_EQ(rows.size(), 1);
    const TransferRow& row = rows[0];
    EXPECT_EQ(row.state, *c.state);
    EXPECT_EQ(row.reason, c.reason);
    EXPECT_EQ(row.attempts, c.attempts);
    EXPECT_EQ(row.batchId.has_value(), c.progressKept);
    EXPECT_EQ(row.parts.isEmpty(), !c.progressKept);
    EXPECT_EQ(row.bytesDone, c.progressKept ? 50 : 0);
    // The release stays in the row even when it does not match the deletion and the song is held
    // again.
    if (c.row && c.row->releasedFor) {
      EXPECT_EQ(row.releasedFor, c.row->releasedFor);
    }
    // The clock has not moved since the row was built, so this is the old retry time and not a
    // newly computed one.
    if (row.state == TransferState::failed) {
      EXPECT_EQ(row.nextTryAt, rig.clock.nowMs() + 60'000);
    }
    // One of these cases had a retry time a millisecond in the past; it must not linger once the
    // row waits again.
    if (row.state == TransferState::waiting) {
      EXPECT_EQ(row.nextTryAt, std::nullopt);
    }
  }
}

// All five rows are sending, so an upload under way does not protect a row. Four must go: one has
// no song, one a song without a file, one a song in an excluded folder, and one an id that its
// song does not carry yet.
TEST(UploadPlanning, RowsWithoutAReasonToExistAreDeleted) {
  UploadRig rig;
  RigFileRoots roots;
  const QString kept = uploadRigContentId(1), gone = uploadRigContentId(2), noFile = uploadRigContentId(3),
                excluded = uploadRigContentId(4), noId = uploadRigContentId(5);
  rig.addSong({"kept.mp3", kept});
  rig.addSong({"nofile.mp3", noFile, 100, 1, false, false});
  rig.addSong({"excluded.mp3", excluded});
  rig.addSong({"noid.mp3"});
  QList<TransferRow> rows;
  for (const QString& id : {kept, gone, noFile, excluded, noId})
    rows.append(planningRow(id, TransferState::sending));
  await(rig.engine.queue().saveTransferRows(rows));

  // The kept song lies under r1 and r2. Excluding r1 drops a song only if no other root holds it.
  roots.roots = {{"excluded.mp3", {"r1"}}, {"kept.mp3", {"r1", "r2"}}};
  RigComputerOptions options({"r1"});
  const BackupFolderFilter filter(&roots, options.store.get());
  // The engine takes plain pointers, and the filter points to roots and options in turn, so all of
  // them must live through planUploads.
  rig.engine.folderFilter = &filter;
  rig.engine.computerOptions = options.store.get();
  await(planUploads(&rig.engine, planningHead(1000)));
  const QList<TransferRow> after = await(rig.engine.queue().loadTransferRows(TransferDirection::up));
  ASSERT_EQ(after.size(), 1);
  EXPECT_EQ(after[0].contentId, kept);
  EXPECT_EQ(after[0].state, TransferState::sending);
}

// The favourite bonus is 2^50, about 1.1e15, while current times in milliseconds are near 1.7e12,
// so it outweighs the date. Seconds are converted first: 1'000'000'000 becomes 1'000'000'000'000
// and then gains the bonus.
TEST(UploadPlanning, FavouritesComeFirstThenTheNewest) {
  EXPECT_GT(uploadPriority(1'000'000'000'000, true), uploadPriority(1'800'000'000'000, false));
  UploadRig rig;
  rig.addSong({"old-favourite.mp3", uploadRigContentId(1), 100, 1'000'000'000, true});
  rig.addSong({"today.mp3", uploadRigContentId(2), 100, 1'700'000'000});
  await(planUploads(&rig.engine, planningHead(1000)));
  const QList<TransferRow> rows = await(rig.engine.queue().loadTransferRows(TransferDirection::up));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].priority, 1'000'000'000'000 + (qint64(1) << 50));
  EXPECT_EQ(rows[1].priority, 1'700'000'000'000);
}

TEST(UploadPlanning, PlanningTwiceWritesNothingTheSecondTime) {
  UploadRig rig;
  // One transaction saves a commit for each of the 120 songs.
  rig.exec("BEGIN");
  for (int i = 0; i < 120; ++i) rig.addSong({QString("s%1.mp3").arg(i), uploadRigContentId(i), 100 + i});
  rig.exec("COMMIT");
  rig.catalog.add({planningEntry(PlanEntry::trashed, uploadRigContentId(3), 103, uploadRigStamp(1)),
                   planningEntry(PlanEntry::deleted, uploadRigContentId(4), 104, uploadRigStamp(1)),
                   planningEntry(PlanEntry::put, uploadRigContentId(5), 105, uploadRigStamp(1))});
  rig.addSong({"big.mp3", uploadRigContentId(500), 5'000'000'000});
  await(planUploads(&rig.engine, planningHead(1000)));
  // Of 121 songs the one in the account gets no row. The other 120 are 117 waiting, two held and
  // one too large.
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM transfer_queue_model"), 120);

  // Attached after the first planning, whose writes are expected and must not count.
  QSignalSpy notices(rig.database.executor(), &DatabaseExecutor::tablesChanged);
  // Time moves on, so that a newer clock alone is shown not to rewrite rows.
  rig.clock.advance(60'000);
  await(planUploads(&rig.engine, planningHead(1000)));
  // Notices may still be queued, and zero means nothing until they are delivered.
  drainEvents();
  EXPECT_EQ(notices.size(), 0);
}

TEST(UploadPlanning, AFailedWriteLeavesTheRowsAsTheyWere) {
  UploadRig rig;
  rig.addSong({"a.mp3", uploadRigContentId(1)});
  // No song has this id, so planning deletes the row. It is saved before the trigger exists, which
  // would refuse it as well.
  await(rig.engine.queue().saveTransferRows({planningRow(uploadRigContentId(9), TransferState::waiting)}));
  // The save fails; the delete before it has already happened.
  rig.exec(
      "CREATE TRIGGER planning_refuses BEFORE INSERT ON transfer_queue_model BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  EXPECT_THROW(await(planUploads(&rig.engine, planningHead(1000))), std::exception);
  // Zero covers both rows: the one without a song stays deleted, and the new song's row was never
  // stored.
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM transfer_queue_model"), 0);
}
