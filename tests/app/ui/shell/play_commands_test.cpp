/*
 * Tests how play and queue commands turn a section, a table state and a player state into calls on
 * the player. A fake player records each call with its arguments, and the rig collects toasts, so
 * a test compares whole lists and also notices a call too many. The commands remember which folder
 * was last played, because the source sent to the player does not name it. Several checks process
 * pending events first, since toasts and changes to that memory may follow a queue command with a
 * delay.
 */
#include "app/ui/shell/play_commands.h"

#include "app/messages/velodia_core_localizations.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;

namespace {

// One recorded player call. Fields that a kind does not use keep a neutral value, such as index -1
// outside "insert", so that the defaulted comparison can match the whole record.
struct PlayCall {
  QString kind;
  PlaySource source;
  SongIds ids;
  std::optional<int> start;
  std::optional<bool> shuffle;
  int index = -1;
  bool operator==(const PlayCall&) const = default;
};

class FakeWindowPlayer : public WindowPlayer {
 public:
  std::vector<PlayCall> calls;
  Task<void> playSource(PlaySource source, SongIds ids, std::optional<int> start,
                        std::optional<bool> shuffle) override {
    calls.push_back({"play", source, ids, start, shuffle, -1});
    return readyTask();
  }
  Task<void> appendToQueue(SongIds ids) override {
    calls.push_back({"append", {}, ids, std::nullopt, std::nullopt, -1});
    return readyTask();
  }
  Task<void> insertIntoQueue(int index, SongIds ids) override {
    calls.push_back({"insert", {}, ids, std::nullopt, std::nullopt, index});
    return readyTask();
  }
  Task<void> playNext(SongIds ids) override {
    calls.push_back({"next", {}, ids, std::nullopt, std::nullopt, -1});
    return readyTask();
  }
};

// The commands hold a reference to player and lambdas that point at this rig, so a rig must stay
// where it was built. The catalogue is fetched anew through core.get(), which lets a test take it
// away midway.
struct PlayRig {
  FakeWindowPlayer player;
  std::unique_ptr<VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});
  QStringList toasts;
  PlayCommands commands{player, [this] { return core.get(); }, [this](const QString& t) { toasts << t; }};
};

// Builds a loaded table whose rows stand in the order of the ids given, so a row index in a test
// is the position in that list.
SongsTableState tableOf(std::initializer_list<qint64> ids, SectionTarget section = songsSection()) {
  SongsTableState t;
  t.loaded = true;
  t.section = section;
  for (qint64 id : ids) t.rows << shellSong(id, QStringLiteral("t%1").arg(id));
  return t;
}

}  // namespace

