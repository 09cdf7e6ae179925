/*
 * Tests the root list, the release of missing songs and the adoption store against the harness's
 * databases rather than mocks. Each test builds its own harness, so it starts with empty tables
 * and a temporary directory of its own. Results are checked through returned values, SQL counts,
 * recorded player commands and captured log lines. The log sink is shared state outside the
 * fixtures, so a test that installs one has to remove it before the list it writes to goes away.
 */
#include "app/core/log.h"
#include "app/storage/row_writer.h"
#include "tests/app/library/library_harness.h"
#include "tests/app/library/qt_printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vt = velodia::testing;
using velodia::LibraryRoot;

namespace {

struct RootStoreTest : ::testing::Test {
  vt::LibraryHarness h;
  QStringList logs;
  void SetUp() override {
    velodia::setLogSink([this](const QString& line) { logs.append(line); });
  }
  // The sink captures the fixture, so it is removed before the members are destroyed; a line
  // logged while the harness shuts down would otherwise reach a dead list.
  void TearDown() override { velodia::setLogSink({}); }
};

// Of four entries two survive: r1 with a readable bookmark and r3 with a null one, which counts as
// having no bookmark. r2 is dropped for its undecodable bookmark and the last for its empty id,
// without stopping the others.
TEST_F(RootStoreTest, OlderPreferenceListIsTakenOverOnceSkippingBadEntries) {
  h.preferences->content.insert(
      velodia::kLegacyRootsKey,
      R"([{"id":"r1","path":"/music/a","displayName":"a","bookmark":"AQID","addedAt":"2024-01-02T03:04:05Z"},
          {"id":"r2","path":"/music/b","displayName":"b","bookmark":"@@not base64@@","addedAt":"2024-01-02T03:04:05Z"},
          {"id":"r3","path":"/music/c","displayName":"c","bookmark":null,"addedAt":"2024-02-02T03:04:05Z"},
          {"id":"","path":"/music/d","displayName":"d","addedAt":"2024-01-02T03:04:05Z"}])");
  const QList<LibraryRoot> roots = vt::await(h.rootStore->libraryRoots());
  ASSERT_EQ(roots.size(), 2);
  EXPECT_EQ(roots[0].id, "r1");
  EXPECT_EQ(roots[0].bookmark, QByteArray("\x01\x02\x03"));
  EXPECT_FALSE(roots[0].available);
  EXPECT_EQ(roots[0].addedAt, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
  EXPECT_EQ(roots[1].id, "r3");
  EXPECT_FALSE(roots[1].bookmark.has_value());
  // The old key is gone after the takeover, so a later start has nothing to import twice, even
  // though two entries were skipped.
  EXPECT_FALSE(vt::await(h.preferenceStore->read(velodia::kLegacyRootsKey)).has_value());
}

// Unlike single bad entries, a value that cannot be parsed at all is left in place: the list is
// empty, the key survives and the failure is logged.
TEST_F(RootStoreTest, PreferenceValueThatIsNotJsonStaysForTheNextStart) {
  h.preferences->content.insert(velodia::kLegacyRootsKey, "{not json");
  EXPECT_TRUE(vt::await(h.rootStore->libraryRoots()).isEmpty());
  EXPECT_TRUE(vt::await(h.preferenceStore->read(velodia::kLegacyRootsKey)).has_value());
  EXPECT_EQ(logs, QStringList{"biblioteca: falha ao levar as raízes da preferência: NotJson"});
}

TEST_F(RootStoreTest, UpdateWithTheStoredValuesWritesAndAnnouncesNothing) {
  const auto added = vt::await(h.rootStore->addRootChecked(h.music, velodia::LibraryRootKind::folder));
  // Created after the add, so the announcement of the new root is not counted.
  QSignalSpy announced(h.rootStore.get(), &velodia::LibraryRootStore::rootListChanged);
  const auto same = vt::await(h.rootStore->updateRoot(added.root->id, h.music, true));
  EXPECT_EQ(same, added.root);
  EXPECT_EQ(announced.count(), 0);
  EXPECT_FALSE(vt::await(h.rootStore->updateRoot("nope", std::nullopt, false)).has_value());
  // A fresh store reads what was written, field for field.
  vt::await(h.rootStore->updateRoot(added.root->id, std::nullopt, false, std::nullopt,
                                    QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC)));
  // One signal for three updates: the identical values and the unknown id announce nothing, only
  // the switch to unavailable does.
  EXPECT_EQ(announced.count(), 1);
  // A second store on the same database has no cached list to lean on, so equality shows that the
  // fields were really written. The 123 ms in the timestamp would expose rounding to whole
  // seconds.
  velodia::LibraryRootStore again(h.index.get(), velodia::SettingsStore(*h.preferenceStore), &h.bookmarks,
                                  h.clock);
  const QList<LibraryRoot> reloaded = vt::await(again.libraryRoots());
  ASSERT_EQ(reloaded.size(), 1);
  EXPECT_EQ(reloaded[0], h.rootStore->cachedRoots()[0]);
}

