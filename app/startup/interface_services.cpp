/*
 * Builds the objects that windows and dialogs call, wired over the service bundles passed to the
 * constructor. Several helpers read members of the same half-built InterfaceServices, so the
 * constructor must set a member before a later helper reads it. Most of the wiring is raw pointers
 * and small closures that ask their service at call time, so the bundles must outlive this object.
 * The constructor also gives the settings and sign-in dialogs their services through free
 * functions, and the destructor empties those again.
 */
#include "app/startup/app_services.h"

#include "app/startup/account_flow_adapters.h"
#include "app/startup/notice_screen_services.h"

#include "app/ui/account/account_actions.h"
#include "app/cloud/account/account_library_cleaner.h"
#include "app/cloud/account/account_session.h"
#include "app/ui/account/before_start_flow.h"
#include "app/cloud/account/device_status.h"
#include "app/ui/account/download_actions.h"
#include "app/cloud/account/network_state.h"
#include "app/cloud/account/sign_in_types.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/backup_service.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/backup_snapshot.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/media_downloader.h"
#include "app/cloud/media/offload_service.h"
#include "app/cloud/media/song_downloader.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_engine.h"
#include "app/core/clock.h"
#include "app/library/cloud_trash_entries.h"
#include "app/library/downloaded_copies.h"
#include "app/library/drop_importer.h"
#include "app/library/library_import_service.h"
#include "app/library/library_root_store.h"
#include "app/library/local_trash.h"
#include "app/model/catalog_sync.h"
#include "app/model/library_repository.h"
#include "app/model/library_view_model.h"
#include "app/model/playlist_controller.h"
#include "app/model/playlist_use_cases.h"
#include "app/model/song_edits.h"
#include "app/platform/native_bridges_launcher.h"
#include "app/ui/window/native_window_holder.h"
#include "app/platform/settings_store.h"
#include "app/ui/window/window_service.h"
#include "app/playback/engine_values.h"
#include "app/playback/playback_controller.h"
#include "app/playback/player_facade.h"
#include "app/library/song_file_locator.h"
#include "app/playback/volume_settings.h"
#include "app/startup/app_host.h"
#include "app/startup/wiring_steps.h"
#include "app/ui/library/library_songs_sources.h"
#include "app/ui/library/playlist_name_dialog.h"
#include "app/ui/library/song_edit_form.h"
#include "app/ui/library/songs_table_controller.h"
#include "app/ui/notices/notice_sources.h"
#include "app/ui/player/transport_player.h"
#include "app/ui/player/up_next_panel.h"
#include "app/ui/settings/account_page.h"
#include "app/ui/settings/backup_page.h"
#include "app/ui/settings/backup_page_sources.h"
#include "app/ui/settings/before_start_dialog.h"
#include "app/ui/settings/cloud_trash_page_state.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/settings/sign_in_dialog.h"
#include "app/ui/shell/app_state.h"
#include "app/ui/shell/facade_window_player.h"
#include "app/ui/shell/library_section_sources.h"
#include "app/ui/shell/section_navigator.h"
#include "app/ui/shell/service_window_actions.h"
#include "app/ui/shell/settings_access.h"
#include "app/ui/shell/window_backup_summary.h"
#include "kits/harbeck/hb_toaster.h"

