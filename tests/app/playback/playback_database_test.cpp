/*
 * Runs the queue table, the play recorder and the duration fix against a real SQLite database in a
 * temporary folder, so that keys and transactions behave as they do in the application. Each step
 * is awaited, and its result is then read back with plain SQL or through the repository. The last
 * part needs no database: a fake source hands out library snapshots, and the adapter in front of
 * it must offer the songs of the latest one in the form playback uses.
 */
#include "app/playback/library_playback_songs.h"
#include "app/playback/queue_store.h"
#include "app/playback/queue_table_repository.h"
#include "app/playback/song_play_writers.h"
#include "app/storage/row_writer.h"

#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace velodia;
using namespace velodia::testing;
using namespace std::chrono;
using velodia::testing::await;

namespace {

// The main database in a folder of its own.
struct DatabaseTest : ::testing::Test {
  QTemporaryDir dir;
  // Declared after the folder and so destroyed before it: the database is closed by the time its
  // files are removed.
  AppDatabase db{dir.path()};

  // The tests need no durability; without the syncs each takes milliseconds.
  void SetUp() override { exec("PRAGMA synchronous = OFF"); }

  // Adds a song of 200'000 ms and returns its row id. Without a content id the option is left
  // untouched and not set to an empty value.
  qint64 addSong(QString title, std::optional<QString> contentId = std::nullopt, bool fromAccount = false) {
    return await(db.run([=](SqliteConnection& c) {
      NewSongOptions options;
      if (contentId) options.contentId = std::optional<QString>(*contentId);
      options.fromAccount = fromAccount;
      return insertCompanion(c,
                             newSongCompanion(title + ".flac", "h" + title, "src", "flac", 10, 200'000, title,
                                              QDateTime::fromSecsSinceEpoch(1'600'000'000), options));
    }));
  }
  // A query that finds no row throws in value(), so a missing row fails the test instead of
  // reading as zeros.
  SqlRow row(const QString& sql, SqlArgs args = {}) {
    return await(db.run([sql, args](SqliteConnection& c) { return c.selectOne(sql, args).value(); }));
  }
  qint64 count(const QString& sql) { return row(sql).at(0).toInt(); }
  void exec(const QString& sql) {
    await(db.run([sql](SqliteConnection& c) { c.execute(sql); }));
  }
};

TEST_F(DatabaseTest, TheQueueTableIsReplacedWholeAndReadInOrder) {
  QueueTableRepository repository(db);
  QSignalSpy changes(db.executor(), &DatabaseExecutor::tablesChanged);
  // One song three times, a shuffled order.
  const std::vector<QueueEntryRow> rows{{0, 7, 2}, {1, 9, 0}, {2, 7, 1}, {3, 7, 3}};
  // Written in mixed order on purpose: the rows must come back sorted by their first number, the
  // place in the queue.
  await(repository.replaceQueueEntries({rows[3], rows[1], rows[0], rows[2]}));
  EXPECT_EQ(await(repository.readQueueEntries()), rows);

  await(repository.replaceQueueEntries({{0, 5, 0}}));
  EXPECT_EQ(await(repository.readQueueEntries()), (std::vector<QueueEntryRow>{{0, 5, 0}}));
  await(repository.replaceQueueEntries({}));
  EXPECT_TRUE(await(repository.readQueueEntries()).empty());
  // Emptying the table is announced too.
  ASSERT_TRUE(waitUntil([&] { return changes.size() >= 3; }));
  EXPECT_TRUE(changes.last().at(0).value<QSet<QString>>().contains("queue_entry_model"));
}

TEST_F(DatabaseTest, AFailedReplaceKeepsTheStoredQueue) {
  QueueTableRepository repository(db);
  await(repository.replaceQueueEntries({{0, 1, 0}, {1, 2, 1}}));
  // Two entries in one place: the primary key refuses the second, nothing changes.
  EXPECT_ANY_THROW(await(repository.replaceQueueEntries({{0, 3, 0}, {0, 4, 1}})));
  // Both old rows are still there, so removing them and inserting the new ones is undone as a
  // whole.
  EXPECT_EQ(await(repository.readQueueEntries()), (std::vector<QueueEntryRow>{{0, 1, 0}, {1, 2, 1}}));
}

TEST_F(DatabaseTest, AShuffledQueueComesBackThroughTheQueueStore) {
  QueueTableRepository repository(db);
  MemorySettings settings;
  QueueStore store(repository, settings.store, settings.writer);
  // Song 1 stands in the queue twice, so its id alone cannot link the two orders; the table has to
  // keep both places for each entry.
  const QueueState state{{3, 1, 2, 1}, {1, 2, 1, 3}, 2, true, RepeatMode::all};
  await(store.saveQueue(state, PlaylistSource{4}));
  await(store.saveIndexAndPosition(2, milliseconds(1500)));
  const RestoredQueue restored = await(store.restoreQueue());
  EXPECT_EQ(restored.state, state);
  EXPECT_EQ(restored.position, milliseconds(1500));
  EXPECT_EQ(restored.source, PlaySource(PlaylistSource{4}));
}

TEST_F(DatabaseTest, APlayCountsOnTheSongAndForAnAccountSongOnThisComputer) {
  const qint64 local = addSong("local");
  const qint64 account = addSong("cloud", QStringLiteral("c1"), true);
  exec("INSERT INTO catalog_state_model (id, play_epoch) VALUES (1, 3)");
  ManualClock clock(1'700'000'123'456);
  int woken = 0;
  DatabasePlayRecorder recorder(db, clock, [&] { ++woken; });

  await(recorder.record(local));
  SqlRow song = row("SELECT play_count, last_played_at FROM song_model WHERE id = ?", {local});
  EXPECT_EQ(song.at(0).toInt(), 1);
  // The song's own time is in whole seconds: 1'700'000'123'456 ms becomes 1'700'000'123. The time
  // for the account song, checked further down, keeps its milliseconds and includes the second the
  // clock was advanced.
  EXPECT_EQ(song.at(1).toInt(), 1'700'000'123);
  EXPECT_EQ(count("SELECT count(*) FROM play_own_model"), 0);
  EXPECT_EQ(woken, 1);

  await(recorder.record(account));
  clock.advance(1000);
  await(recorder.record(account));
  EXPECT_EQ(row("SELECT play_count FROM song_model WHERE id = ?", {account}).at(0).toInt(), 2);
  SqlRow own = row("SELECT content_id, epoch, count, last_at, dirty FROM play_own_model");
  EXPECT_EQ(own.at(0).toText(), "c1");
  EXPECT_EQ(own.at(1).toInt(), 3);
  EXPECT_EQ(own.at(2).toInt(), 2);
  EXPECT_EQ(own.at(3).toInt(), 1'700'000'124'456);
  EXPECT_EQ(own.at(4).toInt(), 1);

  // A newer epoch: the own count starts again at 1.
  exec("UPDATE catalog_state_model SET play_epoch = 4");
  // Cleared so that the 1 read below can only come from the next play.
  exec("UPDATE play_own_model SET dirty = 0");
  await(recorder.record(account));
  own = row("SELECT epoch, count, dirty FROM play_own_model");
  EXPECT_EQ(own.at(0).toInt(), 4);
  EXPECT_EQ(own.at(1).toInt(), 1);
  EXPECT_EQ(own.at(2).toInt(), 1);

  await(recorder.record(9999));  // unknown: nothing, no failure
  // One play of the local song and three of the account song. The new epoch restarted the own
  // count but left the song's play_count alone.
  EXPECT_EQ(count("SELECT sum(play_count) FROM song_model"), 4);
}

TEST_F(DatabaseTest, AnAccountSongPlaysInEpochZeroWithoutCatalogueState) {
  const qint64 account = addSong("cloud", QStringLiteral("c9"), true);
  ManualClock clock;
  DatabasePlayRecorder recorder(db, clock);
  await(recorder.record(account));
  // Reading the row already proves that the play was recorded although catalog_state_model is
  // empty.
  EXPECT_EQ(row("SELECT epoch, count FROM play_own_model").at(1).toInt(), 1);
  EXPECT_EQ(row("SELECT epoch FROM play_own_model").at(0).toInt(), 0);
}

TEST_F(DatabaseTest, FixDurationWritesWholeMillisecondsAndNothingElse) {
  const qint64 id = addSong("song");
  const SqlRow before = row("SELECT * FROM song_model WHERE id = ?", {id});
  DatabaseFixDuration fix(db);
  // The 999 microseconds are cut off and not rounded: 200'500'999 µs gives 200'500 ms, not
  // 200'501.
  await(fix.run(id, Micros(200'500'999)));
  const SqlRow after = row("SELECT * FROM song_model WHERE id = ?", {id});
  EXPECT_EQ(after.value("duration_ms").toInt(), 200'500);
  // Column 6 is duration_ms, the one allowed to differ. It is found by its place in the table, so
  // a new column in front of it would shift the number.
  for (int i = 0; i < before.size(); ++i)
    if (i != 6) {
      EXPECT_EQ(before.at(i), after.at(i)) << i;
    }
  await(fix.run(424242, seconds(1)));  // unknown song: no row changes
}

// ---- the library side

namespace {

class FakeSongSource : public LibrarySongSource {
 public:
  LibrarySnapshotPtr snapshot;
  LibrarySnapshotPtr currentSnapshot() const override { return snapshot; }
  // Builds the new snapshot completely and puts it in place before the signal, so a listener that
  // asks for it at once gets the new songs. Whoever still holds the old snapshot keeps it
  // unchanged. The index is filled first because the list is then moved away.
  void set(SongList list) {
    auto next = std::make_shared<LibrarySnapshot>();
    for (const SongPtr& song : list) next->songById.insert(song->id, song);
    next->songs = std::move(list);
    snapshot = std::move(next);
    Q_EMIT songsChanged();
  }
};

// The texts differ from field to field, "A", "AA" and "Al" for instance, so two fields swapped in
// the conversion would show.
SongPtr songWith(qint64 id, bool favourite = false) {
  auto song = std::make_shared<Song>();
  song->id = id;
  song->fileName = QStringLiteral("f%1").arg(id);
  song->title = QStringLiteral("T%1").arg(id);
  song->durationMs = 1000 * id;
  song->artist = "A";
  song->albumArtist = "AA";
  song->album = "Al";
  song->artworkKey = "k";
  song->contentId = "c";
  song->hasFile = false;
  song->fromAccount = true;
  if (favourite) song->favoritedAt = QDateTime::fromSecsSinceEpoch(5);
  return song;
}

}  // namespace

TEST(LibraryPlaybackSongs, FollowsTheLatestSnapshotOfTheLibrary) {
  FakeSongSource source;
  LibraryPlaybackSongs library(source);
  // Null means that the library has not been loaded, which is not the same as a library without
  // songs.
  EXPECT_EQ(library.currentSongs(), nullptr);  // not loaded yet
  QSignalSpy changes(&library, &PlaybackLibrary::songsChanged);

  source.set({songWith(1, true), songWith(2)});
  // The second snapshot lacks song 1 and adds song 3. A list merely added to would still contain
  // song 1 and have three entries.
  source.set({songWith(2), songWith(3)});
  ASSERT_TRUE(library.currentSongs() != nullptr);
  EXPECT_EQ(changes.size(), 2);
  const PlayableSongs& songs = *library.currentSongs();
  EXPECT_EQ(songs.keys().size(), 2);
  EXPECT_FALSE(songs.contains(1));
  const PlayableSong& three = songs.value(3);
  EXPECT_EQ(three.title, "T3");
  EXPECT_EQ(three.fileName, "f3");
  EXPECT_EQ(three.durationMs, 3000);
  EXPECT_EQ(three.artworkKey, "k");
  EXPECT_EQ(three.artist, "A");
  EXPECT_EQ(three.albumArtist, "AA");
  EXPECT_EQ(three.album, "Al");
  EXPECT_FALSE(three.hasFile);
  EXPECT_TRUE(three.fromAccount);
  EXPECT_FALSE(three.favorite);
  // The favourite, song 1, has left the library by now, so its conversion is checked directly.
  EXPECT_TRUE(playableSongOf(*songWith(1, true)).favorite);
}

}  // namespace
