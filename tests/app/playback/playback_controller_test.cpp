/*
 * Drives the playback controller through its commands and through what a fake player reports, then
 * checks its snapshot, the calls the player got and what was stored. Most tests set the library
 * first, then await ensureInitialized, then start a queue; the player is null until a command
 * needs it. Time passes only by clock.advance, and signals are delivered by drainEvents or while a
 * task is awaited. Entry numbers of the player count within the loaded window, a run of files on
 * disk, and not within the whole queue, which is what many of the cases turn on.
 */
#include "app/playback/playback_controller.h"
#include "app/core/clock.h"
#include "app/core/log.h"

#include "tests/support/await.h"
#include "tests/support/playback/controller_rig.h"
#include "tests/support/playback/fake_library.h"
#include "tests/support/playback/fake_media_player.h"
#include "tests/support/playback/memory_stores.h"

#include <gtest/gtest.h>

using namespace velodia;
using namespace velodia::testing;
using namespace std::chrono;
using velodia::testing::await;

namespace {

// The controller over the real engine on a fake player and a hand-driven clock,
// with the library, files, queue table and settings in memory.
struct ControllerTest : ::testing::Test, ControllerRig {
  std::vector<PlaybackNotice> notices;
  // The log lines written since SetUp, which lets a test check both that a failure is logged and
  // that nothing else is.
  QStringList lines;

  void SetUp() override {
    setLogSink([this](const QString& line) { lines << line; });
    QObject::connect(controller.get(), &PlaybackController::notice,
                     [this](const PlaybackNotice& n) { notices.push_back(n); });
  }
  void TearDown() override {
    // The sink captures this fixture, so it is taken out before the fixture is destroyed. What the
    // controller logs while it is being reset is therefore not collected.
    setLogSink({});
    controller.reset();  // before the notices it reports into go
  }

