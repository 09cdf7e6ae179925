/*
 * Checks how rows pass between the typed companion and data classes and SQLite. Companions
 * describe a write and tell an absent column from one set to NULL; data classes are read back and
 * turned into JSON or text. Two kinds of refusal are kept apart: InvalidDataException names fields
 * before any SQL runs, and DatabaseConstraintException comes from the constraints of the tables.
 * Each test builds its own in-memory database, except the last, which only compares table objects,
 * so ids start at 1 in each of them.
 */
#include "app/storage/app_database.h"
#include "app/storage/database_errors.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"
#include "tests/app/storage/database_fixtures.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace velodia;
using velodia::testing::count;
using velodia::testing::memoryMainDatabase;

namespace {

// Derives file name, hash and title from the name, so songs with different names do not clash, and
// fixes the time so that it can be compared exactly.
SongModelCompanion song(const QString& name, NewSongOptions options = {}) {
  return newSongCompanion(name + ".mp3", "hash-" + name, name + ".mp3", "mp3", 100, 1000, name,
                          QDateTime::fromSecsSinceEpoch(1700000000), options);
}

// Returns the field names an InvalidDataException carries. If the write goes through, the
// placeholder text comes back instead, so an accepted write cannot match an expected list. Other
// exceptions pass on to the test.
QStringList refusedFields(const std::function<void()>& write) {
  try {
    write();
  } catch (const InvalidDataException& e) {
    return e.fields();
  }
  return {QStringLiteral("nothing refused")};
}

}  // namespace

TEST(Rows, InsertDefaultsAndRequiredFields) {
  auto c = memoryMainDatabase();
  const qint64 id = insertCompanion(*c, song("one"));
  EXPECT_EQ(id, 1);
  // The result is dereferenced without a check, so the query must find a row. The insert above
  // makes sure of that.
  const SongModelData row = *selectFirstRow<SongModelData>(*c, "SELECT * FROM song_model WHERE id = ?", {id});
  EXPECT_FALSE(row.tagsEdited);
  EXPECT_EQ(row.playCount, 0);
  EXPECT_TRUE(row.hasFile);
  EXPECT_FALSE(row.fromAccount);
  EXPECT_FALSE(row.artist || row.album || row.contentId || row.favoritedAt || row.cloudTrashedAt);

  // Missing required fields are listed together, in column order; nothing runs.
  SongModelCompanion titleOnly;
  titleOnly.title = QStringLiteral("x");
  EXPECT_EQ(
      refusedFields([&] { insertCompanion(*c, titleOnly); }),
      (QStringList{"fileName", "fileHash", "sourceName", "format", "sizeBytes", "durationMs", "addedAt"}));
  try {
    insertCompanion(*c, titleOnly);
  } catch (const InvalidDataException& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("SongModelCompanion"));
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("\nfileHash: is required"));
  }
  // The same companion that an insert refuses is fine for an update, because absent columns simply
  // keep their stored values.
  EXPECT_NO_THROW(updateCompanion(*c, titleOnly, "id = ?", {id}));
  // A NULL for a NOT NULL column is refused even on update.
  ColumnValues nullTitle;
  // Built by hand because this goes past the typed companion and puts a bare NULL into the column.
  nullTitle.append("title", SqlValue());
  EXPECT_EQ(refusedFields([&] {
              updateValues(*c, songModelTableDef(), nullTitle, "SongModelCompanion", "id = 1", {});
            }),
            QStringList{"title"});

  const TransferQueueModelCompanion noTime = [] {
    auto t = newTransferQueueCompanion("cid", "up", "waiting", 1);
    // An empty Value makes the field absent again after the helper has filled it, so the insert
    // must report it as missing.
    t.updatedAt = Value<qint64>();
    return t;
  }();
  EXPECT_EQ(refusedFields([&] { insertCompanion(*c, noTime); }), QStringList{"updatedAt"});
  RemoteDeleteModelCompanion request;
  request.contentId = QStringLiteral("cid");
  request.trashedAt = 1;
  request.origin = QStringLiteral("own");
  request.state = QStringLiteral("pending");
  EXPECT_EQ(refusedFields([&] { insertCompanion(*c, request); }), (QStringList{"generation", "seenAt"}));
  // The position is left out, so the two inserts of the same entry get 1 and 2. Setting it to 2 by
  // hand then collides with the second row. The song id may repeat.
  QueueEntryModelCompanion entry;
  entry.songId = 1;
  entry.originalPosition = 0;
  EXPECT_EQ(insertCompanion(*c, entry), 1);  // SQLite gives the position
  EXPECT_EQ(insertCompanion(*c, entry), 2);
  entry.position = 2;
  EXPECT_THROW(insertCompanion(*c, entry), DatabaseConstraintException);
  // The refused transfer row from above must have left nothing behind.
  EXPECT_EQ(count(*c, "SELECT count(*) FROM transfer_queue_model"), 0);
}