TEST(PlayCommandsTest, SourcePerSection) {
  struct Case {
    SectionTarget section;
    PlaySource expected;
  };
  const Case cases[] = {
      {songsSection(), AllSongsSource{SongSort::title}},
      {playlistSection(3), PlaylistSource{3}},
      {collectionSection(LibraryCollection::favorites), FavoritesSource{}},
      {collectionSection(LibraryCollection::mostPlayed), MostPlayedSource{}},
      {collectionSection(LibraryCollection::recentlyPlayed), RecentlyPlayedSource{}},
      {collectionSection(LibraryCollection::recentlyAdded), RecentlyAddedSource{}},
      {artistSection("x"), ArtistSource{"x"}},
      {albumSection("a:::b"), AlbumSource{"a:::b"}},
      {albumsSection(), SelectionSource{}},
      {artistsSection(), SelectionSource{}},
      {folderSection("r"), SelectionSource{}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(currentQueueSource(c.section, tableOf({})), c.expected) << sectionId(c.section).toStdString();
  // Even a table sorted by artist plays the songs section as sorted by title.
  SongsTableState sorted = tableOf({});
  sorted.savedSort = {"artist", harbeck::HbSortDirection::descending};
  EXPECT_EQ(currentQueueSource(songsSection(), sorted), PlaySource(AllSongsSource{SongSort::title}));
  SongsTableState searching = tableOf({});
  // A search wins over the section, and its text is trimmed: "  night " becomes "night".
  searching.query = "  night ";
  EXPECT_EQ(currentQueueSource(albumsSection(), searching), PlaySource(SearchSource{"night"}));
}

// Six commands lead to four calls: the row outside the table and the empty table are dropped
// without reaching the player.
TEST(PlayCommandsTest, PlayAllShuffleRowsAndSelection) {
  PlayRig rig;
  SongsTableState table = tableOf({5, 3, 8});
  rig.commands.shuffleAllInSection(songsSection(), table);
  // Row 1 sends the full list and a start index, so playback can go on past the chosen song.
  // Shuffle is left unset here, while shuffleAllInSection sets it to true.
  rig.commands.playFromRow(songsSection(), table, 1);
  rig.commands.playFromRow(songsSection(), table, 3);  // outside: nothing
  // One selected song acts like its row: 8 is the third id, so the whole table plays from index 2.
  table.selectedIds = {8};
  rig.commands.playSelection(songsSection(), table);
  // With two selected, only those play, from index 0. They go out as 5, 8, as they stand in the
  // rows, not as the selection lists them.
  table.selectedIds = {8, 5};
  rig.commands.playSelection(songsSection(), table);
  rig.commands.playAllInSection(songsSection(), tableOf({}));  // nothing to play
  const PlaySource all = AllSongsSource{SongSort::title};
  EXPECT_EQ(rig.player.calls,
            (std::vector<PlayCall>{{"play", all, {5, 3, 8}, std::nullopt, true, -1},
                                   {"play", all, {5, 3, 8}, 1, std::nullopt, -1},
                                   {"play", all, {5, 3, 8}, 2, std::nullopt, -1},
                                   {"play", SelectionSource{}, {5, 8}, 0, std::nullopt, -1}}));
}

TEST(PlayCommandsTest, PlayedFolderIsRememberedUntilASelectionOrAnEmptyQueue) {
  PlayRig rig;
  SectionState sections;
  LibraryRoot root;
  root.id = "r1";
  root.displayName = "Music";
  sections.roots = {root};
  SongsTableState table = tableOf({1, 2}, folderSection("r1"));
  rig.commands.playAllInSection(folderSection("r1"), table);
  EXPECT_EQ(rig.player.calls.back().source, PlaySource(SelectionSource{}));
  // The folder's name is given only while the player's source is a selection; for another source
  // the remembered folder is ignored, as the next line checks.
  EXPECT_EQ(rig.commands.playedFolderName(sections, SelectionSource{}), "Music");
  EXPECT_FALSE(rig.commands.playedFolderName(sections, AllSongsSource{}));
  PlayerMirror playing;
  playing.queueNotEmpty = true;
  rig.commands.appendToQueue({1}, playing);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.commands.playedFolder(), "r1");
  // A default player state means an empty queue. Appending there starts a new queue that does not
  // come from the folder, so the folder is forgotten, while the append to a filled queue above
  // kept it.
  rig.commands.appendToQueue({1}, PlayerMirror{});
  QCoreApplication::processEvents();
  EXPECT_FALSE(rig.commands.playedFolder());

  // Sets the folder again, so that the selection below has something to clear.
  rig.commands.playAllInSection(folderSection("r1"), table);
  table.selectedIds = {1, 2};
  rig.commands.playSelection(folderSection("r1"), table);
  EXPECT_FALSE(rig.commands.playedFolder());
}

TEST(PlayCommandsTest, QueueToasts) {
  PlayRig rig;
  PlayerMirror playing;
  playing.queueNotEmpty = true;
  rig.commands.appendToQueue({1}, playing);
  rig.commands.appendToQueue({1, 2, 3}, playing);
  rig.commands.playNext({4}, playing);
  rig.commands.playNext({4, 5}, playing);
  // An empty list gives no toast, so five commands leave four texts. One song and several songs
  // have different wording.
  rig.commands.appendToQueue({}, playing);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.toasts, (QStringList{"Added to queue", "3 songs added to queue", "Playing next",
                                     "2 songs playing next"}));
  // Inserting into an empty queue adds at the end.
  rig.commands.insertIntoQueue(4, {7, 8}, PlayerMirror{});
  rig.commands.insertIntoQueue(1, {9}, playing);
  // The second to last call is the insert at 4, which became an append because the queue was
  // empty; the index is dropped with it.
  EXPECT_EQ(rig.player.calls[rig.player.calls.size() - 2].kind, "append");
  EXPECT_EQ(rig.player.calls.back(), (PlayCall{"insert", {}, {9}, std::nullopt, std::nullopt, 1}));
  // Lets the toasts of both inserts arrive while the catalogue still exists: 4 + 2 = 6, the number
  // that must not grow after the reset.
  QCoreApplication::processEvents();
  // No catalogue, no toast.
  rig.core.reset();
  rig.commands.appendToQueue({1}, playing);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.toasts.size(), 6);
}

TEST(PlayCommandsTest, DropsOnTheUpNextPanelInsertOrStartPlaying) {
  PlayRig rig;
  PlayerMirror playing;
  playing.queueNotEmpty = true;
  // With songs in the queue the drop goes in at its place and says so.
  rig.commands.dropIntoQueue(2, {5, 6}, playing);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.player.calls.back(), (PlayCall{"insert", {}, {5, 6}, std::nullopt, std::nullopt, 2}));
  EXPECT_EQ(rig.toasts, QStringList{"2 songs added to queue"});
  // On an empty queue the dropped songs play, in the order they were dragged,
  // and no folder is named for them.
  SectionState sections;
  LibraryRoot root;
  root.id = "r1";
  root.displayName = "Music";
  sections.roots = {root};
  // Plays a folder first, so the missing name after the drop proves that the drop cleared it.
  rig.commands.playAllInSection(folderSection("r1"), tableOf({1, 2}, folderSection("r1")));
  // The ids are out of numeric order on purpose of the check: a sorted list would be 7, 8, 9 and
  // fail the comparison.
  rig.commands.dropIntoQueue(0, {9, 7, 8}, PlayerMirror{});
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.player.calls.back(), (PlayCall{"play", SelectionSource{}, {9, 7, 8}, 0, std::nullopt, -1}));
  EXPECT_FALSE(rig.commands.playedFolderName(sections, SelectionSource{}));
  // Still the one toast from the insert; starting playback by a drop announces nothing.
  EXPECT_EQ(rig.toasts.size(), 1);
  // Nothing dropped, nothing done.
  const std::size_t calls = rig.player.calls.size();
  rig.commands.dropIntoQueue(0, {}, PlayerMirror{});
  EXPECT_EQ(rig.player.calls.size(), calls);
}
