/*
 * Checks what a library snapshot contains and how it reaches its listeners. Rows and playlists are
 * read from the database, filtered by whether the cloud library is visible, and turned into songs,
 * an index, resolved playlists and byte totals. Most content tests call the builder directly,
 * while the listener tests go through the stream, where a manual clock has to be moved on before a
 * delayed build appears. The last test covers the visibility setting itself, which decides the
 * filter and is kept in the preferences.
 */
#include "app/model/library_view_model.h"
#include "tests/app/model/library_fixture.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::drainEvents;
using velodia::testing::FakeArtworkFolder;
using velodia::testing::LibraryFixture;
using velodia::testing::ModelMemoryPreferences;
using velodia::testing::waitUntil;

namespace {

// Creates a file of exactly the given size, for tests that add up a folder. A failed open ends
// only this helper, though the test is still marked as failed.
void writeFile(const QString& path, int bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(bytes, 'x'));
}

QList<qint64> idsOf(const SongList& songs) {
  QList<qint64> ids;
  for (const SongPtr& s : songs) ids.append(s->id);
  return ids;
}

// Contents alike: everything but the index's identity, which is its own.
bool sameContents(const LibrarySnapshot& a, const LibrarySnapshot& b) {
  // The sizes are compared first, which makes it valid to index both album lists with one counter
  // below. Artists are compared by number alone.
  if (!sameSongs(a.songs, b.songs) || a.playlists != b.playlists || a.storedBytes != b.storedBytes ||
      a.songsWithoutFile != b.songsWithoutFile || a.index->albums.size() != b.index->albums.size() ||
      a.index->artists.size() != b.index->artists.size())
    return false;
  for (qsizetype i = 0; i < a.index->albums.size(); ++i)
    if (!(*a.index->albums[i] == *b.index->albums[i])) return false;
  return QSet<qint64>(a.songById.keyBegin(), a.songById.keyEnd()) ==
         QSet<qint64>(b.songById.keyBegin(), b.songById.keyEnd());
}

// Makes a row without touching the database. The remainders spread the songs over 7 artists and 31
// albums, and each row has a file of 10 bytes.
SongModelData memoryRow(qint64 id) {
  SongModelData r;
  r.id = id;
  r.fileName = QString::number(id);
  r.title = QStringLiteral("Song %1").arg(id);
  r.artist = QStringLiteral("Artist %1").arg(id % 7);
  r.album = QStringLiteral("Album %1").arg(id % 31);
  r.sizeBytes = 10;
  r.hasFile = true;
  r.addedAt = QDateTime::fromSecsSinceEpoch(id);
  return r;
}

// Sets up a LibraryViewModel over the fixture's database. build() goes straight to the snapshot
// builder with a chosen visibility, while next() waits for what the stream delivers to a listener.
class Snapshots : public ::testing::Test, public LibraryFixture {
 protected:
  Snapshots()
      : backend(std::make_shared<ModelMemoryPreferences>()),
        prefs(backend),
        visibility(SettingsStore(prefs)),
        artwork(dir.filePath("artwork")),
        model(repo, artwork, visibility, &clock) {
    QDir().mkpath(artwork.path);
  }

  // A local song (1), one only in the account (2) and a local one in the
  // cloud Trash (3), in a playlist as 2, 1, 3.
  qint64 mixedLibrary() {
    // The three songs take 100, 200 and 300 bytes, so a byte total shows which of them were
    // counted.
    NewSongOptions local;
    local.artworkKey = std::optional<QString>("k1");
    addSong("Local", local, 100);
    NewSongOptions remote;
    remote.hasFile = false;
    remote.fromAccount = true;
    remote.contentId = std::optional<QString>("c2");
    addSong("Remote", remote, 200);
    addSong("Trashed", local, 300);
    // The literal ids here and in the playlist rely on the songs being the first three inserted
    // into an empty table.
    exec("UPDATE song_model SET cloud_trashed_at = 5 WHERE id = 3");
    const qint64 p = await(repo.createPlaylistRecord("Mix", QDateTime::fromSecsSinceEpoch(1)));
    exec(
        "INSERT INTO playlist_song_model (playlist_id, song_id, position, added_at) VALUES (?, 2, 0, 1), (?, "
        "1, 1, "
        "1), (?, 3, 2, 1)",
        {p, p, p});
    return p;
  }

  LibrarySnapshotPtr build(bool visible) {
    return await(model.buildLibrarySnapshot(await(repo.selectAllSongs()),
                                            await(repo.loadPlaylistsWithSongIds()), visible));
  }

