// Moving a song's files to the Trash on the account's behalf, over the real
// freedesktop Trash and a real library index.

#include "app/library/folder_bookmark_client.h"
#include "app/library/library_root_store.h"
#include "app/library/media_hasher.h"
#include "app/platform/settings_store.h"
#include "app/library/song_file_locator.h"
#include "host/channels/hash_channel.h"
#include "tests/app/library/local_trash_fixture.h"
#include "tests/support/playback/memory_stores.h"
#include "tests/support/rows_song_lookup.h"

#include <QCryptographicHash>

#include <sys/stat.h>
#include <utime.h>

namespace velodia::testing {
namespace {

// Gives the lowercase hex digest, 40 characters long. Index rows and songs both take their hash
// from here, so equal bytes give equal text, and songs can be matched to files by plain string
// comparison.
QString songFilesSha1(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Wires a real SongFileLocator to the Trash, clock and database of the base fixture. The tests
// fill songs and put files on disk with matching index rows, run a move, then compare disk, rows,
// receipts and the recorded callbacks. Declaration order matters: preferenceStore is built from
// preferences, so it has to come after it.
struct SongFilesTrashFixture : LocalTrashFixture {
  QString otherFolder;
  std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
  PreferencesStore preferenceStore{preferences};
  FolderBookmarkClient bookmarks{hub.app()};
  MediaHasher hasher{hub.app()};
  std::unique_ptr<LibraryRootStore> roots;
  std::unique_ptr<SongFileLocator> locator;
  QList<SongModelData> songs;
  // Reads songs at the time of each call, so a test may add or replace songs after the fixture is
  // built.
  RowsSongLookup lookup{[this] { return songs; }};
  QStringList changedRoots;
  // Counts the calls of the file checker, so that a test can tell "checked and passed" from "not
  // checked at all".
  int checks = 0;

  void SetUp() override {
    LocalTrashFixture::SetUp();
    otherFolder = dir.filePath("other");
    QDir().mkpath(otherFolder);
    addRoot("r2", otherFolder, LibraryRootKind::folder, true);
    // Registered with false where "r2" gets true, and no folder is made for it: this is the root
    // whose files cannot be reached.
    addRoot("away", dir.filePath("away"), LibraryRootKind::folder, false);
    // The hasher talks through the app side of the hub, so the channel that answers it has to be
    // on the host side before a test first asks for a hash.
    host::installChannel(hub.host(), QStringLiteral("velodia/hash"), std::make_shared<host::HashChannel>());
    roots = std::make_unique<LibraryRootStore>(database.get(), SettingsStore(preferenceStore), &bookmarks,
                                               &clock);
    locator = std::make_unique<SongFileLocator>(database.get(), roots.get());
    SongFileTrashServices services;
    services.trash = &client;
    services.clock = &clock;
    // Walks songs rather than the hashes, so a song comes out once even if its hash is listed
    // twice, and the answer keeps the order of songs.
    services.songsWithFileHashes = [this](QStringList hashes) {
      QList<SongModelData> out;
      for (const SongModelData& s : songs)
        if (hashes.contains(s.fileHash)) out.append(s);
      return readyTask(out);
    };
    services.songs = &lookup;
    // Counts first and then passes on to the real checker, so the outcome is still decided by the
    // file on disk.
    services.fileMatches = [this](LibraryFileRow row, QString path, QString sha1) {
      ++checks;
      return localFileMatches(&hasher, row, path, sha1);
    };
    // Keeps the reports in the order they came, repeats included; comparing with a one-element
    // list therefore also proves that a root was reported just once.
    services.rootChanged = [this](QString rootId) { changedRoots.append(rootId); };
    locator->setTrashServices(std::move(services));
  }
  void TearDown() override {
    // Reverse of the order in SetUp: the locator was given a plain pointer to the roots, and both
    // were given one to the database that the base fixture holds.
    locator.reset();
    roots.reset();
    LocalTrashFixture::TearDown();
  }

  // An id other than "r1", "r2" and "app" falls through to the "away" folder, so a mistyped id
  // would put files there without an error.
  QString folderOf(const QString& rootId) const {
    if (rootId == "r1") return music;
    if (rootId == "r2") return otherFolder;
    if (rootId == "app") return appFolder;
    return dir.filePath("away");
  }
  // A file indexed under the root with its real SHA-1, size and time.
  QString putFile(const QString& rootId, const QString& rel, const QString& key, const QByteArray& bytes,
                  const QString& origin = "folder") {
    const QString path = folderOf(rootId) + "/" + rel;
    // The relative path may hold folders, as in "Artist/Album/k.mp3", so the parent of the file is
    // made and not just the root.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // Asked for only after the close: until then bytes may sit in the buffer, and the time put
    // into the row might not be that of the finished file.
    const QFileInfo info(path);
    // The hash and size describe the bytes as written now. A test that rewrites the file
    // afterwards leaves this row out of date on purpose, which is how an edit since the last scan
    // is staged.
    sql("INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, file_key, origin, "
        "seen_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {rootId, rel, qint64(bytes.size()), info.lastModified().toMSecsSinceEpoch(), songFilesSha1(bytes),
         key, origin, qint64(5)});
    return path;
  }
  // The hash comes from the bytes passed in and not from a file, so it stays the expected content
  // even when the file on disk is edited later.
  void addSongOf(const QString& key, const QByteArray& bytes) {
    SongModelData song;
    song.id = nextSong++;
    song.fileName = key;
    song.fileHash = songFilesSha1(bytes);
    song.hasFile = true;
    songs.append(song);
  }
  // Without a reason the one-argument call is used, so the locator's own default applies. An
  // origin given without a reason is dropped, so a test that filters by origin has to name a
  // reason too.
  void move(const QString& key, std::optional<QString> reason = std::nullopt,
            std::optional<QString> origin = std::nullopt) {
    if (reason)
      await(locator->moveSongFilesToTrash(key, *reason, origin));
    else
      await(locator->moveSongFilesToTrash(key));
  }
  // One "root:path" string for each row, in the order fileRows gives them, so a single comparison
  // shows which rows are left and under which root.
  QStringList rowPaths() {
    QStringList out;
    for (const LibraryFileRow& row : fileRows()) out.append(row.rootId + ":" + row.relativePath);
    return out;
  }
};

TEST_F(SongFilesTrashFixture, AFileUnderAnUnavailableRootStaysWithItsRow) {
  const QByteArray bytes = "away tune";
  addSongOf("k.mp3", bytes);
  // Written by hand because putFile would create the folder and the file. The size of 9 is the
  // length of "away tune".
  sql("INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, file_key, origin, "
      "seen_at) VALUES ('away', 'a.mp3', 9, 1, ?, 'k.mp3', 'downloaded', 5)",
      {songFilesSha1(bytes)});
  // An account switch moves even an edited file, so a failed content check cannot be what keeps
  // this row; the root's state is.
  move("k.mp3", kTrashReasonAccountSwitch);
  EXPECT_EQ(channel->trashCalls, 0);
  EXPECT_TRUE(receipts().isEmpty());
  EXPECT_EQ(rowPaths(), QStringList{"away:a.mp3"});
}

// What happens to one indexed file of a song by what became of it on disk and
// by the run's reason.
TEST_F(SongFilesTrashFixture, ChecksTheFileOnlyOutsideTheAccountSwitch) {
  // With touched only the file's time differs from its row; with edited the bytes and the size
  // differ too.
  enum class Change { none, touched, edited };
  struct Case {
    const char* name;
    Change change;
    std::optional<QString> reason;
    bool moved;
  };
  // The second case shows that a new time alone does not hold a file back, since its bytes still
  // have the expected hash. The last two differ only in the reason: the same edit stays on disk by
  // default and goes to the Trash on an account switch.
  const Case cases[] = {
      {"unchanged, default reason", Change::none, std::nullopt, true},
      {"same bytes, new time, default reason", Change::touched, std::nullopt, true},
      {"edited, default reason", Change::edited, std::nullopt, false},
      {"edited, account switch", Change::edited, kTrashReasonAccountSwitch, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so what an earlier case reported has to go. Receipts do pile
    // up, which is why they are filtered by key further down.
    changedRoots.clear();
    // A key of its own for each case, and bytes made from it ("tune song1.mp3"), keep the hashes
    // apart as well.
    const QString key = QString("song%1.mp3").arg(++n);
    const QByteArray bytes = "tune " + key.toUtf8();
    addSongOf(key, bytes);
    const QString path = putFile("r1", key, key, bytes);
    if (c.change == Change::touched) {
      struct utimbuf times {
        1'600'000'000, 1'600'000'000
      };
      // Sets access and modification time to a moment in 2020, far from the time the row was given
      // when the file was written.
      ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    } else if (c.change == Change::edited) {
      // Opening for writing only empties the file first. The new text has 26 bytes where "tune
      // song3.mp3" had 14, and it reaches the disk when f goes out of scope, before the move.
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("edited since the last read");
    }
    move(key, c.reason);

    EXPECT_EQ(QFileInfo::exists(path), !c.moved);
    // The row goes in both outcomes, but for different reasons: a moved file is no longer there,
    // and an edited one no longer is what the row describes. Only the second is reported as a
    // changed root.
    EXPECT_FALSE(rowPaths().contains("r1:" + key)) << "a moved or changed file leaves the index";
    QList<LibraryTrashReceiptRow> mine;
    for (const LibraryTrashReceiptRow& r : receipts())
      if (r.fileKey == key) mine.append(r);
    if (c.moved) {
      ASSERT_EQ(mine.size(), 1);
      // A case without a reason expects the default of the one-argument call,
      // kTrashReasonRemoteOrder.
      EXPECT_EQ(mine[0].reason, c.reason.value_or(kTrashReasonRemoteOrder));
      EXPECT_EQ(mine[0].state, kReceiptSettled);
      EXPECT_EQ(mine[0].originalPath, path);
      EXPECT_EQ(mine[0].rootId, std::optional<QString>("r1"));
      EXPECT_TRUE(QFileInfo::exists(mine[0].trashPath));
      EXPECT_TRUE(changedRoots.isEmpty());
    } else {
      EXPECT_TRUE(mine.isEmpty());
      EXPECT_EQ(changedRoots, QStringList{"r1"});
    }
  }
}

TEST_F(SongFilesTrashFixture, TwoRootsGoInOneTrashCallWithOneTimeOfRun) {
  const QByteArray bytes = "same tune";
  addSongOf("k.mp3", bytes);
  const QString first = putFile("r1", "Artist/k.mp3", "k.mp3", bytes);
  const QString second = putFile("r2", "k.mp3", "k.mp3", bytes);
  // A different key in the same folder as the second copy: it shows that files are picked by key
  // and not by folder.
  putFile("r2", "other.mp3", "other.mp3", "another song");
  move("k.mp3");
  // Both copies travel in one call although their roots differ.
  EXPECT_EQ(channel->trashCalls, 1);
  const QList<LibraryTrashReceiptRow> all = receipts();
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(all[0].originalPath, first);
  EXPECT_EQ(all[1].originalPath, second);
  EXPECT_EQ(all[0].at, all[1].at);
  // The time comes from the fixture's clock, so it can be compared exactly instead of within a
  // range.
  EXPECT_EQ(all[0].at, clock.now().toUTC());
  EXPECT_EQ(rowPaths(), QStringList{"r2:other.mp3"});
  EXPECT_TRUE(QFileInfo::exists(otherFolder + "/other.mp3"));
}

TEST_F(SongFilesTrashFixture, AnOriginFilterLeavesTheOtherCopiesOfTheKey) {
  const QByteArray bytes = "one tune, two copies";
  addSongOf("k.mp3", bytes);
  const QString own = putFile("r1", "k.mp3", "k.mp3", bytes, "folder");
  // Same key and same bytes as the copy under "r1", so neither the hash nor the name can tell the
  // two apart; the origin has to.
  const QString copy = putFile("app", "Artist/Album/k.mp3", "k.mp3", bytes, "downloaded");
  move("k.mp3", kTrashReasonAccountSwitch, QStringLiteral("downloaded"));
  EXPECT_TRUE(QFileInfo::exists(own));
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_EQ(rowPaths(), QStringList{"r1:k.mp3"});
  ASSERT_EQ(receipts().size(), 1);
  EXPECT_EQ(receipts()[0].originalPath, copy);
}

TEST_F(SongFilesTrashFixture, ARefusedMoveKeepsTheFileAndItsRow) {
  const QByteArray bytes = "kept tune";
  addSongOf("k.mp3", bytes);
  const QString path = putFile("r1", "k.mp3", "k.mp3", bytes);
  // Has to be set before the move. With the file still in place its row must stay too, or the
  // index would lose a song that is there.
  channel->fault = ScriptedTrashChannel::Fault::refuse;
  move("k.mp3");
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_TRUE(receipts().isEmpty());
  EXPECT_EQ(rowPaths(), QStringList{"r1:k.mp3"});
}

TEST_F(SongFilesTrashFixture, NoSongOfTheKeyMovesWithoutACheck) {
  const QString path = putFile("r1", "k.mp3", "k.mp3", "orphan");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("changed, but nothing says what it should hold");
  // Closed here so the new bytes are on disk before the move. They no longer match even the sha1
  // in the row, and yet the file goes, as no song gives a hash to expect.
  f.close();
  move("k.mp3");
  EXPECT_EQ(checks, 0);
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(receipts().size(), 1);
}

TEST_F(SongFilesTrashFixture, ExpectedHashPrefersTheSongHoldingAFilesHash) {
  // Two rows of one key: the song found by a file's hash wins over the first
  // song of that name in a full scan.
  SongModelData stale;
  stale.id = 90;
  stale.fileName = "k.mp3";
  // Forty equal characters have the length of a SHA-1 in hex and keep the three hashes easy to
  // tell apart.
  stale.fileHash = QString(40, 'b');
  SongModelData current = stale;
  current.id = 91;
  current.fileHash = QString(40, 'c');
  songs = {stale, current};
  LibraryFileRow row;
  row.fileKey = "k.mp3";
  row.sha1 = QString(40, 'c');
  EXPECT_EQ(await(locator->expectedFileHash("k.mp3", {row})), std::optional<QString>(QString(40, 'c')));
  // No song holds this hash, so the answer falls back to the first song named "k.mp3", which is
  // the stale one with 'b'.
  row.sha1 = QString(40, 'd');
  EXPECT_EQ(await(locator->expectedFileHash("k.mp3", {row})), std::optional<QString>(QString(40, 'b')));
  // The row passed along belongs to another key and its hash is unknown; without a song of the
  // asked name there is nothing to expect.
  EXPECT_EQ(await(locator->expectedFileHash("none.mp3", {row})), std::nullopt);
}

TEST_F(SongFilesTrashFixture, TheCheckerRefusesWhatIsNoLongerARegularFile) {
  const QByteArray bytes = "checked tune";
  const QString path = putFile("r1", "c.mp3", "c.mp3", bytes);
  // The same row goes into all four checks, so only the path and the expected hash decide the
  // answers.
  const LibraryFileRow row = fileRows().last();
  EXPECT_TRUE(await(localFileMatches(&hasher, row, path, songFilesSha1(bytes))));
  EXPECT_FALSE(await(localFileMatches(&hasher, row, path, QString(40, 'e'))));
  EXPECT_FALSE(await(localFileMatches(&hasher, row, music + "/missing.mp3", songFilesSha1(bytes))));
  // A folder with a file's name: the path exists, so a mere test for existence would let it pass.
  QDir().mkpath(music + "/folder.mp3");
  EXPECT_FALSE(await(localFileMatches(&hasher, row, music + "/folder.mp3", songFilesSha1(bytes))));
}

// The present-file index follows the changed rows only; after every change
// it must answer as a full read of the index does.
TEST_F(SongFilesTrashFixture, PresentFilesFollowEachChangeAsAFullReadWould) {
  // The open values are root, path and key. No files are written for these rows: isOnDisk is
  // tested here against the index and the state of the roots.
  const QString row =
      "INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, file_key, origin, "
      "seen_at) VALUES (?, ?, 1, 1, 'x', ?, 'folder', 5)";
  // Each step builds on the ones before. The keys present after them are: a b; b; b (its row under
  // "r2" is left); d; c d; d e; a d e; a d; none. "away" starts unavailable, so c.mp3 counts only
  // once its root is back.
  const struct {
    const char* change;
    QList<std::pair<QString, SqlArgs>> statements;
  } steps[] = {
      {"rows added", {{row, {"r1", "a", "a.mp3"}}, {row, {"r1", "b", "b.mp3"}}, {row, {"r2", "b", "b.mp3"}},
                      {row, {"away", "c", "c.mp3"}}}},
      {"a row marked missing", {{"UPDATE library_file_model SET missing_since_scan = 9 WHERE file_key = 'a.mp3'", {}}}},
      {"one of a key's two rows gone", {{"DELETE FROM library_file_model WHERE root_id = 'r1' AND file_key = 'b.mp3'", {}}}},
      {"a root gone, a row added", {{"UPDATE library_root_model SET available = 0 WHERE id = 'r2'", {}},
                                    {row, {"r1", "d", "d.mp3"}}}},
      {"a root back", {{"UPDATE library_root_model SET available = 1 WHERE id = 'away'", {}}}},
      {"a row's key changed", {{"UPDATE library_file_model SET file_key = 'e.mp3' WHERE file_key = 'c.mp3'", {}}}},
      {"missing no longer", {{"UPDATE library_file_model SET missing_since_scan = NULL", {}}}},
      {"a root removed", {{"DELETE FROM library_root_model WHERE id = 'away'", {}}}},
      {"every row gone", {{"DELETE FROM library_file_model WHERE id > 0", {}}}},
  };
  // No step adds f.mp3, so it has to be absent once the index has been read, which tells a loaded
  // index from one that still answers yes to everything.
  const QStringList keys{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"};
  locator->setCatchUpDelay(0);
  // The reference answer: a key is present if at least one of its rows is not marked missing and
  // lies under an available root. The set folds several rows of a key into one.
  const auto fullRead = [this] {
    return await(database->run([](SqliteConnection& c) {
      QSet<QString> out;
      for (const SqlRow& r : c.select("SELECT f.file_key FROM library_file_model f JOIN library_root_model r ON "
                                      "r.id = f.root_id WHERE r.available = 1 AND f.missing_since_scan IS NULL"))
        out.insert(r.at(0).toText());
      return out;
    }));
  };
  // Compares in both directions, so a key wrongly kept fails as well as one wrongly lost.
  const auto agrees = [&](const QSet<QString>& expected) {
    for (const QString& key : keys)
      if (locator->isOnDisk(key) != expected.contains(key)) return false;
    return true;
  };
  // Before its first read every key counts as present.
  EXPECT_TRUE(locator->isOnDisk("f.mp3") || waitUntil([&] { return !locator->isOnDisk("f.mp3"); }));
  for (const auto& step : steps) {
    for (const auto& [statement, args] : step.statements) sql(statement, args);
    const QSet<QString> expected = fullRead();
    // The index catches up after the statements have run, so the answers are polled until they
    // agree.
    EXPECT_TRUE(waitUntil([&] { return agrees(expected); })) << step.change;
  }
}

}  // namespace
}  // namespace velodia::testing
