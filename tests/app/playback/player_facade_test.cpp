/*
 * Checks that the commands of PlayerFacade reach the playback controller, the volume settings and
 * the favourite callback with the right effect. FacadeTest puts a facade over a ControllerRig, and
 * start() fills the library, initializes the controller and begins to play. Each command is
 * awaited before rig.snap() or the stored settings are read, so the tests see its finished result.
 * The arithmetic of a seek step is tested apart, without a player.
 */
#include "app/playback/player_facade.h"

#include "tests/support/await.h"
#include "tests/support/playback/controller_rig.h"

#include <gtest/gtest.h>

using namespace velodia;
using namespace velodia::testing;
using namespace std::chrono;
using velodia::testing::await;

TEST(SeekStep, StaysWithinTheSong) {
  struct Case {
    Micros position, duration, delta, target;
  };
  const Case cases[] = {
      {minutes(3) + seconds(58), minutes(4), seconds(5), minutes(4)},  // capped at the end
      {seconds(3), minutes(4), seconds(-5), Micros(0)},                // never below 0
      {minutes(10), Micros(0), seconds(5), minutes(10) + seconds(5)},  // unknown duration: not capped
      {seconds(20), minutes(4), seconds(-5), seconds(15)},
  };
  // The target is position plus delta, held between 0 and the duration: 3:58 plus 5 s would be
  // 4:03 and becomes 4:00. A duration of 0 lifts the upper limit only.
  for (const Case& c : cases)
    EXPECT_EQ(seekStepTarget(c.position, c.duration, c.delta), c.target) << c.position.count();
}

namespace {

struct FacadeTest : ::testing::Test {
  ControllerRig rig;
  // Built from the rig's store and engine, and used by the facade in turn, so these members must
  // keep their order.
  VolumeSettings volume{rig.settings.store, *rig.engine};
  // Takes the place of a real favourite store: each request is noted with the value asked for.
  QList<std::pair<SongIds, bool>> favorites;
  PlayerFacade facade{*rig.controller, volume, [this](SongIds ids, bool favorite) {
                        favorites.append({ids, favorite});
                        return readyTask();
                      }};

