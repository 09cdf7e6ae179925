/*
 * Runs whole backup passes of BackupEngine over a catalogue database, song files in a temporary
 * folder and faked services for the store, the queue, the Trash and the device names.
 * DeletePassRig wires these together: a test adds songs, sets the switches the fakes read, calls
 * pass() and compares the request rows, the has_file column, the files on disk and the calls the
 * fakes recorded. A request passes judging, a size check at the store, removal from the queue and
 * the file move before it is done; a hold, brake or failure on that path leaves it open for a
 * later pass.
 */
#include "app/cloud/media/backup_engine.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/playback/playback_ports.h"
#include "tests/app/cloud/sync/catalog_rig.h"
#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using namespace velodia;
using namespace velodia::testing;

namespace {

const QString kPassDeviceB = QString(32, QLatin1Char('b'));
const QString kPassDeviceC = QString(32, QLatin1Char('c'));

QString passContentId(int n) {
  return QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0'));
}

QJsonObject passMedia(int n, qint64 size, std::optional<qint64> trashedAt,
                      const QString& from = kPassDeviceB) {
  MediaEntry m;
  m.contentId = passContentId(n);
  m.format = QStringLiteral("mp3");
  m.mime = QStringLiteral("audio/mpeg");
  m.name = QStringLiteral("song%1.mp3").arg(n);
  m.size = size;
  m.durationMs = 1000;
  m.tags.title = QStringLiteral("Song %1").arg(n);
  m.addedAt = 1'600'000'000'000;
  m.trashedAt = trashedAt;
  // A trashed entry names who did it and from which device; the device ends up in the request's
  // fromDevice, and the brake notices group by it.
  if (trashedAt) {
    m.trashedBy = QStringLiteral("user");
    m.trashedFrom = from;
  }
  return encodeMediaEntry(m);
}

// Song files in a folder, by file name.
class PassSongFiles : public SongFiles {
 public:
  QString folder;
  bool isOnDisk(const QString& name) const override { return QFile::exists(folder + "/" + name); }
  Task<QStringList> resolvePaths(QStringList names) override {
    QStringList paths;
    // A missing file keeps its place as an empty string, so paths and names still pair up by
    // index.
    for (const QString& name : names) paths.append(isOnDisk(name) ? folder + "/" + name : QString());
    return readyTask(paths);
  }
};

class PassFileFault : public std::runtime_error {
 public:
  PassFileFault() : std::runtime_error("trash") {}
};

template <typename T>
Task<T> passFailure() {
  // The failure sits in the returned task and surfaces when the engine awaits it, not as a throw
  // at the call.
  TaskSource<T> source;
  source.setException(PassFileFault());
  return source.task();
}

// An account "ada" with its catalogue on this computer, song files in a
// folder, a Trash folder the fake file mover fills, and the store's sizes.
struct DeletePassRig {
  // Member order matters: the folder paths are built from dir, options from store and store from
  // prefs. The engine comes last, so it is destroyed before the things its services point to.
  CatalogRig catalog;
  QTemporaryDir dir;
  QString songsDir = dir.path() + "/songs";
  QString trashDir = dir.path() + "/trash";
  QString artDir = dir.path() + "/artwork";
  QString partsDir = dir.path() + "/.downloads";
  PassSongFiles files;
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  PreferencesStore store{prefs};
  ComputerBackupOptionsStore options{SettingsStore(store)};
  bool foreground = true;
  std::optional<QString> user = QStringLiteral("ada");
  QHash<QString, qint64> cloudSizes;  // content id -> stored size
  QSet<QString> headFails;
  QStringList heads;
  QStringList moved;
  int failMoveAt = -1;  // the move (from 0) that fails
  QList<QSet<qint64>> dequeued;
  QSet<QString> remoteOrderKeys;  // receipts "remote_order" by file key
  QHash<QString, QString> deviceNames{{kPassDeviceB, "Laptop B"}, {kPassDeviceC, "Phone C"}};
  int deviceListings = 0;
  std::unique_ptr<BackupEngine> engine;

