#include "app/storage/database_errors.h"
#include "app/storage/database_executor.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_writer.h"
#include "app/storage/table_watch.h"
#include "tests/support/await.h"
#include "tests/support/test_child.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::drainEvents;

namespace {

// Runs the event loop until `done` holds (or a minute has passed: only a broken test waits that long).
template <typename P>
bool waitUntil(P done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

class Executor : public ::testing::Test {
 protected:
  Executor()
      : db(":memory:", [](SqliteConnection& c) {
          c.executeScript(
              "CREATE TABLE a (x INTEGER); CREATE TABLE b (x INTEGER); CREATE TABLE c (x INTEGER);");
        }) {
    QObject::connect(&db, &DatabaseExecutor::tablesChanged, [this](const QSet<QString>& tables) {
      QStringList sorted(tables.begin(), tables.end());
      sorted.sort();
      notices.append(sorted.join(","));
    });
    await(db.opened());
    drainEvents();
    notices.clear();
  }
  // Runs `work` and lets its notices arrive.
  template <typename F>
  void runAndDrain(F work) {
    try {
      await(db.run(std::move(work)));
    } catch (const std::exception&) {
    }
    drainEvents();
  }
  DatabaseExecutor db;
  QStringList notices;
};

TEST_F(Executor, NoticesFollowCommitsOnly) {
  runAndDrain([](SqliteConnection& c) {
    c.transaction([&] {
      c.execute("INSERT INTO a VALUES (1)");
      c.execute("INSERT INTO b VALUES (1)");
      c.execute("INSERT INTO a VALUES (2)");
    });
  });
  EXPECT_EQ(notices, QStringList{"a,b"});

  notices.clear();
  runAndDrain([](SqliteConnection& c) {
    c.transaction([&] {
      c.execute("INSERT INTO a VALUES (3)");
      throw std::runtime_error("undo");
    });
  });
  EXPECT_TRUE(notices.isEmpty());

  // A nested level rolled back drops its own changes only.
  notices.clear();
  runAndDrain([](SqliteConnection& c) {
    c.transaction([&] {
      c.execute("INSERT INTO a VALUES (4)");
      try {
        c.transaction([&] {
          c.execute("INSERT INTO b VALUES (4)");
          throw std::runtime_error("inner");
        });
      } catch (const std::runtime_error&) {
      }
      c.transaction([&] { c.execute("INSERT INTO c VALUES (4)"); });
    });
  });
  EXPECT_EQ(notices, QStringList{"a,c"});
  EXPECT_EQ(await(db.run([](SqliteConnection& c) {
              return c.select("SELECT count(*) FROM b").value(0).at(0).toInt();
            })),
            1);

  // Outside a transaction each statement commits on its own; a failing one announces nothing.
  notices.clear();
  runAndDrain([](SqliteConnection& c) { c.execute("UPDATE c SET x = 5"); });
  runAndDrain([](SqliteConnection& c) { c.execute("INSERT INTO nowhere VALUES (1)"); });
  EXPECT_EQ(notices, QStringList{"c"});
}

TEST_F(Executor, ResultsAndFailuresArriveOnTheUiThread) {
  QThread* worker = nullptr;
  Task<qint64> task = db.run([&worker](SqliteConnection& c) {
    worker = QThread::currentThread();
    return c.select("SELECT 41 + 1").value(0).at(0).toInt();
  });
  QObject context;
  QThread* followUp = nullptr;
  task.then(&context, [&](qint64) { followUp = QThread::currentThread(); });
  EXPECT_EQ(await(task), 42);
  // The follow-up is posted once the job is done, possibly a moment after await saw it done.
  ASSERT_TRUE(waitUntil([&] { return followUp != nullptr; }));
  EXPECT_NE(worker, QThread::currentThread());
  EXPECT_EQ(followUp, QThread::currentThread());
  EXPECT_THROW(await(db.run([](SqliteConnection& c) { c.execute("SELECT * FROM nowhere"); })),
               DatabaseException);
}

namespace {

// A watch whose loads finish only when the test says so.
struct ManualLoads {
  QList<TaskSource<int>> pending;
  int calls = 0;
  Task<int> load() {
    ++calls;
    pending.append(TaskSource<int>());
    return pending.last().task();
  }
};

}  // namespace

TEST_F(Executor, WatchLoadsNeverOverlapAndTheLatestChangeWins) {
  ManualLoads loads;
  TableWatch<int> watch(&db, {"a", "b"}, [&loads] { return loads.load(); });
  int changed = 0;
  QObject::connect(&watch, &TableWatchBase::changed, [&] { ++changed; });
  EXPECT_EQ(loads.calls, 1);

  // Changes during the first load: one more load, after it.
  db.notifyTablesChanged({"a"});
  db.notifyTablesChanged({"b"});
  db.notifyTablesChanged({"c"});  // not watched
  EXPECT_EQ(loads.calls, 1);
  loads.pending[0].setValue(1);
  drainEvents();
  EXPECT_EQ(*watch.current(), 1);
  EXPECT_EQ(loads.calls, 2);
  loads.pending[1].setValue(2);
  drainEvents();
  EXPECT_EQ(loads.calls, 2);
  EXPECT_EQ(*watch.current(), 2);
  EXPECT_EQ(changed, 2);

  // Unwatched tables cause no load; a failing load keeps the last value.
  db.notifyTablesChanged({"c"});
  EXPECT_EQ(loads.calls, 2);
  db.notifyTablesChanged({"a"});
  EXPECT_EQ(loads.calls, 3);
  loads.pending[2].setException(std::runtime_error("query"));
  drainEvents();
  EXPECT_TRUE(watch.lastError());
  EXPECT_EQ(*watch.current(), 2);
}

TEST(LibraryIndex, WatchReplacedFilesFollowsCommits) {
  QTemporaryDir dir;
  LibraryIndexDatabase db(dir.path());
  auto watch = db.watchReplacedFiles();
  QList<int> sizes;
  QObject::connect(watch.get(), &TableWatchBase::changed,
                   [&] { sizes.append(int(watch->current()->size())); });
  auto insert = [&db](QString key) {
    return db.run([key](SqliteConnection& c) {
      LibraryReplacedModelCompanion row;
      row.fileKey = key;
      row.oldContentId = QString();
      row.newContentId = QStringLiteral("n");
      row.at = QDateTime::fromSecsSinceEpoch(1);
      insertCompanion(c, row);
    });
  };
  await(insert("k1"));
  await(insert("k2"));
  ASSERT_TRUE(waitUntil([&] { return !sizes.isEmpty() && sizes.last() == 2 && !watch->isLoading(); }));
  EXPECT_EQ(sizes.last(), 2);
  EXPECT_LE(sizes.size(), 3);
  // A rolled-back insert causes no load.
  const int loadsBefore = int(sizes.size());
  EXPECT_ANY_THROW(await(db.run([](SqliteConnection& c) {
    c.transaction([&] {
      c.execute(
          "INSERT INTO library_replaced_model (file_key, old_content_id, new_content_id, at) VALUES ('x', "
          "'', "
          "'n', 1)");
      throw std::runtime_error("undo");
    });
  })));
  drainEvents();
  EXPECT_EQ(sizes.size(), loadsBefore);
}

// A span keeps the connection and its transaction across the holder's waits:
// a job from outside waits behind it, and a rolled-back span leaves nothing.
TEST_F(Executor, ASpanHoldsOtherJobsBackAndCommitsOrRollsBackAsOne) {
  for (const bool commit : {true, false}) {
    const quint64 span = await(db.openSpan());
    await(db.runInSpan(span, [](SqliteConnection& c) { c.execute("INSERT INTO a VALUES (1)"); }));
    Task<qint64> outside = db.run(
        [](SqliteConnection& c) { return c.selectOne("SELECT count(*) AS n FROM a")->value("n").toInt(); });
    await(db.runInSpan(span, [](SqliteConnection& c) { c.execute("INSERT INTO a VALUES (2)"); }));
    drainEvents();
    EXPECT_FALSE(outside.isDone());
    EXPECT_TRUE(notices.isEmpty());
    await(db.closeSpan(span, commit));
    EXPECT_EQ(await(outside), commit ? 2 : 0);
    drainEvents();
    EXPECT_EQ(notices, commit ? QStringList{"a"} : QStringList{});
    runAndDrain([](SqliteConnection& c) { c.execute("DELETE FROM a"); });
    notices.clear();
  }
}

// Closing the database while a span is open gives the span up; the jobs
// waiting behind it still run.
TEST(ExecutorSpan, ClosingWithASpanOpenRollsItBackAndRunsTheRest) {
  Task<qint64> outside;
  {
    DatabaseExecutor db(":memory:", [](SqliteConnection& c) { c.execute("CREATE TABLE a (x INTEGER)"); });
    const quint64 span = await(db.openSpan());
    await(db.runInSpan(span, [](SqliteConnection& c) { c.execute("INSERT INTO a VALUES (1)"); }));
    outside = db.run(
        [](SqliteConnection& c) { return c.selectOne("SELECT count(*) AS n FROM a")->value("n").toInt(); });
  }
  EXPECT_EQ(await(outside), 0);
}

// Each notice names the rows behind it; a change SQLite reports without rows
// (a DELETE without WHERE, noted by hand) names the whole table.
TEST_F(Executor, NoticesCarryTheRowidsOfEachTable) {
  QList<TableChangesPtr> rows;
  QObject::connect(&db, &DatabaseExecutor::rowsChanged, [&](const TableChangesPtr& c) { rows.append(c); });
  runAndDrain([](SqliteConnection& c) {
    c.transaction([&] {
      c.execute("INSERT INTO a (rowid, x) VALUES (7, 1), (9, 2)");
      c.execute("UPDATE a SET x = 3 WHERE rowid = 7");
      c.execute("INSERT INTO b (rowid, x) VALUES (4, 1)");
      try {
        c.transaction([&] {
          c.execute("INSERT INTO c (rowid, x) VALUES (5, 1)");
          throw std::runtime_error("inner");
        });
      } catch (const std::runtime_error&) {
      }
    });
  });
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]->rowids.value("a"), (QSet<qint64>{7, 9}));
  EXPECT_EQ(rows[0]->rowids.value("b"), (QSet<qint64>{4}));
  EXPECT_FALSE(rows[0]->touches("c"));
  runAndDrain([](SqliteConnection& c) {
    c.execute("DELETE FROM a");
    c.noteChanged("a");
  });
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[1]->whole.contains("a"));
  EXPECT_FALSE(rows[1]->rowids.contains("a"));
}

