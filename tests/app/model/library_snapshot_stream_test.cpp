/*
 * Holds the stream of library snapshots against snapshots built from scratch. Writes go to the
 * database, the stream picks up the change and publishes through its listeners, and the tests
 * compare what arrived with a full reload, by value. Time comes from a manual clock, so nothing
 * that waits for an interval happens until a test advances it. The tests also pin down how bursts
 * of changes are gathered, that listeners share one snapshot object, and how a separate load joins
 * or outlives the stream's first build.
 */
#include "app/model/library_view_model.h"
#include "tests/app/model/library_fixture.h"

#include <gtest/gtest.h>

#include <random>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::drainEvents;
using velodia::testing::FakeArtworkFolder;
using velodia::testing::LibraryFixture;
using velodia::testing::ModelMemoryPreferences;
using velodia::testing::waitUntil;

namespace {

// Compares two lists of groups in order and by content. The elements are dereferenced because ==
// on shared pointers compares addresses, which differ between separately built indexes.
template <typename T>
bool streamSameGroups(const QList<std::shared_ptr<const T>>& a, const QList<std::shared_ptr<const T>>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (!(*a[i] == *b[i])) return false;
  return true;
}

// With equal sizes, finding each key of a in b is enough to prove the key sets the same, so b need
// not be walked as well. Values are compared by content and must not be null.
template <typename T>
bool streamSameMap(const QHash<QString, std::shared_ptr<const T>>& a,
                   const QHash<QString, std::shared_ptr<const T>>& b) {
  if (a.size() != b.size()) return false;
  for (auto it = a.constBegin(); it != a.constEnd(); ++it)
    if (!b.contains(it.key()) || !(*it.value() == *b.value(it.key()))) return false;
  return true;
}

// Everything by value, the index's lists and maps included.
::testing::AssertionResult streamSameSnapshot(const LibrarySnapshot& a, const LibrarySnapshot& b) {
  if (!sameSongs(a.songs, b.songs)) {
    // Walks the common beginning to name the first difference. If one list of 3 is the start of
    // another of 5, this ends at 3, the length of the shorter.
    qsizetype i = 0;
    while (i < a.songs.size() && i < b.songs.size() && *a.songs[i] == *b.songs[i]) ++i;
    return ::testing::AssertionFailure()
           << "songs differ: " << a.songs.size() << " against " << b.songs.size() << ", first at " << i;
  }
  if (a.songById.size() != b.songById.size()) return ::testing::AssertionFailure() << "songById size";
  for (auto it = a.songById.constBegin(); it != a.songById.constEnd(); ++it)
    if (!b.songById.contains(it.key()) || !(*it.value() == *b.songById.value(it.key())))
      return ::testing::AssertionFailure() << "songById " << it.key();
  if (a.playlists != b.playlists) return ::testing::AssertionFailure() << "playlists differ";
  if (a.storedBytes != b.storedBytes || a.songsWithoutFile != b.songsWithoutFile)
    return ::testing::AssertionFailure() << "totals differ";
  if (!streamSameGroups(a.index->albums, b.index->albums)) return ::testing::AssertionFailure() << "albums";
  if (!streamSameGroups(a.index->albumsByTitle, b.index->albumsByTitle))
    return ::testing::AssertionFailure() << "albumsByTitle";
  if (!streamSameGroups(a.index->artists, b.index->artists))
    return ::testing::AssertionFailure() << "artists";
  if (!streamSameMap(a.index->albumByKey, b.index->albumByKey))
    return ::testing::AssertionFailure() << "albumByKey";
  if (!streamSameMap(a.index->artistByKey, b.index->artistByKey))
    return ::testing::AssertionFailure() << "artistByKey";
  return ::testing::AssertionSuccess();
}

// Runs a LibraryViewModel on the fixture's database with in-memory preferences, a fake artwork
// folder and a manual clock. The usual course of a test is to take a listener, write, settle() and
// then look at what was published.
class SnapshotStream : public ::testing::Test, public LibraryFixture {
 protected:
  SnapshotStream()
      : backend(std::make_shared<ModelMemoryPreferences>()),
        prefs(backend),
        visibility(SettingsStore(prefs)),
        artwork(dir.filePath("artwork")),
        model(repo, artwork, visibility, &clock) {
    QDir().mkpath(artwork.path);
  }

  // Moves the clock on until the stream has nothing left to build.
  void settle() {
    // Pending change notices have to reach the stream first, or it would still report itself idle
    // and the wait would end before the work began.
    drainEvents();
    ASSERT_TRUE(waitUntil([&] {
      if (model.isStreamIdle()) return true;
      // Each poll that finds the stream busy moves time on, since a publication held back for its
      // interval would otherwise stay pending.
      clock.advance(50);
      return false;
    }));
    drainEvents();
  }

