/*
 * Checks that LibraryFileRoots answers which library roots hold a file with a given key, and that
 * the answers keep up while the index changes. The tests write rows with plain SQL through
 * FileRootsRig, let the object catch up, and then ask by key. An answer is sure to include a write
 * only after `settle`. The second test also asks from another thread while rows are being added.
 */
#include "app/cloud/media/library_file_roots.h"
#include "app/storage/library_index_database.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace velodia;
using namespace velodia::testing;

namespace {

struct FileRootsRig {
  QTemporaryDir dir;
  LibraryIndexDatabase index{dir.path()};

  void sql(const QString& statement) {
    await(index.run([statement](SqliteConnection& c) { c.executeScript(statement); }));
  }
  // The events are drained first so that a change notice still in the queue can start its
  // catch-up; before that, `isCatchingUp` could answer false too early. A timeout fails the test
  // but returns from this helper only.
  void settle(LibraryFileRoots& roots) {
    drainEvents();
    ASSERT_TRUE(waitUntil([&] { return !roots.isCatchingUp(); }));
  }
};

// The values are pasted into the SQL as they are, so they must not contain a quote. The kind
// decides whether a root counts: files under "folder" are reported, files under "velodia" are not.
QString fileRootsRoot(const QString& id, const QString& kind = "folder") {
  return QStringLiteral(
             "INSERT INTO library_root_model (id, kind, path, display_name, available, added_at) "
             "VALUES ('%1', '%2', '/m/%1', '%1', 1, '2024-01-01T00:00:00.000Z');")
      .arg(id, kind);
}

QString fileRootsFile(const QString& root, const QString& path, const QString& key) {
  return QStringLiteral(
             "INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, file_key, "
             "seen_at) "
             "VALUES ('%1', '%2', 1, 1, 'x', '%3', 1);")
      .arg(root, path, key);
}

// The steps share one index and run in order, so each expectation builds on the rows left by the
// steps before it.
struct FileRootsStep {
  const char* what;
  QString sql;
  // key -> the roots it must report, joined by ","
  QList<std::pair<QString, QString>> expect;
};

}  // namespace

// Each step changes the library index as the import does; the answers follow.
TEST(LibraryFileRoots, FollowsFilesAndRoots) {
  FileRootsRig rig;
  rig.sql(fileRootsRoot("a") + fileRootsRoot("b") + fileRootsRoot("own", "velodia") +
          fileRootsFile("a", "1.mp3", "k1") + fileRootsFile("b", "2.mp3", "k2"));
  // Made after the first rows are written, so the first step tests the initial load and the later
  // ones test the updates.
  LibraryFileRoots roots(&rig.index);
  await(roots.loaded());

  const QList<FileRootsStep> steps = {
      {"first read", "", {{"k1", "a"}, {"k2", "b"}, {"k9", ""}}},
      {"a file added", fileRootsFile("a", "3.mp3", "k3"), {{"k3", "a"}}},
      {"the same file in a second folder", fileRootsFile("b", "1.mp3", "k1"), {{"k1", "a,b"}}},
      {"twice in one folder counts once", fileRootsFile("a", "x/1.mp3", "k1"), {{"k1", "a,b"}}},
      {"a file removed",
       "DELETE FROM library_file_model WHERE root_id = 'b' AND file_key = 'k1';",
       {{"k1", "a"}}},
      {"a file moved to another folder",
       "UPDATE library_file_model SET root_id = 'b', relative_path = 'moved.mp3' WHERE file_key = 'k3';",
       {{"k3", "b"}}},
      {"a file rewritten under a new key",
       "UPDATE library_file_model SET file_key = 'k4' WHERE file_key = 'k3';",
       {{"k3", ""}, {"k4", "b"}}},
      {"a missing file is in no folder",
       "UPDATE library_file_model SET missing_since_scan = 5 WHERE file_key = 'k2';",
       {{"k2", ""}}},
      {"the app's own folder is no marked folder", fileRootsFile("own", "d.mp3", "k5"), {{"k5", ""}}},
      {"a folder added", fileRootsRoot("c") + fileRootsFile("c", "6.mp3", "k6"), {{"k6", "c"}}},
      {"a folder removed with its files",
       "DELETE FROM library_file_model WHERE root_id = 'c'; DELETE FROM library_root_model WHERE id = 'c';",
       {{"k6", ""}, {"k1", "a"}}},
      // SQLite reports no rows for this; the writer announces the table.
      {"every file row gone at once", "DELETE FROM library_file_model;", {{"k1", ""}, {"k4", ""}}},
  };
  for (const FileRootsStep& step : steps) {
    if (!step.sql.isEmpty()) rig.sql(step.sql);
    // The step is recognised by its exact text. If the statement above is edited and this one is
    // not, no notice is sent.
    if (step.sql == "DELETE FROM library_file_model;")
      rig.index.executor()->notifyTablesChanged({"library_file_model"});
    rig.settle(roots);
    for (const auto& [key, expected] : step.expect)
      EXPECT_EQ(roots.rootIdsOf(key).join(','), expected) << step.what << ": " << key.toStdString();
  }
}

// Planning asks from a worker while the import changes the index.
TEST(LibraryFileRoots, AWorkerReadsWhileTheIndexChanges) {
  FileRootsRig rig;
  rig.sql(fileRootsRoot("a") + fileRootsFile("a", "0.mp3", "k0"));
  LibraryFileRoots roots(&rig.index);
  await(roots.loaded());
  std::atomic<bool> stop = false;
  std::atomic<int> wrong = 0;
  std::thread reader([&] {
    // The row of "k0" never changes, so an answer other than "a" means the reader saw a half-made
    // update. The thread only counts, and the test checks the count after the join.
    while (!stop)
      if (roots.rootIdsOf("k0") != QStringList{"a"}) ++wrong;
  });
  for (int i = 1; i <= 40; ++i) {
    rig.sql(fileRootsFile("a", QString("%1.mp3").arg(i), QString("k%1").arg(i)));
    // Draining in each round lets updates run between the writes, while the reader is asking.
    drainEvents();
  }
  // A failure inside `settle` does not leave the test, so the thread is still stopped and joined
  // below. Destroying a joinable thread would end the program.
  rig.settle(roots);
  stop = true;
  reader.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(roots.rootIdsOf("k40"), QStringList{"a"});
}