  // Replaces the whole library; ids in accountOnly get songs without a file on disk. Called again
  // in the middle of a test, it acts as a library change that the controller has to follow.
  void songs(std::initializer_list<qint64> onDisk, std::initializer_list<qint64> accountOnly = {}) {
    QList<PlayableSong> list;
    for (qint64 id : onDisk) list << songNumbered(id);
    for (qint64 id : accountOnly) list << songNumbered(id, false);
    library.setSongs(list);
  }
  // Fills the stored state that a restore reads, so it has to run before ensureInitialized. It
  // writes to the table as well: a test that counts writes must take its starting count
  // afterwards.
  void storeQueue(QueueState state, Micros position, PlaySource source = SingleSource{}) {
    await(store.saveQueue(state, source));
    await(store.saveIndexAndPosition(state.index, position));
  }
  std::optional<QString> setting(const char* key) { return await(settings.store.readSetting(key)); }
  // The song ids in the order of the table's rows, as stored and not as the controller holds them
  // in memory.
  SongIds storedOrder() {
    SongIds ids;
    for (const QueueEntryRow& r : table.rows) ids << r.songId;
    return ids;
  }
  // Asks the controller anew at each use, so a check after an awaited command sees the state that
  // command left.
  const PlaybackSnapshot& snap() const { return controller->snapshot(); }
};

// With shuffle off the play order and the unshuffled order are the same list, hence ids twice.
QueueState plain(SongIds ids, int index) {
  return QueueState{ids, ids, index, false, RepeatMode::off};
}

TEST_F(ControllerTest, ARestoredQueueLosesDeletedSongsAndIsSavedAgain) {
  songs({1, 2, 4});
  // Index 2 is song 3, which the library no longer has. Song 4 slides into that index, and the 42
  // s go back to 0 because they belonged to the deleted song.
  storeQueue(plain({1, 2, 3, 4}, 2), seconds(42), ArtistSource{"a"});
  await(controller->ensureInitialized());
  EXPECT_EQ(snap().songIds, (SongIds{1, 2, 4}));
  EXPECT_EQ(snap().index, 2);  // the next remaining song after the deleted current one
  EXPECT_EQ(snap().position, Micros(0));
  EXPECT_EQ(snap().source, PlaySource(ArtistSource{"a"}));
  EXPECT_EQ(storedOrder(), (SongIds{1, 2, 4}));
  EXPECT_EQ(setting("queue_position_ms"), "0");
  EXPECT_EQ(player, nullptr);  // nothing is loaded until a command needs it
}

TEST_F(ControllerTest, ARestoredQueueKeepsItsPositionWhenTheCurrentSongStays) {
  songs({1, 2, 3});
  storeQueue(plain({1, 2, 3}, 1), milliseconds(61'500));
  // Counted after storeQueue, whose own writes would otherwise hide one made by the restore.
  const int writes = table.writes;
  await(controller->ensureInitialized());
  EXPECT_EQ(snap().index, 1);
  EXPECT_EQ(snap().position, milliseconds(61'500));
  EXPECT_EQ(table.writes, writes);  // nothing dropped, nothing saved
}

TEST_F(ControllerTest, ARestoredQueueOfUnknownSongsEmptiesButKeepsItsModes) {
  songs({9});
  // Neither song is in the library, so the queue empties, while shuffle and repeat, which do not
  // depend on songs, are kept.
  QueueState saved{{1, 2}, {2, 1}, 1, true, RepeatMode::all};
  storeQueue(saved, seconds(3), FavoritesSource{});
  await(controller->ensureInitialized());
  EXPECT_TRUE(snap().songIds.isEmpty());
  EXPECT_TRUE(snap().shuffle);
  EXPECT_EQ(snap().repeat, RepeatMode::all);
  EXPECT_EQ(snap().source, PlaySource(FavoritesSource{}));
  EXPECT_TRUE(table.rows.empty());
  // The snapshot still names the source, but its stored setting goes together with the last queue
  // entry.
  EXPECT_FALSE(setting("queue_source").has_value());
}

TEST_F(ControllerTest, AFailedRestoreIsReportedAndNeverWipesTheSavedQueue) {
  songs({1, 2, 3, 7});
  storeQueue(plain({1, 2, 3}, 2), seconds(10), AlbumSource{"k"});
  // Only the reads fail: the stored rows stay intact, and the checks below can compare them with
  // what was saved.
  table.failReads = true;
  EXPECT_THROW(await(controller->ensureInitialized()), QueueTableFault);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines.first(), "PlaybackController.init falhou: QueueTableFault");

  // Later commands run on the state in memory but save nothing over the stored queue.
  const int writes = table.writes;
  // The failed restore left an empty queue in memory, so this one becomes {7}. Saving it would
  // replace the three stored songs with one.
  await(controller->appendToQueueCommand({7}));
  await(controller->seekCommand(seconds(1)));
  EXPECT_EQ(snap().songIds, (SongIds{7}));
  EXPECT_EQ(table.writes, writes);
  EXPECT_EQ(storedOrder(), (SongIds{1, 2, 3}));
  EXPECT_EQ(setting("queue_index"), "2");
  EXPECT_EQ(setting("queue_position_ms"), "10000");
  EXPECT_TRUE(setting("queue_source").has_value());

  // A retry that succeeds brings the saved queue back, and saving resumes.
  table.failReads = false;
  // A failed initialization does not count as done, so calling it again reads the table again. The
  // restored queue replaces the {7} in memory, which is why 7 is appended once more below.
  await(controller->ensureInitialized());
  EXPECT_EQ(snap().songIds, (SongIds{1, 2, 3}));
  EXPECT_EQ(snap().position, seconds(10));
  await(controller->appendToQueueCommand({7}));
  EXPECT_EQ(storedOrder(), (SongIds{1, 2, 3, 7}));
}

TEST_F(ControllerTest, CommandsRunInOrderAndAFailureStopsOnlyItself) {
  songs({1});
  QStringList ran;
  Task<void> first = controller->enqueueCommand([&]() -> Task<void> {
    ran << "first";
    // The message holds a path on purpose: the log may name the type of the exception but must not
    // repeat its text.
    return Task<void>::fromException(std::runtime_error("/secret/path"));
  });
  Task<void> second = controller->enqueueCommand([&] {
    ran << "second";
    return readyTask();
  });
  EXPECT_TRUE(ran.isEmpty());  // never inside the caller
  // Commands run one after the other, so once the second is done the first is too.
  await(second);
  EXPECT_TRUE(first.isDone());
  // The caller's task ends normally even though the command failed; the failure shows only in the
  // log.
  EXPECT_FALSE(first.isFailed());
  EXPECT_EQ(ran, (QStringList{"first", "second"}));
  EXPECT_TRUE(lines.contains("PlaybackController: comando falhou: runtime_error"));
  for (const QString& line : lines) EXPECT_FALSE(line.contains("secret"));
}

TEST_F(ControllerTest, PlayingASourceLoadsTheRunOfFilesOnDiskAroundTheStart) {
  // Song 3 has no file and splits the queue. Starting at index 1, the run on disk is songs 1 and
  // 2, and songs 4 and 5 stay out of the window although their files exist.
  songs({1, 2, 4, 5}, {3});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(AlbumSource{"x"}, {1, 2, 3, 4, 5}, 1));
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->calls.contains("open /music/s1.flac,/music/s2.flac at 1"));
  EXPECT_TRUE(player->playing);
  EXPECT_EQ(snap().index, 1);
  EXPECT_TRUE(snap().playing);
  EXPECT_EQ(snap().song->id, 2);
  EXPECT_EQ(snap().duration, seconds(180));
  // Song 3 is where the window stops, so it is fetched ahead of time while song 2 plays.
  EXPECT_EQ(fetcher.prefetched, QList<qint64>{3});
  EXPECT_EQ(storedOrder(), (SongIds{1, 2, 3, 4, 5}));
  EXPECT_EQ(setting("queue_source"), R"({"key":"x","type":"album"})");
  // Partial window: the engine never loops the playlist itself.
  EXPECT_EQ(player->loop, RepeatMode::off);
}

TEST_F(ControllerTest, TheQueueFollowsTheEngineAndCountsAPlayOnce) {
  songs({1, 2, 3});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3}, 0));
  // The player moves on by itself here, without a command; the controller has to take the new
  // index from the player's signal and store it.
  player->moveTo(1, 180);
  drainEvents();
  EXPECT_EQ(snap().index, 1);
  EXPECT_EQ(setting("queue_index"), "1");

  // Song 2 lasts 180 s, so its play counts from 90 s on. 89.9 s is just short of that, and the
  // look at 95 s makes sure that the play is not counted a second time.
  player->position = 89.9;
  clock.advance(200);
  drainEvents();
  EXPECT_TRUE(recorder.recorded.isEmpty());
  player->position = 90.0;  // half of 3:00
  clock.advance(200);
  player->position = 95.0;
  clock.advance(200);
  drainEvents();
  EXPECT_EQ(recorder.recorded, QList<qint64>{2});
  // Saved every 5 s of change, without waiting: the write lands a little later.
  EXPECT_TRUE(velodia::testing::waitUntil([&] { return setting("queue_position_ms") == "95000"; }));
}