  // Reads songs, playlists and visibility anew and builds from them directly, so the result does
  // not depend on what the stream has kept from earlier snapshots.
  LibrarySnapshotPtr fullReload() {
    const bool visible = await(visibility.isBackupLibraryVisible());
    return await(model.buildLibrarySnapshot(await(repo.selectAllSongs()),
                                            await(repo.loadPlaylistsWithSongIds()), visible));
  }

  // Settles the stream and holds what it published since the last call
  // against a full reload; answers how many there were.
  int checkPublications(QList<LibrarySnapshotPtr>& published, int writes) {
    settle();
    // Takes the list and empties it in one step, so the next call sees only later publications.
    const QList<LibrarySnapshotPtr> seen = std::exchange(published, {});
    if (seen.isEmpty()) return 0;
    const LibrarySnapshotPtr expected = fullReload();
    // All snapshots are compared with the final state, so a caller may commit just one change
    // between calls. After two commits, a correct snapshot of the first would count as a failure.
    for (const LibrarySnapshotPtr& snapshot : seen)
      EXPECT_TRUE(streamSameSnapshot(*snapshot, *expected)) << "after " << writes << " writes";
    return int(seen.size());
  }

  // Members are built in this order and destroyed in reverse. The model uses the clock, visibility
  // and artwork folder, so it has to stay last.
  ManualClock clock;
  std::shared_ptr<ModelMemoryPreferences> backend;
  PreferencesStore prefs;
  CloudLibraryVisibility visibility;
  FakeArtworkFolder artwork;
  LibraryViewModel model;
};

// One random write, as SQL for the database thread.
struct StreamWrite {
  QString sql;
  SqlArgs args;
  bool wholeTable = false;  // a DELETE without WHERE, announced by hand
};

// Draws one write. maxId is the highest song id before the batch, and nextFile counts up across
// calls so that file names and hashes stay unique.
StreamWrite streamRandomWrite(std::mt19937& random, int& nextFile, qint64 maxId) {
  const auto pick = [&](int n) { return int(random() % unsigned(n)); };
  // Turns about a quarter of the values into NULL, so that absent artists, albums and numbers
  // occur as well.
  const auto maybe = [&](SqlValue v) { return pick(4) == 0 ? SqlValue() : v; };
  // The names differ by case, accent, a trailing space or by being blank, which puts the grouping
  // of albums and artists to the test as songs move between near-equal names.
  const QStringList names{"Harbour", "harbour ", "Hárbour", "Tide", "  ", "", "Zephyr", "Ærø"};
  // Ids run from 1 to maxId + 2, for example 1 to 12 when maxId is 10. Some writes therefore hit
  // no row, or one inserted earlier in the same batch.
  const qint64 id = 1 + pick(int(std::max<qint64>(1, maxId + 2)));
  // One draw from 0 to 99 sets the shares: 40 in 100 are inserts, 15 change a favorite, 11 delete
  // one song, 2 delete the newest ids and 1 clears the table.
  const int kind = pick(100);
  if (kind < 40) {
    ++nextFile;
    return {
        QStringLiteral("INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, "
                       "duration_ms, title, artist, album, album_artist, track_number, disc_number, year, "
                       "genre, artwork_key, added_at, has_file, cloud_trashed_at) VALUES "
                       "(?, ?, 's', 'mp3', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {QStringLiteral("f%1").arg(nextFile), QStringLiteral("h%1").arg(nextFile), qint64(pick(1000)),
         qint64(pick(5000)), QString(names[pick(8)] + QString::number(pick(3))), maybe(names[pick(8)]),
         maybe(names[pick(8)]), maybe(names[pick(8)]), maybe(qint64(pick(4))), maybe(qint64(pick(3))),
         maybe(qint64(1990 + pick(5))), maybe(names[pick(3)]), maybe(QStringLiteral("k%1").arg(pick(4))),
         qint64(1'700'000'000 + pick(100)), qint64(pick(5) != 0),
         pick(6) == 0 ? SqlValue(qint64(7)) : SqlValue()}};
  }
  if (kind < 55)
    return {QStringLiteral("UPDATE song_model SET favorited_at = ? WHERE id = ?"),
            {pick(2) ? SqlValue(qint64(1'700'000'000 + pick(9))) : SqlValue(), id}};
  if (kind < 62)
    return {QStringLiteral("UPDATE song_model SET play_count = play_count + 1 WHERE id = ?"), {id}};
  if (kind < 67)
    return {QStringLiteral("UPDATE song_model SET title = ? WHERE id = ?"), {names[pick(8)], id}};
  if (kind < 72)
    return {QStringLiteral("UPDATE song_model SET artist = ? WHERE id = ?"), {maybe(names[pick(8)]), id}};
  if (kind < 76)
    return {QStringLiteral("UPDATE song_model SET album = ?, album_artist = ? WHERE id = ?"),
            {maybe(names[pick(8)]), maybe(names[pick(8)]), id}};
  if (kind < 80) return {QStringLiteral("UPDATE song_model SET has_file = 1 - has_file WHERE id = ?"), {id}};
  if (kind < 83)
    return {QStringLiteral("UPDATE song_model SET cloud_trashed_at = ? WHERE id = ?"),
            {pick(2) ? SqlValue(qint64(9)) : SqlValue(), id}};
  if (kind < 86)
    return {QStringLiteral("UPDATE song_model SET artwork_key = ?, track_number = ? WHERE id = ?"),
            {maybe(QStringLiteral("k%1").arg(pick(4))), maybe(qint64(pick(4))), id}};
  if (kind < 97) return {QStringLiteral("DELETE FROM song_model WHERE id = ?"), {id}};
  // With maxId 20 this removes the ids above 15, including those added in the same batch. With
  // maxId 3 the bound is held at 0 and all songs go.
  if (kind < 99)
    return {QStringLiteral("DELETE FROM song_model WHERE id > ?"), {std::max<qint64>(0, maxId - 5)}};
  return {QStringLiteral("DELETE FROM song_model"), {}, true};
}


TEST_F(SnapshotStream, EveryPublicationEqualsAFullReload) {
  // The fixed seed repeats the same sequence of draws on each run. The song put into the playlist
  // further down is chosen by SQLite's own random() and is not covered by it.
  std::mt19937 random(18);
  int nextFile = 0;
  auto listener = model.librarySnapshots();
  QList<LibrarySnapshotPtr> published;
  QObject::connect(listener.get(), &LibrarySnapshotListener::changed,
                   [&] { published.append(listener->current()); });
  const qint64 playlist = await(repo.createPlaylistRecord("Mix", QDateTime::fromSecsSinceEpoch(1)));
  settle();
  ASSERT_FALSE(published.isEmpty());
  published.clear();
  int writes = 0;
  int publications = 0;
  while (writes < 1000) {
    // Read once per batch, before any of its writes.
    const qint64 maxId = scalar("SELECT COALESCE(MAX(id), 0) FROM song_model");
    QList<StreamWrite> batch;
    for (int n = 1 + int(random() % 6); n > 0; --n) batch.append(streamRandomWrite(random, nextFile, maxId));
    // Counts attempted writes, including those that match no row or are rolled back.
    writes += int(batch.size());
    const bool rollBack = random() % 10 == 0;
    // The batch is copied into the task, which runs on the database thread.
    await(db.run([batch, rollBack](SqliteConnection& c) {
      try {
        c.transaction([&] {
          for (const StreamWrite& w : batch) {
            c.execute(w.sql, w.args);
            // SQLite can clear a whole table without visiting its rows, and then its update hook
            // is not called, so the change has to be named by hand.
            if (w.wholeTable) c.noteChanged(QStringLiteral("song_model"));
          }
          // Thrown after all statements have run, so a complete batch is undone. If the stream
          // publishes anything for it, that must equal the unchanged library.
          if (rollBack) throw std::runtime_error("rolled back");
        });
      } catch (const std::runtime_error&) {
      }
    }));
    publications += checkPublications(published, writes);
    if (random() % 15 == 0) {
      exec(
          "INSERT OR IGNORE INTO playlist_song_model (playlist_id, song_id, position, added_at) "
          "SELECT ?, id, ?, 1 FROM song_model ORDER BY random() LIMIT 1",
          {playlist, qint64(writes)});
      publications += checkPublications(published, writes);
    }
    if (random() % 60 == 0) {
      await(visibility.setBackupLibraryVisible(random() % 2 == 0));
      publications += checkPublications(published, writes);
    }
    // A failed ASSERT inside settle() leaves only that helper, so the loop has to check for it and
    // stop here.
    if (HasFatalFailure()) return;
  }
  // Batches that publish nothing pass without a comparison, so a floor is needed to show that
  // enough snapshots were really compared.
  EXPECT_GT(publications, 100);
}

TEST_F(SnapshotStream, ABurstPublishesOncePerIntervalAndAQuietChangeAtOnce) {
  auto listener = model.librarySnapshots();
  int publications = 0;
  QObject::connect(listener.get(), &LibrarySnapshotListener::changed, [&] { ++publications; });
  settle();
  ASSERT_EQ(publications, 1);

  // After a quiet spell the first change publishes without waiting.
  clock.advance(1000);
  addSong("First");
  // The clock is not moved while waiting, so this succeeds only if the publication needs no delay.
  ASSERT_TRUE(waitUntil([&] { return publications == 2; }));

  // The rest of a burst that keeps coming waits for the interval and comes as one.
  qint64 passed = 0;
  int added = 1;
  // Songs arrive at half the quiet time, so the quiet rule cannot end the burst. The loop stops
  // with at most one such half step left of the interval, and the advance after it covers exactly
  // that rest.
  for (int i = 0; passed + LibrarySnapshotSource::kQuietMs / 2 < LibrarySnapshotSource::kPublishIntervalMs;
       ++i) {
    addSong(QStringLiteral("Burst %1").arg(i));
    ++added;
    drainEvents();
    EXPECT_EQ(publications, 2) << passed;
    clock.advance(LibrarySnapshotSource::kQuietMs / 2);
    passed += LibrarySnapshotSource::kQuietMs / 2;
    drainEvents();
  }
  clock.advance(LibrarySnapshotSource::kPublishIntervalMs - passed);
  ASSERT_TRUE(waitUntil([&] { return publications == 3; }));
  settle();
  EXPECT_EQ(publications, 3);

  // A burst that goes quiet comes once it has been quiet a while, before the interval is over.
  clock.advance(1000);
  addSong("Opening");
  // Counts "Opening" and the five "Short" songs ahead of time, for the size check at the end.
  added += 6;
  ASSERT_TRUE(waitUntil([&] { return publications == 4; }));
  for (int i = 0; i < 5; ++i) addSong(QStringLiteral("Short %1").arg(i));
  drainEvents();
  // Stops one millisecond short of the quiet time, where nothing may be published yet; the next
  // advance of 1 reaches it.
  clock.advance(LibrarySnapshotSource::kQuietMs - 1);
  drainEvents();
  EXPECT_EQ(publications, 4);
  clock.advance(1);
  ASSERT_TRUE(waitUntil([&] { return publications == 5; }));
  EXPECT_EQ(listener->current()->songs.size(), qsizetype(added));
  settle();
  EXPECT_EQ(publications, 5);
}

TEST_F(SnapshotStream, ListenersShareOneSnapshotObject) {
  addSong("One");
  auto first = model.librarySnapshots();
  auto second = model.librarySnapshots();
  settle();
  ASSERT_TRUE(first->current());
  EXPECT_EQ(first->current().get(), second->current().get());
  EXPECT_EQ(model.latestSnapshot().get(), first->current().get());
}

// A load while the stream builds its first snapshot answers with that
// snapshot instead of reading the library a second time; once the stream has
// one, or when it goes away first, a load reads on its own.
TEST_F(SnapshotStream, ALoadDuringTheFirstBuildTakesTheStreamsSnapshot) {
  addSong("One");
  addSong("Two");
  auto listener = model.librarySnapshots();
  // Started before any events have run, so the stream's first build is still under way and the
  // load can wait for it.
  Task<LibrarySnapshotPtr> joined = model.loadLibrarySnapshot();
  settle();
  const LibrarySnapshotPtr loaded = await(joined);
  ASSERT_TRUE(listener->current());
  EXPECT_EQ(loaded.get(), listener->current().get());
  EXPECT_EQ(model.latestSnapshot().get(), loaded.get());
  EXPECT_TRUE(streamSameSnapshot(*loaded, *fullReload()));

  // With the first build done, a load reads the library again: a different object with equal
  // contents.
  const LibrarySnapshotPtr later = await(model.loadLibrarySnapshot());
  EXPECT_NE(later.get(), loaded.get());
  EXPECT_TRUE(streamSameSnapshot(*later, *loaded));
}

TEST_F(SnapshotStream, ALoadWhoseStreamGoesAwayReadsOnItsOwn) {
  addSong("One");
  auto listener = model.librarySnapshots();
  Task<LibrarySnapshotPtr> joined = model.loadLibrarySnapshot();
  // Drops the stream's only listener before its build can finish. The waiting load must still be
  // answered and not be left hanging.
  listener.reset();
  const LibrarySnapshotPtr loaded = await(joined);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->songs.size(), 1);
  EXPECT_TRUE(streamSameSnapshot(*loaded, *fullReload()));
}

}  // namespace
