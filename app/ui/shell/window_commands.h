#pragma once

#include "app/library/library_root.h"
#include "app/model/playlist.h"
#include "app/model/song.h"
#include "app/playback/queue_state.h"
#include "app/ui/shell/play_commands.h"
#include "app/ui/shell/selection_actions.h"
#include "app/ui/shell/window_texts.h"
#include "kits/harbeck/hb_menu_model.h"

#include <array>
#include <functional>
#include <optional>
#include <set>

namespace velodia {

using WindowCommand = std::function<void()>;

// The columns the window's Columns menu toggles, in this order.
inline constexpr int kWindowColumnCount = 8;

// What the window's commands are computed from, read at each build.
struct WindowCommandInputs {
  PlayerMirror player;
  bool signedIn = false;
  WindowBackupSummary backup;
  bool textFieldFocused = false;
  bool tableHasRows = false;
  std::set<QString> hiddenColumns;
  SectionTarget section;
  bool undoAvailable = false;
  SelectionActions selection;
};

// What the commands run; the window fills every one.
struct WindowCommandHandlers {
  WindowCommand showAbout, openSettings, quit, newPlaylist, addFolder, addFiles, rescanFolders, closeWindow;
  WindowCommand undo, selectAll, find;
  std::function<void(int index)> openSectionAt;
  std::function<void(int column)> toggleColumn;
  WindowCommand toggleSidebar, toggleInspector, showDetails, goToCurrentSong, fullScreen;
  WindowCommand playPause, nextSong, previousSong, seekForward, seekBack, raiseVolume, lowerVolume, mute;
  WindowCommand shuffleToggle;
  std::function<void(RepeatMode mode)> setRepeat;
  WindowCommand signIn, requestSync, downloadEverything, signOut, backUpNow, toggleBackupPause,
      openCloudTrash;
  WindowCommand reopenWindow, showShortcuts, showReleaseNotes;
};

// Every command the window offers in its menus, keys and panes; an empty
// command is absent and disabled wherever it is offered.
struct WindowCommands {
  WindowCommand showAbout, openSettings, quit, newPlaylist, addFolder, addFiles, rescanFolders, closeWindow;
  WindowCommand undo, copy, selectAll, find;
  std::array<WindowCommand, 4> openSectionAt;
  std::array<bool, kWindowColumnCount> columnVisible{};
  std::array<WindowCommand, kWindowColumnCount> toggleColumn;
  WindowCommand toggleSidebar, toggleInspector, showDetails, goToCurrentSong, fullScreen;
  WindowCommand playPause, nextSong, previousSong, seekForward, seekBack, raiseVolume, lowerVolume, mute;
  WindowCommand shuffleToggle, repeatOff, repeatAll, repeatOne;
  bool shuffleOn = false;
  std::optional<RepeatMode> repeatMode;
  WindowCommand playSelection, playSelectionNext, addToQueue, toggleFavorite, goToAlbum, goToArtist, editInfo;
  WindowCommand showInFolder, copyFiles, download, removeFromThisComputer, moveToTrash;
  QList<Playlist> playlists;
  std::function<void(const Playlist&)> addToPlaylist;
  WindowCommand newPlaylistFromSelection;
  bool allFavorite = false;
  WindowCommand removeFromPlaylist;
  bool textFieldFocused = false;
  WindowCommand signIn;
  bool signedIn = false;
  WindowCommand requestSync, downloadEverything, signOut, backUpNow, toggleBackupPause;
  bool backupPaused = false;
  WindowCommand openCloudTrash, reopenWindow, showShortcuts, showReleaseNotes;
};

WindowCommands buildWindowCommands(const WindowCommandInputs& in, const WindowCommandHandlers& handlers);

// The insertion index that moves the selected rows one place up (step -1) or
// down (+1) in a playlist, counted before they are taken out; none when the
// block is at the edge or nothing is selected.
std::optional<int> moveInPlaylistTarget(QList<int> selectedRows, int step, int rowCount);

// The commands the sidebar runs.
struct SidebarCommands {
  std::function<void(const SectionTarget&)> openSection;
  WindowCommand addFolder;
  std::function<harbeck::HbMenuEntries(const LibraryRoot&)> folderMenu;
  WindowCommand newPlaylist;
  std::function<harbeck::HbMenuEntries(const Playlist&)> playlistMenu;
  std::function<void(const Playlist&, QList<qint64> songIds)> addSongsToPlaylist;
  std::function<void(QList<qint64> songIds)> newPlaylistFromSongs;
  // Only while the library is bound to the account.
  struct CloudTrash {
    int count = 0;
    WindowCommand open;
  };
  std::optional<CloudTrash> cloudTrash;
};

// The account card's two settings entries.
struct AccountCardCommands {
  WindowCommand openAccountSettings;
  WindowCommand openSettings;
};

// The notices panel's.
struct NoticesCommands {
  WindowCommand seeBackup;
  WindowCommand signIn;
};

// The transport bar's.
struct TransportCommands {
  std::function<void(const Song&)> openAlbumOf;
  std::function<void(const Song&)> openArtistOf;
  bool inspectorShown = false;
  WindowCommand toggleInspector;
};

// The settings dialog's folder commands, in their order.
struct FolderCommands {
  WindowCommand addFolder;
  std::function<void(const LibraryRoot&)> removeFolder;
  WindowCommand rescanAll;
  WindowCommand chooseAppFolder;
  WindowCommand clearPlayHistory;
};

// The settings dialog's account commands, in their order.
struct AccountCommands {
  WindowCommand signIn;
  WindowCommand downloadEverything;
  WindowCommand openCloudTrash;
  WindowCommand switchLibrary;
};

class AppLocalizations;

// What a folder's context menu needs besides the root.
struct FolderMenuInputs {
  std::set<QString> excludedFromBackup;
  bool catalogueHasOwner = false;
};
struct FolderMenuHandlers {
  std::function<void(const LibraryRoot&)> rescan;
  std::function<void(const LibraryRoot&)> showInFolder;
  std::function<void(const LibraryRoot&, bool include)> setIncluded;
  std::function<void(const LibraryRoot&)> remove;
};
harbeck::HbMenuEntries folderMenuEntries(const LibraryRoot& root, const FolderMenuInputs& in,
                                         const FolderMenuHandlers& handlers, const AppLocalizations& app);

}  // namespace velodia
