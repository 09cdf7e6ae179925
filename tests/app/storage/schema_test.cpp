/*
 * Creates, upgrades, completes or refuses the two database files and checks what is left on disk.
 * The tests prepare a file in a temporary folder, from a SQL fixture or by damaging a good one,
 * then open it through AppDatabase, LibraryIndexDatabase or openWithStrategy. The results are
 * mostly read over a separate SqliteConnection once the database object has closed. Where an open
 * must be refused, the bytes are taken before and compared after. The current versions are 4 for
 * velodia.sqlite and 1 for library.sqlite.
 */
#include "app/core/log.h"
#include "app/storage/app_database.h"
#include "app/storage/database_errors.h"
#include "app/storage/fractional_index.h"
#include "app/storage/library_index_database.h"
#include "tests/app/storage/database_fixtures.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::count;
using velodia::testing::fileBytes;
using velodia::testing::fixtureSql;
using velodia::testing::writeDatabase;

namespace {

// Sorting by rowid gives the order of creation here, so callers compare lists as they are. The
// filter drops SQLite's own objects, such as sqlite_sequence for AUTOINCREMENT and the automatic
// indexes behind UNIQUE columns.
QStringList names(SqliteConnection& c, const char* type) {
  QStringList out;
  for (const SqlRow& row :
       c.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE "
                               "'sqlite_%' ORDER BY rowid"),
                {QString::fromLatin1(type)}))
    out.append(row.at(0).toText());
  return out;
}

// Opens the main database in `dir` once, through the executor, and closes it.
void openMain(const QString& dir) {
  // Waiting here keeps db alive until creation or upgrade has ended; a failure is thrown into the
  // calling test.
  AppDatabase db(dir);
  await(db.opened());
}

// Passes only when awaiting the task throws E or a type derived from it. Another std::exception
// falls to the second handler and is reported by its type name. Failures are non-fatal, so the
// caller still reaches its byte comparison.
template <typename E>
void expectOpenFails(Task<void> task) {
  try {
    await(task);
    ADD_FAILURE() << "opened";
  } catch (const E&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong failure " << errorTypeName(e).toStdString();
  }
}

// Collects log lines while it is alive. The sink captures this, so the destructor has to clear it,
// and tests declare the object ahead of the database so that it outlives it.
class Logs {
 public:
  Logs() {
    setLogSink([this](const QString& line) { lines.append(line); });
  }
  ~Logs() { setLogSink({}); }
  QStringList lines;
};

}  // namespace

TEST(Schema, NewFolderGetsBothFiles) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("data/velodia"));  // created on open
  {
    AppDatabase main(folder);
    LibraryIndexDatabase index(folder);
    await(main.opened());
    await(index.opened());
  }
  auto main = SqliteConnection::open(folder + "/velodia.sqlite");
  EXPECT_EQ(main->userVersion(), 4);
  EXPECT_EQ(names(*main, "table"),
            (QStringList{"song_model", "playlist_model", "playlist_song_model", "queue_entry_model",
                         "catalog_entry_model", "catalog_state_model", "transfer_queue_model",
                         "play_own_model", "remote_delete_model", "library_outbox_model"}));
  EXPECT_EQ(names(*main, "index"), (QStringList{"song_model_content_id", "playlist_model_uid"}));
  // The stored text is compared character by character, so a change of quoting, spacing or column
  // order in the generated SQL fails here.
  EXPECT_EQ(
      main->select("SELECT sql FROM sqlite_master WHERE name = 'queue_entry_model'").value(0).at(0).toText(),
      "CREATE TABLE \"queue_entry_model\" (\"position\" INTEGER NOT NULL, \"song_id\" INTEGER NOT NULL, "
      "\"original_position\" INTEGER NOT NULL, PRIMARY KEY (\"position\"))");
  const QString songSql =
      main->select("SELECT sql FROM sqlite_master WHERE name = 'song_model'").value(0).at(0).toText();
  EXPECT_TRUE(
      songSql.startsWith("CREATE TABLE \"song_model\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                         "\"file_name\" TEXT NOT NULL UNIQUE, \"file_hash\" TEXT NOT NULL UNIQUE, "));
  EXPECT_TRUE(
      songSql.contains("\"tags_edited\" INTEGER NOT NULL DEFAULT 0 CHECK (\"tags_edited\" IN (0, 1))"));
  EXPECT_TRUE(songSql.endsWith("\"cloud_trashed_at\" INTEGER NULL)"));
  EXPECT_TRUE(main->select("SELECT sql FROM sqlite_master WHERE name = 'catalog_state_model'")
                  .value(0)
                  .at(0)
                  .toText()
                  .contains("\"pending_changes_json\" TEXT NOT NULL DEFAULT '[]'"));

  auto index = SqliteConnection::open(folder + "/library.sqlite");
  EXPECT_EQ(index->userVersion(), 1);
  EXPECT_EQ(names(*index, "table"), (QStringList{"library_root_model", "library_file_model",
                                                 "library_trash_receipt_model", "library_replaced_model"}));
  EXPECT_EQ(names(*index, "index"), QStringList{"library_file_key"});

  // A second open changes nothing.
  const QByteArray before = fileBytes(folder + "/library.sqlite");
  index.reset();
  {
    LibraryIndexDatabase again(folder);
    await(again.opened());
  }
  EXPECT_EQ(fileBytes(folder + "/library.sqlite"), before);
}