TEST_F(ControllerTest, TheEndOfTheLastSongLeavesTheFirstLoadedAndPaused) {
  songs({1, 2});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2}, 1));
  clock.advance(700);
  drainEvents();
  player->finish();
  // An empty command serves as a barrier: commands run in order, so those queued before it have
  // run once it is done. Other tests here wait for the effects of player signals in the same way.
  await(controller->enqueueCommand([] { return readyTask(); }));
  // Repeat is off, so the queue goes back to index 0 but does not play on. The player must agree
  // with the snapshot, or the next play would start the wrong song.
  EXPECT_EQ(snap().index, 0);
  EXPECT_FALSE(snap().playing);
  EXPECT_EQ(snap().position, Micros(0));
  EXPECT_EQ(player->current, 0);
  EXPECT_FALSE(player->playing);
}

TEST_F(ControllerTest, ALibrarySnapshotWithoutQueuedSongsRemovesThemAll) {
  songs({1, 2, 3, 4});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3, 4}, 1));
  // Songs 2 and 3 go, and the current one, song 2, is among them. The next song that remains is 4,
  // which now stands at index 1.
  songs({1, 4});
  await(controller->enqueueCommand([] { return readyTask(); }));
  EXPECT_EQ(snap().songIds, (SongIds{1, 4}));
  EXPECT_EQ(snap().song->id, 4);
  EXPECT_EQ(storedOrder(), (SongIds{1, 4}));

  // An empty library empties the queue too: the player is stopped and the stored source is
  // removed.
  songs({});
  await(controller->enqueueCommand([] { return readyTask(); }));
  EXPECT_TRUE(snap().songIds.isEmpty());
  EXPECT_FALSE(snap().playing);
  EXPECT_TRUE(player->calls.contains("stop"));
  EXPECT_FALSE(setting("queue_source").has_value());
}

TEST_F(ControllerTest, AChosenSongThatNeedsMobileDataLeavesTheQueueAlone) {
  songs({1, 2}, {3});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3}, 0));
  // Set after the queue was started, so that it affects only the jump. The refused jump leaves
  // index 0 in place and reports the reason, instead of moving on to another song.
  fetcher.statuses.insert(3, SongFetch::needsMobileData);
  await(controller->jumpCommand(2));
  EXPECT_EQ(snap().index, 0);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, PlaybackNotice::Kind::needsMobileData);
}

TEST_F(ControllerTest, AnAccountSongIsDownloadedThenPlayed) {
  songs({1}, {2});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2}, 0));
  // Song 2 has no file yet. The queue moves at once and shows itself as playing and buffering,
  // while the player itself is silent until the download has finished.
  await(controller->nextCommand());
  EXPECT_EQ(snap().index, 1);
  EXPECT_TRUE(snap().playing);
  EXPECT_TRUE(snap().buffering);  // waiting for the download
  EXPECT_FALSE(player->playing);

  fetcher.finish(2, SongFetch::ready);
  await(controller->enqueueCommand([] { return readyTask(); }));
  // The new file joins the run on disk, so the window now holds both songs and opens at entry 1.
  EXPECT_TRUE(player->calls.contains("open /music/s1.flac,/music/s2.flac at 1"));
  EXPECT_TRUE(player->playing);
  EXPECT_FALSE(snap().buffering);
  EXPECT_TRUE(controller->isSongOnDisk(2));
}