// A file is kept in write-ahead-log mode, and reads run on a connection of
// their own: one answers while a span holds the writing connection, and sees
// only what was committed.
TEST(ExecutorFile, ReadsRunBesideTheWritesOnTheirOwnConnection) {
  QTemporaryDir dir;
  DatabaseExecutor db(dir.filePath("t.sqlite"), [](SqliteConnection& c) {
    c.executeScript("CREATE TABLE IF NOT EXISTS a (x INTEGER)");
  });
  const auto pragma = [&](const char* name) {
    const QString sql = QStringLiteral("PRAGMA %1").arg(name);
    return await(db.run([sql](SqliteConnection& c) { return c.selectOne(sql)->at(0); }));
  };
  EXPECT_EQ(pragma("journal_mode").toText(), "wal");
  EXPECT_EQ(pragma("synchronous").toInt(), 1);  // NORMAL
  await(db.run([](SqliteConnection& c) { c.execute("INSERT INTO a VALUES (1)"); }));

  const quint64 span = await(db.openSpan());
  await(db.runInSpan(span, [](SqliteConnection& c) { c.execute("INSERT INTO a VALUES (2)"); }));
  const auto count = [](SqliteConnection& c) { return c.selectOne("SELECT count(*) FROM a")->at(0).toInt(); };
  EXPECT_EQ(await(db.runRead(count)), 1);
  await(db.closeSpan(span, true));
  EXPECT_EQ(await(db.runRead(count)), 2);
  // A read never writes.
  EXPECT_THROW(await(db.runRead([](SqliteConnection& c) { c.execute("INSERT INTO a VALUES (3)"); })),
               DatabaseException);
}

