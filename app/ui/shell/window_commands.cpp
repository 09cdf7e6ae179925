/*
 * Decides which of the window's commands can run now. buildWindowCommands copies a handler into
 * the result when the inputs allow it and otherwise leaves that command empty, which is how a menu
 * sees it as unavailable. The result is a snapshot, so it has to be built again when the player,
 * selection, section, sign-in or backup state changes. A folder's context menu follows the same
 * convention, while moveInPlaylistTarget works out where a block of playlist rows goes.
 */
#include "app/ui/shell/window_commands.h"

#include "app/messages/app_localizations.h"

#include <algorithm>

namespace velodia {

WindowCommands buildWindowCommands(const WindowCommandInputs& in, const WindowCommandHandlers& h) {
  WindowCommands c;
  c.showAbout = h.showAbout;
  c.openSettings = h.openSettings;
  c.quit = h.quit;
  c.newPlaylist = h.newPlaylist;
  c.addFolder = h.addFolder;
  c.addFiles = h.addFiles;
  c.rescanFolders = h.rescanFolders;
  c.closeWindow = h.closeWindow;
  if (in.undoAvailable) c.undo = h.undo;
  c.copy = in.selection.copyFiles;
  if (in.tableHasRows) c.selectAll = h.selectAll;
  c.find = h.find;
  // Tested before wrapping: a lambda around an empty handler would itself count as present and
  // throw std::bad_function_call when run.
  if (h.openSectionAt)
    for (int i = 0; i < 4; ++i) c.openSectionAt[i] = [open = h.openSectionAt, i] { open(i); };

  // Must hold at least kWindowColumnCount keys, in the order of the Columns menu, since the loop
  // indexes it up to 7.
  const QStringList& columns = songsColumnKeys();
  const bool listsSongs = in.section.showsSongsTable();
  for (int i = 0; i < kWindowColumnCount; ++i) {
    c.columnVisible[i] = !in.hiddenColumns.count(columns[i]);
    // The title column is never hidden.
    if (i > 0 && listsSongs && h.toggleColumn)
      c.toggleColumn[i] = [toggle = h.toggleColumn, i] { toggle(i); };
  }
  c.toggleSidebar = h.toggleSidebar;
  c.toggleInspector = h.toggleInspector;
  c.showDetails = h.showDetails;
  if (in.player.currentSongId) c.goToCurrentSong = h.goToCurrentSong;
  c.fullScreen = h.fullScreen;

  if (in.player.queueNotEmpty) {
    c.playPause = h.playPause;
    c.nextSong = h.nextSong;
    c.previousSong = h.previousSong;
    c.seekForward = h.seekForward;
    c.seekBack = h.seekBack;
    c.raiseVolume = h.raiseVolume;
    c.lowerVolume = h.lowerVolume;
    c.mute = h.mute;
    c.shuffleToggle = h.shuffleToggle;
    if (h.setRepeat) {
      c.repeatOff = [set = h.setRepeat] { set(RepeatMode::off); };
      c.repeatAll = [set = h.setRepeat] { set(RepeatMode::all); };
      c.repeatOne = [set = h.setRepeat] { set(RepeatMode::one); };
    }
    // Set only with a queue, so the repeat entries have no tick when nothing is queued; shuffleOn
    // below is copied either way.
    c.repeatMode = in.player.repeat;
  }
  c.shuffleOn = in.player.shuffle;

  const SelectionActions& s = in.selection;
  c.playSelection = s.playSelection;
  c.playSelectionNext = s.playSelectionNext;
  c.addToQueue = s.addToQueue;
  c.toggleFavorite = s.toggleFavorite;
  c.goToAlbum = s.goToAlbum;
  c.goToArtist = s.goToArtist;
  c.editInfo = s.editInfo;
  c.showInFolder = s.showInFolder;
  c.copyFiles = s.copyFiles;
  c.download = s.download;
  c.removeFromThisComputer = s.removeFromThisComputer;
  c.moveToTrash = s.moveToTrash;
  c.playlists = s.playlists;
  c.addToPlaylist = s.addToPlaylist;
  c.newPlaylistFromSelection = s.newPlaylistFromSelection;
  c.allFavorite = s.allFavorite;
  c.removeFromPlaylist = s.removeFromPlaylist;

  c.textFieldFocused = in.textFieldFocused;
  c.signIn = h.signIn;
  c.signedIn = in.signedIn;
  c.requestSync = h.requestSync;
  c.downloadEverything = h.downloadEverything;
  c.signOut = h.signOut;
  const bool bound = in.backup.binding == WindowBackupBinding::bound;
  if (bound && in.backup.enabled) c.backUpNow = h.backUpNow;
  // A user pause keeps the toggle even with the backup disabled, or the pause could not be lifted
  // here.
  if (bound && (in.backup.enabled || in.backup.userPaused)) c.toggleBackupPause = h.toggleBackupPause;
  c.backupPaused = in.backup.userPaused;
  if (bound) c.openCloudTrash = h.openCloudTrash;
  c.reopenWindow = h.reopenWindow;
  c.showShortcuts = h.showShortcuts;
  c.showReleaseNotes = h.showReleaseNotes;
  return c;
}

std::optional<int> moveInPlaylistTarget(QList<int> selectedRows, int step, int rowCount) {
  if (selectedRows.isEmpty() || (step != -1 && step != 1)) return std::nullopt;
  std::sort(selectedRows.begin(), selectedRows.end());
  // Counted before the block is taken out: +2 lands after the row that follows it.
  const int target = step < 0 ? selectedRows.first() - 1 : selectedRows.last() + 2;
  // Of 5 rows, selected rows 2 and 3 give 1 going up and 5 going down; 5 equals rowCount, the slot
  // after the last row, and is valid. Row 0 going up gives -1 and row 4 going down gives 6, so
  // neither moves.
  if (target < 0 || target > rowCount) return std::nullopt;
  return target;
}

harbeck::HbMenuEntries folderMenuEntries(const LibraryRoot& root, const FolderMenuInputs& in,
                                         const FolderMenuHandlers& h, const AppLocalizations& app) {
  harbeck::HbMenuEntries entries;
  harbeck::HbMenuItem rescan{app.rescan(), nullptr, std::nullopt, std::nullopt, std::nullopt};
  // The root is captured by value, so the entry stays usable after the caller's reference is gone.
  if (h.rescan) rescan.onSelected = [f = h.rescan, root] { f(root); };
  entries.emplace_back(std::move(rescan));

  harbeck::HbMenuItem show{app.showInFolder(), nullptr, std::nullopt, std::nullopt, std::nullopt};
  if (root.available && h.showInFolder) show.onSelected = [f = h.showInFolder, root] { f(root); };
  entries.emplace_back(std::move(show));

  // Roots are included unless listed, so a root with no entry shows a tick. The callback negates
  // the state captured here: choosing a ticked root sends false.
  const bool included = !in.excludedFromBackup.count(root.id);
  harbeck::HbMenuItem backup{app.includedInBackup(), nullptr, std::nullopt, std::nullopt, included};
  // Ticking it includes the root again; unticking leaves it out.
  if (in.catalogueHasOwner && h.setIncluded)
    backup.onSelected = [f = h.setIncluded, root, included] { f(root, !included); };
  entries.emplace_back(std::move(backup));

  entries.emplace_back(harbeck::HbMenuDivider{});
  harbeck::HbMenuItem remove{app.removeFromLibraryEllipsis(), nullptr, std::nullopt, std::nullopt,
                             std::nullopt};
  if (h.remove) remove.onSelected = [f = h.remove, root] { f(root); };
  entries.emplace_back(std::move(remove));
  return entries;
}

}  // namespace velodia