namespace velodia {

namespace {

// Holds the repository until the reset is written, then wakes the catalogue sync.
Task<void> resetPlayHistoryAndSync(LibraryRepository* repository, CatalogSyncScheduler* catalogSync) {
  // The sync is scheduled after the await, so it cannot start from a play history that is still
  // being reset. If the await throws, nothing is scheduled.
  Task<void> reset = repository->resetPlayHistory();
  co_await reset;
  catalogSync->scheduleCatalogSync();
}

// Dereferences the toasts and the name dialog of the half-built interface, so both must exist
// before this runs. The use cases go in as raw pointers in the order UseCases declares them; keep
// that order when adding one.
std::shared_ptr<PlaylistController> playlistControllerOf(PlatformServices& p, LibraryServices& l,
                                                         InterfaceServices& ui) {
  return std::make_shared<PlaylistController>(
      *l.viewModel,
      PlaylistController::UseCases{l.createPlaylist.get(), l.addToPlaylist.get(), l.renamePlaylist.get(),
                                   l.deletePlaylist.get(), l.removeFromPlaylist.get(),
                                   l.reorderPlaylist.get()},
      *ui.playlistToasts, *ui.playlistNames, UndoCounter::shared(), *p.clock);
}

// Joins the backup service, the owner it is bound to and the media downloader behind one port for
// the account flows.
std::shared_ptr<AccountBackupPort> accountBackupOf(AccountServices& a, LibraryServices& l,
                                                   DownloadServices& d, BackupServices& b) {
  ServiceBackupPort::Services s;
  s.service = b.service.get();
  s.owner = a.backupOwner.get();
  s.settings = a.backupSettings.get();
  s.downloader = d.media.get();
  AccountServices* account = &a;
  // Asks for the id at each call instead of storing it now, so a sign-in or sign-out after
  // start-up is seen. The bundle's address is captured, not a copy.
  s.signedInUserId = [account] { return account->signedInUserId(); };
  LibraryRepository* songs = l.repository.get();
  s.allSongs = [songs] { return songs->selectAllSongs(); };
  return std::make_shared<ServiceBackupPort>(s);
}

// Gathers what has to be emptied with an account's library: database, files, artwork, backup
// settings, and through two closures the play queue and the downloader's temporary files.
std::shared_ptr<AccountLibraryCleaner> libraryCleanerOf(StorageServices& st, AccountServices& a,
                                                        LibraryServices& l, DownloadServices& d,
                                                        PlaybackServices& playback) {
  AccountLibraryCleaner::Services s;
  s.songs = st.appDatabase.get();
  s.downloadedFiles = l.downloadedFiles.get();
  s.files = l.songFiles.get();
  s.artwork = l.artwork.get();
  s.backupSettings = a.backupSettings.get();
  PlaybackController* player = playback.controller.get();
  // The closure returns the controller's own result, so the cleaner can wait for the queue to
  // change before it goes on.
  s.removeSongsFromQueue = [player](QSet<qint64> ids) { return player->removeSongsFromQueueCommand(ids); };
  SongDownloader* downloader = d.songs.get();
  s.deleteDownloadTempFiles = [downloader] { return downloader->deleteDownloadTempFiles(); };
  return std::make_shared<AccountLibraryCleaner>(s);
}

// Reads accountSync, accountBackup and libraryCleaner from the interface. Run before they are set,
// it would store null pointers without any error here, because get() on an empty shared pointer is
// valid.
std::shared_ptr<AccountActions> accountActionsOf(PlatformServices& p, AccountServices& a,
                                                 InterfaceServices& ui) {
  AccountSession* session = a.session.get();
  AccountActions::Services s;
  s.sync = ui.accountSync.get();
  s.backup = ui.accountBackup.get();
  s.cleaner = ui.libraryCleaner.get();
  s.toaster = p.toaster.get();
  // Looks at the session on each call, so the answer follows sign-in and sign-out; only the
  // presence of a user counts, not which one.
  s.signedIn = [session] { return session->currentUser().has_value(); };
  s.revokeDevice = [session](QString id) { return session->revokeDevice(id); };
  return std::make_shared<AccountActions>(s);
}

// Needs accountDownloads and accountBackup to be set already. The first-run flow and the window
// actions take its result, so it has to run before both.
std::shared_ptr<DownloadActions> downloadActionsOf(PlatformServices& p, AccountServices& a,
                                                   LibraryServices& l, InterfaceServices& ui) {
  DownloadActions::Services s;
  s.downloads = ui.accountDownloads.get();
  s.backup = ui.accountBackup.get();
  s.owner = a.backupOwner.get();
  s.backupSettings = a.backupSettings.get();
  s.toaster = p.toaster.get();
  LibraryRepository* songs = l.repository.get();
  s.allSongs = [songs] { return songs->selectAllSongs(); };
  s.songs = songs;
  LibraryRootStore* roots = l.roots.get();
  s.appFolderRoot = [roots] { return roots->appFolderRoot(); };
  // Held as a shared pointer, unlike the neighbours, because chooseAppFolderOver is given the
  // importer itself; the closure's copy keeps it alive as long as the closure exists.
  std::shared_ptr<DropImporter> importer = l.dropImporter;
  harbeck::HbToaster* toaster = p.toaster.get();
  s.chooseAppFolder = [importer, toaster](QWidget* w) { return chooseAppFolderOver(importer, w, toaster); };
  DeviceStatus* device = l.deviceStatus.get();
  s.readFreeDiskBytes = [device] { return device->readFreeDiskBytes(); };
  NetworkStateReader* network = p.network.get();
  // The network state is read and converted at each call, so a change of connection after start-up
  // is taken into account.
  s.readNetworkState = [network] { return backupNetworkOf(*network); };
  return std::make_shared<DownloadActions>(s);
}

// The first-run question, asked through its dialog.
std::shared_ptr<BeforeStartFlow> beforeStartOf(AccountServices& a, LibraryServices& l, BackupServices& b,
                                               InterfaceServices& ui) {
  LibraryRepository* songs = l.repository.get();
  LibraryImportService* import = l.import.get();
  DownloadActions* downloads = ui.downloadActions.get();
  BeforeStartFlow::Services s;
  s.owner = a.backupOwner.get();
  s.backup = ui.accountBackup.get();
  // The address of an object the upload engine gives by reference, not a copy: the flow sees later
  // status changes.
  s.uploadStatus = &b.upload->status();
  s.backupSettings = a.backupSettings.get();
  s.computerOptions = a.computerOptions.get();
  s.allSongs = [songs] { return songs->selectAllSongs(); };
  // Roots and the key-to-root map are taken from the import state when asked, not when built,
  // because folders can be added or scanned after this point.
  s.roots = [import] { return import->currentImportState().roots; };
  s.rootsOfKey = [import] { return import->currentImportState().rootIdsByFileKey; };
  DeviceStatus* device = l.deviceStatus.get();
  s.readFreeDiskBytes = [device] { return device->readFreeDiskBytes(); };
  s.showDialog = showBeforeStartDialog;
  // Goes through DownloadActions, so the first-run question and the download commands share one
  // way of making sure there is an app folder. This is why downloadActions must be set first.
  s.ensureAppFolder = [downloads](QWidget* w) { return downloads->ensureAppFolder(w); };
  return std::make_shared<BeforeStartFlow>(std::move(s));
}

// Collects the finished actions, playlists and song dialogs into the ports behind the window
// commands. It must run after those members are set, since the ports keep the raw pointers as they
// are at this moment.
std::shared_ptr<WindowActions> windowActionsOf(PlatformServices& p, AccountServices& a, LibraryServices& l,
                                               BackupServices& b, InterfaceServices& ui) {
  ServiceWindowActionPorts ports;
  ports.account = ui.accountActions.get();
  ports.downloads = ui.downloadActions.get();
  ports.windowService = p.windows.get();
  ports.nativeWindow = p.nativeWindow.get();
  ports.import = l.import.get();
  ports.dropImporter = l.dropImporter.get();
  ports.trash = l.trash.get();
  ports.setFavorite = l.setFavorite.get();
  ports.playlists = ui.playlists.get();
  ports.songEdit = ui.songEdit.get();
  ports.songFiles = l.songFiles.get();
  ports.session = a.session.get();
  ports.messenger = AppHost::messenger();
  ports.clock = p.clock.get();
  CatalogClient* catalog = a.catalog.get();
  ports.catalogue = [catalog] { return catalog->catalog(); };
  ports.cloudTrash = b.cloudTrash.get();
  ports.syncStatus = &a.syncEngine->statusFeed();
  OffloadService* offload = b.offload.get();
  // The last flag is turned round on the way: the window says whether to ask, and the service
  // receives the opposite. With ask true it gets false, with ask false it gets true.
  ports.offloadSongs = [offload](std::shared_ptr<ActionWindow> view, SongList songs, bool ask) {
    QList<Song> chosen;
    // Copies the songs by value, so the offload works on them as they were when the command was
    // given. Each pointer in the list must be non-null.
    for (const SongPtr& song : songs) chosen.append(*song);
    return offload->offloadSongs(std::move(view), std::move(chosen), !ask);
  };
  LibraryRepository* repository = l.repository.get();
  CatalogSyncScheduler* catalogSync = a.catalogSync.get();
  // Captures the two services rather than the bundles, and returns the task so the caller can tell
  // when the reset has ended.
  ports.resetPlayHistory = [repository, catalogSync] {
    return resetPlayHistoryAndSync(repository, catalogSync);
  };
  BackupService* backup = b.service.get();
  // Backing up now is a resume of the same service whose pause the next port sets, so both
  // commands act on one state.
  ports.backUpNow = [backup] { return backup->resumeBackup(); };
  ports.setBackupPaused = [backup](bool paused) { return backup->setBackupPaused(paused); };
  ports.computerOptions = a.computerOptions.get();
  ports.backupOwner = a.backupOwner.get();
  return std::make_shared<ServiceWindowActions>(ports);
}

// Returns a maker, not an editor: each call gives a fresh editor with its own draft. The stores
// hold pointers into the account bundle, so an editor must not outlive it.
std::function<std::shared_ptr<BackupEditor>()> backupEditorOf(AccountServices& a) {
  AccountServices* account = &a;
  return [account] {
    BackupSectionStores stores{account->backupSettings.get(), account->computerOptions.get(),
                               [account] { return account->signedInUserId(); }};
    // Both closures copy the stores, since the local one ends with this call while the editor may
    // load and save much later.
    return std::make_shared<BackupEditor>([stores] { return loadBackupSectionOptions(stores); },
                                          [stores](BackupOptionsDraft saved, BackupOptionsDraft draft) {
                                            return saveBackupSectionOptions(stores, saved, draft);
                                          });
  };
}

// Builds a new page on each call over the same backup services; the editor is passed in so that
// the caller can keep hold of it too.
QWidget* backupPageOf(PlatformServices& p, AccountServices& a, LibraryServices& l, BackupServices& b,
                      std::shared_ptr<BackupEditor> editor, SettingsBackupActions actions) {
  ServiceBackupPageSources::Services s;
  s.overview = b.snapshot.get();
  s.service = b.service.get();
  AccountSession* session = a.session.get();
  // An empty result has two meanings: nobody is signed in, or the signed-in account has no email.
  // A caller that must tell them apart has to ask the session.
  s.signedInEmail = [session]() -> std::optional<QString> {
    const std::optional<AccountUser> user = session->currentUser();
    return user ? user->email : std::nullopt;
  };
  CloudMediaApi* media = a.mediaApi.get();
  AccountServices* account = &a;
  // The user id goes in as a function, so the deletion reads it when it needs it. The typed text
  // is passed through unchecked here; the action decides what to do with it.
  s.deleteAllCloudMedia = [media, account](QString typed) -> Task<std::optional<DeleteBackupFailure>> {
    return deleteAllCloudMediaAction(
        *media, SettingsStore(), [account] { return account->signedInUserId(); }, std::move(typed));
  };
  return new BackupPage(std::make_shared<ServiceBackupPageSources>(s),
                        std::make_shared<LibraryServicesSources>(*l.import, *l.viewModel), std::move(editor),
                        std::move(actions), p.clock.get(), p.toaster.get(), nullptr);
}

// The settings dialog finds its services here when the window opens it.
SettingsDialogServices settingsDialogServicesOf(const StartValues& v, PlatformServices& p, AccountServices& a,
                                                LibraryServices& l, BackupServices& b,
                                                InterfaceServices& ui) {
  SettingsDialogServices s;
  s.appState = p.appState.get();
  // Held for as long as the dialog is open; the dialog closes before the services end.
  std::shared_ptr<SyncedSettingsWriter> writer = p.settingsWriter;
  // The texts are taken by value and moved on, so the write does not depend on strings owned by
  // the dialog.
  s.appearanceWriter = [writer](QString key, QString value) -> Task<void> {
    return writer->writeSetting(std::move(key), std::move(value));
  };
  LibraryImportService* import = l.import.get();
  LibraryViewModel* model = l.viewModel.get();
  // Makes a new sources object for each request, while the import service and the view model under
  // it are shared.
  s.library = [import, model]() -> std::shared_ptr<SettingsLibrarySources> {
    return std::make_shared<LibraryServicesSources>(*import, *model);
  };
  s.toaster = p.toaster.get();
  AccountSession* session = a.session.get();
  SyncEngine* sync = a.syncEngine.get();
  AccountActions* actions = ui.accountActions.get();
  harbeck::HbToaster* toaster = p.toaster.get();
  // The page is built when the dialog asks for it, so opening the dialog for another page creates
  // no account page.
  s.accountPage = [session, sync, actions, toaster]() -> QWidget* {
    return new AccountPage(std::make_shared<ServiceAccountPageSources>(session, sync, actions, toaster));
  };
  // Both closures share this launcher and keep it alive after the function returns.
  auto launcher = std::make_shared<SystemLauncher>();
  s.launcher.openUrl = [launcher](QString address) { return launcher->openExternalUrl(std::move(address)); };
  s.launcher.openFolder = [launcher](QString path) { return launcher->openFolder(std::move(path)); };
  // Copies the folder's path, because the start values need not exist after the constructor.
  s.launcher.dataFolder = [data = v.dataFolder] { return data; };
  s.launcher.toaster = s.toaster;
  s.accountId = std::make_shared<BackupOwnerAccountId>(a.backupOwner.get());
  s.backupSettings = a.backupSettings.get();
  s.backupEditor = backupEditorOf(a);
  // The closures below run long after this function, so they keep the addresses of the bundles and
  // read the members when a page opens.
  PlatformServices* platform = &p;
  AccountServices* account = &a;
  LibraryServices* library = &l;
  BackupServices* backup = &b;
  s.backupPage = [platform, account, library, backup](std::shared_ptr<BackupEditor> editor,
                                                      SettingsBackupActions actions) -> QWidget* {
    return backupPageOf(*platform, *account, *library, *backup, std::move(editor), std::move(actions));
  };
  s.cloudTrash = [account, backup] { return cloudTrashSourcesOf(*account, *backup); };
  return s;
}

SignInDialogServices signInDialogServicesOf(AccountServices& a, InterfaceServices& ui) {
  SignInDialogServices s;
  s.google = a.google.get();
  AccountSession* session = a.session.get();
  s.signIn = [session](SignInProvider* provider) -> Task<SignInResult> {
    // No provider means sign-in is not set up: the answer is a finished task with notConfigured,
    // and the session is left alone.
    if (!provider) return readyTask(SignInResult{SignInStatus::notConfigured});
    return session->signInWith(provider);
  };
  AccountActions* actions = ui.accountActions.get();
  // The switch question is asked by the same AccountActions the windows use, so accountActions
  // must be set before these services are gathered.
  s.confirmAccountSwitch = [actions](QWidget* context) -> Task<bool> {
    return actions->confirmAccountSwitch(context);
  };
  return s;
}

}  // namespace

// The order of the statements matters: the playlist dialogs come before the playlists, the account
// ports before the cleaner's and download users, and the window actions after all they collect.
// The bundles are kept by reference for the methods that make sources later.
InterfaceServices::InterfaceServices(const StartValues& values, PlatformServices& p, StorageServices& st,
                                     AccountServices& a, LibraryServices& l, DownloadServices& d,
                                     PlaybackServices& playback, BackupServices& b)
    : platform_(p), account_(a), library_(l), playback_(playback), backup_(b) {
  windowPlayer = std::make_shared<FacadeWindowPlayer>(*playback.facade, *playback.controller);
  // The dialogs the playlist and song actions open.
  playlistNames = std::make_shared<WindowPlaylistNameDialog>();
  playlistToasts = std::make_shared<WindowPlaylistToasts>();
  playlists = playlistControllerOf(p, l, *this);
  // The closure keeps the raw use case and moves the edited tags into it; the library bundle owns
  // it and must live longer than the dialogs.
  EditSongTags* edit = l.editTags.get();
  songEdit = std::make_shared<SongEditDialogs>(
      [edit](qint64 id, TagEdit tags) { return edit->run(id, std::move(tags)); });
  // The account's flows the windows run.
  accountSync = std::make_shared<SyncEngineAccountPort>(a.syncEngine.get());
  accountBackup = accountBackupOf(a, l, d, b);
  accountDownloads = std::make_shared<MediaDownloaderPort>(d.media.get());
  libraryCleaner = libraryCleanerOf(st, a, l, d, playback);
  // From here each step uses earlier ones: these actions take the account ports and the cleaner,
  // the first-run flow takes the download actions, and the window actions take both sets of
  // actions.
  accountActions = accountActionsOf(p, a, *this);
  downloadActions = downloadActionsOf(p, a, l, *this);
  backupFeed = std::make_shared<WindowBackupFeed>(b.snapshot.get());
  beforeStart = beforeStartOf(a, l, b, *this);
  actions = windowActionsOf(p, a, l, b, *this);
  transport = std::make_shared<FacadeTransportPlayer>(*playback.facade, *playback.controller,
                                                      *playback.volume, *playback.availability);
  notices = noticeSourcesOf(a, l, b);
  const SettingsDialogServices settings = settingsDialogServicesOf(values, p, a, l, b, *this);
  // The closure copies the gathered services, so every opening starts from the same set, but the
  // pointers inside still lead to the live services.
  setSettingsDialogServices([settings] { return settings; });
  const SignInDialogServices signIn = signInDialogServicesOf(a, *this);
  setSignInDialogServices([signIn] { return signIn; });
}

// The dialogs' providers live outside this object and hold raw pointers to its members. Emptying
// them in the destructor body comes before any member is destroyed, so a later opening cannot
// reach an ended service.
InterfaceServices::~InterfaceServices() {
  setSettingsDialogServices({});
  setSignInDialogServices({});
}

// Each call returns a new navigator over the shared library roots and view model, so two callers
// do not share one navigator.
std::shared_ptr<SectionNavigator> InterfaceServices::sectionNavigator() const {
  return std::make_shared<SectionNavigator>(
      std::make_shared<LibrarySectionSources>(SettingsStore(), *library_.roots, *library_.viewModel));
}

// Likewise a new controller for each caller; the songs themselves still come from the one view
// model and import service.
std::shared_ptr<SongsTableController> InterfaceServices::songsTable() const {
  return std::make_shared<SongsTableController>(
      std::make_shared<LibrarySongsSources>(*library_.viewModel, *library_.import),
      settingsAccessOf(SettingsStore()));
}

// Takes the same facade and controller as the transport and window players, so the queue panel
// shows the playback they control.
std::shared_ptr<UpNextSources> InterfaceServices::upNext() const {
  return std::make_shared<PlayerUpNextSources>(*playback_.facade, *playback_.controller, *library_.viewModel);
}

// Uses the same helper as the settings dialog's trash page, so both views are built over the same
// account and backup services.
std::shared_ptr<CloudTrashSources> InterfaceServices::cloudTrashSources() const {
  return cloudTrashSourcesOf(account_, backup_);
}

}  // namespace velodia