TEST_F(ControllerTest, NextDuringADownloadAbandonsIt) {
  songs({1, 3}, {2});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3}, 0));
  await(controller->nextCommand());  // waits for song 2
  await(controller->nextCommand());  // gives up on it
  EXPECT_EQ(snap().index, 2);
  // Cleared so that an "open" found below can only come from the download that finishes late.
  player->calls.clear();
  // The user has left song 2 by now. Its file is still noted as being on disk, but its arrival
  // must neither move the queue nor reload the player.
  fetcher.finish(2, SongFetch::ready);
  await(controller->enqueueCommand([] { return readyTask(); }));
  EXPECT_EQ(snap().index, 2);
  EXPECT_FALSE(player->calls.join(u';').contains("open"));
  EXPECT_TRUE(controller->isSongOnDisk(2));
}

TEST_F(ControllerTest, AnAutomaticMoveGivesUpOnASlowDownloadAfterTenSeconds) {
  songs({1, 3}, {2});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3}, 0));
  clock.advance(700);
  player->moveTo(player->current, 180);
  // Song 2 has no file, so the window holds song 1 alone. Its end is a move by the player and not
  // by the user, and the wait for the download is limited.
  player->finish();  // the end of the window [1]
  await(controller->enqueueCommand([] { return readyTask(); }));
  EXPECT_EQ(snap().index, 1);
  EXPECT_TRUE(snap().buffering);
  // Exactly the full wait passes. Song 2 is then given up, the queue goes on to song 3 at index 2,
  // and the notice reports one skipped song.
  clock.advance(PlaybackController::fetchWaitMs);
  await(controller->enqueueCommand([] { return readyTask(); }));
  EXPECT_EQ(snap().index, 2);
  EXPECT_TRUE(player->playing);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().kind, PlaybackNotice::Kind::skipped);
  EXPECT_EQ(notices.back().count, 1);
}

TEST_F(ControllerTest, FilesLeavingTheDiskAreLetGoBeforeTheyMove) {
  songs({1, 2, 3});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3}, 0));
  // Song 2 cuts the run on disk: the window shrinks from three files to song 1 alone, without
  // interrupting it. Song 3 still has its file but is no longer next to the current song.
  await(controller->markSongsOffDiskCommand({2}));
  EXPECT_EQ(player->playlist, QStringList{"/music/s1.flac"});
  EXPECT_EQ(snap().index, 0);
  EXPECT_TRUE(player->playing);

  await(controller->markSongsOffDiskCommand({1}));  // the current song, while playing: move on
  // Song 2 at index 1 is off the disk as well, so the move from index 0 goes straight to index 2.
  EXPECT_EQ(snap().index, 2);
  EXPECT_EQ(player->playlist, QStringList{"/music/s3.flac"});
}

TEST_F(ControllerTest, RepeatAndShuffleAreSavedAndGivenToTheEngine) {
  songs({1, 2, 3, 4});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3, 4}, 0));
  // One step takes repeat from off to all. The player may loop by itself here because its playlist
  // is the whole queue; with a partial window it would repeat only a part of it.
  await(controller->cycleRepeatCommand());
  EXPECT_EQ(player->loop, RepeatMode::all);  // the whole queue is loaded
  EXPECT_EQ(setting("repeat_mode"), "all");
  await(controller->toggleShuffleCommand());
  EXPECT_TRUE(snap().shuffle);
  // Shuffling puts the song being played first, so playback goes on undisturbed. Turning shuffle
  // off restores the old order and finds the same song in it, again at index 0.
  EXPECT_EQ(snap().songIds.first(), 1);
  EXPECT_EQ(setting("shuffle"), "true");
  await(controller->toggleShuffleCommand());
  EXPECT_EQ(snap().songIds, (SongIds{1, 2, 3, 4}));
  EXPECT_EQ(snap().index, 0);
}

TEST_F(ControllerTest, PreviousOntoUnavailableSongsAtTheStartSearchesForwards) {
  songs({3}, {1, 2});
  // Neither song before song 3 has a file, and neither can be fetched. The way back ends at the
  // start of the queue, and searching forwards from there arrives at song 3 again, still playing.
  fetcher.statuses.insert(1, SongFetch::failed);
  fetcher.statuses.insert(2, SongFetch::offline);
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3}, 2));
  ASSERT_TRUE(snap().playing);
  await(controller->previousCommand());
  EXPECT_EQ(snap().index, 2);
  EXPECT_TRUE(player->playing);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, PlaybackNotice::Kind::skipped);
  EXPECT_EQ(notices[0].count, 1);
}

