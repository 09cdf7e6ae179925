/*
 * Follows a move to the Trash through each way it can end: settled by the timer, by closing or at
 * the next start, undone in full or in part, or refused by the host. A move takes the index rows
 * away and writes one pending receipt per moved file, while the songs stay with the host and are
 * only marked as trashing. Settling then removes those songs for good, and an undo brings files
 * and rows back. The tests compare disk, receipts, index rows and host calls, and step the clock
 * by hand to stay inside or go past the five seconds.
 */
#include <gtest/gtest.h>
#include "app/core/log.h"
#include "tests/app/library/local_trash_fixture.h"

namespace vt = velodia::testing;
using velodia::LibraryTrashReceiptRow;
using velodia::TrashOutcome;

namespace {

struct LocalTrashTest : vt::LocalTrashFixture {
  QStringList logs;
  void SetUp() override {
    LocalTrashFixture::SetUp();
    // Set after the base SetUp(), so logs holds only lines written from here on.
    velodia::setLogSink([this](const QString& line) { logs.append(line); });
  }
  void TearDown() override {
    // The sink captures this fixture, so it is taken out before the fixture goes; a later log line
    // would otherwise write into a destroyed list.
    velodia::setLogSink({});
    LocalTrashFixture::TearDown();
  }
  TrashOutcome move(QSet<qint64> ids) { return vt::await(trash->moveSongsToSystemTrash(ids)); }
};

TEST_F(LocalTrashTest, AMoveHidesTheSongsAtOnceAndSettlesAfterFiveSeconds) {
  const qint64 one = addSong("r1", {"a/one.mp3", "b/one copy.mp3"});
  const qint64 two = addSong("r1", {"two.mp3"});
  const qint64 other = addSong("r1", {"other.mp3"});

  const TrashOutcome outcome = move({one, two});
  // Counts files, not songs: two copies of the first song and one file of the second. There is one
  // receipt for each of the three.
  EXPECT_EQ(outcome.trashedCount, 3);
  EXPECT_EQ(outcome.failedCount, 0);
  EXPECT_EQ(outcome.songIds, (QSet<qint64>{one, two}));
  ASSERT_EQ(outcome.receiptIds.size(), 3);
  EXPECT_TRUE(outcome.anyReceipts);

  const QList<LibraryTrashReceiptRow> written = receipts();
  ASSERT_EQ(written.size(), 3);
  for (const LibraryTrashReceiptRow& r : written) {
    EXPECT_EQ(r.reason, "removed");
    EXPECT_EQ(r.state, "pending");
    EXPECT_EQ(r.rootId, std::optional<QString>("r1"));
    EXPECT_FALSE(QFile::exists(r.originalPath));
    EXPECT_TRUE(QFile::exists(r.trashPath)) << r.trashPath.toStdString();
    EXPECT_TRUE(r.originalPath.startsWith(music));
  }
  EXPECT_EQ(fileRows().size(), 1);  // only other.mp3 is left indexed
  EXPECT_EQ(host->trashing, (QSet<qint64>{one, two}));
  // While the move is pending the song is only marked as trashing and the host still has it, so an
  // undo need not rebuild it.
  EXPECT_TRUE(host->songs.contains(one));
  EXPECT_TRUE(trash->canUndoTrash(outcome));

  // One millisecond short of five seconds, so the settle must not have started.
  clock.advance(4999);
  vt::drainEvents();
  EXPECT_TRUE(host->removed.isEmpty());
  passSettleDelay();
  // Both songs leave the queue and the library in a single call each, not song by song.
  EXPECT_EQ(host->dequeued, (QList<QSet<qint64>>{{one, two}}));
  EXPECT_EQ(host->removed, (QList<QSet<qint64>>{{one, two}}));
  EXPECT_TRUE(host->songs.contains(other));
  for (const LibraryTrashReceiptRow& r : receipts()) EXPECT_EQ(r.state, "settled");
  EXPECT_FALSE(trash->canUndoTrash(outcome));
  // A settled move is refused by undoTrashMove(), which answers 0 and leaves the files in the
  // Trash.
  EXPECT_EQ(vt::await(trash->undoTrashMove(outcome)), 0);
}

TEST_F(LocalTrashTest, UndoPutsFilesAndRowsBackAsTheyWere) {
  // A dropped file of the app's folder whose song carries a content key
  // instead of a SHA-1, and a file of a marked folder.
  const qint64 dropped = addSong("app", {"Artist/Album/song.mp3"}, "dropped", "cid:1234");
  const qint64 marked = addSong("r1", {"marked.mp3"});
  const QList<velodia::LibraryFileRow> before = fileRows();

  const TrashOutcome outcome = move({dropped, marked});
  ASSERT_EQ(outcome.receiptIds.size(), 2);
  // Three of the five seconds have passed, so the move can still be undone.
  clock.advance(3000);
  EXPECT_EQ(vt::await(trash->undoTrashMove(outcome)), 2);

  const QList<velodia::LibraryFileRow> after = fileRows();
  ASSERT_EQ(after.size(), 2);
  for (const velodia::LibraryFileRow& row : after) {
    // Rows are matched by root and relative path; their ids are not compared.
    const auto was = std::find_if(before.begin(), before.end(), [&](const velodia::LibraryFileRow& b) {
      return b.rootId == row.rootId && b.relativePath == row.relativePath;
    });
    ASSERT_NE(was, before.end());
    EXPECT_EQ(row.origin, was->origin);
    EXPECT_EQ(row.sha1, was->sha1);
    EXPECT_EQ(row.fileKey, was->fileKey);
    EXPECT_EQ(row.size, was->size);
    EXPECT_EQ(row.modifiedAt, was->modifiedAt);
    // The one field that changes: addSong() wrote 5, and the undo writes the time at which it put
    // the row back.
    EXPECT_EQ(row.seenAt, clock.nowMs());
  }
  EXPECT_TRUE(QFile::exists(appFolder + "/Artist/Album/song.mp3"));
  EXPECT_TRUE(QFile::exists(music + "/marked.mp3"));
  for (const LibraryTrashReceiptRow& r : receipts()) EXPECT_EQ(r.state, "restored");
  EXPECT_TRUE(host->trashing.isEmpty());
  EXPECT_FALSE(trash->canUndoTrash(outcome));
  // Now 13 seconds after the move, well past the moment its timer was due. Nothing is removed, so
  // the undo has also called off the settle.
  clock.advance(10000);
  vt::drainEvents();
  EXPECT_TRUE(host->removed.isEmpty());
  EXPECT_EQ(host->songs.size(), 2);
}

TEST_F(LocalTrashTest, AFileThatCannotComeBackIsSettledWithItsSong) {
  const qint64 song = addSong("r1", {"song.mp3"});
  const qint64 kept = addSong("r1", {"kept.mp3"});
  const TrashOutcome outcome = move({song, kept});
  // Something new took the place of song.mp3 meanwhile.
  QFile f(music + "/song.mp3");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("another file");
  f.close();
  EXPECT_EQ(vt::await(trash->undoTrashMove(outcome)), 1);
  // The clock has not moved: a song whose file cannot return is removed as part of the undo,
  // without waiting for the delay.
  EXPECT_EQ(host->removed, (QList<QSet<qint64>>{{song}}));
  QMap<QString, QString> states;
  for (const LibraryTrashReceiptRow& r : receipts())
    states.insert(QFileInfo(r.originalPath).fileName(), r.state);
  EXPECT_EQ(states.value("song.mp3"), "settled");
  EXPECT_EQ(states.value("kept.mp3"), "restored");
  // The blocked file stays in the Trash and does not replace the newcomer at its old path.
  EXPECT_EQ(trashedFiles(), QStringList{"song.mp3"});
}

TEST_F(LocalTrashTest, AFileRewrittenBeforeTheMoveIsReadAgainAfterAnUndo) {
  const qint64 song = addSong("r1", {"song.mp3"});
  const velodia::LibraryFileRow before = fileRows().first();
  // Another program rewrites the file after the last read.
  QFile f(music + "/song.mp3");
  ASSERT_TRUE(f.open(QIODevice::Append));
  // The file grows from 16 to 30 bytes, while its index row still says 16.
  f.write(" with new tags");
  f.close();
  const TrashOutcome outcome = move({song});
  ASSERT_EQ(receipts().size(), 1);
  EXPECT_TRUE(QFile::exists(receipts().first().trashPath));
  EXPECT_EQ(vt::await(trash->undoTrashMove(outcome)), 1);
  // The row is the one of the last read, so the next read sees the change
  // and hashes the file instead of trusting an old SHA-1 for new bytes.
  const velodia::LibraryFileRow after = fileRows().first();
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.sha1, before.sha1);
  EXPECT_NE(QFileInfo(music + "/song.mp3").size(), after.size);
}

