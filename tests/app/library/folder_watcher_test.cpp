#include "app/library/folder_watcher.h"
#include "app/core/clock.h"
#include "app/library/media_hasher.h"
#include "app/library/tag_reader.h"
#include "tests/app/library/library_harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt = velodia::testing;

namespace {

void touch(const QString& path) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Append);
  f.write("x");
}

struct DirectoryWatchTest : ::testing::Test {
  QTemporaryDir dir;
  velodia::ManualClock clock;
  int calls = 0;
  std::unique_ptr<velodia::DirectoryWatch> watch;

  void SetUp() override {
    QDir().mkpath(dir.filePath("A/B"));
    QDir().mkpath(dir.filePath(".hidden"));
    watch = std::make_unique<velodia::DirectoryWatch>(dir.path(), &clock, [this] { ++calls; });
    ASSERT_TRUE(watch->started());
    ASSERT_TRUE(vt::waitUntil([&] { return watch->watchedDirectories() == 3; }));  // root, A, A/B
  }
  // Waits until the watch has taken in events beyond `seen`.
  bool eventsAfter(int seen) {
    return vt::waitUntil([&] { return watch->eventsSeen() > seen; });
  }
};

TEST_F(DirectoryWatchTest, BurstOfChangesGivesOneCallAfterFiveHundredQuietMilliseconds) {
  for (int i = 0; i < 10; ++i) {
    const int seen = watch->eventsSeen();
    touch(dir.filePath(QStringLiteral("A/B/f%1.mp3").arg(i)));
    ASSERT_TRUE(eventsAfter(seen));
    clock.advance(100);
  }
  EXPECT_EQ(calls, 0);
  clock.advance(399);
  EXPECT_EQ(calls, 0);
  clock.advance(1);
  EXPECT_EQ(calls, 1);
  clock.advance(5000);
  EXPECT_EQ(calls, 1);
}

TEST_F(DirectoryWatchTest, NewDirectoriesAreWatchedAsTheyAppear) {
  QDir().mkpath(dir.filePath("New/Deeper"));
  ASSERT_TRUE(vt::waitUntil([&] { return watch->watchedDirectories() == 5; }));
  const int seen = watch->eventsSeen();
  touch(dir.filePath("New/Deeper/song.flac"));
  EXPECT_TRUE(eventsAfter(seen));
}

TEST_F(DirectoryWatchTest, StoppingCancelsThePendingCall) {
  velodia::FolderWatcher watcher(&clock);
  int rootCalls = 0;
  std::function<void()> stop = watcher.startRootWatcher(dir.path(), [&] { ++rootCalls; });
  vt::drainEvents();
  touch(dir.filePath("A/x.mp3"));
  ASSERT_TRUE(vt::waitUntil([&] { return clock.pendingTimers() >= 1; }));
  stop();
  clock.advance(1000);
  EXPECT_EQ(rootCalls, 0);
}

// What an import does to the files of a watched folder (tags, covers,
// lengths, digests) only reads them, so it wakes no watch: otherwise every
// read would queue the folder again and the import would feed itself.
TEST(DirectoryWatchReads, ReadingTheFilesOfAWatchedFolderWakesNoWatch) {
  vt::LibraryHarness h;
  QStringList paths;
  for (const char* name : {"tone.mp3", "tone.flac", "tone.m4a", "tone.ogg", "tone.opus", "tone.aac",
                           "tone.caf", "tone.wav", "tone.aiff"})
    paths.append(h.putFixture(name, QString("Album/") + name));
  int calls = 0;
  velodia::DirectoryWatch watch(h.music, h.clock, [&] { ++calls; });
  ASSERT_TRUE(watch.started());
  ASSERT_TRUE(vt::waitUntil([&] { return watch.watchedDirectories() == 2; }));

  const auto tags = vt::await(velodia::readTagsOnWorkers(paths));
  for (qsizetype i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i].toStdString());
    EXPECT_TRUE(tags[i].has_value());
    EXPECT_TRUE(vt::await(h.hasher.fileDigests(paths[i], true, true)).complete());
  }
  // inotify queues an event in the call that causes it: what the reads raised
  // is readable now.
  vt::drainEvents();
  EXPECT_EQ(watch.eventsSeen(), 0);
  h.advance(velodia::kWatchDebounceMs);
  EXPECT_EQ(calls, 0);

  touch(h.music + "/Album/tone.mp3");  // a write by someone else does wake it
  vt::drainEvents();
  EXPECT_EQ(watch.eventsSeen(), 1);
  h.advance(velodia::kWatchDebounceMs);
  EXPECT_EQ(calls, 1);
}

// The real watcher and the wall clock: a file copied in shows up as a song.
TEST(FolderWatcherEndToEnd, FileCopiedIntoAWatchedRootBecomesASong) {
  vt::LibraryHarness h(true);
  h.start();
  const auto added = vt::await(h.service->addRoot(h.music));
  ASSERT_TRUE(vt::waitUntil([&] { return h.service->hasWatcher(added.root->id); }));
  vt::await(h.service->queueRootRead(added.root->id));
  EXPECT_TRUE(h.songList().isEmpty());
  QDir().mkpath(h.music + "/Later");
  h.putFixture("tone.flac", "Later/tone.flac");
  EXPECT_TRUE(vt::waitUntil([&] { return h.songList().size() == 1; }));
  // The read goes on after the song is written; it ends before the harness,
  // else its last steps resume into services that are gone.
  EXPECT_TRUE(vt::waitUntil([&] { return !h.service->isReading(); }));
}

}  // namespace