TEST_F(ControllerTest, APauseOfTenMinutesReleasesTheEngineAndPlayComesBackAtThePosition) {
  songs({1, 2});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2}, 0));
  player->position = 42;
  clock.advance(200);
  drainEvents();
  await(controller->pause());
  // A pause saves the place at once, here 42 s as 42000 ms.
  EXPECT_EQ(setting("queue_position_ms"), "42000");
  // Stops one second short of the limit, to show that the player is not released early; the last
  // second follows below.
  clock.advance(PlaybackController::idleReleaseMs - 1000);
  drainEvents();
  EXPECT_FALSE(player->calls.contains("stop"));
  clock.advance(1000);
  await(controller->enqueueCommand([] { return readyTask(); }));
  EXPECT_TRUE(player->calls.contains("stop"));
  // The player has been stopped, but the place stays in the snapshot, from where the next play
  // takes it.
  EXPECT_EQ(snap().position, seconds(42));

  player->calls.clear();
  await(controller->play());
  // The order matters: the files have to be open before a seek can apply to them. Only the first
  // three calls are compared, so what follows them is left free.
  EXPECT_EQ(player->calls.mid(0, 3),
            (QStringList{"loop off", "open /music/s1.flac,/music/s2.flac at 0", "seek 42"}));
  EXPECT_TRUE(player->playing);
}

// The player only queues a seek: until it has run it tells the place it left,
// and paused it lands a little off the place asked for. The slider shows the
// place sought until the player plays from it.
TEST_F(ControllerTest, ASeekShowsTheSoughtPlaceUntilThePlayerPlaysFromIt) {
  songs({1, 2});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2}, 0));
  // Lets time pass for the position to be looked at, then delivers the signals that this caused.
  const auto ticks = [this] {
    clock.advance(400);
    drainEvents();
  };
  player->position = 42;
  ticks();
  await(controller->pause());
  player->position = 42.15;  // where it stopped, not told yet
  // From here on a seek stays pending until finishSeek names the place where the player landed.
  player->slowSeeks = true;
  await(controller->seekCommand(milliseconds(100)));
  ticks();
  EXPECT_EQ(snap().position, milliseconds(100));
  // The player lands at 97.7 ms instead of 100. While paused, both the snapshot and the stored
  // setting keep the 100 ms that were asked for.
  player->finishSeek(0.0977);
  ticks();
  EXPECT_EQ(snap().position, milliseconds(100));
  EXPECT_EQ(setting("queue_position_ms"), "100");

  // Played before the seek has run, the player still tells its old place.
  await(controller->seekCommand(seconds(5)));
  await(controller->play());
  // Playing alone is not enough to trust the reported place: 0.12 s is still the one before the
  // seek. Only after finishSeek does the reported 5.2 s replace the 5 s asked for.
  player->position = 0.12;
  ticks();
  EXPECT_EQ(snap().position, seconds(5));
  player->finishSeek(5.2);
  ticks();
  EXPECT_EQ(snap().position, milliseconds(5200));
}

TEST_F(ControllerTest, AFailedSaveIsLoggedByTypeAndTheQueueStays) {
  songs({1, 2});
  await(controller->ensureInitialized());
  table.failWrites = true;
  // The command itself succeeds: the queue in memory has both songs although none could be stored,
  // and a single log line gives only the type of the error.
  await(controller->appendToQueueCommand({1, 2}));
  EXPECT_EQ(snap().songIds, (SongIds{1, 2}));
  EXPECT_EQ(lines, QStringList{"PlaybackController: falha ao gravar a fila: QueueTableFault"});
}

