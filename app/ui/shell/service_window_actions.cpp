/*
 * Connects the window's commands to the services passed in as ports. A command that returns
 * nothing checks what it needs, starts the service's task and lets it run detached, so a failure
 * that reaches the task ends silently; a command that returns a task or value leaves the result to
 * its caller. The constructor passes the services' change signals on as stateChanged,
 * accountChanged or syncStatusChanged. Dialogs find their widget through shellContext_ at the
 * moment they are needed, so they follow the window shown then.
 */
#include "app/ui/shell/service_window_actions.h"

#include "app/ui/account/account_actions.h"
#include "app/ui/account/download_actions.h"

#include "app/cloud/account/account_session.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/selection_delete.h"
#include "app/cloud/sync/sync_status.h"
#include "app/core/log.h"
#include "app/library/app_folder.h"
#include "app/library/cloud_trash_entries.h"
#include "app/library/drop_importer.h"
#include "app/library/library_import_service.h"
#include "app/library/local_trash.h"
#include "app/library/local_trash_undo.h"
#include "app/messages/app_localizations.h"
#include "app/messages/harbeck_localizations.h"
#include "app/model/playlist_controller.h"
#include "app/model/song_edits.h"
#include "app/model/undo_counter.h"
#include "app/platform/native_bridges_launcher.h"
#include "app/platform/native_bridges_reveal.h"
#include "app/playback/media_session.h"
#include "app/playback/playback_ports.h"
#include "app/ui/library/cloud_delete_choice_dialog.h"
#include "app/ui/library/song_edit_form.h"
#include "app/ui/settings/account_page.h"
#include "app/ui/settings/cloud_trash_page.h"
#include "app/ui/settings/more_page.h"
#include "app/ui/settings/release_notes_view.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/settings/sign_in_dialog.h"
#include "app/ui/shell/file_panels.h"
#include "app/ui/shell/library_window.h"
#include "app/ui/window/native_window_holder.h"
#include "app/ui/window/window_service.h"

#include <QPointer>