TEST(Schema, UpgradeFromVersion1) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velodia.sqlite");
  writeDatabase(path, fixtureSql("velodia_v1.sql"));
  openMain(dir.path());

  auto c = SqliteConnection::open(path);
  EXPECT_EQ(c->userVersion(), 4);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM song_model"), 3);
  EXPECT_EQ(count(*c,
                  "SELECT count(*) FROM song_model WHERE has_file = 1 AND from_account = 0 AND content_id IS "
                  "NULL AND offloaded_at IS NULL AND cloud_trashed_at IS NULL"),
            3);
  // Each playlist needs a uid of its own; a single default shared by the whole column would fail
  // the last check.
  const QList<SqlRow> uids = c->select("SELECT uid FROM playlist_model");
  ASSERT_EQ(uids.size(), 2);
  for (const SqlRow& row : uids)
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(row.at(0).toText()).hasMatch());
  EXPECT_NE(uids[0].at(0).toText(), uids[1].at(0).toText());
  for (const SqlRow& row : c->select("SELECT position, sort_key FROM playlist_song_model"))
    EXPECT_EQ(row.at(1).toText(), sortKeyFromPosition(row.at(0).toInt()));
  // Keys a0 to az cover positions 0 to 61, so position 62 is the first to need two digits and
  // becomes b00. This row covers that change of length.
  EXPECT_EQ(count(*c, "SELECT count(*) FROM playlist_song_model WHERE position = 62 AND sort_key = 'b00'"),
            1);
  // The journal is seeded from songs with a content id, and the check above found none, so it
  // stays empty.
  EXPECT_EQ(count(*c, "SELECT count(*) FROM library_outbox_model"), 0);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM queue_entry_model"), 2);
  EXPECT_EQ(names(*c, "index"), (QStringList{"song_model_content_id", "playlist_model_uid"}));
  // Tables the steps created hold every current column.
  EXPECT_EQ(count(*c, "SELECT count(*) FROM pragma_table_info('catalog_state_model')"), 13);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM pragma_table_info('transfer_queue_model')"), 16);
}