  DeletePassRig() {
    QDir().mkpath(songsDir);
    QDir().mkpath(trashDir);
    files.folder = songsDir;
    BackupEngine::Services s;
    s.database = &catalog.library.db;
    s.catalog = &catalog.client;
    s.clock = &catalog.clock;
    s.settings = SettingsStore(store);
    s.computerOptions = &options;
    s.songFiles = &files;
    // The lambdas capture this, so the rig must stay where it was built; moving it would leave
    // them pointing at the old one.
    s.signedInUserId = [this] { return user; };
    s.isAppInForeground = [this] { return foreground; };
    s.headCloudObjectSize = [this](QString id) -> Task<std::optional<qint64>> {
      // Records the id before deciding the outcome, so heads also shows checks that fail. A
      // missing object answers nullopt and a broken check answers a failed task; the pass reports
      // these as cloud_missing and unchecked.
      heads.append(id);
      if (headFails.contains(id)) return passFailure<std::optional<qint64>>();
      return readyTask(cloudSizes.contains(id) ? std::optional<qint64>(cloudSizes.value(id)) : std::nullopt);
    };
    s.accountDeviceNames = [this] {
      ++deviceListings;
      return readyTask(deviceNames);
    };
    s.removeSongsFromQueue = [this](QSet<qint64> ids) {
      dequeued.append(ids);
      return readyTask();
    };
    s.trashSongFiles = [this](QString name) -> Task<void> {
      // Counts finished moves, so 2 lets two files through and fails the third. A failed move is
      // not counted, and later tries in the same state fail as well.
      if (int(moved.size()) == failMoveAt) return passFailure<void>();
      // The queue was cleared of the songs before any file moved.
      EXPECT_FALSE(dequeued.isEmpty());
      QFile::rename(songsDir + "/" + name, trashDir + "/" + name);
      moved.append(name);
      return readyTask();
    };
    s.remoteOrderTrashedKeys = [this] { return readyTask(remoteOrderKeys); };
    s.artworkFolder = artDir;
    s.downloadsFolder = partsDir;
    engine = std::make_unique<BackupEngine>(s);
  }

  qint64 now() const { return catalog.client.serverNow(); }