namespace velodia {

namespace {
// Follow-ups nobody waits for end quietly.
template <typename T>
void serviceActionsDetach(Task<T> task, QObject* context) {
  // The empty success handler takes any number of arguments, so it fits both Task<void> and tasks
  // with a value. The failure handler swallows the exception.
  task.then(
      context, [](auto&&...) {}, [](std::exception_ptr) {});
}
}  // namespace

ServiceWindowActions::ServiceWindowActions(ServiceWindowActionPorts ports, QObject* parent)
    : WindowActions(parent), ports_(ports) {
  folders_ = new FolderActions(this, pickDirectoryWithDialog, defaultMusicFolder, this);
  roots_ = new RootActions(this, this);
  trashActions_ = new TrashActions(this, false, this);
  // Undo needs both the trash and the clock. Its numbers come from the shared counter, not from
  // one kept here.
  if (ports_.trash && ports_.clock) {
    trashUndo_ = new LocalTrashUndo(
        ports_.trash, ports_.clock, [] { return UndoCounter::shared().next(); }, this);
    connect(trashUndo_, &LocalTrashUndo::changed, this, &WindowActions::stateChanged);
  }
  // Ports are optional, and connecting a null sender only makes Qt warn, so each is tested before
  // its signal is connected.
  if (ports_.session)
    connect(ports_.session, &AccountSession::userChanged, this, &WindowActions::accountChanged);
  if (ports_.syncStatus)
    connect(ports_.syncStatus, &SyncStatusFeed::statusChanged, this, &WindowActions::syncStatusChanged);
  // selectionDeletePorts() copies some services out of ports_ right away, so ports_ must be filled
  // before this runs.
  deleter_ = new SelectionDeleter(selectionDeletePorts(), this);
  if (ports_.playlists)
    connect(ports_.playlists, &PlaylistController::stateChanged, this, &WindowActions::stateChanged);
  if (ports_.computerOptions)
    connect(ports_.computerOptions, &ComputerBackupOptionsStore::changed, this, &WindowActions::stateChanged);
  if (ports_.backupOwner)
    connect(ports_.backupOwner, &BackupOwnerHolder::changed, this, &WindowActions::stateChanged);
}

ServiceWindowActions::~ServiceWindowActions() = default;

Task<void> ServiceWindowActions::quit() {
  // With no window service the caller gets a finished task and can wait on it just the same.
  if (!ports_.windowService) return readyTask();
  return ports_.windowService->quitApp();
}

void ServiceWindowActions::closeWindow() {
  if (ports_.nativeWindow) ports_.nativeWindow->closeNativeWindow();
}

void ServiceWindowActions::toggleFullScreen() {
  // The holder can be there without holding a native window, so both are tested.
  if (ports_.nativeWindow && ports_.nativeWindow->hasNativeWindow()) ports_.nativeWindow->toggleFullScreen();
}

void ServiceWindowActions::reopenWindow() {
  if (ports_.windowService) ports_.windowService->reopenWindow();
}

void ServiceWindowActions::addFolder(std::shared_ptr<ActionWindow> view) {
  // The import service is tested here although the call goes to folders_: addRoot() uses it
  // without a test, so the picker flow must not begin without it.
  if (ports_.import) serviceActionsDetach(folders_->addFolderFromPicker(std::move(view)), this);
}

void ServiceWindowActions::addFiles(std::shared_ptr<ActionWindow> view) {
  // A request made while an import is running is dropped, not queued.
  if (ports_.dropImporter && !ports_.dropImporter->busy())
    serviceActionsDetach(ports_.dropImporter->importPickedFiles(std::move(view)), this);
}

void ServiceWindowActions::rescanFolders() {
  if (ports_.import) serviceActionsDetach(ports_.import->readAllRoots(), this);
}

void ServiceWindowActions::rescanRoot(const LibraryRoot& root) {
  if (ports_.import) serviceActionsDetach(ports_.import->rereadRoot(root.id), this);
}

void ServiceWindowActions::showFolder(const LibraryRoot& root) {
  serviceActionsDetach(SystemLauncher().openFolder(root.path), this);
}

void ServiceWindowActions::removeRoot(std::shared_ptr<ActionWindow> view, const LibraryRoot& root) {
  // This overload asks first; removeRoot(QString) removes the root without a question.
  if (ports_.import) serviceActionsDetach(roots_->removeRootWithConfirmation(std::move(view), root), this);
}

void ServiceWindowActions::chooseAppFolder(std::shared_ptr<ActionWindow> view) {
  if (ports_.dropImporter) serviceActionsDetach(ports_.dropImporter->chooseAppFolder(std::move(view)), this);
}

void ServiceWindowActions::clearPlayHistory(std::shared_ptr<ActionWindow> view) {
  // clearPlayHistoryAction calls the port without a test, so it must be started only from behind
  // this one.
  if (ports_.resetPlayHistory) serviceActionsDetach(clearPlayHistoryAction(std::move(view)), this);
}

// Asks, clears, then reports. The window may close during either wait, so isShown() is tested
// again before each toast. Once the user has confirmed, the clearing goes ahead whether or not the
// window is still there.
Task<void> ServiceWindowActions::clearPlayHistoryAction(std::shared_ptr<ActionWindow> view) {
  co_await bindTo(this);
  if (!view || !view->isShown()) co_return;
  const AppLocalizations& app = view->texts();
  Task<bool> asked =
      view->confirmDialog(app.clear(), app.clearHistoryEmptiesCollections(), app.clearHistoryQuestion());
  // A refusal ends here with nothing cleared and no toast.
  if (!co_await asked) co_return;
  try {
    Task<void> clearing = ports_.resetPlayHistory();
    co_await clearing;
  } catch (const std::exception& e) {
    // Only the kind of error is logged, not its message.
    logLine(QStringLiteral("configurações"),
            QStringLiteral("o histórico não foi limpo: ") + errorTypeName(e));
    if (view->isShown()) view->showToast(view->texts().couldNotSaveSettings(), LibraryToastKind::error);
    co_return;
  }
  if (view->isShown()) view->showToast(view->texts().historyCleared(), LibraryToastKind::success);
}

std::set<QString> ServiceWindowActions::excludedFromBackup() const {
  // Without the options store no root counts as excluded.
  if (!ports_.computerOptions) return {};
  const QSet<QString>& excluded = ports_.computerOptions->excludedRoots();
  return std::set<QString>(excluded.begin(), excluded.end());
}

void ServiceWindowActions::setRootIncluded(const QString& rootId, bool included) {
  if (ports_.computerOptions)
    serviceActionsDetach(ports_.computerOptions->toggleExcludedRoot(rootId, included), this);
}

bool ServiceWindowActions::catalogueHasOwner() const {
  // False both when there is no holder and when the holder has no owner.
  return ports_.backupOwner && ports_.backupOwner->ownerId().has_value();
}

void ServiceWindowActions::backUpNow() {
  if (ports_.backUpNow) serviceActionsDetach(ports_.backUpNow(), this);
}

void ServiceWindowActions::setBackupPaused(bool paused) {
  if (ports_.setBackupPaused) serviceActionsDetach(ports_.setBackupPaused(paused), this);
}

void ServiceWindowActions::showReleaseNotes() {
  // shellContext_ may be unset, or set and return null; either way there is no widget to open on
  // and nothing happens.
  QWidget* context = shellContext_ ? shellContext_() : nullptr;
  if (context) serviceActionsDetach(showReleaseNotesDialog(context), this);
}

namespace {
SettingsSectionId serviceActionsSettingsSection(SettingsPage page) {
  switch (page) {
    case SettingsPage::appearance: return SettingsSectionId::appearance;
    case SettingsPage::library: return SettingsSectionId::library;
    case SettingsPage::account: return SettingsSectionId::account;
    case SettingsPage::backup: return SettingsSectionId::backup;
    case SettingsPage::more: return SettingsSectionId::more;
  }
  // A value outside the enum lands on the appearance section.
  return SettingsSectionId::appearance;
}
}  // namespace

// The folders page acts through the window's own folder flows, so its
// questions and toasts are the window's.
void ServiceWindowActions::openSettings(QWidget* context, std::shared_ptr<ActionWindow> view,
                                        SettingsPage page) {
  if (!context || !view) return;
  // The dialog's callbacks may run after this object is gone. The QPointer is null by then, and
  // the button does nothing.
  QPointer<ServiceWindowActions> self(this);
  // The dialog outlives a window built again in another language: its
  // actions go to the window shown now.
  const auto viewNow = [self, view]() -> std::shared_ptr<ActionWindow> {
    // Looked up at each call, not once at opening. If the shown widget is no LibraryWindow, or
    // there is none, the view that opened the dialog is used.
    QWidget* shown = self && self->shellContext_ ? self->shellContext_() : nullptr;
    if (auto* window = qobject_cast<shell::LibraryWindow*>(shown)) return window->actionWindow();
    return view;
  };
  SettingsFolderActions folders;
  // The widget the page passes is ignored, since the flow runs on the window and not on the
  // dialog.
  folders.addFolder = [self, viewNow](QWidget*) {
    if (self) self->addFolder(viewNow());
  };
  folders.removeRoot = [self, viewNow](QWidget*, LibraryRoot root) {
    if (self) self->removeRoot(viewNow(), root);
  };
  folders.rescanAll = [self](QWidget*) {
    if (self) self->rescanFolders();
  };
  folders.chooseAppFolder = [self, viewNow](QWidget*) {
    if (self) self->chooseAppFolder(viewNow());
  };
  folders.clearPlayHistory = [self, view](QWidget*) {
    if (self) self->clearPlayHistory(view);
  };
  // The backup page's buttons run the window's own account flows.
  SettingsBackupActions backup;
  // Signing in and switching the library take no view, because those methods look up the shell
  // widget themselves when they run.
  backup.signIn = [self](QWidget*) {
    if (self) self->signIn();
  };
  backup.resolveOtherOwner = [self](QWidget*) {
    if (self) self->switchLibrary();
  };
  backup.downloadEverything = [self, viewNow](QWidget*) {
    if (self) self->downloadEverything(viewNow());
  };
  backup.openCloudTrash = [self](QWidget*) {
    if (self) self->openCloudTrash();
  };
  serviceActionsDetach(openSettingsDialog(context, settingsDialogServices(), std::move(folders),
                                          std::move(backup), serviceActionsSettingsSection(page)),
                       this);
}

void ServiceWindowActions::openCloudTrash() {
  const SettingsDialogServices services = settingsDialogServices();
  // cloudTrashPageOpener returns a function, which is called at once with the shell widget.
  // Without a cloud trash service no opener is made.
  if (shellContext_ && services.cloudTrash)
    cloudTrashPageOpener(services.cloudTrash, services.toaster)(shellContext_());
}

std::optional<int> ServiceWindowActions::trashUndoNumber() const {
  // No number means there is no trash undo to offer, which includes the case where the undo object
  // was never made.
  return trashUndo_ ? trashUndo_->undoNumber() : std::nullopt;
}

void ServiceWindowActions::undoTrash(std::shared_ptr<ActionWindow> view) {
  if (trashUndo_) serviceActionsDetach(trashUndo_->undoLastTrash(std::move(view)), this);
}

void ServiceWindowActions::moveToTrash(std::shared_ptr<ActionWindow> view, SongList songs,
                                       QString undoLabel) {
  // moveSongsToSystemTrash() uses the trash port without a test, so the action must not begin
  // without it. A window already closed has nowhere to show questions or toasts.
  if (!ports_.trash || !view || !view->isShown()) return;
  serviceActionsDetach(trashActions_->removeToTrashAction(view, std::move(songs), undoLabel), this);
}

void ServiceWindowActions::deleteSongsFlow(std::shared_ptr<ActionWindow> view, SongList songs) {
  // No port is tested here: the functions from selectionDeletePorts() each deal with their own
  // missing service.
  if (!view || !view->isShown()) return;
  serviceActionsDetach(deleter_->deleteSelection(std::move(view), std::move(songs)), this);
}

void ServiceWindowActions::removeFromThisComputer(std::shared_ptr<ActionWindow> view, SongList songs) {
  if (!ports_.offloadSongs || !view || !view->isShown()) return;
  // The delete flow uses this same port but passes false as the last argument where this passes
  // true.
  serviceActionsDetach(ports_.offloadSongs(std::move(view), std::move(songs), true), this);
}

// A port missing (a test without the cloud) leaves its branch doing nothing.
SelectionDeletePorts ServiceWindowActions::selectionDeletePorts() {
  SelectionDeletePorts p;
  p.catalog = ports_.catalogue;
  // Only the functions that need this object go through the QPointer; the cloud trash and offload
  // ones hold their own copy of the service.
  QPointer<ServiceWindowActions> self(this);
  p.showChoice = [self](std::shared_ptr<ActionWindow>, DeletePlan plan) {
    // The widget is looked up when the choice is shown, so the question opens on the window of
    // that moment.
    QWidget* context = self && self->shellContext_ ? self->shellContext_() : nullptr;
    return showCloudDeleteChoice(context, std::move(plan));
  };
  CloudTrashEntries* cloudTrash = ports_.cloudTrash;
  p.deleteEverywhere = [cloudTrash](std::shared_ptr<ActionWindow> view, DeletePlan plan) {
    return cloudTrash ? cloudTrash->deleteEverywhere(std::move(view), std::move(plan)) : readyTask();
  };
  auto offload = ports_.offloadSongs;
  p.offloadSongs = [offload](std::shared_ptr<ActionWindow> view, SongList songs) {
    return offload ? offload(std::move(view), std::move(songs), false) : readyTask();
  };
  p.removeToTrash = [self](std::shared_ptr<ActionWindow> view, SongList songs) -> Task<void> {
    if (!self || !self->ports_.trash) return readyTask();
    QWidget* context = self->shellContext_ ? self->shellContext_() : nullptr;
    // The undo label is read on each run, so it comes from the texts of the widget shown then, not
    // from those in use when the deleter was made.
    const QString undo = accountTextsOf(context).kit->undo();
    return self->trashActions_->removeToTrashAction(std::move(view), std::move(songs), undo);
  };
  return p;
}

Task<void> ServiceWindowActions::setFavorite(QList<qint64> ids, bool value) {
  // Without the service nothing is stored, yet the caller still gets a finished task.
  if (!ports_.setFavorite) return readyTask();
  return ports_.setFavorite->run(std::move(ids), value);
}

Task<bool> ServiceWindowActions::editSongInfo(QWidget* context, Song song) {
  // False stands for no edit made, the same answer for a missing service and a missing widget.
  if (!ports_.songEdit || !context) return readyTask(false);
  return ports_.songEdit->showSongEditDialog(context, std::move(song));
}

std::optional<int> ServiceWindowActions::playlistUndoNumber() const {
  // The controller's number counts only while a removal can still be undone, so a number left from
  // an earlier one is not offered.
  if (!ports_.playlists || !ports_.playlists->pendingUndo()) return std::nullopt;
  return ports_.playlists->undoNumber();
}

void ServiceWindowActions::undoPlaylistRemoval() {
  if (ports_.playlists) serviceActionsDetach(ports_.playlists->undoPlaylistRemoval(), this);
}

void ServiceWindowActions::addSongsToPlaylist(PlaylistActionViewPtr view, qint64 playlistId,
                                              QList<qint64> songIds) {
  if (ports_.playlists)
    serviceActionsDetach(
        ports_.playlists->addSongsToPlaylistAction(std::move(view), playlistId, std::move(songIds)), this);
}

Task<std::optional<qint64>> ServiceWindowActions::createPlaylist(PlaylistActionViewPtr view,
                                                                 QList<qint64> songIds) {
  // An empty optional tells the caller that no playlist was created.
  if (!ports_.playlists) return readyTask(std::optional<qint64>());
  return ports_.playlists->createPlaylistWithSongs(std::move(view), std::move(songIds));
}

void ServiceWindowActions::removeSongsFromPlaylist(PlaylistActionViewPtr view, qint64 playlistId,
                                                   QList<qint64> songIds) {
  if (ports_.playlists)
    serviceActionsDetach(
        ports_.playlists->removeSongsFromPlaylistAction(std::move(view), playlistId, std::move(songIds)),
        this);
}

void ServiceWindowActions::reorderPlaylist(qint64 playlistId, QList<qint64> songIds, int target) {
  if (ports_.playlists)
    serviceActionsDetach(ports_.playlists->reorderPlaylistAction(playlistId, std::move(songIds), target),
                         this);
}

void ServiceWindowActions::renamePlaylist(PlaylistActionViewPtr view, Playlist playlist) {
  // This starts the flow without a new name; applyPlaylistRename() below takes one already chosen.
  if (ports_.playlists)
    serviceActionsDetach(ports_.playlists->renamePlaylistFlow(std::move(view), playlist), this);
}

void ServiceWindowActions::applyPlaylistRename(PlaylistActionViewPtr view, Playlist playlist, QString name) {
  if (ports_.playlists)
    serviceActionsDetach(ports_.playlists->applyPlaylistRename(std::move(view), playlist, std::move(name)),
                         this);
}

// Gives the first path found for the song's file name. A missing service, a song without a local
// file, a failed lookup and an empty path all give none, so the caller has one case to handle.
Task<std::optional<QString>> ServiceWindowActions::resolveSongFile(Song song) {
  if (!ports_.songFiles || !song.hasFile) co_return std::nullopt;
  co_await bindTo(this);
  QStringList paths;
  try {
    // One name goes in, so only the first path of the answer matters.
    Task<QStringList> resolving = ports_.songFiles->resolvePaths({song.fileName});
    paths = co_await resolving;
  } catch (...) {
    co_return std::nullopt;
  }
  if (paths.isEmpty() || paths.first().isEmpty()) co_return std::nullopt;
  co_return paths.first();
}

Task<bool> ServiceWindowActions::revealFile(QString path) {
  // False when there is no messenger to send the request through.
  if (!ports_.messenger) return readyTask(false);
  return showInFolder(ports_.messenger, std::move(path));
}

Task<bool> ServiceWindowActions::copyFilesToClipboard(QStringList paths) {
  return ClipboardBridge().writeFilesToClipboard(std::move(paths));
}

std::optional<WindowAccountUser> ServiceWindowActions::accountUser() const {
  // No session and a signed-out session look the same to the caller: no user.
  if (!ports_.session) return std::nullopt;
  const std::optional<AccountUser> user = ports_.session->currentUser();
  if (!user) return std::nullopt;
  return WindowAccountUser{user->id, user->displayName, user->email};
}

WindowSyncStatus ServiceWindowActions::syncStatus() const {
  // Without a feed the window gets a default status rather than none, so it needs no special case.
  return ports_.syncStatus ? windowSyncStatusOf(ports_.syncStatus->current()) : WindowSyncStatus{};
}

bool ServiceWindowActions::mediaSessionIsSystem() const {
  return desktopMediaSessionKind() == DesktopMediaSessionKind::system;
}

Task<AddRootResult> ServiceWindowActions::addRoot(QString path) {
  // From here to moveSongsToSystemTrash() the port is used without a test and must be present. The
  // window's commands test it before they start a flow that can lead here.
  return ports_.import->addRoot(std::move(path));
}

Task<void> ServiceWindowActions::removeRoot(QString rootId) {
  return ports_.import->removeRoot(std::move(rootId));
}

Task<int> ServiceWindowActions::countSongsOnlyInRoot(QString rootId) {
  return ports_.import->countSongsOnlyInRoot(std::move(rootId));
}

Task<TrashOutcome> ServiceWindowActions::moveSongsToSystemTrash(QSet<qint64> songIds) {
  return ports_.trash->moveSongsToSystemTrash(std::move(songIds));
}

bool ServiceWindowActions::canUndo(const TrashOutcome& outcome) const {
  // Without the trash service no outcome can be undone.
  return ports_.trash && ports_.trash->canUndoTrash(outcome);
}

void ServiceWindowActions::keepForUndo(std::optional<TrashOutcome> outcome) {
  // Without an undo object the outcome is dropped, and trashUndoNumber() goes on giving none.
  if (trashUndo_) trashUndo_->keep(std::move(outcome));
}

// Runs the same undo as undoTrash(), but returns the task so the caller can wait for the end.
Task<void> ServiceWindowActions::undoLastTrash(std::shared_ptr<ActionWindow> view) {
  if (!trashUndo_) return readyTask();
  return trashUndo_->undoLastTrash(std::move(view));
}

void ServiceWindowActions::requestSync() {
  // The only account command here that needs no widget, so it also works while no window is shown.
  if (ports_.account) serviceActionsDetach(ports_.account->syncNowAction(), this);
}

void ServiceWindowActions::signIn() {
  QWidget* context = shellContext_ ? shellContext_() : nullptr;
  // Unlike the account flows below, this needs no account port, only a widget to open on.
  if (context) serviceActionsDetach(openSignInDialog(context), this);
}

void ServiceWindowActions::showAbout() {
  QWidget* context = shellContext_ ? shellContext_() : nullptr;
  if (context) serviceActionsDetach(showAboutDialog(context), this);
}

bool ServiceWindowActions::signInDialogOpen() const {
  // The count comes from a free function, so sign-in dialogs opened elsewhere count too.
  return openSignInDialogCount() > 0;
}

void ServiceWindowActions::signOut() {
  QWidget* context = shellContext_ ? shellContext_() : nullptr;
  // The flow takes a widget, so with no window shown the request is dropped and the user stays
  // signed in.
  if (ports_.account && context) serviceActionsDetach(ports_.account->signOutFlow(context), this);
}

void ServiceWindowActions::confirmAccountSwitch() {
  QWidget* context = shellContext_ ? shellContext_() : nullptr;
  if (ports_.account && context) serviceActionsDetach(ports_.account->confirmAccountSwitch(context), this);
}

void ServiceWindowActions::showUpdateDialog() {
  QWidget* context = shellContext_ ? shellContext_() : nullptr;
  if (ports_.account && context) serviceActionsDetach(ports_.account->showUpdateNeededDialog(context), this);
}

void ServiceWindowActions::switchLibrary() {
  QWidget* context = shellContext_ ? shellContext_() : nullptr;
  if (ports_.account && context) serviceActionsDetach(ports_.account->switchLibraryAction(context), this);
}

void ServiceWindowActions::download(std::shared_ptr<ActionWindow> view, QList<qint64> songIds) {
  QWidget* context = shellContext_ ? shellContext_() : nullptr;
  // Two windows are tested: view is the one that asked and must still be shown, context is the
  // widget the download flow runs on.
  if (ports_.downloads && context && view && view->isShown())
    serviceActionsDetach(ports_.downloads->downloadSelectionAction(context, std::move(songIds)), this);
}

void ServiceWindowActions::downloadEverything(std::shared_ptr<ActionWindow> view) {
  QWidget* context = shellContext_ ? shellContext_() : nullptr;
  // The settings dialog's backup page also leads here, with the view picked at that moment. If
  // that window is not shown, nothing is downloaded.
  if (ports_.downloads && context && view && view->isShown())
    serviceActionsDetach(ports_.downloads->downloadAllAction(context), this);
}

}  // namespace velodia