TEST_F(RootStoreTest, BookmarkFailureAddsNothing) {
  velodia::seam::MessageHub bare;  // no bookmark channel at all
  velodia::FolderBookmarkClient noChannel(bare.app());
  velodia::LibraryRootStore store(h.index.get(), velodia::SettingsStore(*h.preferenceStore), &noChannel,
                                  h.clock);
  const auto result = vt::await(store.addRootChecked(h.music, velodia::LibraryRootKind::folder));
  EXPECT_EQ(result.outcome, velodia::AddRootResult::Outcome::bookmarkFailed);
  // Without a bookmark the root is not kept in any half-finished form; the list stays empty.
  EXPECT_TRUE(vt::await(store.libraryRoots()).isEmpty());
  EXPECT_EQ(logs, QStringList{"biblioteca: o bookmark da pasta não foi criado (no_channel)"});
}

// ---- releasing songs

struct ReleaseTest : ::testing::Test {
  vt::LibraryHarness h;
  // Returns the new row's id. The file hash is built from the file name, so names must differ
  // within a test: the table refuses a repeated hash.
  qint64 insertSong(const QString& fileName, const QString& contentId, const QString& artwork = {}) {
    return vt::await(h.songs->run([=](velodia::SqliteConnection& c) {
      velodia::NewSongOptions o;
      o.contentId = std::optional<QString>(contentId);
      if (!artwork.isEmpty()) o.artworkKey = std::optional<QString>(artwork);
      return velodia::insertCompanion(
          c, velodia::newSongCompanion(fileName, "h" + fileName, "s.mp3", "mp3", 10, 1000, "t",
                                       QDateTime::currentDateTimeUtc(), o));
    }));
  }
  void exec(const QString& sql, const velodia::SqlArgs& args = {}) {
    vt::await(h.songs->run([=](velodia::SqliteConnection& c) { c.execute(sql, args); }));
  }
  // The query must yield a row with an integer in its first column. COUNT(*) does so on an empty
  // table too, but a plain column select needs the song to exist.
  qint64 count(const QString& sql) {
    return vt::await(
        h.songs->run([=](velodia::SqliteConnection& c) { return c.selectOne(sql)->at(0).toInt(); }));
  }
};

// Three fates in one call: held has a catalog entry and stays as a song without a file, gone has
// nothing and is deleted, kept still has a file row and is left alone.
TEST_F(ReleaseTest, AccountHeldSongsGoOffDiskOthersAreDeletedWithTheirPlacesAndArtwork) {
  const qint64 held = insertSong("held.mp3", "c-held");
  const qint64 gone = insertSong("gone.mp3", "c-gone", "art1");
  const qint64 kept = insertSong("kept.mp3", "c-kept");
  // The entry key equals the content id of held.mp3, which is what ties that song to the account.
  exec(
      "INSERT INTO catalog_entry_model (entity, entry_key, hlc, op, data_json) VALUES ('media', 'c-held', "
      "'x', "
      "'put', '{}')");
  exec("INSERT INTO queue_entry_model (song_id, position, original_position) VALUES (?, 0, 0)", {gone});
  // kept.mp3 still has a file row somewhere.
  vt::await(velodia::upsertFileRows(h.index.get(), {{"root", "k.mp3", 1, 1, "s", "kept.mp3", 1, "folder"}}));
  // An empty file is enough, as only its existence is checked. Its name is the artwork key given
  // to gone.mp3, in the folder the harness gave the artwork store.
  QDir().mkpath(h.support + "/artwork");
  QFile art(h.support + "/artwork/art1.png");
  art.open(QIODevice::WriteOnly);
  art.close();

  // The player refuses, yet the database and artwork changes below must still happen; the refusal
  // is only logged.
  h.playback.fail = true;
  QStringList logs;
  velodia::setLogSink([&](const QString& line) { logs.append(line); });
  vt::await(h.remover->releaseMissingSongs({"held.mp3", "gone.mp3", "kept.mp3"}));
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // sink pointing at the local list.
  velodia::setLogSink({});

  ASSERT_EQ(h.playback.offDisk.size(), 1);
  EXPECT_EQ(h.playback.offDisk[0], QSet<qint64>{held});
  EXPECT_EQ(logs, QStringList{"biblioteca: o player não soltou as músicas (runtime_error)"});
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM song_model WHERE id = %1").arg(gone)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM queue_entry_model"), 0);
  // Packs two flags into one number: 1 means has_file 0 and from_account 1. A song still on disk
  // would give 10 or 11.
  EXPECT_EQ(
      count(QStringLiteral("SELECT has_file * 10 + from_account FROM song_model WHERE id = %1").arg(held)),
      1);
  EXPECT_EQ(count(QStringLiteral("SELECT has_file FROM song_model WHERE id = %1").arg(kept)), 1);
  EXPECT_FALSE(QFile::exists(h.support + "/artwork/art1.png"));
}

