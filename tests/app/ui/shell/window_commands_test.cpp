/*
 * Tests the functions that turn window state into commands and menus, without a window. A builder
 * takes a struct of inputs and a set of handlers and returns callables, where an empty one means
 * the command is not available now. CommandLog supplies the handlers and notes what ran, so a test
 * can check both that a command is there and that it reaches the right handler with the right
 * argument. The tables start from one shared state, change what the case is about and compare the
 * outcome; the small helpers for shared keys, moves and undo are tested directly.
 */
#include "app/ui/shell/window_commands.h"

#include "app/library/local_trash_undo.h"
#include "app/messages/app_localizations.h"
#include "app/model/undo_counter.h"
#include "tests/app/ui/shell/shell_fixtures.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::editedSong;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;

namespace {

// Every handler records its name when it runs.
struct CommandLog {
  // In the order the handlers ran. Those that take an argument write it into the entry, as in
  // "section3" or "addTo9".
  QStringList calls;
  // The returned command keeps a pointer to this log, so the log must outlive every command built
  // from it and must not be moved.
  WindowCommand named(const QString& name) {
    return [this, name] { calls << name; };
  }
  // Handlers are supplied whatever the state, so a command missing from the built set was left out
  // because of the inputs and not for want of a handler.
  WindowCommandHandlers handlers() {
    WindowCommandHandlers h;
    h.showAbout = named("about");
    h.openSettings = named("settings");
    h.quit = named("quit");
    h.newPlaylist = named("newPlaylist");
    h.addFolder = named("addFolder");
    h.addFiles = named("addFiles");
    h.rescanFolders = named("rescan");
    h.closeWindow = named("close");
    h.undo = named("undo");
    h.selectAll = named("selectAll");
    h.find = named("find");
    h.openSectionAt = [this](int i) { calls << QStringLiteral("section%1").arg(i); };
    h.toggleColumn = [this](int i) { calls << QStringLiteral("column%1").arg(i); };
    h.toggleSidebar = named("sidebar");
    h.toggleInspector = named("inspector");
    h.showDetails = named("details");
    h.goToCurrentSong = named("current");
    h.fullScreen = named("fullScreen");
    h.playPause = named("playPause");
    h.nextSong = named("next");
    h.previousSong = named("previous");
    h.seekForward = named("forward");
    h.seekBack = named("back");
    h.raiseVolume = named("up");
    h.lowerVolume = named("down");
    h.mute = named("mute");
    h.shuffleToggle = named("shuffle");
    // Logged as the enum's number: off is repeat0 and one is repeat2, as the argument test
    // expects.
    h.setRepeat = [this](RepeatMode m) { calls << QStringLiteral("repeat%1").arg(int(m)); };
    h.signIn = named("signIn");
    h.requestSync = named("sync");
    h.downloadEverything = named("downloadEverything");
    h.signOut = named("signOut");
    h.backUpNow = named("backUpNow");
    h.toggleBackupPause = named("pause");
    h.openCloudTrash = named("cloudTrash");
    h.reopenWindow = named("reopen");
    h.showShortcuts = named("shortcuts");
    h.showReleaseNotes = named("releaseNotes");
    return h;
  }
  SelectionHandlers selectionHandlers() {
    SelectionHandlers h;
    h.playSelection = named("play");
    h.playSelectionNext = named("playNext");
    h.addToQueue = named("queue");
    h.addToPlaylist = [this](const Playlist& p) { calls << QStringLiteral("addTo%1").arg(p.id); };
    h.newPlaylistFromSelection = named("newFromSelection");
    h.toggleFavorite = named("favorite");
    // The key is logged as it arrives, which lets a test see the group key the builder worked out
    // from the selection.
    h.goToAlbum = [this](const QString& key) { calls << "album:" + key; };
    h.goToArtist = [this](const QString& key) { calls << "artist:" + key; };
    h.editInfo = named("edit");
    h.showInFolder = named("reveal");
    h.copyFiles = named("copyFiles");
    h.removeFromPlaylist = named("removeFromPlaylist");
    h.moveToTrash = named("trash");
    h.download = named("download");
    h.removeFromThisComputer = named("offload");
    return h;
  }
};

// Song 1 is current in a queue that is not empty, with repeat all and shuffle on: the values that
// the "playing" case expects to find copied into the commands.
PlayerMirror playingMirror() {
  PlayerMirror m;
  m.currentSongId = 1;
  m.queueNotEmpty = true;
  m.repeat = RepeatMode::all;
  m.shuffle = true;
  return m;
}

// An empty command converts to false. That is the only sign of an unavailable command, so presence
// can be tested without running anything.
bool present(const WindowCommand& c) {
  return bool(c);
}

}  // namespace

