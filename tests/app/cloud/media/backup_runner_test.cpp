// The runner over the real notices: the removals ordered elsewhere and the
// files rewritten by another program, from their tables.

#include "app/cloud/media/backup_runner.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/remote_removal_notices.h"
#include "app/core/clock.h"
#include "app/library/artwork_store.h"
#include "app/library/rewritten_files.h"
#include "app/library/trash_receipt_store.h"
#include "app/storage/library_index_database.h"
#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"
#include "tests/support/rows_song_lookup.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QTemporaryDir>

using namespace velodia;
using namespace velodia::testing;

namespace {

// The same id stands in the removal order and in the table of device names, which is how the
// notice arrives at "Laptop B".
const QString kRunnerDevice = QString(32, QLatin1Char('b'));

// The library as the rewritten files see it: each rewritten file's song
// already follows its new content, and the old content is a song of the
// account without a file.
class RunnerRewrittenHost : public RewrittenFilesHost {
 public:
  explicit RunnerRewrittenHost(TrashReceiptStore* store) : store_(store) {}
  QList<SongModelData> songs;
  // The lookup reads the songs through a callback, so the rig can fill the list after the host is
  // built.
  RowsSongLookup lookup{[this] { return songs; }};
  const SongLookup& songLookup() override { return lookup; }
  Task<QList<LibraryRootRow>> libraryRoots() override { return store_->libraryRootRows(); }
  Task<bool> catalogIsCurrent() override { return readyTask(true); }
  // No song is switched and none is put into the cloud trash: the rows of the test describe songs
  // that already follow their new content, so the notice is the one result left to check.
  Task<std::optional<ContentSwitched>> switchSongToNewContent(ContentSwitch) override {
    return readyTask(std::optional<ContentSwitched>());
  }
  Task<int> putIntoCloudTrash(QList<qint64>) override { return readyTask(0); }

 private:
  // Borrowed from the rig, which declares the store before the host and so destroys it after.
  TrashReceiptStore* store_;
};

SongModelData runnerSong(qint64 id, const QString& fileName, const QString& contentId, bool hasFile) {
  SongModelData s;
  s.id = id;
  s.fileName = fileName;
  s.contentId = contentId;
  s.hasFile = hasFile;
  s.fromAccount = true;
  return s;
}

// Wires the real removal notices, rewritten files and runner over one temporary database. The
// members are declared in the order they depend on each other, and the runner comes late because
// it holds pointers to both notices.
struct RunnerRig {
  QTemporaryDir dir;
  LibraryIndexDatabase index{dir.filePath("db")};
  TrashReceiptStore store{&index};
  ArtworkStore artwork{dir.filePath("artwork")};
  ManualClock clock{1'750'000'000'000};
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  PreferencesStore preferences{prefs};
  BackupOwnerHolder owner;
  // Kept apart from the backup owner, so a test can take the session away while the owner stays.
  // The callbacks read it through the rig and see a change at once.
  bool signedIn = true;
  RunnerRewrittenHost host{&store};
  ReplacedFilesNotice replaced;
  std::unique_ptr<RemoteRemovalNotices> removals;
  std::unique_ptr<RewrittenFiles> rewritten;
  std::unique_ptr<BackupRunner> runner;
  // Counts how often the removal task fetched its orders, which tells a test whether the task ran
  // at all.
  int removalReads = 0;

