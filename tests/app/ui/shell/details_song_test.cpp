/*
 * Runs the choice of the song for the details pane through a table of selections, players and
 * section maps. One selected song decides, no selection falls back to the song playing, and
 * several selected give nothing.
 */
#include "app/ui/shell/details_song.h"

#include "tests/app/ui/shell/shell_fixtures.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::editedSong;
using velodia::testing::shellSong;

TEST(DetailsSong, TheSelectionOrTheSongPlayingDecides) {
  const SongPtr a = shellSong(1, "A");
  const SongPtr b = shellSong(2, "B");
  const SongPtr playing = shellSong(3, "Playing");
  // The section holds newer records of 1 and 3: an edit shows at once.
  const SongPtr editedA = editedSong(a, [](Song& s) { s.title = "A, edited"; });
  const SongPtr editedPlaying = editedSong(playing, [](Song& s) { s.title = "Playing, edited"; });
  // Song 2 is left out on purpose: selecting it shows that the selected record itself is used when
  // the section has none.
  SongIdMap section;
  section.insert(1, editedA);
  section.insert(3, editedPlaying);

  struct Case {
    const char* name;
    SongList selected;
    PlayerMirror player;
    // May be null. A selected song still stands on its own then, but the playing one is known only
    // by its id and can't be found.
    const SongIdMap* sectionSongs;
    std::optional<QString> title;
  };
  const PlayerMirror queued{3, true};
  // A current id with an empty queue doesn't count as playing.
  const PlayerMirror emptyQueue{3, false};
  const PlayerMirror nothingPlaying{std::nullopt, true};
  const std::vector<Case> cases{
      {"one selected", {b}, queued, &section, "B"},
      {"one selected, the section's record", {a}, queued, &section, "A, edited"},
      {"one selected, no section", {a}, queued, nullptr, "A"},
      {"none selected: the song playing", {}, queued, &section, "Playing, edited"},
      {"none selected, the queue empty", {}, emptyQueue, &section, std::nullopt},
      {"none selected, nothing current", {}, nothingPlaying, &section, std::nullopt},
      {"none selected, the playing song not in the section", {}, queued, nullptr, std::nullopt},
      {"two selected", {a, b}, queued, &section, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Song> song = detailsSongFor(c.player, c.selected, c.sectionSongs);
    // Titles are compared because they tell an edited record from the older one with the same id.
    EXPECT_EQ(song ? std::optional<QString>(song->title) : std::nullopt, c.title);
  }
}