  // Waits until the listener holds a snapshot other than `old`.
  LibrarySnapshotPtr next(LibrarySnapshotListener& listener, const LibrarySnapshotPtr& old = nullptr) {
    // Builds in a burst wait for the clock.
    EXPECT_TRUE(waitUntil([&] {
      // Compares pointers, so a rebuilt snapshot with equal contents counts as a new one.
      if (listener.current() && listener.current() != old) return true;
      clock.advance(50);
      return false;
    }));
    // If the wait runs out, the test is marked as failed but goes on, and this may be null or
    // still the old snapshot.
    return listener.current();
  }

  ManualClock clock;
  std::shared_ptr<ModelMemoryPreferences> backend;
  PreferencesStore prefs;
  CloudLibraryVisibility visibility;
  FakeArtworkFolder artwork;
  LibraryViewModel model;
};

TEST_F(Snapshots, CloudLibraryHiddenShowsOnlyLocalFiles) {
  mixedLibrary();
  const LibrarySnapshotPtr s = build(false);
  // Song 3 stays although it is in the cloud Trash, because with the cloud library hidden only the
  // local file matters.
  EXPECT_EQ(idsOf(s->songs), (QList<qint64>{1, 3}));
  EXPECT_FALSE(s->songById.contains(2));
  EXPECT_EQ(s->songsWithoutFile, 0);
  ASSERT_EQ(s->playlists.size(), 1);
  // The stored order 2, 1, 3 loses its hidden song and keeps the rest in place.
  EXPECT_EQ(s->playlists[0].songIds, (QList<qint64>{1, 3}));
  // The index must be built from the filtered songs too, or the hidden one would still turn up
  // inside an album.
  for (const AlbumPtr& album : s->index->albums)
    for (const SongPtr& song : album->songs) EXPECT_NE(song->id, 2);
  EXPECT_EQ(s->storedBytes, 400);  // the artwork folder is empty
}

TEST_F(Snapshots, CloudLibraryShownHidesTheCloudTrash) {
  mixedLibrary();
  const LibrarySnapshotPtr s = build(true);
  EXPECT_EQ(idsOf(s->songs), (QList<qint64>{1, 2}));
  EXPECT_EQ(s->songsWithoutFile, 1);
  EXPECT_EQ(s->playlists[0].songIds, (QList<qint64>{2, 1}));
  // Only song 1 counts: the 200 bytes of song 2 are not on this device, and song 3 is hidden.
  EXPECT_EQ(s->storedBytes, 100);
}

TEST_F(Snapshots, StoredBytesCountFilesDirectlyInTheArtworkFolder) {
  mixedLibrary();
  writeFile(artwork.path + "/a.jpg", 10);
  writeFile(artwork.path + "/b.jpg", 20);
  QDir(artwork.path).mkdir("thumbs");
  writeFile(artwork.path + "/thumbs/c.jpg", 1000);
  // The songs give 100 + 300 and the folder 10 + 20. The 1000 bytes in the subfolder are left out.
  EXPECT_EQ(build(false)->storedBytes, 400 + 30);
  // A missing folder counts 0.
  artwork.path = dir.filePath("gone");
  EXPECT_EQ(regularFilesSize(artwork.path), 0);
}