TEST(Rows, ColumnValuesJsonAndText) {
  auto c = memoryMainDatabase();
  insertCompanion(*c, song("one"));
  const SongModelData row = *selectFirstRow<SongModelData>(*c, "SELECT * FROM song_model");
  // A data row leaves its null fields out of columnValues, so artist is missing here. The
  // companion below keeps a field that was set to null on purpose.
  EXPECT_FALSE(row.columnValues().contains("artist"));
  EXPECT_TRUE(row.columnValues().contains("has_file"));
  SongModelCompanion nulled;
  // An empty optional inside a Value means "write NULL", unlike an absent Value, which means
  // "leave the column alone". Only this one column may show up.
  nulled.artist = std::optional<QString>();
  ASSERT_TRUE(nulled.columnValues().contains("artist"));
  EXPECT_TRUE(nulled.columnValues().value("artist").isNull());
  EXPECT_EQ(nulled.columnValues().size(), 1);

  const QJsonObject json = row.toJsonMap();
  // Unlike columnValues, the JSON has an entry for null fields too. Times are in milliseconds
  // there but in seconds in the database: 1700000000 becomes 1700000000000.
  EXPECT_EQ(json.size(), 26);
  EXPECT_EQ(json.value("addedAt").toInteger(), 1700000000000LL);
  EXPECT_TRUE(json.value("artist").isNull());
  EXPECT_EQ(json.value("hasFile").toBool(), true);
  EXPECT_TRUE(row.toString().startsWith("SongModelData(id: 1, fileName: one.mp3, fileHash: hash-one, "));
  EXPECT_TRUE(row.toString().endsWith(", fromAccount: false, cloudTrashedAt: null)"));
  // The text of a companion shows which fields would be written, as Value(...), and which are
  // absent.
  const QString text = newTransferQueueCompanion("cid", "up", "waiting", 5).toString();
  EXPECT_TRUE(text.startsWith("TransferQueueModelCompanion(contentId: Value(cid), direction: Value(up)"));
  EXPECT_TRUE(text.endsWith("releasedFor: absent, rowid: absent)"));

  // A fresh transfer row: the defaults and their JSON.
  insertCompanion(*c, newTransferQueueCompanion("cid", "up", "waiting", 5));
  const auto job = *selectFirstRow<TransferQueueModelData>(*c, "SELECT * FROM transfer_queue_model");
  const QJsonObject jobJson = job.toJsonMap();
  for (const char* key : {"reason", "batchId", "uploadId", "partSize", "nextTryAt", "releasedFor"})
    EXPECT_TRUE(jobJson.value(key).isNull()) << key;
  EXPECT_EQ(jobJson.value("partsJson").toString(), "[]");
  EXPECT_EQ(jobJson.value("uploaded").toString(), "");
  // One sum covers the four counters, which all start at 0.
  EXPECT_EQ(job.priority + job.bytes + job.bytesDone + job.attempts, 0);
}