  // An account song with its file here, trashed in the cloud `ageMs` ago.
  qint64 addTrashedSong(int n, qint64 ageMs = 3'600'000, qint64 size = 2000,
                        const QString& from = kPassDeviceB) {
    const qint64 trashedAt = now() - ageMs;
    const qint64 id = addSong(n, size, true);
    catalog.receive(
        {putEntry(passMedia(n, size, trashedAt, from), "media",
                  catalog.stamp(now(), "b0000000000000000000000000000000", n), passContentId(n))});
    // The column holds seconds while the catalogue holds milliseconds, hence the division.
    catalog.library.exec("UPDATE song_model SET cloud_trashed_at = ? WHERE id = ?", {trashedAt / 1000, id});
    cloudSizes.insert(passContentId(n), size);
    return id;
  }
  qint64 addSong(int n, qint64 size, bool fromAccount, std::optional<QString> art = std::nullopt) {
    const QString name = QStringLiteral("song%1.mp3").arg(n);
    QFile f(songsDir + "/" + name);
    f.open(QIODevice::WriteOnly);
    // The file is exactly as long as size_bytes says, because a pass holds a request whose row,
    // disk and catalogue sizes differ.
    f.write(QByteArray(size, 'x'));
    f.close();
    catalog.library.exec(
        "INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, duration_ms, title, "
        "added_at, content_id, has_file, from_account, artwork_key) VALUES (?, ?, ?, 'mp3', ?, 1000, ?, "
        "1600000000, ?, 1, ?, ?)",
        {name, QString("h" + QString::number(n)), name, size, name, passContentId(n),
         qint64(fromAccount ? 1 : 0), SqlValue(art)});
    return catalog.library.scalar("SELECT id FROM song_model WHERE file_name = ?", {name});
  }
  DeletePassResult pass() { return await(engine->runBackupPass()); }
  QList<RemoteDeleteModelData> requests() { return await(engine->loadDeleteApprovals()); }
  // Gives the first request listed for the content and throws when there is none. A song trashed
  // twice has two requests, so a test of that walks the whole list.
  RemoteDeleteModelData request(int n) {
    for (const RemoteDeleteModelData& r : requests())
      if (r.contentId == passContentId(n)) return r;
    throw std::runtime_error("no request");
  }
  bool hasFile(qint64 songId) {
    return catalog.library.scalar("SELECT has_file FROM song_model WHERE id = ?", {songId});
  }
};

TEST(DeletePass, MovesFilesWhoseCloudCopyIsProven) {
  DeletePassRig rig;
  const qint64 a = rig.addTrashedSong(1);
  const qint64 b = rig.addTrashedSong(2);
  for (int n = 10; n < 30; ++n) rig.addSong(n, 100, false);  // enough songs that two pass the brake

  EXPECT_EQ(rig.pass().removed, 2);
  EXPECT_EQ(rig.moved, (QStringList{"song1.mp3", "song2.mp3"}));
  EXPECT_TRUE(QFile::exists(rig.trashDir + "/song1.mp3"));
  EXPECT_FALSE(rig.hasFile(a));
  EXPECT_FALSE(rig.hasFile(b));
  // The queue is cleared in one call for both songs, ahead of the first move; a queue entry would
  // otherwise outlive its file.
  ASSERT_EQ(rig.dequeued.size(), 1);
  EXPECT_EQ(rig.dequeued[0], (QSet<qint64>{a, b}));
  const RemoteDeleteModelData r = rig.request(1);
  EXPECT_EQ(r.state, "done");
  EXPECT_EQ(r.origin, "remote");
  EXPECT_EQ(r.fromDevice, std::optional<QString>(kPassDeviceB));
  EXPECT_FALSE(r.reason);
  EXPECT_TRUE(r.doneAt);
  EXPECT_FALSE(rig.engine->hasOpenRequests());

  // Nothing is left to do, and nothing moves twice.
  EXPECT_EQ(rig.pass().removed, 0);
  EXPECT_EQ(rig.moved.size(), 2);
  EXPECT_EQ(rig.request(1).state, "done");
}

// The store must hold the copy, with the catalogue's size, before a file moves.
TEST(DeletePass, CloudCopyChecks) {
  struct Case {
    const char* name;
    std::function<void(DeletePassRig&, const QString&)> store;
    const char* reason;
  };
  const Case cases[] = {
      {"not in the store", [](DeletePassRig& r, const QString& id) { r.cloudSizes.remove(id); },
       "cloud_missing"},
      {"another size", [](DeletePassRig& r, const QString& id) { r.cloudSizes[id] = 1999; }, "cloud_missing"},
      {"the check fails", [](DeletePassRig& r, const QString& id) { r.headFails.insert(id); }, "unchecked"},
  };
  for (const Case& test : cases) {
    DeletePassRig rig;
    const qint64 song = rig.addTrashedSong(1);
    for (int n = 10; n < 20; ++n) rig.addSong(n, 100, false);
    test.store(rig, passContentId(1));
    EXPECT_EQ(rig.pass().removed, 0) << test.name;
    EXPECT_TRUE(rig.moved.isEmpty()) << test.name;
    EXPECT_TRUE(rig.hasFile(song)) << test.name;
    // A failed check leaves the request open with its reason, so a later pass can try again.
    EXPECT_EQ(rig.request(1).state, "pending") << test.name;
    EXPECT_EQ(rig.request(1).reason, std::optional<QString>(test.reason)) << test.name;
    EXPECT_TRUE(rig.engine->hasOpenRequests()) << test.name;
  }
}

TEST(DeletePass, HiddenWindowHoldsWithoutTouchingFiles) {
  DeletePassRig rig;
  const qint64 song = rig.addTrashedSong(1);
  for (int n = 10; n < 20; ++n) rig.addSong(n, 100, false);
  rig.foreground = false;
  EXPECT_EQ(rig.pass().removed, 0);
  EXPECT_TRUE(rig.moved.isEmpty());
  EXPECT_TRUE(rig.hasFile(song));
  EXPECT_EQ(rig.request(1).reason, std::optional<QString>("app_closed"));

  rig.foreground = true;
  EXPECT_EQ(rig.pass().removed, 1);
  EXPECT_EQ(rig.request(1).state, "done");
}

// A pass that stops while files move must not lose what it already moved:
// each moved file's request is done at once, so no later pass closes it as
// "no_file" and the brake's day count sees it.
TEST(DeletePass, FailureWhileMovingKeepsTheMovedFilesDone) {
  DeletePassRig rig;
  QList<qint64> songs;
  for (int n = 1; n <= 4; ++n) songs.append(rig.addTrashedSong(n));
  for (int n = 10; n < 40; ++n) rig.addSong(n, 100, false);
  // Songs 1 and 2 move, the move of song 3 fails, and song 4 is not reached.
  rig.failMoveAt = 2;

  EXPECT_EQ(rig.pass().removed, 0);  // a failed pass answers 0
  EXPECT_EQ(rig.moved, (QStringList{"song1.mp3", "song2.mp3"}));
  EXPECT_EQ(rig.request(1).state, "done");
  EXPECT_EQ(rig.request(2).state, "done");
  EXPECT_EQ(rig.request(3).state, "pending");
  EXPECT_FALSE(rig.hasFile(songs[0]));
  EXPECT_TRUE(rig.hasFile(songs[2]));

  rig.failMoveAt = -1;
  EXPECT_EQ(rig.pass().removed, 2);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(rig.request(n).state, "done") << n;
  EXPECT_FALSE(rig.request(1).reason);
}

// The process may end between a file's move and its record; the next pass
// finds the file gone with its "remote_order" receipt and records the request
// done. Without such a receipt a missing file only holds.
TEST(DeletePass, AMoveLeftUnrecordedIsRecordedDone) {
  for (const bool receipt : {true, false}) {
    DeletePassRig rig;
    const qint64 song = rig.addTrashedSong(1);
    for (int n = 10; n < 20; ++n) rig.addSong(n, 100, false);
    // A pass with the hidden window stores the pending request without moving anything, which sets
    // up the state before the interrupted move.
    rig.foreground = false;
    rig.pass();
    // The file moves without the fake mover, so the moved list stays empty and the receipt is the
    // one sign of what happened to it.
    QFile::rename(rig.songsDir + "/song1.mp3", rig.trashDir + "/song1.mp3");
    if (receipt) rig.remoteOrderKeys.insert("song1.mp3");
    rig.foreground = true;
    // A recorded move is not a removal by this pass, so the count stays 0 with a receipt and
    // without.
    EXPECT_EQ(rig.pass().removed, 0) << receipt;
    EXPECT_TRUE(rig.moved.isEmpty()) << receipt;
    EXPECT_EQ(rig.request(1).state, receipt ? "done" : "pending") << receipt;
    EXPECT_EQ(rig.request(1).reason, receipt ? std::nullopt : std::optional<QString>("size")) << receipt;
    EXPECT_EQ(rig.hasFile(song), !receipt) << receipt;
  }
}

TEST(DeletePass, BurstBrakesUntilApproved) {
  DeletePassRig rig;
  QList<qint64> songs;
  for (int n = 1; n <= 3; ++n)
    songs.append(rig.addTrashedSong(n, 3'600'000, 2000, n == 3 ? kPassDeviceC : kPassDeviceB));
  for (int n = 10; n < 17; ++n) rig.addSong(n, 100, false);  // 3 of 10 is more than a fifth

  EXPECT_EQ(rig.pass().removed, 0);
  EXPECT_TRUE(rig.moved.isEmpty());
  // Braked requests are not checked at the store; that waits for an approval.
  EXPECT_TRUE(rig.heads.isEmpty());
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(rig.request(n).state, "brake");
  const RemoteDeleteNotices notices = rig.engine->notices().current();
  ASSERT_EQ(notices.brakeGroups.size(), 2);
  // Groups follow the device that trashed the songs, with content ids and song ids in matching
  // order.
  EXPECT_EQ(
      notices.brakeGroups[0],
      (BrakeGroup{QStringLiteral("Laptop B"), {passContentId(1), passContentId(2)}, {songs[0], songs[1]}}));
  EXPECT_EQ(notices.brakeGroups[1], (BrakeGroup{QStringLiteral("Phone C"), {passContentId(3)}, {songs[2]}}));

  // Still braked on the next pass; the names are not asked for again.
  EXPECT_EQ(rig.pass().removed, 0);
  EXPECT_EQ(rig.deviceListings, 1);

  // Approval covers the named contents and runs a pass at once. Song 2, from the same burst, stays
  // braked, so its group keeps that one song.
  const DeletePassResult approved =
      await(rig.engine->approveRemoteDelete({passContentId(1), passContentId(3)}));
  EXPECT_EQ(approved.removed, 2);
  EXPECT_EQ(rig.moved, (QStringList{"song1.mp3", "song3.mp3"}));
  EXPECT_EQ(rig.request(1).state, "done");
  EXPECT_EQ(rig.request(2).state, "brake");
  const RemoteDeleteNotices after = rig.engine->notices().current();
  ASSERT_EQ(after.brakeGroups.size(), 1);
  EXPECT_EQ(after.brakeGroups[0].songIds, QList<qint64>{songs[1]});
}

TEST(DeletePass, OptionOffBrakesRemoteButNotOwnDeletions) {
  DeletePassRig rig;
  // Two trashed songs of 32 would pass the share rule, so the brake on song 1 comes from this
  // option alone.
  rig.prefs->content.insert("desktop_remote_delete_here", "false");
  rig.addTrashedSong(1);
  const qint64 own = rig.addTrashedSong(2);
  for (int n = 10; n < 40; ++n) rig.addSong(n, 100, false);
  RemoteDeleteModelData r;
  r.contentId = passContentId(2);
  // The trash time is read back from the catalogue, since a request whose time differs from the
  // entry ends as changed.
  r.trashedAt = rig.catalog.client.catalog().lookup("media", passContentId(2))->data["trashedAt"].toInteger();
  r.origin = "own";
  r.state = "pending";
  r.generation = 0;
  r.seenAt = rig.now();
  await(rig.catalog.library.db.saveDeleteApprovals({r}));

  EXPECT_EQ(rig.pass().removed, 1);
  EXPECT_EQ(rig.moved, QStringList{"song2.mp3"});
  EXPECT_FALSE(rig.hasFile(own));
  EXPECT_EQ(rig.request(1).state, "brake");
  EXPECT_EQ(rig.engine->notices().current().brakeGroups.size(), 1);
}

TEST(DeletePass, RestoredInTheCloudEndsAndATrashAgainIsNewRequest) {
  DeletePassRig rig;
  rig.addTrashedSong(1);
  for (int n = 10; n < 20; ++n) rig.addSong(n, 100, false);
  // The hidden window keeps the request pending, so there is an open one for the restore to end.
  rig.foreground = false;
  rig.pass();
  const qint64 first = rig.request(1).trashedAt;
  // A stamp 10 ms past the current time makes this entry win over the trashed one. Ending needs no
  // visible window: the request closes while foreground is still false.
  rig.catalog.receive({putEntry(passMedia(1, 2000, std::nullopt), "media",
                                rig.catalog.stamp(rig.now() + 10, "b0000000000000000000000000000000", 50),
                                passContentId(1))});
  rig.pass();
  EXPECT_EQ(rig.request(1).state, "ended");
  EXPECT_EQ(rig.request(1).reason, std::optional<QString>("restored"));

  // A new trash time makes a new request. The first trashing was an hour ago and this one a second
  // ago, so the ended row is not reopened.
  const qint64 again = rig.now() - 1000;
  rig.catalog.receive({putEntry(passMedia(1, 2000, again), "media",
                                rig.catalog.stamp(rig.now() + 20, "b0000000000000000000000000000000", 51),
                                passContentId(1))});
  rig.foreground = true;
  EXPECT_EQ(rig.pass().removed, 1);
  QStringList states;
  for (const RemoteDeleteModelData& r : rig.requests())
    states.append(QString::number(r.trashedAt == first) + r.state);
  EXPECT_EQ(states, (QStringList{"1ended", "0done"}));
}

// Artwork no song with a file uses goes, unless it was written in the last
// ten minutes: an adoption beside the pass may not have committed its song.
TEST(DeletePass, PrunesUnusedArtworkButKeepsRecentFiles) {
  DeletePassRig rig;
  rig.addTrashedSong(1);
  // Song 1 still has its file when the pass starts. gone.jpg falls out of use through the move in
  // this same pass, so the pruning has to come after it.
  rig.catalog.library.exec("UPDATE song_model SET artwork_key = 'gone' WHERE content_id = ?",
                           {passContentId(1)});
  rig.addSong(10, 100, false, QStringLiteral("used"));
  for (int n = 11; n < 20; ++n) rig.addSong(n, 100, false);
  QDir().mkpath(rig.artDir);
  // 11 and 9 minutes stand a minute to either side of the ten-minute limit, which leaves room for
  // a slow run.
  const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-11 * 60);
  const QDateTime recent = QDateTime::currentDateTimeUtc().addSecs(-9 * 60);
  // gone_256.png and half.jpg.tmp stay although they are old and no song has such a key; stray
  // goes even without an extension.
  const struct {
    const char* name;
    QDateTime written;
    bool kept;
  } files[] = {
      {"gone.jpg", old, false},     {"used.png", old, true},     {"gone_256.png", old, true},
      {"fresh.webp", recent, true}, {"half.jpg.tmp", old, true}, {"stray", old, false},
  };
  for (const auto& f : files) {
    QFile file(rig.artDir + "/" + f.name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    // Written out before the time is set; a buffered write reaching the disk afterwards would
    // renew the modification time.
    file.flush();
    file.setFileTime(f.written, QFileDevice::FileModificationTime);
  }
  EXPECT_EQ(rig.pass().removed, 1);
  for (const auto& f : files) EXPECT_EQ(QFile::exists(rig.artDir + "/" + f.name), f.kept) << f.name;
}

TEST(DeletePass, RemovesPartialDownloadsNoSongWaitsFor) {
  DeletePassRig rig;
  rig.addTrashedSong(1);
  for (int n = 10; n < 20; ++n) rig.addSong(n, 100, false);
  // The has_file column decides: with it cleared song 10 waits for a download, although its file
  // still lies in the folder.
  rig.catalog.library.exec("UPDATE song_model SET has_file = 0 WHERE file_name = 'song10.mp3'");
  QDir().mkpath(rig.partsDir);
  const QString wanted = passContentId(10) + ".part";
  const QString stale = passContentId(77) + ".part";
  // Content 77 belongs to no song, so its part goes. notes.txt lacks the .part ending and is left
  // alone.
  for (const QString& name : {wanted, stale, QString("notes.txt")}) {
    QFile f(rig.partsDir + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  rig.pass();
  EXPECT_TRUE(QFile::exists(rig.partsDir + "/" + wanted));
  EXPECT_FALSE(QFile::exists(rig.partsDir + "/" + stale));
  EXPECT_TRUE(QFile::exists(rig.partsDir + "/notes.txt"));
}

TEST(DeletePass, NoticesOfSongsKeptHere) {
  DeletePassRig rig;
  // A song of this computer whose account copy went to the Trash, and one
  // whose account copy was deleted for good.
  const qint64 trashed = rig.addSong(1, 2000, false);
  rig.catalog.receive(
      {putEntry(passMedia(1, 2000, rig.now() - 1000), "media",
                rig.catalog.stamp(rig.now(), "b0000000000000000000000000000000", 1), passContentId(1))});
  const qint64 deleted = rig.addSong(2, 2000, false);
  const qint64 requeued = rig.addSong(3, 2000, false);
  rig.catalog.receive({delEntry("media", rig.catalog.stamp(rig.now(), "b0000000000000000000000000000000", 2),
                                passContentId(2)),
                       delEntry("media", rig.catalog.stamp(rig.now(), "b0000000000000000000000000000000", 3),
                                passContentId(3))});
  // Asking for a new backup of song 3 keeps it out of deletedHere, though its account entry is
  // deleted just like that of song 2.
  EXPECT_EQ(await(rig.engine->requeueSongsForBackup({requeued})), 1);
  rig.pass();
  const RemoteDeleteNotices notices = rig.engine->notices().current();
  EXPECT_EQ(notices.trashedHere, QList<qint64>{trashed});
  EXPECT_EQ(notices.deletedHere, QList<qint64>{deleted});
  EXPECT_FALSE(notices.backupDeleted);
  EXPECT_TRUE(rig.moved.isEmpty());
}

TEST(DeletePass, QuickExitReadsOnlyTheDeletedElsewhereMark) {
  DeletePassRig rig;
  rig.addSong(1, 100, false);
  rig.pass();  // the first pass looks at the tables
  EXPECT_FALSE(rig.engine->hasOpenRequests());
  EXPECT_EQ(rig.engine->notices().current(), RemoteDeleteNotices{});

  // The first pass left no open request, so this stored mark has to be noticed without new
  // catalogue entries.
  await(rig.store.write("backup_deleted_elsewhere", "true"));
  rig.pass();
  EXPECT_TRUE(rig.engine->notices().current().backupDeleted);

  // Signing out clears the notices even though the mark is still stored.
  rig.user.reset();
  rig.pass();
  EXPECT_EQ(rig.engine->notices().current(), RemoteDeleteNotices{});
}

}  // namespace
