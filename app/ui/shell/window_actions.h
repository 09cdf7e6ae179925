#pragma once

#include "app/core/task.h"
#include "app/library/action_window.h"
#include "app/library/library_root.h"
#include "app/model/playlist.h"
#include "app/model/playlist_action_ports.h"
#include "app/model/song.h"
#include "kits/harbeck/hb_menu_model.h"

#include <QDateTime>
#include <QObject>

#include <memory>
#include <optional>
#include <set>

namespace velodia {

// The settings dialog's pages the window opens it at.
enum class SettingsPage { appearance, library, account, backup, more };

// The signed-in user as the account card shows it.
struct WindowAccountUser {
  QString id;
  std::optional<QString> displayName;
  std::optional<QString> email;
  bool operator==(const WindowAccountUser&) const = default;
};

// The sync engine's states, in the engine's order.
enum class WindowSyncState {
  off,
  signedOut,
  idle,
  syncing,
  offline,
  needsUpdate,
  error,
  accountSwitchPending
};

struct WindowSyncStatus {
  WindowSyncState state = WindowSyncState::off;
  int pending = 0;
  bool realtime = false;
  std::optional<QDateTime> lastSyncAt;
  std::optional<QString> error;
  bool operator==(const WindowSyncStatus&) const = default;
};

// What the window's commands reach beyond the player and its own state
// holders: the library's, playlists', account's and later screens' actions.
// The program's comes from the service locator; tests use a fake. Every
// default does nothing, so a screen not built yet leaves its command inert.
class WindowActions : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Application and window.
  virtual void showAbout() {}
  // `context` is the window the dialog opens over.
  virtual void openSettings(QWidget* context, std::shared_ptr<ActionWindow> view, SettingsPage) {}
  virtual Task<void> quit() { return readyTask(); }
  virtual void closeWindow() {}
  virtual void toggleFullScreen() {}
  virtual void reopenWindow() {}
  virtual void showReleaseNotes() {}

  // Library and folders.
  virtual void addFolder(std::shared_ptr<ActionWindow>) {}
  virtual void addFiles(std::shared_ptr<ActionWindow>) {}
  virtual void rescanFolders() {}
  virtual void rescanRoot(const LibraryRoot&) {}
  virtual void showFolder(const LibraryRoot&) {}
  virtual void removeRoot(std::shared_ptr<ActionWindow>, const LibraryRoot&) {}
  virtual void chooseAppFolder(std::shared_ptr<ActionWindow>) {}
  virtual void clearPlayHistory(std::shared_ptr<ActionWindow>) {}
  virtual std::set<QString> excludedFromBackup() const { return {}; }
  virtual void setRootIncluded(const QString&, bool) {}
  // The library catalogue belongs to an account.
  virtual bool catalogueHasOwner() const { return false; }

  // Undo: the numbers of the pending undoable actions, none when there is none.
  virtual std::optional<int> playlistUndoNumber() const { return std::nullopt; }
  virtual std::optional<int> trashUndoNumber() const { return std::nullopt; }
  virtual void undoPlaylistRemoval() {}
  virtual void undoTrash(std::shared_ptr<ActionWindow>) {}

  // Song actions.
  virtual Task<void> setFavorite(QList<qint64>, bool) { return readyTask(); }
  // The edit form over `context`'s window; true when it saved.
  virtual Task<bool> editSongInfo(QWidget* /*context*/, Song) { return readyTask(false); }
  // The file's path when it resolves in an available root.
  virtual Task<std::optional<QString>> resolveSongFile(Song) { return readyTask(std::optional<QString>()); }
  virtual Task<bool> revealFile(QString) { return readyTask(false); }
  virtual Task<bool> copyFilesToClipboard(QStringList) { return readyTask(false); }
  // `undoLabel` is the toast's action in the window's language.
  virtual void moveToTrash(std::shared_ptr<ActionWindow>, SongList, QString /*undoLabel*/) {}
  virtual void deleteSongsFlow(std::shared_ptr<ActionWindow>, SongList) {}
  virtual void download(std::shared_ptr<ActionWindow>, QList<qint64>) {}
  virtual void removeFromThisComputer(std::shared_ptr<ActionWindow>, SongList) {}

  // Playlists.
  virtual void addSongsToPlaylist(PlaylistActionViewPtr, qint64, QList<qint64>) {}
  virtual Task<std::optional<qint64>> createPlaylist(PlaylistActionViewPtr, QList<qint64>) {
    return readyTask(std::optional<qint64>());
  }
  virtual void removeSongsFromPlaylist(PlaylistActionViewPtr, qint64, QList<qint64>) {}
  virtual void reorderPlaylist(qint64, QList<qint64>, int) {}
  // Asks for the new name in the name dialog, then renames.
  virtual void renamePlaylist(PlaylistActionViewPtr, Playlist) {}
  // Renames to a name typed in place.
  virtual void applyPlaylistRename(PlaylistActionViewPtr, Playlist, QString) {}
  virtual harbeck::HbMenuEntries playlistMenu(const Playlist&) { return {}; }

  // Account.
  virtual std::optional<WindowAccountUser> accountUser() const { return std::nullopt; }
  virtual WindowSyncStatus syncStatus() const { return {}; }
  virtual void signIn() {}
  virtual bool signInDialogOpen() const { return false; }
  virtual void requestSync() {}
  virtual void signOut() {}
  virtual void downloadEverything(std::shared_ptr<ActionWindow>) {}
  virtual void backUpNow() {}
  virtual void setBackupPaused(bool) {}
  virtual void openCloudTrash() {}
  virtual void switchLibrary() {}
  virtual void confirmAccountSwitch() {}
  virtual void showUpdateDialog() {}
  // "system" while the desktop's media session is registered.
  virtual bool mediaSessionIsSystem() const { return false; }

 Q_SIGNALS:
  // The undo state, the backup options or the owner changed.
  void stateChanged();
  void accountChanged();
  void syncStatusChanged();
};

}  // namespace velodia