TEST(ResolvePlaylist, DropsHiddenSongsAndTakesFourDistinctArtworkKeys) {
  SongIdMap songs;
  auto add = [&songs](qint64 id, qint64 ms, std::optional<QString> art) {
    Song s;
    s.id = id;
    s.durationMs = ms;
    s.artworkKey = art;
    songs.insert(id, std::make_shared<const Song>(s));
  };
  add(3, 1000, "k1");
  add(5, 500, "k1");
  PlaylistWithSongIds row;
  row.playlist.id = 7;
  row.playlist.name = "P";
  // Id 9 is not in the map and is dropped, and the duration adds up the songs that remain: 1000 +
  // 500 = 1500.
  row.songIds = {3, 9, 5};
  Playlist p = resolvePlaylist(row, songs);
  EXPECT_EQ(p.id, 7);
  EXPECT_EQ(p.songIds, (QList<qint64>{3, 5}));
  EXPECT_EQ(p.totalDuration, 1500);

  for (qint64 id = 10; id < 14; ++id) add(id, 1, "same");
  add(14, 1, "other");
  add(15, 1, "");
  add(16, 1, std::nullopt);
  for (qint64 id = 17; id < 21; ++id) add(id, 1, QStringLiteral("x%1").arg(id));
  // Four songs share "same", which is taken once, and the empty and absent keys of 15 and 16 are
  // passed over.
  row.songIds = {10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(resolvePlaylist(row, songs).artworkKeys, (QStringList{"same", "other"}));
  // Six distinct keys are on offer, and the first four in playlist order are kept.
  row.songIds = {10, 14, 17, 18, 19, 20};
  EXPECT_EQ(resolvePlaylist(row, songs).artworkKeys, (QStringList{"same", "other", "x17", "x18"}));
}

TEST_F(Snapshots, FromFifteenHundredSongsTheConversionRunsOnAWorker) {
  SongRows rows;
  // One row short of the threshold, so the conversion has to stay on the calling thread.
  for (int i = 1; i <= 1499; ++i) rows.append(memoryRow(i));
  const LibrarySnapshotPtr small = await(model.buildLibrarySnapshot(rows, {}, false));
  EXPECT_FALSE(model.lastConversionInBackground());
  EXPECT_EQ(small->songs.size(), 1499);

  rows.append(memoryRow(1500));
  // Rows that the filter drops do not count towards the threshold.
  SongModelData remote = memoryRow(1501);
  remote.hasFile = false;
  rows.append(remote);
  const LibrarySnapshotPtr large = await(model.buildLibrarySnapshot(rows, {}, false));
  EXPECT_TRUE(model.lastConversionInBackground());
  // Takes off the remote row and number 1500. Back at 1499 rows the flag must read false again,
  // since it describes the latest conversion.
  rows.removeLast();
  rows.removeLast();
  await(model.buildLibrarySnapshot(rows, {}, true));
  EXPECT_FALSE(model.lastConversionInBackground());

  // The same result either way.
  rows.append(memoryRow(1500));
  // Converts the same 1500 local rows directly as the reference. The remote row is absent here and
  // was filtered out of the large snapshot, so the contents should match.
  const SnapshotParts onLoop = convertSnapshotRows(rows, false);
  LibrarySnapshot expected;
  expected.songs = onLoop.songs;
  expected.songById = onLoop.songById;
  expected.index = onLoop.index;
  // The local bytes alone are enough because the artwork folder is empty; otherwise its size would
  // have to be added.
  expected.storedBytes = onLoop.localBytes;
  EXPECT_TRUE(sameContents(*large, expected));
  // Separately built snapshots with songs are never equal (each index is its
  // own); their contents are.
  EXPECT_FALSE(*large == expected);
  EXPECT_TRUE(*emptyLibrarySnapshot() == LibrarySnapshot());
}

TEST_F(Snapshots, ALateListenerStartsWithTheCachedSnapshot) {
  mixedLibrary();
  auto first = model.librarySnapshots();
  // Nothing has been built yet, and taking a listener does not wait for the first build.
  EXPECT_FALSE(first->current());
  int firstEvents = 0;
  QObject::connect(first.get(), &LibrarySnapshotListener::changed, [&] { ++firstEvents; });
  const LibrarySnapshotPtr built = next(*first);
  drainEvents();
  EXPECT_EQ(firstEvents, 1);
  const int asks = artwork.asks;

  auto late = model.librarySnapshots();
  int lateEvents = 0;
  QObject::connect(late.get(), &LibrarySnapshotListener::changed, [&] { ++lateEvents; });
  EXPECT_EQ(late->current(), built);  // the same object, no new build
  drainEvents();
  // The late listener already holds the snapshot, yet it still gets one change signal once events
  // run, and the first listener gets no second one.
  EXPECT_EQ(lateEvents, 1);
  EXPECT_EQ(firstEvents, 1);
  EXPECT_EQ(artwork.asks, asks);
  EXPECT_EQ(model.listenerCount(), 2);

  // Turning the cloud library on rebuilds without a database change.
  await(visibility.setBackupLibraryVisible(true));
  const LibrarySnapshotPtr shown = next(*first, built);
  EXPECT_EQ(idsOf(shown->songs), (QList<qint64>{1, 2}));
  // The two listeners need not be told at the same moment, so the second is waited for as well.
  EXPECT_TRUE(waitUntil([&] { return late->current() == shown; }));
  EXPECT_EQ(backend->content.value("backup_library_visible"), "true");
}

TEST_F(Snapshots, AfterTheLastListenerLeavesTheNextGetsTheOldSnapshotThenAFreshOne) {
  mixedLibrary();
  auto listener = model.librarySnapshots();
  const LibrarySnapshotPtr old = next(*listener);
  listener.reset();
  drainEvents();
  EXPECT_FALSE(model.isSourceRunning());
  // Written while no source is running, so no one is there to notice the change. The next listener
  // starts with the outdated snapshot, and the restarted source has to read the library again to
  // find the song.
  addSong("New");
  auto again = model.librarySnapshots();
  EXPECT_EQ(again->current(), old);
  const LibrarySnapshotPtr fresh = next(*again, old);
  EXPECT_EQ(fresh->songs.size(), old->songs.size() + 1);
}

TEST_F(Snapshots, TheArtworkFolderIsMeasuredOnlyWhenArtworkOrLocalFilesChange) {
  mixedLibrary();
  auto listener = model.librarySnapshots();
  LibrarySnapshotPtr s = next(*listener);
  EXPECT_EQ(artwork.asks, 1);
  // A play count affects neither artwork nor local files, so a new snapshot is built with the
  // folder size measured before.
  exec("UPDATE song_model SET play_count = 9 WHERE id = 1");
  s = next(*listener, s);
  EXPECT_EQ(s->songs[0]->playCount, 9);
  EXPECT_EQ(artwork.asks, 1);
  // A new artwork key in use, or another local file, measures again.
  exec("UPDATE song_model SET artwork_key = 'k9' WHERE id = 1");
  s = next(*listener, s);
  EXPECT_EQ(artwork.asks, 2);
  addSong("Another");
  s = next(*listener, s);
  EXPECT_EQ(artwork.asks, 3);
}

TEST_F(Snapshots, FailuresReachListenersAndTheStreamGoesOn) {
  mixedLibrary();
  auto listener = model.librarySnapshots();
  const LibrarySnapshotPtr s = next(*listener);
  int failures = 0;
  QObject::connect(listener.get(), &LibrarySnapshotListener::failed, [&] { ++failures; });
  // With the table renamed, the next read of the songs fails. The notice that follows makes the
  // stream try.
  exec("ALTER TABLE song_model RENAME TO song_model_away");
  db.executor()->notifyTablesChanged({"song_model"});
  ASSERT_TRUE(waitUntil([&] {
    clock.advance(50);
    return failures == 1;
  }));
  // A failed build leaves the listener with its last good snapshot.
  EXPECT_EQ(listener->current(), s);
  exec("ALTER TABLE song_model_away RENAME TO song_model");
  db.executor()->notifyTablesChanged({"song_model"});
  // The contents are the same as before the failure; a new object is enough to show that the
  // stream has recovered.
  EXPECT_NE(next(*listener, s), s);
}

TEST_F(Snapshots, LoadLibrarySnapshotCachesWithoutTellingListeners) {
  mixedLibrary();
  EXPECT_FALSE(model.hasBuiltSnapshot());
  const LibrarySnapshotPtr loaded = await(model.loadLibrarySnapshot());
  EXPECT_TRUE(model.hasBuiltSnapshot());
  EXPECT_EQ(model.latestSnapshot(), loaded);
  // The load ran without a listener and kept its result, so a listener taken afterwards starts
  // with that same object and needs no build of its own.
  auto listener = model.librarySnapshots();
  EXPECT_EQ(listener->current(), loaded);
}

TEST(CloudLibraryVisibility, ReadsTheSettingOnceAndStoresChanges) {
  struct Case {
    std::optional<QString> stored;
    bool fail;
    bool visible;
  };
  // Only the exact text "true" turns the library on. Any other text, a missing entry and a failed
  // load all give false, even when "true" is stored behind the failure.
  for (const Case& c : {Case{"true", false, true}, Case{"yes", false, false},
                        Case{std::nullopt, false, false}, Case{"true", true, false}}) {
    auto backend = std::make_shared<ModelMemoryPreferences>();
    if (c.stored) backend->content.insert("backup_library_visible", *c.stored);
    backend->failLoad = c.fail;
    PreferencesStore prefs(backend);
    CloudLibraryVisibility holder{SettingsStore(prefs)};
    // Until the setting has been read, the current value is false, also where "true" is stored.
    EXPECT_FALSE(holder.current());
    EXPECT_EQ(await(holder.isBackupLibraryVisible()), c.visible);
    EXPECT_EQ(holder.current(), c.visible);
  }

  auto backend = std::make_shared<ModelMemoryPreferences>();
  PreferencesStore prefs(backend);
  CloudLibraryVisibility holder{SettingsStore(prefs)};
  int changes = 0;
  QObject::connect(&holder, &CloudLibraryVisibility::visibleChanged, [&] { ++changes; });
  // Setting the value it already has gives no signal, so three calls make two changes in the end.
  await(holder.setBackupLibraryVisible(false));
  EXPECT_EQ(changes, 0);
  await(holder.setBackupLibraryVisible(true));
  EXPECT_EQ(backend->content.value("backup_library_visible"), "true");
  await(holder.setBackupLibraryVisible(false));
  // Switching off removes the entry instead of storing "false", which reads back the same because
  // a missing entry means hidden.
  EXPECT_FALSE(backend->content.contains("backup_library_visible"));
  EXPECT_EQ(changes, 2);
}

}  // namespace