TEST_F(ControllerTest, ReportedDurationsAreLearnedAndOnlyWrongOnesStored) {
  // The third argument is the length in the library in milliseconds. Song 1 has none, so the
  // reported 180 s are stored. Song 2 has 200 s, and the reported 200.5 s are shown but are too
  // close to be worth storing. Song 3 has 100 s, and the reported 102 s are stored.
  library.setSongs(
      {songNumbered(1, true, 0), songNumbered(2, true, 200'000), songNumbered(3, true, 100'000)});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3}, 0));
  player->moveTo(1, 200.5);
  drainEvents();
  EXPECT_EQ(snap().duration, milliseconds(200'500));  // learned, shown
  player->moveTo(2, 102);
  drainEvents();
  const QList<std::pair<qint64, Micros>> expected{{1, seconds(180)}, {3, seconds(102)}};
  EXPECT_EQ(fixDuration.fixed, expected);
}

// The player tells a length late, after it moved on to the next entry,
// whose file is not open yet: the length was the old entry's and fixes no
// other song.
TEST_F(ControllerTest, ALengthToldAfterThePlayerMovedOnIsNotTheNextSongs) {
  // The lengths lie far apart, 20 s for song 2 and 0.1 s for song 3, so one taken for the other
  // would show at once.
  library.setSongs({songNumbered(1), songNumbered(2, true, 20'000), songNumbered(3, true, 100)});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3}, 0));
  player->moveTo(1, 0);
  player->moveTo(2, 0);
  Q_EMIT player->durationChanged();  // entry 1's 20 s, told only now
  drainEvents();
  EXPECT_NE(snap().duration, seconds(20));
  // This is the true length of song 3. It equals the library's 100 ms, so it is accepted and there
  // is nothing to fix.
  player->duration = 0.1;
  Q_EMIT player->durationChanged();
  drainEvents();
  EXPECT_EQ(snap().duration, milliseconds(100));
  // Each length told here agrees with the library for its own song, so any fix at all means that a
  // length went to the wrong one.
  for (const auto& [id, duration] : fixDuration.fixed)
    ADD_FAILURE() << "song " << id << " fixed to " << duration.count();
}

// A jump out of the window plans the new one while its paths are found; the
// engine still plays the old one meanwhile, and its entry's length is not
// that of the song the same entry number has in the new window.
TEST_F(ControllerTest, ALengthFromTheOldWindowIsNotTakenForTheNewOne) {
  songs({1, 2, 4, 5}, {3});
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3, 4, 5}, 0));
  ASSERT_EQ(player->playlist.size(), 2);
  // Holds the search for paths, which stops the jump between planning the new window and opening
  // it in the player.
  files.holdResolves = true;
  Task<void> jumping = controller->jumpCommand(3);
  drainEvents();
  // Entry 1 is song 2 in the old window of songs 1 and 2, but song 5 in the new one of songs 4 and
  // 5. Looked up in the new window, these 200 s would be stored for song 5.
  player->moveTo(1, 200);  // the old window's song 2
  drainEvents();
  files.releaseResolves();
  await(jumping);
  settle();
  EXPECT_EQ(snap().index, 3);
  EXPECT_EQ(player->playlist.size(), 2);  // songs 4 and 5
  // Passes without any fix too; what it rules out is a fix for a song other than 2.
  for (const auto& [id, duration] : fixDuration.fixed) EXPECT_EQ(id, 2) << duration.count();
}

// While the engine is being loaded for the song the queue moved to, what it
// still tells of the old song's place is not the new song's.
struct ControllerLoadingTest : ControllerTest {
  // Plays to 42 s, starts the given move, and has the player report 43 s while the new paths are
  // still being searched for. The queue must end up at 0 in the new song. A failed ASSERT leaves
  // only this helper, so the caller's own checks still run.
  void movesWhilePathsAreFound(SongIds queue, const std::function<Task<void>()>& move) {
    await(controller->ensureInitialized());
    await(controller->playSourceCommand(SingleSource{}, queue, 0));
    player->position = 42;
    clock.advance(200);
    drainEvents();
    ASSERT_EQ(snap().position, seconds(42));
    files.holdResolves = true;
    Task<void> moving = move();
    drainEvents();
    player->position = 43;
    clock.advance(200);  // a tick
    drainEvents();
    // Only the old song's place is ruled out here; the position 0 is required once loading is
    // done.
    EXPECT_NE(snap().position, seconds(43));
    files.releaseResolves();
    await(moving);
    settle();
    EXPECT_EQ(snap().position, Micros(0));
  }
};

TEST_F(ControllerLoadingTest, TheQueueEnds) {
  songs({1, 2});
  // The move is made by the player and not by a command, so the returned task is done at once and
  // settle in the helper does the real waiting.
  movesWhilePathsAreFound({1, 2}, [&] {
    player->moveTo(1, 180);
    clock.advance(700);
    player->finish();
    return readyTask();
  });
  EXPECT_EQ(snap().index, 0);
}

// An old entry that fails meanwhile is not the new window's entry of that number.
TEST_F(ControllerLoadingTest, AnErrorOfTheOldWindowSkipsNothingInTheNewOne) {
  songs({1, 2, 4, 5}, {3});
  QList<qint64> failed;
  QObject::connect(controller.get(), &PlaybackController::songFailed,
                   [&](const PlayableSong& s) { failed << s.id; });
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3, 4, 5}, 0));
  files.holdResolves = true;
  Task<void> jumping = controller->jumpCommand(3);
  drainEvents();
  // Entry 1 of the loaded window is song 2, while the planned window has song 5 in that place. The
  // jump must still reach song 4, with no song reported as failed.
  player->fail(1);
  drainEvents();
  files.releaseResolves();
  await(jumping);
  settle();
  EXPECT_EQ(snap().index, 3);
  EXPECT_TRUE(failed.isEmpty()) << failed.value(0);
}

TEST_F(ControllerLoadingTest, AJumpOutOfTheWindow) {
  songs({1, 2, 4, 5}, {3});
  movesWhilePathsAreFound({1, 2, 3, 4, 5}, [&] { return controller->jumpCommand(3); });
  EXPECT_EQ(snap().index, 3);
}

