/*
 * Follows a replaced file from its database row to the moment the user decides about the old
 * version. A test adds rows with replaced and runs refreshRewrittenFiles, which asks the host to
 * switch the song to its new content and publishes the old versions. keepOldVersions or
 * trashOldVersions then closes the rows, and answered reads their flags back. The database and its
 * store are real, in a temporary directory, while FakeRunner plays the host: it holds the songs in
 * memory and records the switches and trash requests.
 */
#include "app/library/rewritten_files.h"
#include "app/core/clock.h"
#include "app/library/artwork_store.h"
#include "app/library/trash_receipt_store.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "tests/support/await.h"
#include "tests/support/rows_song_lookup.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt = velodia::testing;
using velodia::ContentSwitch;
using velodia::ContentSwitched;
using velodia::LibraryReplacedRow;
using velodia::RewrittenSongs;
using velodia::SongModelData;
using velodia::Task;

namespace {

class FakeRunner : public velodia::RewrittenFilesHost {
 public:
  explicit FakeRunner(velodia::TrashReceiptStore* store) : store_(store) {}
  QMap<qint64, SongModelData> songs;
  bool current = true;
  bool refuseSwitch = false;
  QList<ContentSwitch> switches;
  QList<QList<qint64>> trashed;

  // Takes a function and not a list, because the songs are added after this member is built. It
  // captures this, so the runner must not be copied.
  velodia::RowsSongLookup lookup{[this] { return songs.values(); }};
  const velodia::SongLookup& songLookup() override { return lookup; }
  Task<QList<velodia::LibraryRootRow>> libraryRoots() override { return store_->libraryRootRows(); }
  Task<bool> catalogIsCurrent() override { return velodia::readyTask(current); }
  Task<std::optional<ContentSwitched>> switchSongToNewContent(ContentSwitch change) override {
    switches.append(change);
    // The request is recorded before it is refused, so a test can tell a refused switch from one
    // never asked for.
    if (refuseSwitch) return velodia::readyTask(std::optional<ContentSwitched>());
    // The song follows the file; its old content stays as a song of the account.
    SongModelData& song = songs[change.songId];
    // Read before it is overwritten below: the old content id goes to the kept song and into the
    // result.
    const QString old = *song.contentId;
    song.contentId = change.newContentId;
    song.fileHash = change.newSha1;
    SongModelData kept;
    // A fixed id that the tests look for in the published list. A second switch in the same test
    // would replace this row.
    kept.id = 99;
    kept.fileName = "old-version";
    kept.contentId = old;
    // The old version is a song of the account without a local file, while song 1 keeps the file
    // and moves on to the new content.
    kept.hasFile = false;
    kept.fromAccount = true;
    songs.insert(kept.id, kept);
    return velodia::readyTask(std::optional(ContentSwitched{99, old}));
  }
  Task<int> putIntoCloudTrash(QList<qint64> ids) override {
    trashed.append(ids);
    return velodia::readyTask(int(ids.size()));
  }

 private:
  velodia::TrashReceiptStore* store_;
};

struct RewrittenFilesTest : ::testing::Test {
  // The order of the members matters: the database needs the directory, the store needs the
  // database, and files points to everything above it. They are destroyed in reverse, so the
  // directory goes last.
  QTemporaryDir dir;
  velodia::LibraryIndexDatabase database{dir.filePath("db")};
  velodia::TrashReceiptStore store{&database};
  velodia::ArtworkStore artwork{dir.filePath("artwork")};
  velodia::ManualClock clock{1'750'000'000'000};
  FakeRunner runner{&store};
  // One entry for each time a list is published, so last() is the current one.
  QList<RewrittenSongs> published;
  QStringList tagReads;
  velodia::RewrittenFiles files{&runner,
                                &store,
                                &artwork,
                                &clock,
                                [this](RewrittenSongs list) { published.append(list); },
                                [this](QStringList paths) {
                                  // Records the paths and returns a single record however many are
                                  // asked for, which fits these tests with their one file.
                                  tagReads += paths;
                                  velodia::TagRecord tags;
                                  tags.title = "New title";
                                  tags.durationMs = 1234;
                                  return velodia::readyTask(QList<std::optional<velodia::TagRecord>>{tags});
                                }};
  // Ties the tables together: it is the song's fileName, the file_key of the indexed file and the
  // file_key of the replaced rows.
  const QString key = "song-key.mp3";