TEST(Rows, DateTimesKeepWholeSeconds) {
  auto c = memoryMainDatabase();
  insertCompanion(*c, song("one"));
  // Local time with a fraction of 900 ms, to check both the change to UTC and the loss of the
  // fraction: 10:15:30.900 comes back as 10:15:30.
  const QDateTime local(QDate(2024, 3, 1), QTime(10, 15, 30, 900), Qt::LocalTime);
  SongModelCompanion fav;
  fav.favoritedAt = std::optional<QDateTime>(local);
  updateCompanion(*c, fav, "id = 1", {});
  EXPECT_EQ(count(*c, "SELECT favorited_at FROM song_model"), local.toSecsSinceEpoch());
  const SongModelData row = *selectFirstRow<SongModelData>(*c, "SELECT * FROM song_model");
  ASSERT_TRUE(row.favoritedAt);
  // Read back as the same instant, in UTC.
  EXPECT_EQ(row.favoritedAt->toLocalTime().time(), QTime(10, 15, 30));
  EXPECT_EQ(row.favoritedAt->timeSpec(), Qt::UTC);
  EXPECT_EQ(row.toJsonMap().value("favoritedAt").toInteger() % 1000, 0);
  // Before the epoch the fraction is dropped toward zero.
  SongModelCompanion early;
  early.addedAt = QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC);
  updateCompanion(*c, early, "id = 1", {});
  // -1500 ms is -1.5 s and is stored as -1. Rounding down would give -2.
  EXPECT_EQ(count(*c, "SELECT added_at FROM song_model"), -1);
}

TEST(Rows, ReadRowWithPrefixAndMissingColumns) {
  auto c = memoryMainDatabase();
  insertCompanion(*c, song("one"));
  insertCompanion(*c, song("two"));
  QStringList columns;
  // Takes the columns from the table definition, so the query stays complete when a column is
  // added. Both %1 are replaced by the name, which gives for example s.title AS
  // "song_model.title".
  for (const ColumnDef& col : songModelTableDef().columns)
    columns.append(QString("s.%1 AS \"song_model.%1\"").arg(col.name));
  // The bare id column with 99 is a decoy. With the prefix song_model the reader must take
  // "song_model.id", which is 2.
  const auto rows = selectRows<SongModelData>(
      *c, "SELECT 99 AS id, " + columns.join(", ") + " FROM song_model s WHERE s.id = 2", {}, "song_model");
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].id, 2);
  EXPECT_EQ(rows[0].title, "two");
  // A row without all the columns of the class is an error, not a row filled with defaults.
  EXPECT_THROW(selectRows<SongModelData>(*c, "SELECT id, title FROM song_model"), RowReadException);
}

TEST(Rows, PlaylistNamesAndKeys) {
  auto c = memoryMainDatabase();
  // The caller supplies the key along with the name, so a test can pair any name with any key.
  auto playlist = [](const QString& name, const QString& key) {
    PlaylistModelCompanion p;
    p.name = name;
    p.nameKey = key;
    p.createdAt = QDateTime::fromSecsSinceEpoch(1);
    p.updatedAt = QDateTime::fromSecsSinceEpoch(1);
    return p;
  };
  // A name must have 1 to 60 UTF-16 units. The empty one and the one with 61 are refused before
  // the database sees them.
  EXPECT_EQ(refusedFields([&] { insertCompanion(*c, playlist("", "e")); }), QStringList{"name"});
  EXPECT_EQ(refusedFields([&] { insertCompanion(*c, playlist(QString(61, 'x'), "x61")); }),
            QStringList{"name"});
  QString astral;
  // Each note is one character but takes two UTF-16 units, so 31 of them count as 62 and are over
  // the limit of 60.
  for (int i = 0; i < 31; ++i) astral += QString::fromUcs4(U"\U0001F3B5");
  EXPECT_EQ(refusedFields([&] { insertCompanion(*c, playlist(astral, "astral")); }), QStringList{"name"});
  EXPECT_NO_THROW(insertCompanion(*c, playlist(QString(60, 'x'), "x60")));
  EXPECT_NO_THROW(insertCompanion(*c, playlist("Rock", "rock")));
  // The names differ but the key is the same, and it is the key that must be unique.
  EXPECT_THROW(insertCompanion(*c, playlist("Röck", "rock")), DatabaseConstraintException);
  // Any number of playlists without uid, but never two with one uid.
  EXPECT_EQ(count(*c, "SELECT count(*) FROM playlist_model WHERE uid IS NULL"), 2);
  // The two playlists accepted above have the ids 1 and 2. The refused ones stored no row.
  c->execute("UPDATE playlist_model SET uid = 'u' WHERE id = 1");
  EXPECT_THROW(c->execute("UPDATE playlist_model SET uid = 'u' WHERE id = 2"), DatabaseConstraintException);

  PlaylistSongModelCompanion item;
  item.playlistId = 1;
  item.songId = 1;
  item.position = 0;
  item.addedAt = QDateTime::fromMSecsSinceEpoch(1700000000250);
  insertCompanion(*c, item);
  // The same item again, with the same playlist, song and position, is refused by the table and
  // does not become a second entry.
  EXPECT_THROW(insertCompanion(*c, item), DatabaseConstraintException);
  const auto stored = *selectFirstRow<PlaylistSongModelData>(*c, "SELECT * FROM playlist_song_model");
  EXPECT_TRUE(stored.toJsonMap().value("sortKey").isNull());
  // The 250 ms of the time given above are gone, since only whole seconds are stored.
  EXPECT_EQ(stored.toJsonMap().value("addedAt").toInteger(), 1700000000000LL);
}