// All 120 ids go in with one call. If only a first slice of, say, 50 were processed, the count
// would be 50.
TEST_F(ReleaseTest, SongsBeyondOneSliceAllGoOffDisk) {
  QList<qint64> ids;
  for (int i = 0; i < 120; ++i)
    ids.append(insertSong(QStringLiteral("f%1.mp3").arg(i), QStringLiteral("c%1").arg(i)));
  vt::await(velodia::markSongsOffDisk(h.songs.get(), ids));
  EXPECT_EQ(count("SELECT COUNT(*) FROM song_model WHERE has_file = 0 AND from_account = 1"), 120);
}

// ---- the adoption store over the databases

TEST(DatabaseAdoptionStore, BatchIsAllOrNothing) {
  vt::LibraryHarness h;
  velodia::NewSongOptions o;
  o.contentId = std::optional<QString>("ca");
  const QDateTime addedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  const velodia::SongModelCompanion a =
      velodia::newSongCompanion("a.mp3", "ha", "a.mp3", "mp3", 0, 0, "A", addedAt, o);
  velodia::SongModelCompanion b = a;
  b.fileName = QStringLiteral("b.mp3");  // same file hash: the unique key refuses it
  velodia::AdoptionWrite write;
  write.inserts = {a, b};
  // The first insert is valid on its own, so the empty song list afterwards shows it was rolled
  // back with the second.
  EXPECT_ANY_THROW(vt::await(h.adoptionStore->writeAdoption(write)));
  EXPECT_TRUE(h.songList().isEmpty());
  // Succeeds only because the failed batch left no row with hash "ha" behind.
  write.inserts = {a};
  const QList<qint64> ids = vt::await(h.adoptionStore->writeAdoption(write));
  ASSERT_EQ(ids.size(), 1);
  const auto found = vt::await(h.adoptionStore->findSongByContentId("ca"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, ids[0]);
  EXPECT_EQ(found->addedAt, addedAt);
  // An unknown hash is simply absent from the answer: two asked for, one found.
  EXPECT_EQ(vt::await(h.adoptionStore->songsWithFileHashes({"ha", "zz"})).size(), 1);

  // Upserts keep the origin and clear a missing mark.
  vt::await(h.adoptionStore->upsertFileRows({{"r", "x.mp3", 1, 2, "s1", "a.mp3", 3, "dropped"}}));
  // Sets the mark first, so that the next upsert has something to clear.
  vt::await(velodia::markFilesMissing(h.index.get(), {h.fileRows()[0].id}, 9));
  vt::await(h.adoptionStore->upsertFileRows({{"r", "x.mp3", 5, 6, "s2", "a.mp3", 7, "folder"}}));
  const auto rows = h.fileRows();
  // Same root and relative path, so the second upsert changed the existing row: size went from 1
  // to 5 and the hash from s1 to s2, while "dropped" was not replaced by "folder".
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].origin, "dropped");
  EXPECT_EQ(rows[0].size, 5);
  EXPECT_EQ(rows[0].sha1, "s2");
  EXPECT_FALSE(rows[0].missingSinceScan.has_value());
}

}  // namespace