TEST_F(LocalTrashTest, ClosingSettlesEveryPendingMoveAtOnce) {
  const qint64 a = addSong("r1", {"a.mp3"});
  const qint64 b = addSong("r1", {"b.mp3"});
  move({a});
  move({b});
  // Each move waits on its own; a second one does not join or settle the first.
  EXPECT_EQ(trash->pendingMoves(), 2);
  EXPECT_TRUE(vt::await(trash->settlePendingTrashOnClose()));
  EXPECT_EQ(trash->pendingMoves(), 0);
  EXPECT_TRUE(host->trashing.isEmpty());
  EXPECT_TRUE(host->songs.isEmpty());
  for (const LibraryTrashReceiptRow& r : receipts()) EXPECT_EQ(r.state, "settled");
  // Closing also cancels the timers, so neither move can settle a second time later.
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(LocalTrashTest, ReceiptsLeftPendingSettleAtTheNextStart) {
  const qint64 a = addSong("r1", {"a.mp3"});
  move({a});
  // The process ends within the five seconds.
  trash = std::make_unique<velodia::LocalTrash>(host.get(), store.get(), &client, nullptr, &clock);
  // Building LocalTrash does not settle anything; that takes the call to settleLeftoverReceipts().
  // value(0) gives an empty receipt if the list is empty, so the check fails without a crash.
  EXPECT_EQ(receipts().value(0).state, "pending");
  vt::await(trash->settleLeftoverReceipts());
  EXPECT_EQ(host->removed, (QList<QSet<qint64>>{{a}}));
  EXPECT_EQ(receipts().value(0).state, "settled");
}

TEST_F(LocalTrashTest, ARefusedMoveWritesNothingAndKeepsTheSongs) {
  const qint64 a = addSong("r1", {"a.mp3", "a2.mp3"});
  channel->fault = vt::ScriptedTrashChannel::Fault::refuse;
  const TrashOutcome outcome = move({a});
  // Counts files again: one song with two files gives two failures.
  EXPECT_EQ(outcome.failedCount, 2);
  EXPECT_EQ(outcome.trashedCount, 0);
  EXPECT_TRUE(outcome.songIds.isEmpty());
  EXPECT_TRUE(receipts().isEmpty());
  EXPECT_EQ(fileRows().size(), 2);
  EXPECT_TRUE(QFile::exists(music + "/a.mp3"));
  EXPECT_TRUE(host->removed.isEmpty());
  // Only the error code is logged. The message of the refusal, which holds a path, must not show
  // up.
  EXPECT_EQ(logs, QStringList{"lixo: o sistema recusou (busy)"});
}

TEST_F(LocalTrashTest, AShortReplyStillLeavesAReceiptForEveryMovedFile) {
  const qint64 a = addSong("r1", {"a.mp3"});
  const qint64 b = addSong("r1", {"b.mp3"});
  channel->fault = vt::ScriptedTrashChannel::Fault::shortReply;
  const TrashOutcome outcome = move({a, b});
  // The host moved both but named only one place: neither place is trusted.
  EXPECT_EQ(outcome.trashedCount, 2);
  EXPECT_EQ(outcome.failedCount, 0);
  const QList<LibraryTrashReceiptRow> written = receipts();
  ASSERT_EQ(written.size(), 2);
  for (const LibraryTrashReceiptRow& r : written) {
    // The single place that was named could belong to either file, so both receipts are written
    // with an empty path.
    EXPECT_EQ(r.trashPath, "");
    EXPECT_FALSE(QFile::exists(r.originalPath));
  }
  EXPECT_TRUE(fileRows().isEmpty());
  EXPECT_EQ(trashedFiles().size(), 2);
  // Without a place in the Trash nothing can come back; the undo settles.
  EXPECT_EQ(vt::await(trash->undoTrashMove(outcome)), 0);
  // Both songs go at once, as part of the undo, since none of their files can return.
  EXPECT_EQ(host->removed, (QList<QSet<qint64>>{{a, b}}));
  for (const LibraryTrashReceiptRow& r : receipts()) EXPECT_EQ(r.state, "settled");
}

TEST_F(LocalTrashTest, FilesTheSystemCouldNotMoveKeepTheirSongs) {
  const qint64 twoFiles = addSong("r1", {"x.mp3", "y.mp3"});
  const qint64 offline = addSong("r1", {"o.mp3"});
  // Takes a number from the same counter as addSong(), so no later song can get the same id.
  const qint64 noFile = nextSong++;
  velodia::SongModelData bare;
  bare.id = noFile;
  bare.fileName = "bare.mp3";
  bare.hasFile = true;
  host->songs.insert(noFile, bare);
  addRoot("gone", dir.filePath("unplugged"), velodia::LibraryRootKind::folder, false);
  // Only the row changes root; the file itself stays in the music folder. The song now counts as
  // lying on a root that is not available.
  sql("UPDATE library_file_model SET root_id = 'gone' WHERE relative_path = 'o.mp3'");
  // y.mp3 vanished between the read and the move.
  QFile::remove(music + "/y.mp3");

  const TrashOutcome outcome = move({twoFiles, offline, noFile});
  EXPECT_EQ(outcome.trashedCount, 1);
  // The two failures are y.mp3, which is gone from the disk, and o.mp3, whose root is not
  // available. x.mp3 is the one file moved.
  EXPECT_EQ(outcome.failedCount, 2);
  // A song leaves only if none of its files failed. The first song keeps its place although x.mp3
  // is in the Trash, and the song without index rows has nothing that could fail.
  EXPECT_EQ(outcome.songIds, (QSet<qint64>{noFile}));
  EXPECT_EQ(receipts().size(), 1);
  passSettleDelay();
  EXPECT_EQ(host->removed, (QList<QSet<qint64>>{{noFile}}));
  EXPECT_TRUE(host->songs.contains(twoFiles));
  EXPECT_TRUE(host->songs.contains(offline));
}

TEST_F(LocalTrashTest, SongsWithoutFilesLeaveAtOnceAndAPlayerFailureIsIgnored) {
  velodia::SongModelData bare;
  bare.id = 42;
  bare.fileName = "bare.mp3";
  bare.hasFile = true;
  host->songs.insert(42, bare);
  host->queueFails = true;
  const TrashOutcome outcome = move({42});
  // No file was moved, so there is nothing to bring back: the song is removed within the move
  // itself and no timer is started.
  EXPECT_FALSE(outcome.anyReceipts);
  EXPECT_EQ(outcome.songIds, QSet<qint64>{42});
  // The removal goes through although taking the song out of the queue failed.
  EXPECT_EQ(host->removed, (QList<QSet<qint64>>{{42}}));
  EXPECT_EQ(clock.pendingTimers(), 0);
  EXPECT_FALSE(trash->canUndoTrash(outcome));
}

}  // namespace
