#include "app/core/file_name_bytes.h"
#include "app/core/log.h"
#include "app/library/library_import_service.h"
#include "app/storage/database_errors.h"
#include "tests/app/library/library_harness.h"
#include "tests/app/library/qt_printers.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt = velodia::testing;
using velodia::AddRootResult;
using velodia::LibraryRoot;
using velodia::RootReadOutcome;

namespace {

// The tests take the length of this list as the expected number of songs, so each format needs a
// fixture with content of its own.
const QStringList kImportFormats{"mp3", "m4a",  "aac", "flac", "wav", "ogg",
                                 "oga", "opus", "aif", "aiff", "caf"};

// Collects the log lines of a test next to the harness, so that a test can check what was logged
// as well as what was stored.
struct ImportServiceTest : ::testing::Test {
  vt::LibraryHarness h;
  QStringList logs;

  void SetUp() override {
    velodia::setLogSink([this](const QString& line) { logs.append(line); });
  }
  // The sink captures this, so it is taken away before the fixture and its list are destroyed.
  void TearDown() override { velodia::setLogSink({}); }

  // Extensions longer than three letters (flac, opus, aiff) go into a subfolder, so one read
  // covers files both at the root and below it.
  void fillWithFixtures() {
    for (const QString& ext : kImportFormats)
      h.putFixture("tone." + ext, (ext.size() > 3 ? "Long/" : "") + ("tone." + ext));
  }
  // Sorted, so that a comparison doesn't depend on the order in which songs were imported.
  QStringList titles() {
    QStringList out;
    for (const auto& s : h.songList()) out.append(s.title);
    out.sort();
    return out;
  }
};

// Follows one file through its whole life, step by step on the same library. Each step relies on
// the counts and the song id left by the one before, so steps can't be moved or dropped alone.
TEST_F(ImportServiceTest, MarkedFolderFillsTheLibraryAndFollowsEveryKindOfChange) {
  fillWithFixtures();
  h.start();
  EXPECT_TRUE(h.service->ready().isDone());
  EXPECT_TRUE(h.service->currentImportState().ready);
  const LibraryRoot root = h.addMusicRoot();
  ASSERT_EQ(h.songList().size(), kImportFormats.size());
  EXPECT_EQ(h.fileRows().size(), kImportFormats.size());
  // Recomputes the published state from the database, so the key count checked next comes from the
  // stored rows.
  h.refreshState();
  EXPECT_EQ(h.service->currentImportState().availableFileKeys.size(), kImportFormats.size());
  EXPECT_TRUE(h.recordingWatcher.watching(root.path));
  EXPECT_TRUE(h.root(root.id)->lastFullScanAt.has_value());

  // Added.
  h.put("Added/new.mp3", h.mp3Titled("First title"));
  h.readNow(root.id);
  ASSERT_EQ(h.songList().size(), kImportFormats.size() + 1);
  // This id is the thread through the next steps: a rewrite and a rename must both keep it, or
  // whatever refers to the song would lose it.
  const qint64 addedId = h.songList().last().id;
  EXPECT_EQ(h.songList().last().title, "First title");

  // Rewritten with new tags: the same song follows its file.
  h.put("Added/new.mp3", h.mp3Titled("Second title"), h.clock->nowMs() - 30'000);
  // The rewritten file is dated 30 s back, so the read takes it up at once instead of waiting for
  // it to settle.
  h.readNow(root.id);
  ASSERT_EQ(h.songList().size(), kImportFormats.size() + 1);
  EXPECT_EQ(h.songList().last().id, addedId);
  EXPECT_EQ(h.songList().last().title, "Second title");

  // Renamed: the new path is the same song; the old one goes after 5 s.
  ASSERT_TRUE(QFile::rename(h.music + "/Added/new.mp3", h.music + "/Added/renamed.mp3"));
  h.readNow(root.id);
  // Without an argument pathsIndexed leaves out rows marked missing; with true it includes them.
  // The old path is therefore still stored here, only marked.
  EXPECT_TRUE(h.pathsIndexed().contains("Added/renamed.mp3"));
  EXPECT_FALSE(h.pathsIndexed().contains("Added/new.mp3"));
  EXPECT_TRUE(h.pathsIndexed(true).contains("Added/new.mp3"));  // marked missing
  h.advance(5000);
  h.readNow(root.id);
  EXPECT_FALSE(h.pathsIndexed(true).contains("Added/new.mp3"));
  // The old row is gone, but the song still has the renamed file, so the count stays and the id is
  // unchanged.
  ASSERT_EQ(h.songList().size(), kImportFormats.size() + 1);
  EXPECT_EQ(h.songList().last().id, addedId);

  // Deleted: marked, then released after the 5 s re-read.
  ASSERT_TRUE(QFile::remove(h.music + "/Added/renamed.mp3"));
  h.readNow(root.id);
  // One read without the file is not enough to drop its song. The count falls only after the clock
  // has moved 5 s and the folder is read again.
  EXPECT_EQ(h.songList().size(), kImportFormats.size() + 1);
  h.advance(5000);
  h.readNow(root.id);
  EXPECT_EQ(h.songList().size(), kImportFormats.size());
  // A single removal over the whole test also shows that the rename before it released no song.
  ASSERT_EQ(h.playback.removed.size(), 1);
  EXPECT_TRUE(h.playback.removed[0].contains(addedId));

  // A subfolder moved in from outside the root.
  QDir().mkpath(h.dir.filePath("outside/Album"));
  // These files are made outside the root and then arrive through one folder rename, so the read
  // meets a subfolder that is complete from the start.
  QFile::copy(vt::audioFixture("tone.mp3"), h.dir.filePath("outside/Album/a.mp3"));
  QFile f(h.dir.filePath("outside/Album/b.mp3"));
  f.open(QIODevice::WriteOnly);
  f.write(h.mp3Titled("Moved in"));
  f.close();
  // A rename keeps the modification time, so the file must be dated back here to count as settled
  // once it is inside the root.
  vt::setModified(h.dir.filePath("outside/Album/b.mp3"), h.clock->nowMs() - 60'000);
  ASSERT_TRUE(QDir().rename(h.dir.filePath("outside/Album"), h.music + "/Album"));
  h.readNow(root.id);
  EXPECT_TRUE(titles().contains("Moved in"));
  // a.mp3 holds the content of tone.mp3: the same song, now in two places.
  EXPECT_EQ(h.songList().size(), kImportFormats.size() + 1);
  EXPECT_TRUE(h.pathsIndexed().contains("Album/a.mp3"));
  EXPECT_TRUE(h.pathsIndexed().contains("tone.mp3"));
}

// File names are bytes: one that is not UTF-8 is imported and followed like
// any other, and the files deleted beside it are still marked and released.
TEST_F(ImportServiceTest, NameThatIsNotUtf8IsImportedAndDeletedNeighboursAreFollowed) {
  h.put("keep.mp3", h.mp3Titled("Kept"));
  h.put("gone.mp3", h.mp3Titled("Gone"));
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  ASSERT_EQ(h.songList().size(), 2);
  // Kept to show further down that the read with the odd name still ended as a full scan and moved
  // this time forward.
  const QDateTime firstScan = *h.root(root.id)->lastFullScanAt;

  // 0xE7 opens a three-byte UTF-8 sequence, but 0xE3 can't continue one, so these bytes are not
  // valid UTF-8.
  const QByteArray raw = QFile::encodeName(h.music) + "/Can\xe7\xe3o.mp3";  // Latin-1
  {
    // POSIX calls take the path as bytes, so the name reaches the disk exactly as written, without
    // passing through a QString.
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray bytes = h.mp3Titled("Raw name");
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
    const qint64 ms = h.clock->nowMs() - 60'000;
    struct timespec times[2];
    // Whole seconds are precise enough here: the file only has to look about a minute old.
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, raw.constData(), times, 0), 0);
  }
  ASSERT_TRUE(QFile::remove(h.music + "/gone.mp3"));
  // The clock has to move before the next read, or the new scan time could not be greater than
  // firstScan.
  h.advance(2000);
  h.readNow(root.id);
  EXPECT_TRUE(titles().contains("Raw name"));
  // The index holds text, so the test decodes the raw name the same way to get the path to look
  // for.
  const QString relative = velodia::decodeFileNameBytes("Can\xe7\xe3o.mp3");
  EXPECT_TRUE(h.pathsIndexed().contains(relative));
  EXPECT_TRUE(h.pathsIndexed(true).contains("gone.mp3"));
  EXPECT_FALSE(h.pathsIndexed().contains("gone.mp3"));
  EXPECT_GT(*h.root(root.id)->lastFullScanAt, firstScan);

  h.advance(5000);
  h.readNow(root.id);
  // The 5 s have passed for gone.mp3, so its song is released while the file with the raw name
  // stays.
  EXPECT_EQ(titles(), (QStringList{"Kept", "Raw name"}));
  // Read again, the file is known: nothing new, nothing gone.
  h.advance(5000);
  h.readNow(root.id);
  EXPECT_EQ(h.fileRows().size(), 2);
  EXPECT_EQ(h.songList().size(), 2);

  // Deletion has to work for such a name too: one read to notice it, 5 s, and a second read to
  // release the song.
  ASSERT_EQ(::unlink(raw.constData()), 0);
  h.readNow(root.id);
  h.advance(5000);
  h.readNow(root.id);
  EXPECT_EQ(titles(), QStringList{"Kept"});
}

TEST_F(ImportServiceTest, ReadWithNewFilesHoldsTheSystemAwakeAndPublishesItsProgress) {
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  EXPECT_TRUE(h.activityChannel->calls.isEmpty());  // nothing to handle: no activity, no progress
  QList<std::optional<velodia::ReadProgress>> progress;
  // Connected only after the empty root was read, so the list starts with the read of the two new
  // files.
  QObject::connect(h.service.get(), &velodia::LibraryImportService::importStateChanged,
                   [&](const velodia::ImportState& state) {
                     // States are also published for other reasons, so equal neighbours are folded
                     // into one and the list shows only changes of progress.
                     if (progress.isEmpty() || progress.last() != state.progress)
                       progress.append(state.progress);
                   });
  h.putFixture("tone.mp3", "a.mp3");
  h.putFixture("tone.ogg", "b.ogg");
  h.readNow(root.id);
  // Two files share one activity: it begins once and ends once, not once per file.
  EXPECT_EQ(h.activityChannel->calls, (QStringList{"begin Velodia: lendo as pastas", "end 7"}));
  const QString name = QFileInfo(h.music).fileName();
  // The sequence is 0 of 2, 2 of 2, then no progress at all. The empty value at the end matters,
  // since it is what tells a listener that the read is over.
  EXPECT_EQ(progress,
            (QList<std::optional<velodia::ReadProgress>>{velodia::ReadProgress{name, 0, 2},
                                                         velodia::ReadProgress{name, 2, 2}, std::nullopt}));
}

TEST_F(ImportServiceTest, FilesStillBeingWrittenWaitForTheSettlingReRead) {
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  // Dated 1 s before now, the file still counts as being written. After another 3.5 s it is 4.5 s
  // old and is taken in.
  h.put("fresh.mp3", h.mp3Titled("Fresh"), h.clock->nowMs() - 1000);
  h.readNow(root.id);
  EXPECT_TRUE(h.songList().isEmpty());
  h.advance(3500);
  h.readNow(root.id);
  EXPECT_EQ(h.songList().size(), 1);
}

// Losing a folder is not the same as losing its files: the songs stay in the library while their
// keys leave the available set. When the folder is back, a re-check has to find it before a read
// can pick up what changed.
TEST_F(ImportServiceTest, VanishedFolderMakesTheRootUnavailableAndItsReturnReadsItAgain) {
  fillWithFixtures();
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  ASSERT_TRUE(QDir().rename(h.music, h.dir.filePath("away")));
  h.recheckAfter(30'000);  // nothing to re-check yet: the root is available
  // The folder can't be listed now, and it is this read that marks the root unavailable and stops
  // its watcher.
  h.readNow(root.id);
  EXPECT_FALSE(h.root(root.id)->available);
  EXPECT_FALSE(h.recordingWatcher.watching(root.path));
  EXPECT_EQ(h.songList().size(), kImportFormats.size());
  h.refreshState();
  EXPECT_TRUE(h.service->currentImportState().availableFileKeys.isEmpty());
  // The filter follows what can be reached at the moment, so it refuses a file whose song is still
  // in the library.
  EXPECT_FALSE(h.keyFilter.containsOrAll(h.songList().first().fileName));

  // A re-check while the folder is still away must change nothing.
  h.recheckAfter(30'000);
  EXPECT_FALSE(h.root(root.id)->available);
  ASSERT_TRUE(QDir().rename(h.dir.filePath("away"), h.music));
  // A file that came along with the returning folder shows that the root is really read again and
  // not just marked available.
  h.put("back.mp3", h.mp3Titled("Came back with it"));
  h.recheckAfter(30'000);
  EXPECT_TRUE(h.root(root.id)->available);
  h.readNow(root.id);
  h.refreshState();
  EXPECT_EQ(h.songList().size(), kImportFormats.size() + 1);
  EXPECT_EQ(h.service->currentImportState().availableFileKeys.size(), kImportFormats.size() + 1);
  EXPECT_TRUE(h.recordingWatcher.watching(root.path));
}

// All files deleted from a folder that stays: the first read takes the root
// for unreachable; once found reachable and still empty, the files are
// followed as gone and the songs released, and the root stays available.
TEST_F(ImportServiceTest, EmptiedFolderReleasesItsSongsInsteadOfFlickering) {
  h.putFixture("tone.mp3", "a.mp3");
  h.putFixture("tone.flac", "b.flac");
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  ASSERT_EQ(h.songList().size(), 2);
  QFile::remove(h.music + "/a.mp3");
  QFile::remove(h.music + "/b.flac");
  // Right after the deletion an empty listing looks the same as a lost volume, so nothing is
  // released yet.
  h.readNow(root.id);
  EXPECT_FALSE(h.root(root.id)->available);
  EXPECT_EQ(h.songList().size(), 2);

  // The re-check finds the folder reachable, and the read after it accepts the empty listing and
  // marks the files missing. The 5 s wait then applies as for any deleted file.
  h.recheckAfter(30'000);
  h.readNow(root.id);
  EXPECT_TRUE(h.root(root.id)->available);
  h.advance(5000);
  h.readNow(root.id);
  EXPECT_TRUE(h.songList().isEmpty());
  EXPECT_TRUE(h.fileRows().isEmpty());
  // One more round shows that the root doesn't swing back to unavailable now that an empty folder
  // has no rows to contradict it.
  h.recheckAfter(30'000);
  h.readNow(root.id);
  EXPECT_TRUE(h.root(root.id)->available);
}

// An empty mount point in place of the folder (the bookmark no longer names
// the same folder) keeps the root unavailable and the songs in place.
TEST_F(ImportServiceTest, EmptyFolderThatIsNotTheMarkedOneKeepsTheSongs) {
  h.putFixture("tone.mp3", "a.mp3");
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  QFile::remove(h.music + "/a.mp3");
  h.bookmarksChannel->stale.insert(h.music);
  // Renewing the bookmark would tie the root to the empty folder, so the number of bookmarks made
  // must not grow.
  const int creates = h.bookmarksChannel->creates;
  vt::await(h.service->refreshRootAvailability(*h.root(root.id)));  // e.g. at start-up
  h.readNow(root.id);
  // Several rounds are run because the songs must survive repeated re-checks, not just the first
  // one.
  for (int i = 0; i < 3; ++i) {
    h.recheckAfter(30'000);
    h.readNow(root.id);
  }
  EXPECT_FALSE(h.root(root.id)->available);
  EXPECT_EQ(h.songList().size(), 1);
  EXPECT_EQ(h.fileRows().size(), 1);
  EXPECT_EQ(h.bookmarksChannel->creates, creates);  // the empty folder was never bookmarked
}

TEST_F(ImportServiceTest, MovedFolderIsFollowedAndWatchedAtItsNewPlace) {
  h.putFixture("tone.mp3", "a.mp3");
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  const QString moved = h.dir.filePath("Renamed Music");
  ASSERT_TRUE(QDir().rename(h.music, moved));
  h.bookmarksChannel->movedTo.insert(h.music, moved);
  // The refresh returns the root as it is after the move. Its path and display name change
  // together, and the watcher changes folders with them.
  const LibraryRoot now = vt::await(h.service->refreshRootAvailability(*h.root(root.id)));
  EXPECT_EQ(now.path, moved);
  EXPECT_EQ(now.displayName, "Renamed Music");
  EXPECT_TRUE(now.available);
  EXPECT_TRUE(h.recordingWatcher.watching(moved));
  EXPECT_FALSE(h.recordingWatcher.watching(root.path));
  h.readNow(root.id);
  EXPECT_EQ(h.songList().size(), 1);
  // Rows store paths relative to the root, so moving the root leaves them valid and no song is
  // imported twice.
  EXPECT_EQ(h.pathsIndexed(), QStringList{"a.mp3"});
}

TEST_F(ImportServiceTest, StaleBookmarkIsRenewedAndARefusedRenewalIsLoggedWithTheHostsCode) {
  h.putFixture("tone.mp3", "a.mp3");
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  // The folder is in its place and has its file, so unlike in the empty-folder test the stale
  // bookmark may be renewed.
  h.bookmarksChannel->stale.insert(h.music);
  const int before = h.bookmarksChannel->creates;
  h.bookmarksChannel->refuseCreate = true;
  // A refused renewal is logged and nothing more: the root can be reached, so it stays available.
  EXPECT_TRUE(vt::await(h.service->refreshRootAvailability(root)).available);
  EXPECT_EQ(logs.filter("biblioteca: o bookmark envelhecido não foi refeito (create)").size(), 1);
  h.bookmarksChannel->refuseCreate = false;
  EXPECT_TRUE(vt::await(h.service->refreshRootAvailability(root)).available);
  // Both attempts are counted, the refused one and the one that went through.
  EXPECT_EQ(h.bookmarksChannel->creates, before + 2);
}

TEST_F(ImportServiceTest, RootWithoutBookmarkIsAvailableExactlyWhenItsFolderExists) {
  // The roots are written as the older preference, without bookmarks, and must be there before
  // start reads them. One arg call fills both %1 markers, so the two paths share the music folder
  // and only the second one doesn't exist.
  h.preferences->content.insert(
      velodia::kLegacyRootsKey,
      QStringLiteral(R"([{"id":"here","path":"%1","displayName":"music","addedAt":"2024-01-02T03:04:05Z"},
                        {"id":"gone","path":"%1/nothing","displayName":"x","addedAt":"2024-01-03T03:04:05Z"}])")
          .arg(h.music));
  h.start();
  EXPECT_TRUE(h.root("here")->available);
  EXPECT_FALSE(h.root("gone")->available);
}

// A song of the account whose file changed stays as it is; the new content is
// recorded once per content.
TEST_F(ImportServiceTest, ChangedFileOfAnAccountSongIsRecordedNotAdopted) {
  h.put("a.mp3", h.mp3Titled("Account song"));
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  ASSERT_EQ(h.songList().size(), 1);
  // The flag is set straight in the song database, on the one song there is, because no account
  // takes part in this test.
  vt::await(h.songs->run(
      [](velodia::SqliteConnection& c) { c.execute("UPDATE song_model SET from_account = 1"); }));
  // Counts recorded contents, not reads, so reading the same content twice must leave it
  // unchanged.
  const auto replaced = [&] {
    return vt::await(h.index->run([](velodia::SqliteConnection& c) {
      return c.selectOne("SELECT COUNT(*) FROM library_replaced_model")->at(0).toInt();
    }));
  };
  h.put("a.mp3", h.mp3Titled("Edited elsewhere"), h.clock->nowMs() - 20'000);
  h.readNow(root.id);
  EXPECT_EQ(replaced(), 1);
  EXPECT_EQ(h.songList().front().title, "Account song");
  // The new time makes the file look changed and the content decides: it was recorded already, so
  // the count stays at 1.
  h.put("a.mp3", h.mp3Titled("Edited elsewhere"), h.clock->nowMs() - 10'000);  // same content, new time
  h.readNow(root.id);
  EXPECT_EQ(replaced(), 1);
  EXPECT_EQ(h.songList().size(), 1);
}

TEST_F(ImportServiceTest, WatcherCallbackQueuesOneReadOfItsRoot) {
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  h.putFixture("tone.ogg", "x.ogg");
  // Calls the function the service handed to the watcher, as a real change would do, without
  // waiting for the file system.
  h.recordingWatcher.callbacks.value(root.path)();
  h.readNow(root.id);
  EXPECT_EQ(h.songList().size(), 1);
}

// Roots may not overlap, so that a file belongs to one root; the app's own folder is the exception
// and may hold a marked folder. Paths are compared after normalising, not as they were typed.
TEST_F(ImportServiceTest, RootsOverlapByTheRules) {
  h.start();
  QDir().mkpath(h.music + "/Sub");
  QDir().mkpath(h.dir.filePath("app"));
  QDir().mkpath(h.dir.filePath("app/Inside"));
  const LibraryRoot root = h.addMusicRoot();
  struct Case {
    QString path;
    velodia::LibraryRootKind kind;
    AddRootResult::Outcome outcome;
  };
  using O = AddRootResult::Outcome;
  using K = velodia::LibraryRootKind;
  // The order counts, because the cases run against one service. The app folder has to be added
  // before the folder inside it, or the last case would not test an overlap. The second path,
  // music/./Sub/.., comes down to music itself.
  const QList<Case> cases{
      {h.music + "/", K::folder, O::alreadyAdded},
      {h.music + "/./Sub/..", K::folder, O::alreadyAdded},
      {h.music + "/Sub", K::folder, O::insideOther},
      {h.dir.path(), K::folder, O::containsOther},
      {h.music, K::velodia, O::alreadyAdded},
      {h.dir.filePath("app"), K::velodia, O::added},
      {h.dir.filePath("app/Inside"), K::folder, O::added},  // inside the app's folder: allowed
  };
  for (const Case& c : cases) {
    const AddRootResult result = vt::await(h.service->addRoot(c.path, c.kind));
    EXPECT_EQ(result.outcome, c.outcome) << c.path.toStdString();
    // When a folder is refused, the result carries the root it collides with, here the music
    // folder, so the caller can name it.
    if (c.outcome == O::insideOther || c.outcome == O::containsOther || c.outcome == O::alreadyAdded) {
      EXPECT_EQ(result.root->id, root.id);
    }
  }
  // The path / has no last component to use as a name, so the path itself is shown.
  EXPECT_EQ(velodia::rootDisplayName("/"), "/");
}

TEST_F(ImportServiceTest, AppFolderReadLeavesOutTheMarkedFolderInsideIt) {
  h.start();
  const QString app = h.dir.filePath("app");
  QDir().mkpath(app + "/Inside");
  QFile::copy(vt::audioFixture("tone.mp3"), app + "/own.mp3");
  QFile::copy(vt::audioFixture("tone.flac"), app + "/Inside/marked.flac");
  vt::setModified(app + "/own.mp3", h.clock->nowMs() - 60'000);
  vt::setModified(app + "/Inside/marked.flac", h.clock->nowMs() - 60'000);
  // The inner folder is added and then the folder around it, the reverse of the order in the
  // overlap test. The read of the app folder must still leave the inner one out.
  const AddRootResult inner = vt::await(h.service->addRoot(app + "/Inside"));
  const AddRootResult appRoot = vt::await(h.service->addRoot(app, velodia::LibraryRootKind::velodia));
  h.readNow(appRoot.root->id);
  h.readNow(inner.root->id);
  // Grouping rows by root shows a file listed under the wrong root as well as one listed under
  // both.
  QHash<QString, QStringList> byRoot;
  for (const auto& row : h.fileRows()) byRoot[row.rootId].append(row.relativePath);
  EXPECT_EQ(byRoot.value(appRoot.root->id), QStringList{"own.mp3"});
  EXPECT_EQ(byRoot.value(inner.root->id), QStringList{"marked.flac"});
}

// The path is accepted as a root but can't be walked, so it is kept as unavailable: no watcher is
// started and a read is skipped rather than failed.
TEST_F(ImportServiceTest, RootThatIsAFileIsKeptUnavailable) {
  h.start();
  const QString file = h.putFixture("tone.mp3", "lone.mp3");
  const AddRootResult added = vt::await(h.service->addRoot(file));
  ASSERT_EQ(added.outcome, AddRootResult::Outcome::added);
  EXPECT_FALSE(added.root->available);
  EXPECT_TRUE(h.recordingWatcher.started.isEmpty());
  EXPECT_EQ(h.readNow(added.root->id), RootReadOutcome::skipped);
  EXPECT_TRUE(h.songList().isEmpty());
}

TEST_F(ImportServiceTest, SymlinkLoopInsideARootIsNotFollowed) {
  h.putFixture("tone.mp3", "A/song.mp3");
  // The link points back to the root. If it were followed, the same song would turn up again as
  // A/loop/A/song.mp3, and so on without end.
  ASSERT_EQ(
      ::symlink(QFile::encodeName(h.music).constData(), QFile::encodeName(h.music + "/A/loop").constData()),
      0);
  h.start();
  h.addMusicRoot();
  EXPECT_EQ(h.pathsIndexed(), QStringList{"A/song.mp3"});
}

// The many text files are there to make the listing long; the one mp3 among them proves that the
// listing reached the end result.
TEST_F(ImportServiceTest, FolderOfFiftyThousandEntriesIsReadWithoutBlockingTheLoop) {
  QDir().mkpath(h.music + "/Big");
  for (int i = 0; i < 50'000; ++i) {
    QFile f(h.music + QStringLiteral("/Big/note-%1.txt").arg(i));
    f.open(QIODevice::WriteOnly);
  }
  h.putFixture("tone.mp3", "Big/one.mp3");
  h.start();
  int turns = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  // A timer of 0 ms fires whenever the event loop has nothing else to do. If the folder were
  // listed on this thread, the loop would stand still and the count would hardly move.
  ticker.start(0);
  h.addMusicRoot();
  ticker.stop();
  EXPECT_EQ(h.pathsIndexed(), QStringList{"Big/one.mp3"});
  EXPECT_GT(turns, 10);  // the loop kept turning while the folder was listed
}

TEST_F(ImportServiceTest, QueuedReadsOfOneRootShareOneCompletion) {
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  // The first request starts a read at once; the next ones queue exactly one
  // more behind it and share its completion. On a loaded machine the read of
  // an empty root can end before its call returns, which makes the next
  // request the first again; ask again until a read is still running.
  for (int attempt = 0; attempt < 500; ++attempt) {
    auto a = h.service->queueRootRead(root.id);
    // The read has already ended, so the next request would start a new one instead of queueing.
    if (a.isDone()) continue;
    auto b = h.service->queueRootRead(root.id);
    auto c = h.service->queueRootRead(root.id);
    // Comparing the shared state shows whether two tasks are the same completion: b and c are,
    // while a belongs to the read already running.
    EXPECT_NE(a.state(), b.state());
    EXPECT_EQ(b.state(), c.state());
    EXPECT_EQ(vt::await(c), RootReadOutcome::read);
    // The queued read starts only after the running one, so once c is done, a must be done too.
    EXPECT_TRUE(a.isDone());
    return;
  }
  GTEST_SKIP() << "every read ended before its call returned";
}

TEST_F(ImportServiceTest, ResumeReadsAgainOnlyTenMinutesAfterTheLastFullRead) {
  h.putFixture("tone.mp3", "a.mp3");
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  // A read of all roots sets the time that the resume is measured against; reading a single root
  // would not be enough here.
  vt::await(h.service->readAllRoots());
  const qint64 fullAt = *h.service->lastFullReadAt();
  // At 9 minutes a resume must not read again. One more minute makes exactly 10, which already
  // counts as long enough.
  h.advance(9 * 60'000);
  h.service->applicationResumed();
  h.readNow(root.id);  // waits for whatever the resume queued
  EXPECT_EQ(*h.service->lastFullReadAt(), fullAt);
  h.advance(60'000);
  h.service->applicationResumed();
  vt::await(h.service->queueRootRead(root.id));
  // The full read runs on after applicationResumed returns, so the test waits until its time
  // equals the current clock.
  EXPECT_TRUE(vt::waitUntil([&] { return *h.service->lastFullReadAt() == h.clock->nowMs(); }));
}

TEST_F(ImportServiceTest, EverySixHoursAllRootsAreReadAgain) {
  h.putFixture("tone.mp3", "a.mp3");
  h.start();
  h.addMusicRoot();
  // Moves the clock by exactly one period, so the periodic timer fires without any call from the
  // test.
  h.advance(velodia::LibraryImportService::kFullReadPeriodMs);
  EXPECT_TRUE(vt::waitUntil([&] { return h.service->lastFullReadAt() == h.clock->nowMs(); }));
}

TEST_F(ImportServiceTest, RemovingARootReleasesOnlySongsWithoutAnotherFile) {
  h.putFixture("tone.mp3", "a.mp3");
  h.putFixture("tone.flac", "b.flac");
  QDir().mkpath(h.dir.filePath("other"));
  // The copy has the same content as a.mp3, so both files belong to one song and that song has a
  // file in each root.
  QFile::copy(vt::audioFixture("tone.mp3"), h.dir.filePath("other/copy.mp3"));
  vt::setModified(h.dir.filePath("other/copy.mp3"), h.clock->nowMs() - 60'000);
  h.start();
  const LibraryRoot root = h.addMusicRoot();
  const AddRootResult other = vt::await(h.service->addRoot(h.dir.filePath("other")));
  h.readNow(other.root->id);
  ASSERT_EQ(h.songList().size(), 2);
  // Only the song of b.flac would be lost with this root, and the count must say so before
  // anything is removed.
  EXPECT_EQ(vt::await(h.service->countSongsOnlyInRoot(root.id)), 1);
  vt::await(h.service->removeRoot(root.id));
  ASSERT_EQ(h.songList().size(), 1);
  EXPECT_EQ(h.songList().front().title, titles().front());
  EXPECT_EQ(h.service->currentImportState().roots.size(), 1);
}

// A read's batches add only their own rows to the published state; after
// each read that state must equal the full recompute over every row.
TEST_F(ImportServiceTest, ReadBatchesAddUpToTheFullRecomputeOfTheImportState) {
  // 85 files make batches of 40, 40 and 5, which is why the sizes 40 and 80 are looked for among
  // the published states.
  constexpr int kFiles = 85;  // three batches, the last one short
  // A different title in each file gives each one its own content, and so its own key.
  for (int i = 0; i < kFiles; ++i)
    h.put(QString("A/%1.mp3").arg(i), h.mp3Titled("Song " + QByteArray::number(i)));
  QDir().mkpath(h.dir.filePath("other"));
  h.start();
  QList<qsizetype> sizes;
  QObject::connect(h.service.get(), &velodia::LibraryImportService::importStateChanged,
                   [&sizes](const velodia::ImportState& s) { sizes.append(s.availableFileKeys.size()); });

  const auto expectFullRecomputeAgrees = [this](const char* step) {
    // Taken as a copy, because refreshState replaces the published state that it is compared with.
    const velodia::ImportState incremental = h.service->currentImportState();
    h.refreshState();
    const velodia::ImportState& full = h.service->currentImportState();
    EXPECT_EQ(incremental.rootIdsByFileKey, full.rootIdsByFileKey) << step;
    EXPECT_EQ(incremental.availableFileKeys, full.availableFileKeys) << step;
  };

  const LibraryRoot root = h.addMusicRoot();
  ASSERT_EQ(h.songList().size(), kFiles);
  // Each batch published its rows as it went.
  EXPECT_TRUE(sizes.contains(40) && sizes.contains(80)) << sizes.size();
  EXPECT_EQ(h.service->currentImportState().availableFileKeys.size(), kFiles);
  expectFullRecomputeAgrees("first read");

  // A second root: copies of songs already in (one key, two roots) and new ones.
  for (int i = 0; i < 45; ++i) {
    // Files 0 to 44 are copied byte for byte, so they add a second root to 45 existing keys and no
    // songs.
    const QString copy = h.dir.filePath(QString("other/copy-%1.mp3").arg(i));
    QFile::copy(h.music + QString("/A/%1.mp3").arg(i), copy);
    vt::setModified(copy, h.clock->nowMs() - 60'000);
  }
  for (int i = 0; i < 5; ++i) {
    QFile f(h.dir.filePath(QString("other/new-%1.mp3").arg(i)));
    f.open(QIODevice::WriteOnly);
    f.write(h.mp3Titled("Other " + QByteArray::number(i)));
    f.close();
    vt::setModified(f.fileName(), h.clock->nowMs() - 60'000);
  }
  const AddRootResult other = vt::await(h.service->addRoot(h.dir.filePath("other")));
  h.readNow(other.root->id);
  // 85 songs plus the 5 new ones make 90; the 45 copies add nothing.
  ASSERT_EQ(h.songList().size(), kFiles + 5);
  int inBoth = 0;
  for (const QSet<QString>& ids : h.service->currentImportState().rootIdsByFileKey)
    if (ids == QSet<QString>{root.id, other.root->id}) ++inBoth;
  EXPECT_EQ(inBoth, 45);
  expectFullRecomputeAgrees("second root");

  // More files in the first root: its batches join keys already held.
  for (int i = kFiles; i < kFiles + 3; ++i)
    h.put(QString("B/%1.mp3").arg(i), h.mp3Titled("Song " + QByteArray::number(i)));
  h.readNow(root.id);
  // 85 from the first read, 5 from the second root and 3 from here make 93 keys.
  EXPECT_EQ(h.service->currentImportState().availableFileKeys.size(), kFiles + 8);
  expectFullRecomputeAgrees("more files");
}

TEST_F(ImportServiceTest, BeforeCloseHookAlwaysAgrees) {
  h.start();
  EXPECT_TRUE(vt::await(h.service->settlePendingTrashOnClose()));
}

TEST_F(ImportServiceTest, KeyFilterCountsEverySongPresentUntilTheFirstPublication) {
  // Before the first state is published the filter can't tell what is there, so it lets everything
  // through. After start it knows that the library is empty and refuses the same key.
  EXPECT_TRUE(h.keyFilter.containsOrAll("anything"));
  h.start();
  EXPECT_FALSE(h.keyFilter.containsOrAll("anything"));
}

// ---- faults

TEST(ImportServiceStart, FailedStartFailsReadyInsteadOfSignallingIt) {
  // Declared before the harness, so the list outlives it and can still take lines logged while the
  // harness is torn down.
  QStringList logs;
  velodia::setLogSink([&](const QString& line) { logs.append(line); });
  vt::LibraryHarness h;
  // The index database cannot be opened: start-up cannot load the roots.
  QFile bad(h.support + "/library.sqlite");
  bad.open(QIODevice::WriteOnly);
  // 4096 bytes of x have no SQLite header, so the file exists but is refused as a database.
  bad.write(QByteArray(4096, 'x'));
  bad.close();
  // The index comes first, then the root store and the service, since each takes a plain pointer
  // to the one before. All of them must be in place before start.
  h.index = std::make_unique<velodia::LibraryIndexDatabase>(h.support);
  h.rootStore = std::make_unique<velodia::LibraryRootStore>(
      h.index.get(), velodia::SettingsStore(*h.preferenceStore), &h.bookmarks, h.clock);
  h.service = std::make_unique<velodia::LibraryImportService>(velodia::LibraryImportService::Services{
      h.index.get(), h.songs.get(), h.rootStore.get(), &h.bookmarks, &h.recordingWatcher, &h.hasher,
      h.adopter.get(), h.adoptionStore.get(), h.remover.get(), nullptr, h.clock, &h.keyFilter, nullptr});
  EXPECT_ANY_THROW(vt::await(h.service->startLibraryImport()));
  // The task must have ended, with a failure. If it stayed open, anything waiting for ready would
  // wait forever.
  ASSERT_TRUE(h.service->ready().isDone());
  EXPECT_TRUE(h.service->ready().isFailed());
  EXPECT_FALSE(h.service->currentImportState().ready);
  EXPECT_TRUE(logs.filter("biblioteca: a partida falhou (").size() == 1);
  EXPECT_EQ(h.manual().pendingTimers(), 0);  // no periodic timers
  velodia::setLogSink({});
}

// Fails when file rows are saved and otherwise works as the real store. The message contains a
// path so that the test can check that no path reaches the log.
class FailingRowStore : public velodia::DatabaseAdoptionStore {
 public:
  using DatabaseAdoptionStore::DatabaseAdoptionStore;
  velodia::Task<void> upsertFileRows(QList<velodia::FileRowRecord>) override {
    return velodia::Task<void>::fromException(std::runtime_error("disk full at /home/x"));
  }
};

TEST(ImportServiceRead, FailedReadIsReportedAndDoesNotCountAsAFullRead) {
  QStringList logs;
  velodia::setLogSink([&](const QString& line) { logs.append(line); });
  // Held by pointer, so the harness can be destroyed before the log sink is cleared and the list
  // goes away.
  auto h = std::make_unique<vt::LibraryHarness>();
  h->adoptionStore = std::make_unique<FailingRowStore>(h->songs.get(), h->index.get());
  // The adopter and the service point to the store that was just replaced, so both are rebuilt
  // before they are used.
  h->adopter = std::make_unique<velodia::FileAdopter>(&h->hasher, &h->artwork, h->adoptionStore.get());
  h->service = std::make_unique<velodia::LibraryImportService>(velodia::LibraryImportService::Services{
      h->index.get(), h->songs.get(), h->rootStore.get(), &h->bookmarks, &h->recordingWatcher, &h->hasher,
      h->adopter.get(), h->adoptionStore.get(), h->remover.get(), nullptr, h->clock, &h->keyFilter, nullptr});
  h->putFixture("tone.mp3", "a.mp3");
  h->start();
  const std::optional<qint64> before = h->service->lastFullReadAt();  // nothing to read at start-up
  ASSERT_TRUE(before.has_value());
  // Moves the clock on, so that a failed read wrongly counted as full would leave a time different
  // from before.
  h->manual().advance(1000);
  const AddRootResult added = vt::await(h->service->addRoot(h->music));
  // The failure arrives as an outcome, not as an exception, so whoever waits for the read can go
  // on.
  EXPECT_EQ(vt::await(h->service->queueRootRead(added.root->id)), RootReadOutcome::failed);
  EXPECT_FALSE(vt::await(h->service->readAllRoots()));
  EXPECT_EQ(h->service->lastFullReadAt(), before);
  // Only the type of the exception is logged, because its message may hold a path from the user's
  // disk.
  EXPECT_FALSE(logs.filter("biblioteca: a leitura falhou (runtime_error)").isEmpty());
  for (const QString& line : logs) EXPECT_FALSE(line.contains("/home/x"));
  h.reset();
  velodia::setLogSink({});
}

// A store with a switch: while full is set, writes fail as SQLite does on a full disk; otherwise
// they go to the real store. Failed calls count in attempts too, which lets the test see each
// retry.
class FullDiskStore : public velodia::DatabaseAdoptionStore {
 public:
  using DatabaseAdoptionStore::DatabaseAdoptionStore;
  bool full = false;
  int attempts = 0;
  velodia::Task<QList<qint64>> writeAdoption(velodia::AdoptionWrite write) override {
    ++attempts;
    if (full)
      return velodia::Task<QList<qint64>>::fromException(
          velodia::DatabaseException("database or disk is full", SQLITE_FULL));
    return DatabaseAdoptionStore::writeAdoption(std::move(write));
  }
};

// A small real image made in memory, so the tests need no picture file.
QByteArray pngCover() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A full disk is said once, in the state and one log line, and the read is
// tried again later and later (60 s, 300 s, …) instead of in a loop; songs
// that went in while only their covers could not be written get the covers
// once there is room.
TEST(ImportServiceRead, FullDiskBacksOffIsSaidOnceAndMendsOnceThereIsRoom) {
  QStringList logs;
  velodia::setLogSink([&](const QString& line) { logs.append(line); });
  auto h = std::make_unique<vt::LibraryHarness>();
  // Shared with the writer, which keeps the flag alive for as long as the store exists. It is
  // atomic so that it can be switched here while a write on another thread reads it.
  auto coversFull = std::make_shared<std::atomic<bool>>(false);
  velodia::ArtworkStore artwork(h->support + "/artwork",
                                [coversFull](const QString& path, const QByteArray& bytes) {
                                  // Lack of room has its own exception type, so the import can
                                  // tell it from other write errors and try the cover again later.
                                  if (*coversFull) throw velodia::ArtworkNoSpaceException("full");
                                  QFile file(path);
                                  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                                    throw velodia::ArtworkException("x");
                                });
  // The harness owns the store; this plain pointer stays valid until h is reset and gives access
  // to full and attempts.
  auto* store = new FullDiskStore(h->songs.get(), h->index.get());
  h->adoptionStore.reset(store);
  h->adopter = std::make_unique<velodia::FileAdopter>(&h->hasher, &artwork, h->adoptionStore.get());
  h->service = std::make_unique<velodia::LibraryImportService>(velodia::LibraryImportService::Services{
      h->index.get(), h->songs.get(), h->rootStore.get(), &h->bookmarks, &h->recordingWatcher, &h->hasher,
      h->adopter.get(), h->adoptionStore.get(), h->remover.get(), nullptr, h->clock, &h->keyFilter, nullptr});
  for (const char* title : {"One", "Two", "Three"})
    h->put(QString("%1.mp3").arg(title),
           vt::id3({vt::textFrame("TIT2", title), vt::pictureFrame("image/png", 3, pngCover())}) +
               vt::bareMp3Audio());
  h->start();
  const QString noSpaceLine = "biblioteca: o disco está cheio; a importação tenta de novo mais tarde";

  store->full = true;
  *coversFull = true;
  vt::await(h->service->addRoot(h->music));  // reads the root once
  // Waits for an attempt and for the end of the read, since before the first attempt the service
  // could also look idle.
  ASSERT_TRUE(vt::waitUntil([&] { return store->attempts > 0 && !h->service->isReading(); }));
  EXPECT_TRUE(h->songList().isEmpty());
  EXPECT_TRUE(h->service->currentImportState().noSpace);
  EXPECT_EQ(logs.filter(noSpaceLine).size(), 1);
  // A full disk has its own message, so the general line about an incomplete batch must not appear
  // beside it.
  EXPECT_TRUE(logs.filter("um lote não entrou inteiro").isEmpty());
  const int attempts = store->attempts;

  // Not again before 60 s, then not again before another 300 s.
  h->advance(59'000);
  EXPECT_EQ(store->attempts, attempts);
  h->advance(1'000);
  ASSERT_TRUE(vt::waitUntil([&] { return store->attempts > attempts && !h->service->isReading(); }));
  // The second wait is longer. At 299 s there has still been just one retry, so the waits grow
  // instead of repeating at 60 s.
  h->advance(299'000);
  EXPECT_EQ(store->attempts, attempts + 1);
  EXPECT_EQ(logs.filter(noSpaceLine).size(), 1);

  // Room for the songs, not yet for their covers.
  store->full = false;
  // This is the last of the 300 s. The songs go in now, while the covers still find no room.
  h->advance(1'000);
  ASSERT_TRUE(vt::waitUntil([&] { return h->songList().size() == 3; }));
  ASSERT_TRUE(vt::waitUntil([&] { return h->fileRows().size() == 3 && !h->service->isReading(); }));
  // The notice stays, because something is still missing even though all three songs are in.
  EXPECT_TRUE(h->service->currentImportState().noSpace);
  // Counts the songs that have a cover, read from the database and not from the published state.
  const auto keys = [&] {
    return vt::await(h->songs->run([](velodia::SqliteConnection& c) {
      return c.select("SELECT count(*) FROM song_model WHERE artwork_key IS NOT NULL").value(0).at(0).toInt();
    }));
  };
  EXPECT_EQ(keys(), 0);

  // Room for everything: the next read stores the covers and the notice goes.
  *coversFull = false;
  // Thirty minutes, long enough to pass the next retry after the 300 s one.
  h->advance(1'800'000);
  ASSERT_TRUE(vt::waitUntil([&] { return keys() == 3; }));
  ASSERT_TRUE(vt::waitUntil([&] { return !h->service->currentImportState().noSpace; }));
  EXPECT_EQ(logs.filter(noSpaceLine).size(), 1);
  // The adopter inside the harness points to the local artwork store, which would be destroyed
  // first at the end of the test. Resetting h here keeps that order right.
  h.reset();
  velodia::setLogSink({});
}

// Covers a full disk kept out come back after a restart too: the next start's
// read stores them once there is room.
TEST(ImportServiceRead, CoversAFullDiskKeptOutComeBackAfterARestart) {
  auto h = std::make_unique<vt::LibraryHarness>();
  // Set from the beginning, so the first read stores the songs without their covers.
  auto coversFull = std::make_shared<std::atomic<bool>>(true);
  velodia::ArtworkStore artwork(h->support + "/artwork",
                                [coversFull](const QString& path, const QByteArray& bytes) {
                                  if (*coversFull) throw velodia::ArtworkNoSpaceException("full");
                                  QFile file(path);
                                  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                                    throw velodia::ArtworkException("x");
                                });
  h->adopter = std::make_unique<velodia::FileAdopter>(&h->hasher, &artwork, h->adoptionStore.get());
  // Wires up the service in one place, because it is built twice: once for the first run and again
  // after the simulated restart.
  const auto newService = [&] {
    h->service = std::make_unique<velodia::LibraryImportService>(velodia::LibraryImportService::Services{
        h->index.get(), h->songs.get(), h->rootStore.get(), &h->bookmarks, &h->recordingWatcher, &h->hasher,
        h->adopter.get(), h->adoptionStore.get(), h->remover.get(), nullptr, h->clock, &h->keyFilter, nullptr});
  };
  newService();
  for (const char* title : {"One", "Two"})
    h->put(QString("%1.mp3").arg(title),
           vt::id3({vt::textFrame("TIT2", title), vt::pictureFrame("image/png", 3, pngCover())}) +
               vt::bareMp3Audio());
  h->start();
  vt::await(h->service->addRoot(h->music));
  // Both file rows are written although the covers failed, so after the restart the files are
  // already known and could be passed over as unchanged.
  ASSERT_TRUE(vt::waitUntil([&] { return h->fileRows().size() == 2 && !h->service->isReading(); }));
  const auto covered = [&] {
    return vt::await(h->songs->run([](velodia::SqliteConnection& c) {
      return c.select("SELECT count(*) FROM song_model WHERE artwork_key IS NOT NULL").value(0).at(0).toInt();
    }));
  };
  EXPECT_EQ(covered(), 0);
  const auto ids = [&] {
    QList<qint64> out;
    for (const auto& song : h->songList()) out.append(song.id);
    return out;
  };
  // The ids from before the restart show later that the covers were added to these songs and not
  // to new ones.
  const QList<qint64> before = ids();

  // The program ends; room comes back; the next start reads the root.
  h->service.reset();
  *coversFull = false;
  newService();
  h->start();
  // Nobody asks for a read this time: start must find by itself that two songs still lack their
  // covers.
  ASSERT_TRUE(vt::waitUntil([&] { return covered() == 2 && !h->service->isReading(); }));
  EXPECT_EQ(ids(), before);
  // Once the covers are stored, the file rows must hold a real modification time again, above
  // zero.
  for (const velodia::LibraryFileRow& row : h->fileRows()) EXPECT_GT(row.modifiedAt, 0);
}

}  // namespace