  RunnerRig() {
    // Song 1 was removed here on device B's order; its file waits in the Trash.
    host.songs = {runnerSong(1, "one.mp3", "c1", false), runnerSong(2, "two.mp3", "new2", true),
                  runnerSong(3, "three.mp3", "new3", true), runnerSong(20, "old2", "old2", false),
                  runnerSong(30, "old3", "old3", false)};
    // The order and the receipt meet through song 1: the order names its content id c1, the
    // receipt its file one.mp3. Both must match the song list above for the notice to carry
    // receipt 7.
    RemoteDeleteModelData order;
    order.contentId = "c1";
    order.trashedAt = 1000;
    order.origin = "remote";
    order.state = "done";
    order.fromDevice = kRunnerDevice;
    LibraryTrashReceiptRow receipt;
    receipt.id = 7;
    receipt.fileKey = "one.mp3";
    receipt.trashPath = "/trash/one.mp3";
    receipt.reason = "remote_order";
    receipt.state = "settled";
    receipt.at = QDateTime::fromSecsSinceEpoch(1000);
    // The stored list of seen notices is an empty JSON array before any task runs, so the order
    // counts as not yet seen.
    await(preferences.write("desktop_remote_notice_seen", "[]"));

    RemoteRemovalNotices::Services n;
    n.settings = SettingsStore(preferences);
    n.signedInUserId = [this] { return signedIn ? std::optional<QString>("ada") : std::nullopt; };
    n.deleteRequests = [this, order] {
      ++removalReads;
      return readyTask(QList<RemoteDeleteModelData>{order});
    };
    n.songs = &host.lookup;
    n.remoteOrderReceipts = [receipt] { return readyTask(QList<LibraryTrashReceiptRow>{receipt}); };
    n.accountDeviceNames = [] { return readyTask(QHash<QString, QString>{{kRunnerDevice, "Laptop B"}}); };
    n.restoreNoticeReceipts = [](QList<qint64> ids) { return readyTask(int(ids.size())); };
    removals = std::make_unique<RemoteRemovalNotices>(n);
    // What the rewritten files find leaves through this callback and lands in the notice that the
    // tests read.
    rewritten = std::make_unique<RewrittenFiles>(
        &host, &store, &artwork, &clock, [this](RewrittenSongs s) { replaced.publish(std::move(s)); });

    BackupRunner::Services s;
    s.owner = &owner;
    // This fills in the runner's tasks and its clearing callback, so it has to come before the
    // runner is built from the same services.
    useBackupRunnerNotices(
        s, BackupRunnerNotices{removals.get(), rewritten.get(), &replaced, [this] { return signedIn; }});
    runner = std::make_unique<BackupRunner>(s);
    // Ties changes of the replaced-file rows to the runner, so a later insert starts the task
    // without a call from the test.
    followReplacedFileRows(runner.get(), index.executor());
  }
  void replacedRow(const QString& key, const QString& oldId, const QString& newId) {
    // The row is written through the same database that the runner follows, and as not answered,
    // so it is still open for the notice.
    await(index.run([key, oldId, newId](SqliteConnection& c) {
      c.execute(
          "INSERT INTO library_replaced_model (file_key, old_content_id, new_content_id, at, answered) "
          "VALUES (?, ?, ?, 1, 0)",
          {key, oldId, newId});
    }));
  }
  void settle() {
    drainEvents();
    // The runner works through its tasks in turn, so once this empty one is done, those queued
    // before it are done too. The events are drained first to let pending triggers queue their
    // tasks.
    await(runner->enqueueBackupRunnerTask([] { return readyTask(); }));
  }
};

}  // namespace

TEST(BackupRunnerNotices, TheTasksFollowTheTablesAndSigningOutEmptiesBoth) {
  RunnerRig rig;
  // The row is there before the runner is attached and before there is an owner, so it must be
  // picked up later from the table.
  rig.replacedRow("two.mp3", "old2", "new2");
  rig.runner->attachBackupRunner();
  rig.settle();
  EXPECT_EQ(rig.removalReads, 0) << "no task runs without an account";

  rig.owner.setOwnerId("ada");
  rig.settle();
  ASSERT_EQ(rig.removals->current().size(), 1);
  EXPECT_EQ(rig.removals->current()[0].deviceName, "Laptop B");
  EXPECT_EQ(rig.removals->current()[0].receiptIds, QList<qint64>{7});
  // The row leads from old2 to song 20, the one without a file, while two.mp3 now belongs to song
  // 2 with the content new2.
  EXPECT_EQ(rig.replaced.current(), (RewrittenSongs{{20}, {"two.mp3"}}));

  // A new rewritten-file row reaches the notice without any other nudge.
  rig.replacedRow("three.mp3", "old3", "new3");
  // The insert reaches the runner by way of the database, so the test waits for the result and
  // does not rely on the queue being empty.
  ASSERT_TRUE(waitUntil([&] { return rig.replaced.current().oldSongIds.size() == 2; }));
  EXPECT_EQ(rig.replaced.current(), (RewrittenSongs{{20, 30}, {"two.mp3", "three.mp3"}}));

  const int reads = rig.removalReads;
  rig.owner.setOwnerId(std::nullopt);
  // Checked before any event runs: both notices are emptied inside the call that removes the
  // owner.
  EXPECT_TRUE(rig.removals->current().isEmpty());
  EXPECT_EQ(rig.replaced.current(), RewrittenSongs{});
  rig.settle();
  EXPECT_EQ(rig.removalReads, reads) << "emptied without running a task";

  // The backup still has its owner while the session is gone: nothing to show.
  rig.signedIn = false;
  rig.owner.setOwnerId("ada");
  rig.settle();
  EXPECT_EQ(rig.replaced.current(), RewrittenSongs{});
  EXPECT_TRUE(rig.removals->current().isEmpty());
}