// `edit` changes the shared inputs before the build and `check` reads the result after it. The
// shared state is signed in, playing, with rows and something to undo, so a case mostly shows what
// disappears when one part of that is taken away.
TEST(WindowCommands, PresenceFollowsTheWindowState) {
  struct Case {
    const char* name;
    std::function<void(WindowCommandInputs&)> edit;
    std::function<void(const WindowCommands&)> check;
  };
  const std::vector<Case> cases{
      {"empty queue: every playback command absent, repeat unknown",
       [](WindowCommandInputs& in) { in.player = {}; },
       [](const WindowCommands& c) {
         for (const WindowCommand* cmd :
              {&c.playPause, &c.nextSong, &c.previousSong, &c.seekForward, &c.seekBack, &c.raiseVolume,
               &c.lowerVolume, &c.mute, &c.shuffleToggle, &c.repeatOff, &c.repeatAll, &c.repeatOne,
               &c.goToCurrentSong})
           EXPECT_FALSE(present(*cmd));
         // No value is different from RepeatMode::off: with an empty queue there is no mode to
         // tick at all.
         EXPECT_FALSE(c.repeatMode.has_value());
       }},
      {"playing: playback present, flags mirrored", [](WindowCommandInputs&) {},
       [](const WindowCommands& c) {
         EXPECT_TRUE(present(c.playPause) && present(c.mute) && present(c.repeatOne));
         EXPECT_EQ(c.repeatMode, RepeatMode::all);
         EXPECT_TRUE(c.shuffleOn);
         EXPECT_TRUE(present(c.goToCurrentSong));
       }},
      {"text focus: the flag is set, the commands stay (the menu disables them)",
       [](WindowCommandInputs& in) { in.textFieldFocused = true; },
       [](const WindowCommands& c) {
         EXPECT_TRUE(c.textFieldFocused);
         EXPECT_TRUE(present(c.selectAll) && present(c.find));
       }},
      {"bound with backup on: backup commands and cloud Trash present",
       [](WindowCommandInputs& in) {
         in.backup.binding = WindowBackupBinding::bound;
         in.backup.enabled = true;
       },
       [](const WindowCommands& c) {
         EXPECT_TRUE(present(c.backUpNow) && present(c.toggleBackupPause) && present(c.openCloudTrash));
       }},
      {"bound, backup off but paused by the user: only the pause toggle and the Trash",
       [](WindowCommandInputs& in) {
         in.backup.binding = WindowBackupBinding::bound;
         in.backup.userPaused = true;
       },
       [](const WindowCommands& c) {
         EXPECT_FALSE(present(c.backUpNow));
         // Backing up now needs backup to be on, but the pause toggle also appears when only the
         // user's pause is set, so that a pause can still be lifted.
         EXPECT_TRUE(present(c.toggleBackupPause) && present(c.openCloudTrash));
         EXPECT_TRUE(c.backupPaused);
       }},
      {"other owner: no backup commands, sync, download and sign out stay",
       [](WindowCommandInputs& in) {
         in.signedIn = true;
         in.backup.binding = WindowBackupBinding::otherOwner;
         in.backup.enabled = true;
       },
       [](const WindowCommands& c) {
         // Backup is enabled in this case, so it is the binding to another owner that removes the
         // three commands. The account commands do not depend on the binding.
         EXPECT_FALSE(present(c.backUpNow) || present(c.toggleBackupPause) || present(c.openCloudTrash));
         EXPECT_TRUE(present(c.requestSync) && present(c.downloadEverything) && present(c.signOut));
         EXPECT_TRUE(c.signedIn);
       }},
      {"signed out: no backup commands, sign in present",
       [](WindowCommandInputs& in) { in.signedIn = false; },
       [](const WindowCommands& c) {
         EXPECT_FALSE(c.signedIn);
         // Sign in is there when signed in too, as the list of constant commands below shows; the
         // signedIn flag is what tells the two states apart.
         EXPECT_TRUE(present(c.signIn));
         EXPECT_FALSE(present(c.backUpNow) || present(c.openCloudTrash));
       }},
      {"albums overview: no column toggles, visibility still reported",
       [](WindowCommandInputs& in) { in.section = albumsSection(); },
       [](const WindowCommands& c) {
         // Toggles depend on the section, visibility only on the hidden columns. With the default
         // set, columns 0 and 1 are shown and 4 is hidden, here as anywhere else.
         for (const WindowCommand& t : c.toggleColumn) EXPECT_FALSE(present(t));
         EXPECT_TRUE(c.columnVisible[0] && c.columnVisible[1]);
         EXPECT_FALSE(c.columnVisible[4]);
       }},
      {"artists overview: no column toggles", [](WindowCommandInputs& in) { in.section = artistsSection(); },
       [](const WindowCommands& c) {
         for (const WindowCommand& t : c.toggleColumn) EXPECT_FALSE(present(t));
       }},
      {"songs: every toggle but the title's", [](WindowCommandInputs&) {},
       [](const WindowCommands& c) {
         EXPECT_FALSE(present(c.toggleColumn[0]));
         // Starts at 1 because column 0 is the title, which cannot be hidden and so never gets a
         // toggle.
         for (int i = 1; i < kWindowColumnCount; ++i) EXPECT_TRUE(present(c.toggleColumn[i])) << i;
       }},
      {"no rows: no select all; nothing to undo: no undo",
       [](WindowCommandInputs& in) {
         in.tableHasRows = false;
         in.undoAvailable = false;
       },
       [](const WindowCommands& c) { EXPECT_FALSE(present(c.selectAll) || present(c.undo)); }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandLog log;
    // The section is left at its default. The "songs" case edits nothing and still expects column
    // toggles, so it rests on that default being a section that has them.
    WindowCommandInputs in;
    in.player = playingMirror();
    in.signedIn = true;
    in.tableHasRows = true;
    in.undoAvailable = true;
    in.hiddenColumns = defaultHiddenColumns();
    tc.edit(in);
    const WindowCommands c = buildWindowCommands(in, log.handlers());
    // Always there, whatever the state.
    for (const WindowCommand* cmd :
         {&c.showAbout,          &c.openSettings,  &c.quit,         &c.newPlaylist,   &c.addFolder,
          &c.addFiles,           &c.rescanFolders, &c.closeWindow,  &c.find,          &c.toggleSidebar,
          &c.toggleInspector,    &c.showDetails,   &c.fullScreen,   &c.signIn,        &c.requestSync,
          &c.downloadEverything, &c.signOut,       &c.reopenWindow, &c.showShortcuts, &c.showReleaseNotes})
      EXPECT_TRUE(present(*cmd));
    for (const WindowCommand& open : c.openSectionAt) EXPECT_TRUE(present(open));
    tc.check(c);
  }
}

// Indexed and repeat commands carry their argument inside them: the caller passes nothing, and
// openSectionAt[3] must still hand 3 to the shared openSectionAt handler.
TEST(WindowCommands, CommandsRunTheirHandlerWithTheirArgument) {
  CommandLog log;
  WindowCommandInputs in;
  in.player = playingMirror();
  const WindowCommands c = buildWindowCommands(in, log.handlers());
  c.openSectionAt[3]();
  c.toggleColumn[7]();
  c.repeatOne();
  c.repeatOff();
  EXPECT_EQ(log.calls, QStringList({"section3", "column7", "repeat2", "repeat0"}));
}

// Runs selections against sign-in, reachable files, section and search, and compares the exact set
// of optional actions in each case.
TEST(SelectionActions, PresenceFollowsTheSelection) {
  const SongPtr a = shellSong(1, "A", "Band", "Night");
  const SongPtr b = shellSong(2, "B", "Band", "Night");
  const SongPtr other = shellSong(3, "C", "Other", "Day");
  const SongPtr noAlbum = shellSong(4, "D", "Band");
  // The two account songs differ only in having a file. The one without can be downloaded; the one
  // with a file can have it removed from this computer.
  const SongPtr cloudOnly = editedSong(shellSong(5, "E", "Band", "Night"), [](Song& s) {
    s.hasFile = false;
    s.fromAccount = true;
  });
  const SongPtr downloaded =
      editedSong(shellSong(6, "F", "Band", "Night"), [](Song& s) { s.fromAccount = true; });
  const LibrarySnapshotPtr library = shellSnapshot({a, b, other, noAlbum, cloudOnly, downloaded});
  // Names of the files that can be reached now. The cloud-only song has no file and is left out;
  // the case with an empty set stands for a folder that is not available.
  QSet<QString> reachable{a->fileName, b->fileName, other->fileName, noAlbum->fileName, downloaded->fileName};

  struct Case {
    const char* name;
    SongList selected;
    bool signedIn;
    QSet<QString> reachable;
    SectionTarget section;
    bool searching;
    QStringList present;  // beside play, playNext, queue, addTo, newFromSelection, favorite, trash
    QStringList absent;
  };
  // The actions that come and go. The loop at the end tests each of these names both ways, so an
  // action that a case does not list must be absent.
  const QStringList all{"album",    "artist", "edit", "reveal", "copyFiles", "removeFromPlaylist",
                        "download", "offload"};
  // The rules behind the rows: album and artist need one key shared by the whole selection; edit
  // and reveal need a single song, and reveal a reachable file as well. Copying needs just one
  // reachable file, so the cloud-only song with the downloaded one still offers it. Download and
  // offload need a signed-in account. Removing from a playlist needs a playlist section and no
  // search, since a search takes it away even while the section stays the same.
  const std::vector<Case> cases{
      {"one song in its album",
       {a},
       false,
       reachable,
       songsSection(),
       false,
       {"album", "artist", "edit", "reveal", "copyFiles"},
       {}},
      {"a song without an album",
       {noAlbum},
       false,
       reachable,
       songsSection(),
       false,
       {"artist", "edit", "reveal", "copyFiles"},
       {}},
      {"two artists", {a, other}, false, reachable, songsSection(), false, {"copyFiles"}, {}},
      {"two songs of one album",
       {a, b},
       false,
       reachable,
       songsSection(),
       false,
       {"album", "artist", "copyFiles"},
       {}},
      {"the file's folder is unavailable",
       {a},
       false,
       {},
       songsSection(),
       false,
       {"album", "artist", "edit"},
       {}},
      {"signed out with a cloud-only song",
       {cloudOnly, downloaded},
       false,
       reachable,
       songsSection(),
       false,
       {"album", "artist", "copyFiles"},
       {}},
      {"signed in with a cloud-only and a downloaded song",
       {cloudOnly, downloaded},
       true,
       reachable,
       songsSection(),
       false,
       {"album", "artist", "copyFiles", "download", "offload"},
       {}},
      {"in a playlist",
       {a},
       false,
       reachable,
       playlistSection(9),
       false,
       {"album", "artist", "edit", "reveal", "copyFiles", "removeFromPlaylist"},
       {}},
      {"in a playlist during a search",
       {a},
       false,
       reachable,
       playlistSection(9),
       true,
       {"album", "artist", "edit", "reveal", "copyFiles"},
       {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandLog log;
    SelectionInputs in;
    in.selected = tc.selected;
    // The group keys for album and artist are looked up in this index, so it has to come from the
    // same snapshot as the selected songs.
    in.index = library->index;
    in.availableFileKeys = tc.reachable;
    in.section = tc.section;
    in.searchActive = tc.searching;
    in.signedIn = tc.signedIn;
    in.playlists = {Playlist{9, "Mix"}};
    const SelectionActions s = buildSelectionActions(in, log.selectionHandlers());
    // These seven need only a selection that is not empty, so they are expected in every case.
    EXPECT_TRUE(s.playSelection && s.playSelectionNext && s.addToQueue && s.addToPlaylist &&
                s.newPlaylistFromSelection && s.toggleFavorite && s.moveToTrash);
    const std::map<QString, bool> shown{
        {"album", bool(s.goToAlbum)},     {"artist", bool(s.goToArtist)},
        {"edit", bool(s.editInfo)},       {"reveal", bool(s.showInFolder)},
        {"copyFiles", bool(s.copyFiles)}, {"removeFromPlaylist", bool(s.removeFromPlaylist)},
        {"download", bool(s.download)},   {"offload", bool(s.removeFromThisComputer)}};
    for (const QString& name : all)
      EXPECT_EQ(shown.at(name), tc.present.contains(name)) << name.toStdString();
    EXPECT_EQ(s.signedIn, tc.signedIn);
    EXPECT_EQ(s.playlists.size(), 1);
  }
}

// With nothing selected, the playlists and the sign-in flag still pass through, since they do not
// come from the selection.
TEST(SelectionActions, EmptySelectionKeepsOnlyTheListsAndFlags) {
  CommandLog log;
  SelectionInputs in;
  in.signedIn = true;
  in.playlists = {Playlist{1, "One"}, Playlist{2, "Two"}};
  const SelectionActions s = buildSelectionActions(in, log.selectionHandlers());
  EXPECT_FALSE(s.playSelection || s.addToPlaylist || s.toggleFavorite || s.moveToTrash || s.download);
  // "All are favorites" would hold trivially for no songs; the builder must answer false instead.
  EXPECT_FALSE(s.allFavorite);
  EXPECT_TRUE(s.signedIn);
  EXPECT_EQ(s.playlists.size(), 2);
}

TEST(SelectionActions, AllFavoriteAndTheSharedKeysReachTheirHandlers) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
  // A song counts as a favorite when favoritedAt has a value. Songs a and b have one and c does
  // not.
  const SongPtr a = editedSong(shellSong(1, "A", "Band", "Night"), [&](Song& s) { s.favoritedAt = now; });
  const SongPtr b = editedSong(shellSong(2, "B", "Band", "Night"), [&](Song& s) { s.favoritedAt = now; });
  const SongPtr c = shellSong(3, "C", "Band", "Night");
  const LibrarySnapshotPtr library = shellSnapshot({a, b, c});
  CommandLog log;
  SelectionInputs in;
  in.index = library->index;
  in.selected = {a, b};
  SelectionActions s = buildSelectionActions(in, log.selectionHandlers());
  EXPECT_TRUE(s.allFavorite);
  s.goToAlbum();
  s.goToArtist();
  // Keys are in lower case, and the album key joins album and artist: "Night" by "Band" gives
  // night:::band, so albums of the same name by different artists stay apart.
  EXPECT_EQ(log.calls, QStringList({"album:night:::band", "artist:band"}));
  in.selected = {a, c};
  // One song that is not a favorite is enough to clear the flag.
  EXPECT_FALSE(buildSelectionActions(in, log.selectionHandlers()).allFavorite);
}

// commonValue gives a key only when every item has one and they are all equal. An empty list gives
// none, and so does an item without a key, whether it comes first as in {-1, 1} or last as in {3,
// -1}.
TEST(SelectionActions, CommonValueTable) {
  using Key = std::optional<QString>;
  // Negative numbers have no key and the others are keyed by their last digit, so 3, 13 and 23
  // share "3" while 3 and 4 differ.
  const auto lookup = [](int v) -> Key { return v < 0 ? Key() : Key(QString::number(v % 10)); };
  const std::vector<std::pair<std::vector<int>, Key>> cases{{{}, Key()},     {{-1, 1}, Key()},
                                                            {{3}, Key("3")}, {{3, 13, 23}, Key("3")},
                                                            {{3, 4}, Key()}, {{3, -1}, Key()}};
  for (const auto& [list, expected] : cases) EXPECT_EQ(commonValue(list, lookup), expected);
}

TEST(SelectionActions, GroupKeysComeFromTheirIndexAndGoWithIt) {
  const SongPtr a = shellSong(1, "A", "Band", "Night");
  // An album name of nothing but spaces counts as no album, while the artist of the same song
  // still has its key.
  const SongPtr spaces = shellSong(2, "B", "Band", "   ");
  LibrarySnapshotPtr first = shellSnapshot({a, spaces});
  EXPECT_EQ(albumOfSong(first->index, *a), QString("night:::band"));
  EXPECT_EQ(albumOfSong(first->index, *spaces), std::nullopt);
  EXPECT_EQ(artistOfSong(first->index, *spaces), QString("band"));
  // The same song under a new index after a change of its tags.
  const SongPtr renamed = editedSong(a, [](Song& s) { s.artist = "Other"; });
  LibrarySnapshotPtr second = shellSnapshot({renamed});
  EXPECT_EQ(artistOfSong(second->index, *renamed), QString("other"));
  // The first index still answers "band" for song 1 while the second says "other". A key is only
  // good with the index it came from and must be looked up again after a change.
  EXPECT_EQ(artistOfSong(first->index, *a), QString("band"));
  // A null index is allowed and means no key.
  EXPECT_EQ(albumOfSong(nullptr, *a), std::nullopt);
}

// The target is a place to insert at, counted while the moved rows are still in the list. Going up
// it is the lowest row less one: {5, 3} gives 2, whatever the order of the rows. Going down it is
// the highest row plus two, past the row below: {4} gives 6, and {7, 8} gives 10, the end of a
// list of ten. An empty selection, row 0 going up and row 9 going down have no target.
TEST(WindowCommands, MoveInPlaylistTargets) {
  struct Case {
    QList<int> rows;
    int step;
    std::optional<int> target;
  };
  const std::vector<Case> cases{
      {{}, -1, std::nullopt}, {{0}, -1, std::nullopt}, {{4}, -1, 3},   {{5, 3}, -1, 2}, {{4}, 1, 6},
      {{9}, 1, std::nullopt}, {{7, 8}, 1, 10},         {{3, 5}, 1, 7},
  };
  for (const Case& tc : cases) EXPECT_EQ(moveInPlaylistTarget(tc.rows, tc.step, 10), tc.target);
}

// pickUndo takes pointers so that null can mean "nothing to undo here". The numbers can be
// compared only because both kinds of action draw from one counter; the higher one is the newer.
TEST(WindowCommands, UndoTakesTheNewerActionByTheSharedCounter) {
  UndoCounter counter;
  // A move to the Trash, then a playlist removal: the removal goes first.
  const int trash = counter.next();
  const int removal = counter.next();
  EXPECT_EQ(pickUndo(&removal, &trash), UndoTarget::playlistRemoval);
  // Once undone, the move comes next while it is still pending...
  EXPECT_EQ(pickUndo(nullptr, &trash), UndoTarget::trashMove);
  // ...and nothing once it settled.
  EXPECT_EQ(pickUndo(nullptr, nullptr), UndoTarget::none);
  // A removal, then a move: the move goes first; a removal alone goes when the move cannot be undone.
  const int laterTrash = counter.next();
  EXPECT_EQ(pickUndo(&removal, &laterTrash), UndoTarget::trashMove);
  EXPECT_EQ(pickUndo(&removal, nullptr), UndoTarget::playlistRemoval);
}

// The menu always has the same five entries in the same order. An entry that cannot be used keeps
// its place and loses only its onSelected, unlike the window commands, where the whole command is
// empty.
TEST(WindowCommands, FolderMenuTable) {
  const std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(Locale{"en", {}, {}});
  LibraryRoot root;
  root.id = "r1";
  root.path = "/music";
  root.displayName = "music";
  struct Case {
    const char* name;
    bool available;
    bool excluded;
    bool owner;
    bool showEnabled;
    bool backupEnabled;
    bool ticked;
    QString selectBackup;  // what selecting the backup item asks
  };
  // Selecting the backup item asks for the opposite of its tick: an included folder sends include
  // 0 and an excluded one include 1. Without an owner the item cannot be selected, but it stays
  // ticked because the folder is not in the excluded set.
  const std::vector<Case> cases{
      {"available, included, owner", true, false, true, true, true, true, "include:r1:0"},
      {"excluded, owner", true, true, true, true, true, false, "include:r1:1"},
      {"unavailable, no owner", false, false, false, false, false, true, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    root.available = tc.available;
    QStringList calls;
    // The handlers write to this round's `calls` by reference, so entries built from them must not
    // be used after the round ends.
    FolderMenuHandlers h;
    h.rescan = [&](const LibraryRoot& r) { calls << "rescan:" + r.id; };
    h.showInFolder = [&](const LibraryRoot& r) { calls << "show:" + r.id; };
    h.setIncluded = [&](const LibraryRoot& r, bool include) {
      calls << QStringLiteral("include:%1:%2").arg(r.id).arg(int(include));
    };
    h.remove = [&](const LibraryRoot& r) { calls << "remove:" + r.id; };
    FolderMenuInputs in;
    // Exclusion goes by the folder's id, not by its path or name.
    if (tc.excluded) in.excludedFromBackup = {"r1"};
    in.catalogueHasOwner = tc.owner;
    const harbeck::HbMenuEntries entries = folderMenuEntries(root, in, h, *app);
    // An ASSERT and not an EXPECT, because the lines below index up to entry 4.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].item()->label, "Rescan");
    EXPECT_EQ(entries[1].item()->label, "Show in folder");
    EXPECT_EQ(bool(entries[1].item()->onSelected), tc.showEnabled);
    EXPECT_EQ(entries[2].item()->label, "Included in backup");
    EXPECT_EQ(entries[2].item()->checked, tc.ticked);
    EXPECT_EQ(bool(entries[2].item()->onSelected), tc.backupEnabled);
    EXPECT_TRUE(entries[3].isDivider());
    EXPECT_EQ(entries[4].item()->label, "Remove from library…");
    if (tc.backupEnabled) {
      entries[2].item()->onSelected();
      EXPECT_EQ(calls.last(), tc.selectBackup);
    }
    // Run without a guard in every case: a folder can be removed from the library even when it is
    // unavailable or the catalogue has no owner.
    entries[4].item()->onSelected();
    EXPECT_EQ(calls.last(), "remove:r1");
  }
}