TEST_F(ControllerTest, ErrorsOnEverySongOfTheQueuePausePlaybackInsteadOfWrapping) {
  songs({1, 2, 3, 4, 5});
  QList<qint64> failed;
  QObject::connect(controller.get(), &PlaybackController::songFailed,
                   [&](const PlayableSong& s) { failed << s.id; });
  await(controller->ensureInitialized());
  await(controller->playSourceCommand(SingleSource{}, {1, 2, 3, 4, 5}, 0));
  // Each error goes on to the next song, so after the error at index i the queue stands at i + 1
  // and plays.
  for (int i = 0; i < 4; ++i) {
    player->fail();
    await(controller->enqueueCommand([] { return readyTask(); }));
    EXPECT_EQ(snap().index, i + 1);
    EXPECT_TRUE(player->playing);
  }
  // The fifth error has no song left to go to. Unlike a last song that ends normally, it leaves
  // the queue at index 4 and does not return to the first.
  player->fail();
  await(controller->enqueueCommand([] { return readyTask(); }));
  EXPECT_EQ(snap().index, 4);
  EXPECT_FALSE(player->playing);
  EXPECT_FALSE(snap().playing);
  EXPECT_EQ(failed, (QList<qint64>{1, 2, 3, 4, 5}));
}

// A short queue ends, and the window with it, while the command that started
// it is still saving the queue: once the command is done the controller
// catches up instead of staying on the first song, paused at 0:00, with a
// player that sits at its end.
TEST_F(ControllerTest, WhatTheEngineDidWhileACommandRanIsTakenUpWhenItEnds) {
  songs({1, 2, 3});
  await(controller->ensureInitialized());
  // Keeps the starting command busy with its save, after the player has already begun.
  table.holdWrites = true;
  Task<void> starting = controller->playSourceCommand(SingleSource{}, {1, 2, 3}, 0);
  // The player is created by the command itself, hence the check for null before it is asked
  // whether it plays.
  ASSERT_TRUE(waitUntil([&] { return player && player->playing; }));
  player->playOnTo(1, 0.3);
  player->playOnTo(2, 0.3);
  player->finish();
  clock.advance(700);
  drainEvents();
  // The premise of the test: had the command ended already, the signals above would have been
  // handled in the usual way and nothing would be shown.
  ASSERT_FALSE(starting.isDone());

  table.releaseWrites();
  await(starting);
  settle();
  EXPECT_EQ(snap().index, 0);
  EXPECT_FALSE(snap().playing);
  EXPECT_EQ(player->current, 0);  // the first song waits, loaded and paused
  EXPECT_FALSE(player->completed);
  // All three songs count although no position of theirs was seen, because the player took each of
  // them to its end.
  EXPECT_EQ(recorder.recorded, (QList<qint64>{1, 2, 3}));
}

