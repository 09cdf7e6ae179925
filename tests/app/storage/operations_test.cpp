/*
 * Runs the asynchronous operations of the two databases against real files in a temporary
 * directory and checks the stored rows afterwards. Each call is awaited before the next starts, so
 * a later step can build on the rows an earlier one left. Rows are seeded through run, and their
 * ids follow insertion order from 1, which the expected ids and counts depend on. Several tests
 * pass hundreds of keys or rows in one call, to show that large inputs lose and repeat nothing.
 */
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"
#include "tests/app/storage/database_fixtures.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::await;

namespace {

// Reads the first column of the first row as an integer, so the SQL must give a number there, such
// as a count or a flag.
qint64 scalar(AppDatabase& db, QString sql) {
  return await(db.run([sql](SqliteConnection& c) { return c.select(sql).value(0).at(0).toInt(); }));
}

}  // namespace

TEST(Operations, LibraryFilesByKeys) {
  QTemporaryDir dir;
  LibraryIndexDatabase db(dir.path());
  EXPECT_TRUE(await(db.selectLibraryFilesByKeys({})).isEmpty());
  await(db.run([](SqliteConnection& c) {
    // One transaction for all the inserts, so they are committed once instead of 1002 times.
    c.transaction([&] {
      for (int i = 0; i < 1001; ++i) {
        LibraryFileModelCompanion file;
        file.rootId = QStringLiteral("r1");
        file.relativePath = QString::number(i) + ".mp3";
        file.size = 1;
        file.modifiedAt = 1;
        file.sha1 = QStringLiteral("s");
        file.fileKey = QStringLiteral("k") + QString::number(i);
        file.seenAt = 1;
        insertCompanion(c, file);
      }
      // A second file with key k7 under another root. That is allowed because a file is unique by
      // root and relative path, not by its key.
      c.execute(
          "INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, file_key, "
          "seen_at) "
          "VALUES ('r2', 'again.mp3', 1, 1, 's', 'k7', 1)");
    });
  }));
  // A repeated key does not repeat its rows: k7 three times still gives its two files, and the
  // unknown key adds none.
  const auto both = await(db.selectLibraryFilesByKeys({"k7", "k7", "k7", "missing"}));
  EXPECT_EQ(both.size(), 2);
  QStringList keys;
  for (int i = 0; i < 1001; ++i) keys.append(QStringLiteral("k") + QString::number(i));
  // 1001 keys give 1002 rows, because k7 belongs to two files.
  EXPECT_EQ(await(db.selectLibraryFilesByKeys(keys)).size(), 1002);

  QList<qint64> ids;
  // Ids 1 to 700 are the files k0 to k699 of r1. That leaves k700 to k1000, which is 301 rows, and
  // the r2 copy of k7 with id 1002, so 302 in all.
  for (qint64 id = 1; id <= 700; ++id) ids.append(id);
  await(db.deleteLibraryFileRows(ids));
  EXPECT_EQ(await(db.selectLibraryFilesByKeys(keys)).size(), 302);
}