TEST(Rows, UniqueKeysAndChecks) {
  auto c = memoryMainDatabase();
  NewSongOptions withId;
  withId.contentId = std::optional<QString>("cid");
  insertCompanion(*c, song("a"));
  // NULL content ids do not count as equal, so the unique rule applies only to songs that have
  // one.
  insertCompanion(*c, song("b"));  // two songs without content id
  insertCompanion(*c, song("c", withId));
  EXPECT_THROW(insertCompanion(*c, song("d", withId)), DatabaseConstraintException);
  EXPECT_THROW(c->execute("UPDATE song_model SET has_file = 2 WHERE id = 1"), DatabaseConstraintException);
  EXPECT_THROW(c->execute("INSERT INTO play_own_model (content_id, dirty) VALUES ('x', 2)"),
               DatabaseConstraintException);
  // AUTOINCREMENT: the id of the newest, deleted song is not given again.
  c->execute("DELETE FROM song_model WHERE id = 3");
  // Songs a, b and c had the ids 1 to 3, and d was refused. With 3 deleted, SQLite would hand out
  // 3 again without AUTOINCREMENT, and an old reference to it would then point to another song.
  EXPECT_EQ(insertCompanion(*c, song("e")), 4);

  // Upserts through a companion change only its present columns.
  auto job = newTransferQueueCompanion("cid", "up", "waiting", 1);
  job.attempts = 3;
  insertCompanion(*c, job, OnConflict::update);
  insertCompanion(*c, newTransferQueueCompanion("cid", "down", "waiting", 1), OnConflict::update);
  // A row is found by content id and direction, so the "down" job is a second row and this one
  // updates the first. It sets the state to 'sending' but carries no attempts, so the 3 from the
  // first insert must remain.
  insertCompanion(*c, newTransferQueueCompanion("cid", "up", "sending", 2), OnConflict::update);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM transfer_queue_model"), 2);
  EXPECT_EQ(
      count(*c, "SELECT attempts FROM transfer_queue_model WHERE direction = 'up' AND state = 'sending'"), 3);

  // The state row: only id given is a complete row; a second insert-or-ignore changes nothing.
  CatalogStateModelCompanion state;
  state.id = 1;
  insertCompanion(*c, state, OnConflict::ignore);
  // An ignored insert returns 0 instead of a row id, which lets a caller tell that nothing was
  // written.
  EXPECT_EQ(insertCompanion(*c, state, OnConflict::ignore), 0);
  const auto row = *selectFirstRow<CatalogStateModelData>(*c, "SELECT * FROM catalog_state_model");
  // These defaults come from the table, since the companion gave only the id.
  EXPECT_EQ(row.ownerUserId, "");
  EXPECT_EQ(row.pendingTrashJson, "[]");
  EXPECT_FALSE(row.playsSentAt);
  EXPECT_TRUE(row.toJsonMap().value("pendingBatchId").isNull());
}

