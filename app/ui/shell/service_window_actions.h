/*
 * Declares the window's actions as one object that implements the WindowActions interface on top
 * of a struct of borrowed services. The constructor takes that struct, and the object keeps
 * folder, root and trash helpers as members. It is itself the FolderLibrary and the TrashMover,
 * through private bases, so calls made through those interfaces arrive back at this class. Methods
 * that return void leave the caller nothing to wait for, while those that return a Task hand back
 * completion or a result.
 */
#pragma once

#include "app/cloud/media/selection_delete.h"
#include "app/ui/shell/folder_actions.h"
#include "app/ui/shell/window_actions.h"

#include <functional>
#include <memory>

namespace velodia {

namespace seam {
class Messenger;
}

// This header only holds pointers to these types, so their names are enough here. A member held by
// value, or an inline body that calls into one, would need the real header.
class AccountActions;
class BackupOwnerHolder;
class ComputerBackupOptionsStore;
class AccountSession;
class Clock;
class CloudTrashEntries;
class DownloadActions;
class DropImporter;
class LibraryImportService;
class LocalTrash;
class LocalTrashUndo;
class NativeWindowHolder;
class PlaylistController;
class SetFavorite;
class SongEditDialogs;
class SongFiles;
class SyncStatusFeed;
class WindowService;

// The services the program's window actions reach; any may be missing.
struct ServiceWindowActionPorts {
  // The pointers are borrowed: copying the struct copies the pointers, and nothing here frees a
  // service, so each must outlive the actions built on it. A missing service is a null pointer or
  // an empty function, and calling an empty std::function throws, so test both kinds before use.
  WindowService* windowService = nullptr;
  NativeWindowHolder* nativeWindow = nullptr;
  LibraryImportService* import = nullptr;
  DropImporter* dropImporter = nullptr;
  LocalTrash* trash = nullptr;
  SetFavorite* setFavorite = nullptr;
  PlaylistController* playlists = nullptr;
  SongEditDialogs* songEdit = nullptr;
  SongFiles* songFiles = nullptr;
  AccountSession* session = nullptr;
  seam::Messenger* messenger = nullptr;
  Clock* clock = nullptr;
  AccountActions* account = nullptr;
  DownloadActions* downloads = nullptr;
  // The delete flow of a selection while signed in.
  std::function<Catalog()> catalogue;
  CloudTrashEntries* cloudTrash = nullptr;
  // The sync engine's status, for the account card's status line.
  SyncStatusFeed* syncStatus = nullptr;
  // `ask`: the offload's own confirmation first.
  std::function<Task<void>(std::shared_ptr<ActionWindow>, SongList, bool ask)> offloadSongs;
  // Clears the play history and wakes the catalogue sync.
  std::function<Task<void>()> resetPlayHistory;
  // The backup: resume and ask for a cycle now; set the user's pause.
  std::function<Task<void>()> backUpNow;
  std::function<Task<void>(bool paused)> setBackupPaused;
  // The roots this computer leaves out of the backup, and the account it is bound to.
  ComputerBackupOptionsStore* computerOptions = nullptr;
  BackupOwnerHolder* backupOwner = nullptr;
};

// The window's actions over the program's services. Those of screens and
// services that do not exist yet keep the inert defaults.
class ServiceWindowActions : public WindowActions, private FolderLibrary, private TrashMover {
  Q_OBJECT
 public:
  explicit ServiceWindowActions(ServiceWindowActionPorts ports, QObject* parent = nullptr);
  ~ServiceWindowActions() override;

  Task<void> quit() override;
  void closeWindow() override;
  void toggleFullScreen() override;
  void reopenWindow() override;

  void addFolder(std::shared_ptr<ActionWindow> view) override;
  void addFiles(std::shared_ptr<ActionWindow> view) override;
  void rescanFolders() override;
  void rescanRoot(const LibraryRoot& root) override;
  void showFolder(const LibraryRoot& root) override;
  void removeRoot(std::shared_ptr<ActionWindow> view, const LibraryRoot& root) override;
  void chooseAppFolder(std::shared_ptr<ActionWindow> view) override;
  void clearPlayHistory(std::shared_ptr<ActionWindow> view) override;
  // The query speaks of exclusion and the setter below of inclusion, so the sense flips between
  // the two.
  std::set<QString> excludedFromBackup() const override;
  void setRootIncluded(const QString& rootId, bool included) override;
  bool catalogueHasOwner() const override;
  void openSettings(QWidget* context, std::shared_ptr<ActionWindow> view, SettingsPage page) override;