TEST(Operations, SongsOfTheAccount) {
  QTemporaryDir dir;
  AppDatabase db(dir.path());
  await(db.run([](SqliteConnection& c) {
    c.transaction([&] {
      for (int i = 0; i < 600; ++i) {
        NewSongOptions o;
        // Song number i gets the content id c<i> and the row id i + 1, which is why c5 is found as
        // id 6 below.
        o.contentId = std::optional<QString>(QStringLiteral("c") + QString::number(i));
        o.fromAccount = true;
        insertCompanion(c, newSongCompanion(QString::number(i), QString::number(i), "s", "mp3", 1, 1, "t",
                                            QDateTime::fromSecsSinceEpoch(1), o));
      }
      // Two requests for c0, one open and one finished, and an open one for c1, to show which of
      // them an import ends.
      c.execute(
          "INSERT INTO remote_delete_model (content_id, trashed_at, origin, state, generation, seen_at) "
          "VALUES "
          "('c0', 1, 'own', 'pending', 1, 1), ('c0', 2, 'own', 'done', 1, 1), ('c1', 1, 'own', 'pending', 1, "
          "1)");
    });
  }));
  QStringList ids;
  for (int i = 0; i < 600; ++i) ids.append(QStringLiteral("c") + QString::number(i));
  ids.append("nobody");
  EXPECT_EQ(await(db.songsByContentIds(ids)).size(), 600);
  EXPECT_EQ(await(db.findSongByContentId("c5"))->id, 6);
  EXPECT_FALSE(await(db.findSongByContentId("nobody")));

  // Song 1 is c0. It becomes a local song and its pending request ends with the reason 'imported',
  // while its finished request and the one for c1 stay as they were.
  await(db.clearCloudTrashOnImport(1));
  await(db.clearCloudTrashOnImport(999));  // no such song: nothing
  EXPECT_EQ(scalar(db, "SELECT from_account FROM song_model WHERE id = 1"), 0);
  EXPECT_EQ(
      scalar(db, "SELECT count(*) FROM remote_delete_model WHERE state = 'ended' AND reason = 'imported'"),
      1);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM remote_delete_model WHERE state = 'done'"), 1);
  EXPECT_EQ(
      scalar(db, "SELECT count(*) FROM remote_delete_model WHERE content_id = 'c1' AND state = 'pending'"),
      1);

  QMap<qint64, QDateTime> trashed;
  // 5500 ms is stored as 5 whole seconds, the value the count looks for.
  for (qint64 id = 1; id <= 600; ++id) trashed.insert(id, QDateTime::fromMSecsSinceEpoch(5500));
  await(db.updateSongsInChunks(trashed));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM song_model WHERE cloud_trashed_at = 5"), 600);

  // Puts all songs in the offloaded state first, so the checks on has_file and offloaded_at can
  // pass only through the reattach. The size was 1 before and must become 77.
  await(
      db.run([](SqliteConnection& c) { c.execute("UPDATE song_model SET has_file = 0, offloaded_at = 9"); }));
  await(db.reattachSongFile(2, std::nullopt, 77));
  EXPECT_EQ(
      scalar(db,
             "SELECT count(*) FROM song_model WHERE id = 2 AND has_file = 1 AND offloaded_at IS NULL AND "
             "size_bytes = 77 AND artwork_key IS NULL"),
      1);

  RemoteDeleteModelData request;
  request.contentId = "c9";
  request.trashedAt = 1;
  request.origin = "remote";
  request.state = "pending";
  request.generation = 3;
  request.seenAt = 4;
  QList<RemoteDeleteModelData> requests(120, request);
  // Each trashedAt from 0 to 59 occurs twice, so 120 requests make 60 rows. The last request, i =
  // 119, shares the value 59 with i = 59. Its 'approved' must replace the earlier 'pending', so
  // within one call the later request wins.
  for (int i = 0; i < requests.size(); ++i) requests[i].trashedAt = i % 60;
  requests.last().state = "approved";
  await(db.saveDeleteApprovals(requests));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM remote_delete_model WHERE content_id = 'c9'"), 60);
  EXPECT_EQ(
      scalar(db, "SELECT count(*) FROM remote_delete_model WHERE content_id = 'c9' AND state = 'approved'"),
      1);
}

TEST(Operations, QueueTransferOnlyForDeletedEntries) {
  QTemporaryDir dir;
  AppDatabase db(dir.path());
  // There is no catalog entry for c1 yet, so nothing may be queued.
  EXPECT_FALSE(await(db.queueTransfer("c1", 100, 7, 1000)));
  await(db.run([](SqliteConnection& c) {
    c.execute(
        "INSERT INTO catalog_entry_model (entity, entry_key, hlc, op, data_json) VALUES "
        "('media', 'c1', 'h1', 'del', '{}'), ('media', 'c2', 'h2', 'put', '{}')");
    // A failed upload left over from before. Queueing c1 must reuse this row and keep its 4
    // attempts.
    auto old = newTransferQueueCompanion("c1", "up", "failed", 1);
    old.attempts = 4;
    insertCompanion(c, old);
  }));
  // The entry of c2 is a 'put', not a 'del', so it is refused like an unknown id.
  EXPECT_FALSE(await(db.queueTransfer("c2", 100, 7, 1000)));
  EXPECT_TRUE(await(db.queueTransfer("c1", 100, 7, 1000)));
  EXPECT_EQ(
      scalar(db,
             "SELECT count(*) FROM transfer_queue_model WHERE content_id = 'c1' AND state = 'waiting' AND "
             "released_for = 'h1' AND bytes = 100 AND attempts = 4 AND updated_at = 1000"),
      1);
  // Queued once per deleting entry.
  await(db.run([](SqliteConnection& c) { c.execute("UPDATE transfer_queue_model SET state = 'sending'"); }));
  // released_for already holds h1, the hlc of the deleting entry, so the call still answers true
  // but leaves the row in 'sending' instead of setting it back to 'waiting'.
  EXPECT_TRUE(await(db.queueTransfer("c1", 100, 7, 2000)));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM transfer_queue_model WHERE state = 'sending'"), 1);
}