TEST(Schema, UpgradeFromVersion2) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velodia.sqlite");
  writeDatabase(path, fixtureSql("velodia_v2.sql"));
  openMain(dir.path());

  auto c = SqliteConnection::open(path);
  EXPECT_EQ(c->userVersion(), 4);
  EXPECT_EQ(c->select("SELECT uid FROM playlist_model WHERE id = 1").value(0).at(0).toText(),
            "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(c->select("SELECT length(uid) FROM playlist_model WHERE id = 2").value(0).at(0).toInt(), 32);
  // a0V has a digit after its integer part a0, which a key worked out from a position lacks.
  // Finding it shows that the upgrade kept the stored key.
  EXPECT_EQ(c->select("SELECT sort_key FROM playlist_song_model WHERE playlist_id = 1 AND song_id = 1")
                .value(0)
                .at(0)
                .toText(),
            "a0V");
  EXPECT_EQ(c->select("SELECT sort_key FROM playlist_song_model WHERE playlist_id = 1 AND song_id = 2")
                .value(0)
                .at(0)
                .toText(),
            "a1");
  EXPECT_EQ(count(*c, "SELECT count(*) FROM transfer_queue_model WHERE released_for IS NULL"), 1);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM remote_delete_model"), 0);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM song_model WHERE cloud_trashed_at IS NULL"), 2);
  EXPECT_EQ(c->select("SELECT entity, entry_key, seq FROM library_outbox_model").size(), 1);
  // The query selects seq itself, not a count, so the expected 1 is the song's id.
  EXPECT_EQ(count(*c,
                  "SELECT seq FROM library_outbox_model WHERE entity = 'merge' AND entry_key = "
                  "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'"),
            1);
}

TEST(Schema, UpgradeFromVersion3) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velodia.sqlite");
  writeDatabase(path, fixtureSql("velodia_v3.sql"));
  openMain(dir.path());

  auto c = SqliteConnection::open(path);
  EXPECT_EQ(c->userVersion(), 4);
  EXPECT_EQ(count(*c, "SELECT play_epoch FROM catalog_state_model WHERE id = 1 AND plays_sent_at IS NULL"),
            0);
  EXPECT_EQ(
      count(*c, "SELECT count(*) FROM catalog_state_model WHERE generation = 7 AND plays_sent_at IS NULL"),
      1);
  // The journal seed: one "merge" row per song of the account with a content id, seq = the song's id.
  QStringList journal;
  for (const SqlRow& row :
       c->select("SELECT entity, substr(entry_key, 1, 1), seq FROM library_outbox_model ORDER BY seq"))
    journal.append(row.at(0).toText() + " " + row.at(1).toText() + " " + row.at(2).toText());
  EXPECT_EQ(journal, (QStringList{"merge a 1", "merge b 2"}));
  EXPECT_EQ(c->select("SELECT group_concat(sort_key) FROM playlist_song_model").value(0).at(0).toText(),
            "a0,a1");
  EXPECT_EQ(count(*c, "SELECT count(*) FROM remote_delete_model"), 1);
}

TEST(Schema, InterruptedUpgradeRunsAgainCleanly) {
  // Case one: the version-4 step ran partly (a column, the journal table and a
  // seed row) and the process ended before the version was written.
  QTemporaryDir dir;
  const QString path = dir.filePath("velodia.sqlite");
  writeDatabase(path, fixtureSql("velodia_v3.sql"));
  {
    auto c = SqliteConnection::open(path);
    addColumnIfMissing(*c, catalogStateModelTableDef(), "play_epoch");
    createTableIfMissing(*c, libraryOutboxModelTableDef());
    // Only song 1 gets its seed row. The repeated step has to add song 2 and leave song 1 alone,
    // which gives the 2 rows expected after the open.
    c->execute(
        "INSERT INTO library_outbox_model (entity, entry_key, seq) SELECT 'merge', content_id, id FROM "
        "song_model WHERE id = 1");
    // A recognisable uid: if the repeated run also filled in playlists that already have one, this
    // value would be replaced.
    c->execute("UPDATE playlist_model SET uid = 'ffffffffffffffffffffffffffffffff'");
    // With any version but 3 the open would not repeat the step from 3 to 4, and the test would
    // prove nothing.
    ASSERT_EQ(c->userVersion(), 3);
  }
  openMain(dir.path());
  {
    auto c = SqliteConnection::open(path);
    EXPECT_EQ(c->userVersion(), 4);
    EXPECT_EQ(count(*c, "SELECT count(*) FROM library_outbox_model"), 2);
    EXPECT_EQ(c->select("SELECT uid FROM playlist_model").value(0).at(0).toText(),
              "ffffffffffffffffffffffffffffffff");
  }

  // Case two: every step of a version-1 file ran in full, but the version stayed 1.
  QTemporaryDir dir2;
  const QString path2 = dir2.filePath("velodia.sqlite");
  writeDatabase(path2, fixtureSql("velodia_v1.sql"));
  QString uidsBefore;
  {
    auto c = SqliteConnection::open(path2);
    // Runs the steps without touching user_version, as the assertion at the end of this block
    // confirms: the tables are at version 4 while the number still says 1.
    upgradeMainDatabase(*c, 1, 4);
    // The fixture's songs have no content id, so the first run seeded nothing. With c1, c2 and c3,
    // and marked as the account's, all three qualify for the seed, and the insert below puts their
    // rows in place beforehand. The second run must leave 3 rows, not 6.
    c->execute("UPDATE song_model SET content_id = 'c' || id, from_account = 1");
    c->execute(
        "INSERT INTO library_outbox_model (entity, entry_key, seq) SELECT 'merge', content_id, id FROM "
        "song_model");
    uidsBefore = c->select("SELECT group_concat(uid) FROM playlist_model").value(0).at(0).toText();
    ASSERT_EQ(c->userVersion(), 1);
  }
  openMain(dir2.path());
  auto c = SqliteConnection::open(path2);
  EXPECT_EQ(c->userVersion(), 4);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM library_outbox_model"), 3);
  EXPECT_EQ(c->select("SELECT group_concat(uid) FROM playlist_model").value(0).at(0).toText(), uidsBefore);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM pragma_table_info('song_model')"), 26);
}