// A song that played to its end has passed half its length, however few
// positions were seen on the way; each playthrough counts once.
TEST(ControllerPlayedToTheEnd, CountsOnceWhenTheLengthIsKnownAndItWasPlaying) {
  // Each case starts from a fresh queue of three songs, playing from the first. The play step
  // moves the player directly, and counted lists the songs recorded afterwards, in order.
  struct Case {
    const char* name;
    qint64 storedMs;  // the library's length; the player tells the first song's only (3:00)
    std::function<void(ControllerRig&)> play;
    QList<qint64> counted;
  } cases[] = {
      {"ends before any position is seen", 300, [](ControllerRig& r) { r.player->playOnTo(1, 0); }, {1}},
      {"two songs go by between two looks",
       300,
       [](ControllerRig& r) {
         // Both ends are told before the controller gets to look, so each play has to be credited
         // by the entry number in the signal and not by the entry that is current later.
         Q_EMIT r.player->entryEnded(0);
         Q_EMIT r.player->entryEnded(1);
         r.player->moveTo(2, 0);
       },
       {1, 2}},
      {"counted at half its length, then ends",
       300,
       [](ControllerRig& r) {
         // 100 s is past half of 180 s, so the play counts here; the end that follows belongs to
         // the same playthrough and adds nothing.
         r.player->position = 100;
         r.clock.advance(200);
         drainEvents();
         r.player->playOnTo(1, 0);
       },
       {1}},
      {"the window's last song completes",
       300,
       [](ControllerRig& r) {
         // A plain move does not play songs 1 and 2 to their end, so they do not count. The last
         // song has no entry after it: completion is the only sign of its end, and it must be
         // credited before the queue returns to the first song.
         r.player->moveTo(2, 0);
         r.clock.advance(700);
         r.player->finish();
       },
       {3}},
      {"a length nobody knows",
       0,
       [](ControllerRig& r) {
         // Leaves song 1, whose length the player has told, for song 2, whose length is 0 in both
         // the library and the player. Reaching its end then counts nothing.
         r.player->moveTo(1, 0);
         drainEvents();
         r.player->playOnTo(2, 0);
       },
       {}},
      {"paused, then taken to its end",
       300,
       [](ControllerRig& r) {
         // Reaching the end counts only if the song was playing, not if it was taken there while
         // paused.
         await(r.controller->pause());
         r.player->playOnTo(1, 0);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so plays recorded in one cannot show up in the next.
    ControllerRig rig;
    rig.songs(3, c.storedMs);
    await(rig.controller->ensureInitialized());
    await(rig.controller->playSourceCommand(SingleSource{}, {1, 2, 3}, 0));
    c.play(rig);
    rig.settle();
    EXPECT_EQ(rig.recorder.recorded, c.counted);
  }
}

// The session is told each change the user sees once, whatever led to it; the
// position running on is not a change, a jump is.
TEST(ControllerNowPlaying, EachChangeTheUserSeesIsPublishedOnce) {
  // Keeps a copy of everything published. It is declared before the rig, which holds a pointer to
  // it and is destroyed first.
  struct RecordingSession : MediaSessionBridge {
    std::vector<NowPlaying> published;
    void publish(const NowPlaying& now) override { published.push_back(now); }
  } session;
  ControllerRig rig{&session};
  rig.songs(5);
  await(rig.controller->ensureInitialized());
  EXPECT_TRUE(session.published.empty());  // nothing to show yet
  await(rig.controller->playSourceCommand(SingleSource{}, {1, 2, 3, 4, 5}, 0));
  rig.settle();

  // Turns a controller method without arguments into a step of the table that runs it and waits
  // for it.
  const auto command = [](Task<void> (PlaybackController::*run)()) {
    return [run](ControllerRig& r) { await((r.controller.get()->*run)()); };
  };
  // The cases share one rig and run in this order, each from the state the one before it left:
  // "pause again" needs the pause, and "next" expects song 2 because the first is still current.
  // Moving or inserting a case changes what later ones see. A seek to the current place is
  // published too, because a jump counts whether or not the number changes.
  struct Case {
    const char* change;
    std::function<void(ControllerRig&)> make;
    int publications;
    std::function<bool(const NowPlaying&)> shows;
  } cases[] = {
      {"pause", command(&PlaybackController::pause), 1, [](const NowPlaying& n) { return !n.playing; }},
      {"pause again", command(&PlaybackController::pause), 0, {}},
      {"play", command(&PlaybackController::play), 1, [](const NowPlaying& n) { return n.playing; }},
      {"the position runs on",
       [](ControllerRig& r) {
         r.player->position = 12;
         r.clock.advance(200);
         drainEvents();
       },
       0,
       {}},
      {"a seek", [](ControllerRig& r) { await(r.controller->seekCommand(seconds(30))); }, 1,
       [](const NowPlaying& n) { return n.position == seconds(30); }},
      {"a seek to where it is", [](ControllerRig& r) { await(r.controller->seekCommand(seconds(30))); }, 1,
       [](const NowPlaying& n) { return n.position == seconds(30); }},
      {"next", command(&PlaybackController::nextCommand), 1,
       [](const NowPlaying& n) { return n.current && n.current->id == 2 && n.playing; }},
      {"the engine moves on", [](ControllerRig& r) { r.player->moveTo(2, 180); }, 1,
       [](const NowPlaying& n) { return n.current && n.current->id == 3; }},
      {"a jump", [](ControllerRig& r) { await(r.controller->jumpCommand(4)); }, 1,
       [](const NowPlaying& n) { return n.current && n.current->id == 5 && n.index == 4; }},
      {"repeat", command(&PlaybackController::cycleRepeatCommand), 1,
       [](const NowPlaying& n) { return n.repeat == RepeatMode::all; }},
      {"a song added", [](ControllerRig& r) { await(r.controller->appendToQueueCommand({1})); }, 1,
       [](const NowPlaying& n) { return n.queueSongs.size() == 6; }},
      {"the same labels", [](ControllerRig& r) { r.controller->setMediaSessionLabels({}); }, 0, {}},
      // Stopped, it shows the pause once; the session is then cleared, not published.
      {"stop", command(&PlaybackController::stopCommand), 1, [](const NowPlaying& n) { return !n.playing; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Drops what earlier steps published, so the count covers this step alone.
    session.published.clear();
    c.make(rig);
    rig.settle();
    // Fatal on purpose: back() below must not be reached with an empty list.
    ASSERT_EQ(int(session.published.size()), c.publications);
    // Cases that publish nothing have no check, and calling an empty std::function would throw.
    if (c.shows) {
      EXPECT_TRUE(c.shows(session.published.back()));
    }
  }
}

}  // namespace