  // The library numbers its songs from 1, and the ids built here match it. The controller is
  // initialized before anything is played.
  void start(int songs, qint64 durationMs = 180'000) {
    rig.songs(songs, durationMs);
    await(rig.controller->ensureInitialized());
    SongIds ids;
    for (int i = 1; i <= songs; ++i) ids << i;
    await(facade.playAll(AlbumSource{"a"}, ids));
  }
};

TEST_F(FacadeTest, FiveSecondStepsAreCappedAtTheSongsEnds) {
  start(2);  // 3:00 songs
  await(facade.seekTo(minutes(2) + seconds(58)));
  // 2:58 plus 5 s would be 3:03, past the end of the song; below, 3 s minus 5 s would be negative.
  await(facade.seekForward5s());
  EXPECT_EQ(rig.snap().position, minutes(3));
  await(facade.seekTo(seconds(3)));
  await(facade.seekBack5s());
  EXPECT_EQ(rig.snap().position, Micros(0));
}

TEST_F(FacadeTest, TogglesPlaybackAndMovesThroughTheQueue) {
  start(3);
  ASSERT_TRUE(rig.snap().playing);
  await(facade.togglePlayPause());
  EXPECT_FALSE(rig.snap().playing);
  await(facade.togglePlayPause());
  EXPECT_TRUE(rig.snap().playing);
  await(facade.skipToNext());
  EXPECT_EQ(rig.snap().index, 1);
  await(facade.skipToPrevious());
  EXPECT_EQ(rig.snap().index, 0);
  await(facade.jumpToQueueItem(2));
  EXPECT_EQ(rig.snap().index, 2);
  // Skipping and jumping change the index but keep the source that the queue came from.
  EXPECT_EQ(rig.snap().source, PlaySource(AlbumSource{"a"}));
}

TEST_F(FacadeTest, SetRepeatModeCyclesOnlyUntilTheModeShows) {
  start(2);
  int snapshots = 0;
  QObject::connect(rig.controller.get(), &PlaybackController::snapshotChanged, [&] { ++snapshots; });
  await(facade.setRepeatMode(RepeatMode::off));
  EXPECT_EQ(snapshots, 0);  // already shown: nothing enqueued
  await(facade.setRepeatMode(RepeatMode::one));
  EXPECT_EQ(rig.snap().repeat, RepeatMode::one);
  // The mode can only be cycled, so the number of snapshots equals the number of steps taken.
  EXPECT_EQ(snapshots, 2);  // off -> all -> one
  await(facade.setRepeatMode(RepeatMode::all));
  EXPECT_EQ(rig.snap().repeat, RepeatMode::all);  // one -> off -> all
}

TEST_F(FacadeTest, VolumeStepsLeaveTheClampToTheVolumeSettings) {
  await(volume.setVolume(0.95));
  // A full step from 0.95 would pass 1.0; the facade sends it on and the settings cut it.
  await(facade.volumeUp());
  EXPECT_EQ(volume.volume(), 1.0);
  await(volume.setVolume(0.05));
  await(facade.toggleMute());
  EXPECT_TRUE(volume.muted());
  await(facade.volumeDown());
  // Zero volume and mute are separate: the step down ends at 0.0 with mute off, and that zero is
  // what gets stored.
  EXPECT_EQ(volume.volume(), 0.0);
  EXPECT_FALSE(volume.muted());  // a step unmutes
  EXPECT_EQ(await(rig.settings.store.readSetting("desktop_volume")), "0");
}

TEST_F(FacadeTest, TheFavouriteOfTheCurrentSongFlips) {
  rig.songs(0);
  await(rig.controller->ensureInitialized());
  await(facade.toggleFavoriteOfCurrent());
  EXPECT_TRUE(favorites.isEmpty());  // empty queue: nothing

  PlayableSong loved = songNumbered(1);
  // The song's own flag decides the direction: song 1 is already a favourite, so false is asked
  // for, while song 2 gets true.
  loved.favorite = true;
  rig.library.setSongs({loved, songNumbered(2)});
  await(facade.playSource(SingleSource{}, {1, 2}, 0));
  await(facade.toggleFavoriteOfCurrent());
  await(facade.skipToNext());
  await(facade.toggleFavoriteOfCurrent());
  ASSERT_EQ(favorites.size(), 2);
  EXPECT_EQ(favorites.at(0), (std::pair<SongIds, bool>{{1}, false}));
  EXPECT_EQ(favorites.at(1), (std::pair<SongIds, bool>{{2}, true}));
}

TEST_F(FacadeTest, QueueEditsAndSavingThePosition) {
  start(4);
  await(facade.appendToQueue({1}));
  await(facade.insertIntoQueue(1, {3}));
  await(facade.playNext({2}));
  // Appending gives 1 2 3 4 1, the insert 1 3 2 3 4 1, and playNext puts 2 right behind the
  // current song at index 0. Songs may stand in the queue more than once.
  EXPECT_EQ(rig.snap().songIds, (SongIds{1, 2, 3, 2, 3, 4, 1}));
  // Moving the last entry to the front pushes the current one to index 1; removing index 0 brings
  // it back to 0, so clearing what follows leaves song 1.
  await(facade.moveQueueItem(6, 0));
  await(facade.removeFromQueue(0));
  EXPECT_EQ(rig.snap().songIds, (SongIds{1, 2, 3, 2, 3, 4}));
  await(facade.clearUpcoming());
  EXPECT_EQ(rig.snap().songIds, SongIds{1});

  await(facade.seekTo(seconds(12)));
  EXPECT_TRUE(await(facade.savePositionNow()));
  // The position is stored as text in whole milliseconds, so 12 s reads "12000".
  EXPECT_EQ(await(rig.settings.store.readSetting("queue_position_ms")), "12000");
}

}  // namespace
