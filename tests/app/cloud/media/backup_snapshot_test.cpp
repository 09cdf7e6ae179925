/*
 * Checks how backup snapshots are built from the engine, the settings, the owner and a set of fake
 * sources, and how listeners share them. A test fills the sources, sets an owner and subscribes;
 * the publisher then builds on each signal and hands the result to its listeners. With an owner a
 * build may wait for the journal count, so tests wait for its result, while without one the
 * snapshot is there at once. The subscription handle must be kept, since dropping the last one
 * stops the watching.
 */
#include "app/cloud/media/backup_snapshot.h"
#include "tests/app/cloud/media/backup_cycle_rig.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;
using namespace velodia::testing;

namespace {

class FakeSnapshotSources : public BackupSnapshotSources {
 public:
  // Setting these fields announces nothing. A test that changes one while the publisher is
  // observed must also emit the matching signal.
  BackupBinding binding = BackupBinding::signedOut;
  DownloadQueueState queue;
  LibrarySnapshotPtr library = emptyLibrarySnapshot();
  bool watched = false;
  bool trashWatched = false;
  int counted = 0;
  int journalRows = 0;
  // While set, counting the journal waits for it.
  std::optional<TaskSource<void>> holdCount;

  BackupBinding serviceBinding() const override { return binding; }
  DownloadQueueState downloads() const override { return queue; }
  LibrarySnapshotPtr currentLibrary() const override { return library; }
  void setWatched(bool on) override { watched = on; }
  void setCloudTrashWatched(bool on) override { trashWatched = on; }
  Task<int> countUnsyncedChanges() override {
    ++counted;
    // The row count is passed when the count starts, so a held count returns the old number even
    // if journalRows changes before the gate opens.
    if (holdCount) return countAfter(holdCount->task(), journalRows);
    return readyTask(int(journalRows));
  }