TEST(Rows, LibraryIndexRows) {
  auto c = SqliteConnection::open(":memory:");
  // The library index has its own set of tables, so they are created here instead of through the
  // fixture for the main database.
  createAllTables(*c, libraryIndexSchemaEntities());
  LibraryRootModelCompanion root;
  root.id = QStringLiteral("r1");
  root.path = QStringLiteral("/music");
  root.displayName = QStringLiteral("music");
  root.addedAt = QDateTime::fromSecsSinceEpoch(5);
  insertCompanion(*c, root);
  // Plain SQL, because the kinds '' and 'other' are to be stored as text that does not match a
  // known kind.
  c->execute(
      "INSERT INTO library_root_model (id, kind, path, display_name, added_at) VALUES "
      "('r2', 'velodia', '/app', 'app', 1), ('r3', '', '/x', 'x', 1), ('r4', 'other', '/y', 'y', 1)");
  const auto roots = selectRows<LibraryRootRow>(*c, "SELECT * FROM library_root_model ORDER BY id");
  ASSERT_EQ(roots.size(), 4);
  // The companion gave no kind, so this is the default of the column. The empty and the unknown
  // text of r3 and r4 are read as folder as well, so an unexpected kind does not stop the row from
  // being read.
  EXPECT_EQ(roots[0].kind, LibraryRootKind::folder);
  EXPECT_FALSE(roots[0].available);
  EXPECT_EQ(roots[1].kind, LibraryRootKind::velodia);
  EXPECT_EQ(roots[2].kind, LibraryRootKind::folder);
  EXPECT_EQ(roots[3].kind, LibraryRootKind::folder);
  const QJsonObject json = roots[0].toJsonMap();
  EXPECT_TRUE(json.value("bookmark").isNull());
  EXPECT_TRUE(json.value("lastFullScanAt").isNull());
  EXPECT_EQ(json.value("addedAt").toInteger(), 5000);
  EXPECT_EQ(json.value("kind").toString(), "folder");

  // Equal bookmark bytes in different objects make equal rows.
  LibraryRootRow a = roots[0];
  LibraryRootRow b = roots[0];
  a.bookmark = QByteArray("\x01\x02", 2);
  // This constructor copies the bytes, so a and b hold separate buffers, and equality and hash
  // must go by content.
  b.bookmark = QByteArray(a.bookmark->constData(), 2);
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  b.bookmark = QByteArray("\x01\x03", 2);
  EXPECT_FALSE(a == b);

  LibraryTrashReceiptModelCompanion receipt;
  receipt.fileKey = QStringLiteral("k");
  receipt.originalPath = QStringLiteral("/a");
  receipt.trashPath = QStringLiteral("/t");
  receipt.reason = QStringLiteral("removed");
  receipt.at = QDateTime::fromSecsSinceEpoch(1);
  insertCompanion(*c, receipt);
  // The receipt was written without a state, so 'pending' is the default of the column.
  EXPECT_EQ(c->select("SELECT state FROM library_trash_receipt_model").value(0).at(0).toText(), "pending");

  LibraryReplacedModelCompanion replaced;
  replaced.fileKey = QStringLiteral("k");
  replaced.oldContentId = QStringLiteral("old");
  replaced.newContentId = QStringLiteral("new");
  replaced.at = QDateTime::fromSecsSinceEpoch(1);
  insertCompanion(*c, replaced);
  // Marks the row as answered before the same replacement is inserted again. The ignored insert
  // must not reset the flag, or a question already answered would be open again.
  c->execute("UPDATE library_replaced_model SET answered = 1");
  EXPECT_EQ(insertCompanion(*c, replaced, OnConflict::ignore), 0);
  EXPECT_EQ(count(*c, "SELECT answered FROM library_replaced_model"), 1);
  EXPECT_THROW(c->execute("UPDATE library_replaced_model SET answered = 2"), DatabaseConstraintException);
}

TEST(Rows, TableObjects) {
  // Only the addresses matter: a and b stand for two different owners, and their values are not
  // read.
  int a = 0, b = 0;
  const SongModelTable one(&a), same(&a), other(&b);
  EXPECT_EQ(one, same);
  EXPECT_FALSE(one == other);
  // Equality looks at the alias as well as the owner. The excluded form keeps the real table name
  // and changes only the alias, so it is not equal to the plain table.
  EXPECT_FALSE(one == one.excluded());
  EXPECT_EQ(one.excluded().aliasedName(), "excluded");
  EXPECT_EQ(one.excluded().actualName(), "song_model");
  EXPECT_EQ(qHash(one), qHash(same));
  EXPECT_EQ(one.primaryKey(), QStringList{"id"});
  // A key of two columns: one content id can have one row for each direction.
  EXPECT_EQ(TransferQueueModelTable(&a).primaryKey(), (QStringList{"content_id", "direction"}));
  EXPECT_EQ(LibraryFileModelTable(&a).uniqueKeys(), (QList<QStringList>{{"root_id", "relative_path"}}));
}