// Another program on the same file, as a plain SQLite user: reads, writes its
// own table and closes. Its close deletes the log whenever it finds no other
// connection's lock on the file.
int outsideSqliteUser(const QJsonObject& args) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(args["path"].toString().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK)
    return 4;
  sqlite3_busy_timeout(db, 5000);
  const int rc = sqlite3_exec(db,
                              "SELECT count(*) FROM a; CREATE TABLE IF NOT EXISTS outside (x INTEGER);"
                              "INSERT INTO outside VALUES (1)",
                              nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 5;
}
const bool kOutsideUserRegistered = velodia::testing::registerTestChild("outside-sqlite", outsideSqliteUser);

// Another process that uses the file while both connections of the program
// are open finds the program's locks in place: it leaves the live log alone,
// and every commit of both sides is in the file afterwards.
TEST(ExecutorFile, AnotherProcessOnTheFileLosesNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.sqlite");
  const auto insert = [](int from, int to) {
    return [from, to](SqliteConnection& c) {
      for (int x = from; x <= to; ++x) c.execute("INSERT INTO a VALUES (?)", {x});
    };
  };
  {
    DatabaseExecutor db(path, [](SqliteConnection& c) {
      c.executeScript("CREATE TABLE IF NOT EXISTS a (x INTEGER)");
    });
    await(db.run(insert(1, 10)));
    // Opens the reading connection beside the writing one.
    EXPECT_EQ(await(db.runRead([](SqliteConnection& c) { return c.selectOne("SELECT count(*) FROM a")->at(0); }))
                  .toInt(),
              10);
    std::unique_ptr<QProcess> child = velodia::testing::startTestChild("outside-sqlite", {{"path", path}});
    ASSERT_EQ(velodia::testing::waitForTestChild(*child), 0);
    EXPECT_TRUE(QFileInfo::exists(path + "-wal"));
    await(db.run(insert(11, 20)));
    EXPECT_EQ(await(db.runRead([](SqliteConnection& c) { return c.selectOne("SELECT count(*) FROM a")->at(0); }))
                  .toInt(),
              20);
  }
  // The program's last connection folded the log in and removed it.
  EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const auto text = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return out;
  };
  EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(text("SELECT count(*) FROM a"), "20");
  EXPECT_EQ(text("SELECT count(*) FROM outside"), "1");
  sqlite3_close(db);
}

}  // namespace