 private:
  // Both parameters are copied into the coroutine, so it does not depend on holdCount, which a
  // test may reset while the count is still waiting.
  static Task<int> countAfter(Task<void> gate, int rows) {
    co_await gate;
    co_return rows;
  }
};

struct SnapshotRig : CycleRig {
  FakeSnapshotSources sources;
  BackupOwnerHolder owner;
  // Declared last because it takes pointers to the members above and to those of the base: they
  // are built before it and destroyed after it.
  BackupSnapshotPublisher publisher{{&engine, &settings, &owner, &sources}};
};

SongPtr snapshotSong(qint64 id, bool hasFile, bool fromAccount, qint64 size = 0) {
  auto song = std::make_shared<Song>();
  song->id = id;
  // The folder filter finds a song's roots by this name, so it must match the keys put into
  // RigFileRoots.
  song->fileName = QStringLiteral("song-%1.mp3").arg(id);
  song->hasFile = hasFile;
  song->fromAccount = fromAccount;
  song->sizeBytes = size;
  return song;
}

TEST(BackupSnapshotTest, CountsTheLibraryThroughTheFolderFilter) {
  SnapshotRig rig;
  RigFileRoots roots;
  roots.roots.insert("song-2.mp3", {"root-x"});
  RigComputerOptions options({"root-x"});
  await(options.store->loadComputerBackupOptions());
  BackupFolderFilter filter(&roots, options.store.get());
  rig.engine.folderFilter = &filter;

  auto library = std::make_shared<LibrarySnapshot>();
  // Song 1 is the one pending, with 700 bytes; song 2 also lacks a cloud copy, but its root is
  // excluded. Songs 4 and 5 have no file and make up the two cloud-only ones, and song 3 brings
  // the account to three.
  library->songs = {snapshotSong(1, true, false, 700), snapshotSong(2, true, false, 900),
                    snapshotSong(3, true, true, 500), snapshotSong(4, false, true),
                    snapshotSong(5, false, false)};
  rig.sources.library = library;
  rig.sources.journalRows = 7;
  rig.sources.queue.queued = 4;
  await(rig.settings.writeStalledSince(1'234));
  rig.setSettings(backupOn());
  rig.owner.setOwnerId(kCycleRigOwner);

  BackupSnapshotPtr last;
  auto listener = rig.publisher.backupStatusStream([&last](BackupSnapshotPtr s) { last = s; });
  // The first snapshot can arrive before the build for the owner is done, so a non-null value is
  // not enough.
  ASSERT_TRUE(waitUntil([&] { return last && last->binding == BackupBinding::bound; }));
  EXPECT_EQ(last->pendingSongs, 1);
  EXPECT_EQ(last->pendingBytes, 700);
  EXPECT_EQ(last->cloudOnlySongs, 2);
  EXPECT_EQ(last->songsInAccount, 3);
  EXPECT_EQ(last->unsyncedChanges, 7);
  EXPECT_EQ(last->downloads.queued, 4);
  EXPECT_EQ(last->stalledSince, 1'234);
  EXPECT_TRUE(last->settings.enabled);

  // The cloud Trash's count follows its list while there is an owner.
  EXPECT_TRUE(rig.sources.trashWatched);
  Q_EMIT rig.sources.cloudTrashChanged(3);
  ASSERT_TRUE(waitUntil([&] { return last->cloudTrashCount == 3; }));

  // Signing out gives the signed-out snapshot at once, without reading anything.
  const int counted = rig.sources.counted;
  rig.owner.setOwnerId(std::nullopt);
  // Checked without waiting: the account's numbers must be gone by the time setOwnerId returns.
  EXPECT_EQ(last->binding, BackupBinding::signedOut);
  EXPECT_EQ(last->pendingSongs, 0);
  EXPECT_EQ(last->cloudTrashCount, 0);
  EXPECT_FALSE(last->settings.enabled);
  EXPECT_EQ(rig.sources.counted, counted);
  EXPECT_FALSE(rig.sources.trashWatched);

  rig.sources.binding = BackupBinding::otherOwner;
  // With no owner set, the binding is taken from the service, and the new snapshot again comes
  // within the signal.
  Q_EMIT rig.sources.bindingChanged();
  EXPECT_EQ(last->binding, BackupBinding::otherOwner);
}

TEST(BackupSnapshotTest, ListenersShareTheSourcesUntilTheLastLeaves) {
  SnapshotRig rig;
  QList<BackupSnapshotPtr> first;
  auto a = rig.publisher.backupStatusStream([&first](BackupSnapshotPtr s) { first.append(s); });
  ASSERT_FALSE(first.isEmpty()) << "the current snapshot comes at once";
  EXPECT_TRUE(rig.sources.watched);
  // Lets builds started by the first subscription finish, so the second listener gets exactly one
  // snapshot.
  drainEvents();
  QList<BackupSnapshotPtr> second;
  auto b = rig.publisher.backupStatusStream([&second](BackupSnapshotPtr s) { second.append(s); });
  ASSERT_EQ(second.size(), 1);
  // Compares pointers: a late listener gets the existing snapshot, not a new build.
  EXPECT_EQ(second[0], rig.publisher.current());

  a.reset();
  EXPECT_TRUE(rig.sources.watched);
  const qsizetype before = second.size();
  rig.engine.status().publish(BackupStatus{});
  // No owner is set in this test, so the build ends inside publish and can be counted right away.
  EXPECT_EQ(second.size(), before + 1) << "every build is announced, also an equal one";

  b.reset();
  EXPECT_FALSE(rig.sources.watched);
  const BackupSnapshotPtr kept = rig.publisher.current();
  rig.engine.status().publish(BackupStatus{});
  Q_EMIT rig.sources.downloadsChanged();
  EXPECT_EQ(rig.publisher.current(), kept) << "unobserved, the snapshot keeps its last value";
}

TEST(BackupSnapshotTest, ChangesDuringABuildFoldIntoOneMoreBuild) {
  SnapshotRig rig;
  rig.owner.setOwnerId(kCycleRigOwner);
  int builds = 0;
  auto listener = rig.publisher.backupStatusStream([&builds](BackupSnapshotPtr) { ++builds; });
  ASSERT_TRUE(waitUntil([&] { return rig.publisher.current()->binding == BackupBinding::bound; }));
  drainEvents();
  // Counting starts after the builds caused by subscribing have settled.
  builds = 0;
  rig.sources.holdCount.emplace();
  // Keeps a handle on the gate, because resetting holdCount below lets later counts pass without
  // waiting.
  TaskSource<void> gate = *rig.sources.holdCount;
  rig.sources.journalRows = 1;
  Q_EMIT rig.sources.downloadsChanged();
  ASSERT_TRUE(waitUntil([&] { return rig.sources.counted > 0; }));
  const int countedBefore = rig.sources.counted;
  rig.sources.holdCount.reset();
  rig.sources.journalRows = 2;
  for (int i = 0; i < 5; ++i) Q_EMIT rig.sources.downloadsChanged();
  gate.setValue();
  // Two builds: the held one with 1 row, then a single one for all five signals, which reads 2.
  ASSERT_TRUE(waitUntil([&] { return builds == 2; }));
  // Gives a surplus third build the chance to show up before the final count.
  drainEvents();
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(rig.sources.counted, countedBefore + 1);
  EXPECT_EQ(rig.publisher.current()->unsyncedChanges, 2);
}

}  // namespace