  // An empty optional is a different answer from 0, so test whether there is a value and not
  // whether the number is nonzero.
  std::optional<int> trashUndoNumber() const override;
  void undoTrash(std::shared_ptr<ActionWindow> view) override;
  void moveToTrash(std::shared_ptr<ActionWindow> view, SongList songs, QString undoLabel) override;
  void deleteSongsFlow(std::shared_ptr<ActionWindow> view, SongList songs) override;
  void removeFromThisComputer(std::shared_ptr<ActionWindow> view, SongList songs) override;
  // Not part of WindowActions, so callers need this concrete type. The pointer starts as null and
  // stays owned on this side.
  SelectionDeleter* selectionDeleter() const { return deleter_; }

  // The arguments come by value so that a suspended task works on its own copy, even after the
  // caller's list is gone.
  Task<void> setFavorite(QList<qint64> ids, bool value) override;
  Task<bool> editSongInfo(QWidget* context, Song song) override;

  std::optional<int> playlistUndoNumber() const override;
  void undoPlaylistRemoval() override;
  void addSongsToPlaylist(PlaylistActionViewPtr view, qint64 playlistId, QList<qint64> songIds) override;
  Task<std::optional<qint64>> createPlaylist(PlaylistActionViewPtr view, QList<qint64> songIds) override;
  void removeSongsFromPlaylist(PlaylistActionViewPtr view, qint64 playlistId, QList<qint64> songIds) override;
  void reorderPlaylist(qint64 playlistId, QList<qint64> songIds, int target) override;
  void renamePlaylist(PlaylistActionViewPtr view, Playlist playlist) override;
  void applyPlaylistRename(PlaylistActionViewPtr view, Playlist playlist, QString name) override;
  Task<std::optional<QString>> resolveSongFile(Song song) override;
  Task<bool> revealFile(QString path) override;
  Task<bool> copyFilesToClipboard(QStringList paths) override;

  std::optional<WindowAccountUser> accountUser() const override;
  WindowSyncStatus syncStatus() const override;
  bool mediaSessionIsSystem() const override;

  // The account's flows open over the shell's current window.
  void setShellContext(std::function<QWidget*()> context) { shellContext_ = std::move(context); }
  void requestSync() override;
  void signIn() override;
  void showAbout() override;
  bool signInDialogOpen() const override;
  void signOut() override;
  void confirmAccountSwitch() override;
  void showUpdateDialog() override;
  void switchLibrary() override;
  void openCloudTrash() override;
  void download(std::shared_ptr<ActionWindow> view, QList<qint64> songIds) override;
  void downloadEverything(std::shared_ptr<ActionWindow> view) override;
  // The ports carry functions of the same names that return a Task; these return void, so the
  // caller cannot wait for the work or see it fail.
  void backUpNow() override;
  void setBackupPaused(bool paused) override;
  void showReleaseNotes() override;

 private:
  // The public clearPlayHistory returns void, so steps that must be awaited belong in this Task.
  // The shared pointer keeps the view object alive while it is suspended.
  Task<void> clearPlayHistoryAction(std::shared_ptr<ActionWindow> view);
  // FolderLibrary
  Task<AddRootResult> addRoot(QString path) override;
  // Overloads the public removeRoot: that one takes a view and a whole root, this one only the id,
  // and it can be reached only through FolderLibrary or from inside the class.
  Task<void> removeRoot(QString rootId) override;
  Task<int> countSongsOnlyInRoot(QString rootId) override;
  // TrashMover
  Task<TrashOutcome> moveSongsToSystemTrash(QSet<qint64> songIds) override;
  bool canUndo(const TrashOutcome& outcome) const override;
  // undoLastTrash takes no outcome, so it depends on what was handed over here. The optional lets
  // a caller pass nothing at all.
  void keepForUndo(std::optional<TrashOutcome> outcome) override;
  Task<void> undoLastTrash(std::shared_ptr<ActionWindow> view) override;

  SelectionDeletePorts selectionDeletePorts();

  // Declared before the helpers because members are initialised in declaration order, so helpers
  // set up in the initialiser list can already read it.
  ServiceWindowActionPorts ports_;
  // This pointer and the next two have no default, so the constructor has to set them.
  FolderActions* folders_;
  RootActions* roots_;
  TrashActions* trashActions_;
  LocalTrashUndo* trashUndo_ = nullptr;
  SelectionDeleter* deleter_ = nullptr;
  // A function and not a widget pointer, so the window can be looked up afresh at each use. It is
  // empty until setShellContext is called.
  std::function<QWidget*()> shellContext_;
};

}  // namespace velodia