TEST(Schema, NewerVersionIsRefusedAndKept) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velodia.sqlite");
  writeDatabase(path, fixtureSql("velodia_v3.sql") + "PRAGMA user_version = 5;");
  const QByteArray before = fileBytes(path);
  Logs logs;
  {
    AppDatabase db(dir.path());
    try {
      await(db.opened());
      ADD_FAILURE() << "opened";
    } catch (const DatabaseNewerVersionException& e) {
      EXPECT_EQ(e.storedVersion(), 5);
      EXPECT_EQ(e.schemaVersion(), 4);
    }
    // Every later statement fails the same way; nothing is written.
    expectOpenFails<DatabaseNewerVersionException>(
        db.run([](SqliteConnection& c) { c.execute("DELETE FROM song_model WHERE 1"); }));
  }
  EXPECT_EQ(fileBytes(path), before);
  // Both the open and the delete failed, yet only one line may be logged: the failure is reported
  // once, not per call.
  ASSERT_EQ(logs.lines.size(), 1);
  EXPECT_TRUE(logs.lines[0].startsWith("biblioteca: "));
  EXPECT_TRUE(logs.lines[0].endsWith("(DatabaseNewerVersionException)"));
}

TEST(Schema, BadFilesFailTypedAndStayUntouched) {
  QTemporaryDir dir;
  const QString main = dir.filePath("velodia.sqlite");
  const QString index = dir.filePath("library.sqlite");

  // Not SQLite at all.
  {
    QFile f(main);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray("ID3\x04 this is an audio file, not a database").repeated(40));
  }
  QByteArray before = fileBytes(main);
  {
    AppDatabase db(dir.path());
    expectOpenFails<NotADatabaseException>(db.opened());
  }
  EXPECT_EQ(fileBytes(main), before);

  // A real database cut short.
  QFile::remove(main);
  writeDatabase(main, fixtureSql("velodia_v3.sql"));
  QByteArray whole = fileBytes(main);
  // With more than 8192 bytes, half the file plus 100 exceeds 4196, so the header at the start
  // survives. The file is still recognised as SQLite and has to fail as corrupt, unlike the one
  // above.
  ASSERT_GT(whole.size(), 8192);
  {
    QFile f(main);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // A database is a whole number of pages, so its half is a multiple of half a page. The extra
    // 100 bytes make the cut fall inside a page.
    f.write(whole.left(whole.size() / 2 + 100));
  }
  before = fileBytes(main);
  {
    AppDatabase db(dir.path());
    expectOpenFails<DatabaseCorruptException>(db.opened());
  }
  EXPECT_EQ(fileBytes(main), before);
  EXPECT_TRUE(QFile::exists(main));

  // A library index of a version this build does not know, newer or negative.
  for (int version : {2, 9, -3}) {
    QFile::remove(index);
    writeDatabase(
        index, QString("CREATE TABLE library_root_model (id TEXT); PRAGMA user_version = %1;").arg(version));
    before = fileBytes(index);
    {
      LibraryIndexDatabase db(dir.path());
      try {
        await(db.opened());
        ADD_FAILURE() << version;
      } catch (const DatabaseVersionException& e) {
        EXPECT_EQ(e.storedVersion(), version);
        EXPECT_EQ(e.schemaVersion(), 1);
      }
    }
    EXPECT_EQ(fileBytes(index), before) << version;
  }
}