  void SetUp() override {
    QDir().mkpath(dir.filePath("music"));
    QFile f(dir.filePath("music/song.mp3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("rewritten");
    f.close();
    sql("INSERT INTO library_root_model (id, kind, path, display_name, available, added_at) VALUES "
        "('r', 'folder', ?, 'music', 1, 1)",
        {dir.filePath("music")});
    // The size 9 is the length of "rewritten". Size and sha1 are expected again in the
    // ContentSwitch, and the sha1 differs from the song's own.
    sql("INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, file_key, seen_at) "
        "VALUES ('r', 'song.mp3', 9, 1, 'sha1-new', ?, 1)",
        {key});
    SongModelData song;
    song.id = 1;
    song.fileName = key;
    song.fileHash = "sha1-old";
    song.sourceName = "song.mp3";
    song.contentId = "old";
    song.fromAccount = true;
    song.hasFile = true;
    runner.songs.insert(1, song);
  }
  void sql(const QString& statement, velodia::SqlArgs args = {}) {
    // The statement and its arguments are copied into the function, so it does not depend on the
    // caller's strings. Awaiting it makes the write visible to the next step.
    vt::await(database.run([statement, args](velodia::SqliteConnection& c) { c.execute(statement, args); }));
  }
  void replaced(const QString& fileKey, const QString& oldId, const QString& newId, qint64 at) {
    sql("INSERT INTO library_replaced_model (file_key, old_content_id, new_content_id, at, answered) VALUES "
        "(?, ?, ?, "
        "?, 0)",
        {fileKey, oldId, newId, at});
  }
  // The new content id is part of the key because one file can have several rows. The sorted map
  // makes the comparison independent of their order in the table.
  QMap<QString, bool> answered() {
    QMap<QString, bool> out;
    for (const LibraryReplacedRow& row : vt::await(store.allReplacedFiles()))
      out.insert(row.fileKey + "/" + row.newContentId, row.answered);
    return out;
  }
};

TEST_F(RewrittenFilesTest, TheOlderOfTwoRowsIsAnsweredAndTheNewerApplied) {
  // The newer row comes first in the table: order of rows must not decide.
  replaced(key, "old", "newest", 200);
  // Stored second but with the smaller time, 100 against 200, so the row must lose by its time.
  replaced(key, "old", "older", 100);
  vt::await(files.refreshRewrittenFiles());

  ASSERT_EQ(runner.switches.size(), 1);
  const ContentSwitch& change = runner.switches.first();
  EXPECT_EQ(change.songId, 1);
  EXPECT_EQ(change.newContentId, "newest");
  EXPECT_EQ(change.newSha1, "sha1-new");
  EXPECT_EQ(change.sizeBytes, 9);
  EXPECT_EQ(change.durationMs, 1234);
  ASSERT_TRUE(change.tags);
  EXPECT_EQ(change.tags->title, "New title");
  EXPECT_EQ(tagReads, QStringList{dir.filePath("music/song.mp3")});
  // The older row is closed without a switch. The newer one stays open although it was applied,
  // since the user has not yet chosen to keep or trash the old version.
  EXPECT_EQ(answered(), (QMap<QString, bool>{{key + "/older", true}, {key + "/newest", false}}));
  EXPECT_EQ(published.last(), (RewrittenSongs{{99}, {key}}));

  // Applied: the next run leaves it open and lists it again, without a switch.
  vt::await(files.refreshRewrittenFiles());
  EXPECT_EQ(runner.switches.size(), 1);
  EXPECT_EQ(published.last(), (RewrittenSongs{{99}, {key}}));

  // Keeping the old versions answers every row of the key and empties the list.
  vt::await(files.keepOldVersions(published.last()));
  EXPECT_EQ(answered(), (QMap<QString, bool>{{key + "/older", true}, {key + "/newest", true}}));
  EXPECT_EQ(published.last(), RewrittenSongs{});
}

TEST_F(RewrittenFilesTest, RowsThatCannotApplyAreAnsweredOrWait) {
  replaced("gone-key", "x", "y", 1);  // no song holds it
  replaced(key, "old", "new", 2);
  // While the catalog is not current, a row whose song exists has to wait unanswered. The row
  // without a song is closed all the same.
  runner.current = false;
  vt::await(files.refreshRewrittenFiles());
  EXPECT_TRUE(runner.switches.isEmpty());
  EXPECT_EQ(answered(), (QMap<QString, bool>{{"gone-key/y", true}, {key + "/new", false}}));

  runner.current = true;
  runner.refuseSwitch = true;
  vt::await(files.refreshRewrittenFiles());
  EXPECT_EQ(runner.switches.size(), 1);
  // A refused switch closes the row, and with no old version made, the published list is empty.
  EXPECT_EQ(answered().value(key + "/new"), true);
  EXPECT_EQ(published.last(), RewrittenSongs{});
}

TEST_F(RewrittenFilesTest, TrashingOldVersionsPutsThemInTheCloudTrash) {
  replaced(key, "old", "new", 2);
  vt::await(files.refreshRewrittenFiles());
  EXPECT_EQ(vt::await(files.trashOldVersions(published.last())), 1);
  // The old version, 99, goes to the trash and not song 1, which now holds the new content.
  EXPECT_EQ(runner.trashed, (QList<QList<qint64>>{{99}}));
  EXPECT_EQ(answered().value(key + "/new"), true);
}

}  // namespace