namespace {

// A library whose last writes are still in the log, as a kill leaves it: the
// earlier rows folded into the file, the last ones only in the log.
void writeLibraryWithLog(const QString& dir) {
  openMain(dir);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dir + "/velodia.sqlite").constData(), &db, SQLITE_OPEN_READWRITE,
                            nullptr),
            SQLITE_OK);
  // 400 random blobs of 300 bytes add about 120,000 bytes, so damage done later to the second half
  // of the file hits real content. The TRUNCATE checkpoint moves everything into the main file and
  // empties the log; what is written next is in the log alone.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode = WAL; CREATE TABLE filler (x BLOB);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                         "INSERT INTO filler SELECT randomblob(300) FROM n; PRAGMA wal_checkpoint(TRUNCATE);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  int off = 0;
  // SQLite normally folds the log in and deletes it when the last connection closes. Turning that
  // off makes sqlite3_close leave the -wal file behind, as a killed process would.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &off);
  // One byte long, so it cannot be mistaken for a 300-byte filler row when a test looks for it.
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO filler VALUES (x'01')", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_GT(QFileInfo(dir + "/velodia.sqlite-wal").size(), 0);
}

}  // namespace

// A damaged file with a log beside it is refused before the log is folded
// in: not a byte of the file, its log or its shared memory changes.
TEST(Schema, ADamagedFileWithALogIsRefusedByteForByte) {
  struct Damage {
    const char* name;
    bool keepShm;
    void (*apply)(QByteArray& file);
  };
  // Two cases shorten the file. The garbled one overwrites the third page from the end with 4096
  // bytes of 0x5a, so the length stays right and a check of the size alone would not notice.
  const Damage damages[] = {
      {"cut in half", true, [](QByteArray& f) { f.truncate(f.size() / 2); }},
      {"a page garbled", true,
       [](QByteArray& f) { f.replace(f.size() - 3 * 4096, 4096, QByteArray(4096, char(0x5a))); }},
      {"cut, without shared memory", false, [](QByteArray& f) { f.truncate(f.size() / 2); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    QTemporaryDir dir;
    writeLibraryWithLog(dir.path());
    const QString main = dir.filePath("velodia.sqlite");
    QByteArray bytes = fileBytes(main);
    damage.apply(bytes);
    {
      QFile f(main);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(bytes);
    }
    if (!damage.keepShm) QFile::remove(main + "-shm");
    const QStringList files{main, main + "-wal", main + "-shm"};
    QList<QByteArray> before;
    // A missing file is recorded as an empty array. The loop below reads empty as absent, so a
    // file that appears during the refused open fails the test too.
    for (const QString& file : files) before.append(QFileInfo::exists(file) ? fileBytes(file) : QByteArray());
    {
      AppDatabase db(dir.path());
      expectOpenFails<DatabaseException>(db.opened());
    }
    for (int i = 0; i < files.size(); ++i) {
      EXPECT_EQ(QFileInfo::exists(files[i]), !before[i].isEmpty()) << files[i].toStdString();
      EXPECT_TRUE(fileBytes(files[i]) == before[i]) << files[i].toStdString();
    }
  }
}

// A healthy file with a log left by a kill opens with the log's rows.
TEST(Schema, AHealthyFileWithALogOpensWithItsLastRows) {
  QTemporaryDir dir;
  writeLibraryWithLog(dir.path());
  AppDatabase db(dir.path());
  // The query goes to the executor without awaiting opened(). Its row was only in the log, so a
  // count of 1 shows that the log was read and not dropped.
  EXPECT_EQ(await(db.executor()->run([](SqliteConnection& c) {
              return c.selectOne("SELECT count(*) FROM filler WHERE x = x'01'")->at(0).toInt();
            })),
            1);
}

namespace {

struct CreationCase {
  const char* file;
  MigrationStrategy (*strategy)();
};

// Whether the file holds every entity of the strategy and its version.
bool isComplete(SqliteConnection& c, const MigrationStrategy& strategy) {
  // Sorted because only the set matters here. The lists have to be equal, so an extra object makes
  // the file incomplete just as a missing one does.
  QStringList expected;
  for (const SchemaEntity& entity : strategy.entities) expected.append(entity.name());
  QStringList present = names(c, "table") + names(c, "index");
  std::sort(expected.begin(), expected.end());
  std::sort(present.begin(), present.end());
  return c.userVersion() == strategy.schemaVersion && present == expected;
}

// Returning 0 lets the statement go on; any other value would interrupt it and spoil the count.
int countingHandler(void* counter) {
  ++*static_cast<int*>(counter);
  return 0;
}

// The handler's only argument is taken by the counter, so the call to die at is passed here. It is
// set in the forked child, and the parent's copy stays 0.
int cutAt = 0;
int cuttingHandler(void* counter) {
  if (++*static_cast<int*>(counter) >= cutAt) _exit(0);  // as abrupt as a kill: no rollback, no close
  return 0;
}

}  // namespace

// The process dies at evenly spread moments of a first creation; whatever it
// left, the next open ends with the whole schema.
TEST(Schema, CreationCutAnywhereIsCompletedByTheNextOpen) {
  for (const CreationCase& test : {CreationCase{"velodia.sqlite", &mainMigrationStrategy},
                                   CreationCase{"library.sqlite", &libraryIndexMigrationStrategy}}) {
    SCOPED_TRACE(test.file);
    const MigrationStrategy strategy = test.strategy();
    QTemporaryDir dir;
    // A trial creation in a separate file counts the handler calls. With an interval of 1 there is
    // about one call per instruction of SQLite's virtual machine, the finest choice of moments to
    // stop.
    int steps = 0;
    {
      auto c = SqliteConnection::open(dir.filePath("probe.sqlite"));
      sqlite3_progress_handler(c->handle(), 1, &countingHandler, &steps);
      openWithStrategy(*c, strategy);
    }
    ASSERT_GT(steps, 20);
    // With 1000 steps the stride is 40 and the cuts are 1, 41 and so on to 961, 25 in all. With
    // fewer than 50 steps the stride is 1 and every step is tried.
    for (int cut = 1; cut <= steps; cut += std::max(1, steps / 25)) {
      SCOPED_TRACE(cut);
      const QString path = dir.filePath(QString("cut%1-").arg(cut) + test.file);
      // The child leaves only through _exit: 0 for the planned death, 1 when creation ended before
      // the cut, 2 for an exception. The destructor of dir therefore never runs there and cannot
      // delete the folder that the parent still uses.
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        auto c = SqliteConnection::open(path);
        int counter = 0;
        cutAt = cut;
        sqlite3_progress_handler(c->handle(), 1, &cuttingHandler, &counter);
        try {
          openWithStrategy(*c, strategy);
        } catch (...) {
          _exit(2);
        }
        _exit(1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      // A child ended by a signal fails here. Codes 0 and 1 both go on, since the file has to be
      // whole or empty either way.
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_NE(WEXITSTATUS(status), 2);
      {
        // Either nothing at all or the whole schema: never a half-made file.
        auto c = SqliteConnection::open(path);
        EXPECT_TRUE(isComplete(*c, strategy) ||
                    (c->userVersion() == 0 && (names(*c, "table") + names(*c, "index")).isEmpty()));
      }
      auto c = SqliteConnection::open(path);
      openWithStrategy(*c, strategy);
      EXPECT_TRUE(isComplete(*c, strategy));
    }
  }
}

// Files an older build left half-made (tables in order, no version) are
// completed, keeping what they hold.
TEST(Schema, HalfMadeFilesAreCompleted) {
  for (const CreationCase& test : {CreationCase{"velodia.sqlite", &mainMigrationStrategy},
                                   CreationCase{"library.sqlite", &libraryIndexMigrationStrategy}}) {
    const MigrationStrategy strategy = test.strategy();
    qsizetype tables = 0;
    for (const SchemaEntity& entity : strategy.entities) tables += entity.kind == SchemaEntity::Kind::table;
    const qsizetype all = strategy.entities.size();
    // One table; every table; all but the last index; everything but the version.
    for (qsizetype made : {qsizetype(1), tables, all - 1, all}) {
      SCOPED_TRACE(std::string(test.file) + " " + std::to_string(made));
      QTemporaryDir dir;
      const QString path = dir.filePath(test.file);
      QString sql;
      // The + binds tighter than ?:, so the semicolon is added to index statements only; a table's
      // statement is joined as createSql() returns it.
      for (const SchemaEntity& entity : strategy.entities.mid(0, made))
        sql += entity.kind == SchemaEntity::Kind::table ? entity.table->createSql()
                                                        : QString::fromUtf8(entity.index->createSql) + ";";
      writeDatabase(path, sql);
      {
        auto c = SqliteConnection::open(path);
        const QString first = strategy.entities.first().name();
        // The first table exists in each variant, as made is at least 1. Its row has to be counted
        // exactly once at the end, which shows that completing the file did not rebuild the table.
        c->execute(
            first == "song_model"
                ? QString("INSERT INTO song_model (file_name, file_hash, source_name, title, duration_ms, "
                          "size_bytes, format, added_at) VALUES ('k', 'h', 's', 't', 1, 1, 'mp3', 1)")
                : QString("INSERT INTO library_root_model (id, path, display_name, added_at) VALUES "
                          "('r', '/m', 'm', 1)"));
      }
      if (test.file == std::string("velodia.sqlite"))
        openMain(dir.path());
      else {
        LibraryIndexDatabase db(dir.path());
        await(db.opened());
      }
      auto c = SqliteConnection::open(path);
      EXPECT_TRUE(isComplete(*c, strategy));
      EXPECT_EQ(count(*c, "SELECT count(*) FROM " + strategy.entities.first().name()), 1);
    }
  }
}

TEST(Schema, UnversionedFileWithForeignContentIsRefusedAndKept) {
  QTemporaryDir dir;
  const QString path = dir.filePath("library.sqlite");
  // No version is set, as in a half-made file, but notes is not part of the schema. That one
  // unknown table makes the difference between completing the file and refusing it.
  writeDatabase(path, libraryRootModelTableDef().createSql() + "CREATE TABLE notes (body TEXT);");
  const QByteArray before = fileBytes(path);
  Logs logs;
  {
    LibraryIndexDatabase db(dir.path());
    expectOpenFails<DatabaseForeignContentException>(db.opened());
  }
  EXPECT_EQ(fileBytes(path), before);
  ASSERT_EQ(logs.lines.size(), 1);
  EXPECT_TRUE(logs.lines[0].endsWith("(DatabaseForeignContentException)"));
}

TEST(Schema, NewHexId) {
  QSet<QString> seen;
  // Each pair of digits stands for a byte, and a byte below 16 must keep its leading 0. 200 ids
  // give 3200 pairs with a chance of 1 in 16 each, so random ids practically always show one.
  bool sawLeadingZero = false;
  for (int i = 0; i < 200; ++i) {
    const QString id = newHexId();
    ASSERT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
    for (int b = 0; b < 32; b += 2) sawLeadingZero = sawLeadingZero || id[b] == '0';
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200);
  EXPECT_TRUE(sawLeadingZero);
}
