/*
 * Builds the objects behind the song library in one constructor and wires them to each other and
 * to the platform, storage and account services. Order matters: later objects take raw pointers or
 * references to earlier ones, while the shared pointers in LibraryServices own the targets. Cycles
 * are broken through LaterServices, whose slots the trash host and the release port read only when
 * called. The constructor fills the import and removal slots as soon as those objects exist; the
 * playback slot must be filled before a call reaches it.
 */
#include "app/startup/app_services.h"

#include "app/cloud/account/device_status.h"
#include "app/cloud/cloud_owner.h"
#include "app/core/clock.h"
#include "app/library/app_folder.h"
#include "app/library/app_folder_names.h"
#include "app/library/artwork_store.h"
#include "app/library/database_adoption_store.h"
#include "app/library/downloaded_copies.h"
#include "app/library/drop_importer.h"
#include "app/library/file_adopter.h"
#include "app/library/folder_bookmark_client.h"
#include "app/library/folder_watcher.h"
#include "app/library/import_app_folder_roots.h"
#include "app/library/import_state.h"
#include "app/library/library_import_service.h"
#include "app/library/library_root.h"
#include "app/library/library_root_store.h"
#include "app/library/local_trash.h"
#include "app/library/local_trash_client.h"
#include "app/library/local_trash_hooks.h"
#include "app/library/media_hasher.h"
#include "app/library/missing_song_remover.h"
#include "app/library/song_removal_hook.h"
#include "app/library/trash_receipt_store.h"
#include "app/model/artwork_folder.h"
#include "app/model/catalog_sync.h"
#include "app/model/cloud_library_visibility.h"
#include "app/model/library_repository.h"
#include "app/model/library_view_model.h"
#include "app/model/playlist_use_cases.h"
#include "app/model/song_edits.h"
#include "app/platform/native_bridges_disk.h"
#include "app/platform/settings_store.h"
#include "app/playback/playback_controller.h"
#include "app/library/song_file_locator.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/ui/shell/file_panels.h"

namespace velodia {

namespace {

// What releasing songs asks of the player, built after the library.
class ControllerRelease : public PlaybackReleasePort {
 public:
  // Stores the address of the slot, not of a player, so it can be built while the slot is still
  // empty. The slot has to outlive this object.
  explicit ControllerRelease(const Later<PlaybackController>& player) : player_(&player) {}
  Task<void> markSongsOffDiskCommand(QSet<qint64> ids) override {
    // The first dereference reaches the slot and the arrow goes through it to the player, so the
    // slot is read afresh on each call.
    return (*player_)->markSongsOffDiskCommand(ids);
  }
  Task<void> removeSongsFromQueueCommand(QSet<qint64> ids) override {
    return (*player_)->removeSongsFromQueueCommand(ids);
  }

 private:
  const Later<PlaybackController>* player_;
};

// The local Trash's view of the library: the import service and the Trash
// each need the other.
class ServicesTrashHost : public LocalTrashHost {
 public:
  // Takes addresses and calls nothing, which lets the host exist before the import service. That
  // is needed because the import service takes the trash hooks, the hooks take the Trash and the
  // Trash takes this host.
  ServicesTrashHost(TrashReceiptStore& receipts, LibraryRepository& songs, LaterServices& later)
      : receipts_(&receipts), songs_(&songs), later_(&later) {}
  Task<QList<LibraryRootRow>> libraryRoots() override { return receipts_->libraryRootRows(); }
  const SongLookup& songLookup() override { return *songs_; }
  Task<void> refreshImportState() override { return later_->import->refreshImportState(); }
  void publishTrashingSongs(QSet<qint64> ids) override { later_->import->setTrashingSongIds(ids); }
  // Goes through the removal hook, whose slot is the last one the constructor fills.
  Task<void> songsRemoved(QSet<qint64> ids) override { return later_->songRemoval->songsRemoved(ids); }
  Task<void> removeSongsFromQueueCommand(QSet<qint64> ids) override {
    return later_->playback->removeSongsFromQueueCommand(ids);
  }

 private:
  TrashReceiptStore* receipts_;
  LibraryRepository* songs_;
  LaterServices* later_;
};

// Each playlist write runs one repository call and then wakes the catalogue sync.
template <typename T>
std::shared_ptr<T> playlistUseCase(LibraryRepository& songs, CatalogSyncScheduler& sync, Clock& clock) {
  // T appears only in the return type, so callers must name it, as in
  // playlistUseCase<CreatePlaylist>(...). Any T used here needs a constructor taking these three
  // arguments in this order.
  return std::make_shared<T>(songs, sync, clock);
}

// Reads roots, adoption, repository and import from l, so all four must be set before the call. A
// member still unset would yield a null pointer here without any error.
std::shared_ptr<SongFileLocator> songFileLocator(PlatformServices& p, StorageServices& s,
                                                 LibraryServices& l) {
  auto locator = std::make_shared<SongFileLocator>(s.indexDatabase.get(), l.roots.get());
  SongFileTrashServices trash;
  trash.trash = p.trashClient.get();
  trash.clock = p.clock.get();
  AdoptionStore* adoption = l.adoption.get();
  // The lambda copies the raw pointer and owns nothing, so the adoption store must live as long as
  // the locator may call it. The hasher and import lambdas below follow the same rule.
  trash.songsWithFileHashes = [adoption](QStringList hashes) {
    return adoption->songsWithFileHashes(hashes);
  };
  trash.songs = l.repository.get();
  MediaHasher* hasher = p.hasher.get();
  trash.fileMatches = [hasher](LibraryFileRow row, QString path, QString sha1) {
    return localFileMatches(hasher, row, path, sha1);
  };
  LibraryImportService* import = l.import.get();
  trash.rootChanged = [import](QString rootId) { import->queueRootRead(rootId); };
  // The services are moved into the locator, so each field has to be assigned above this line.
  locator->setTrashServices(std::move(trash));
  return locator;
}

// Needs l.songFiles to be set already, because the pointer is read here once and then kept by the
// lambda.
std::shared_ptr<SongRemovalHook> songRemovalHook(StorageServices& s, LibraryServices& l) {
  SongRemovalHook::Services h;
  h.songs = s.appDatabase.get();
  h.visibility = l.visibility.get();
  h.artwork = l.artwork.get();
  SongFileLocator* files = l.songFiles.get();
  // The user took these songs out: copies left elsewhere go for the same reason.
  h.removeLocalCopies = [files](QString fileKey) {
    return files->moveSongFilesToTrash(std::move(fileKey), QStringLiteral("removed"));
  };
  return std::make_shared<SongRemovalHook>(h);
}

}  // namespace

LibraryServices::LibraryServices(const StartValues& values, PlatformServices& p, StorageServices& s,
                                 AccountServices& a, LaterServices& later) {
  Clock& clock = *p.clock;
  // One path serves both the folder the view model reads from and the artwork store below, so the
  // two must not drift apart. A dataFolder of "/data" gives "/data/artwork".
  const QString artworkPath = values.dataFolder + QStringLiteral("/artwork");
  repository = std::make_shared<LibraryRepository>(*s.appDatabase);
  visibility = std::make_shared<CloudLibraryVisibility>();
  artworkFolder = std::make_shared<FixedArtworkFolder>(artworkPath);
  viewModel = std::make_shared<LibraryViewModel>(*repository, *artworkFolder, *visibility);
  setFavorite = std::make_shared<SetFavorite>(*repository, *a.catalogSync);
  editTags = std::make_shared<EditSongTags>(*repository, *a.catalogSync);
  createPlaylist = playlistUseCase<CreatePlaylist>(*repository, *a.catalogSync, clock);
  addToPlaylist = playlistUseCase<AddSongsToPlaylist>(*repository, *a.catalogSync, clock);
  renamePlaylist = playlistUseCase<RenamePlaylist>(*repository, *a.catalogSync, clock);
  deletePlaylist = playlistUseCase<DeletePlaylist>(*repository, *a.catalogSync, clock);
  removeFromPlaylist = playlistUseCase<RemoveSongsFromPlaylist>(*repository, *a.catalogSync, clock);
  reorderPlaylist = playlistUseCase<ReorderPlaylist>(*repository, *a.catalogSync, clock);

  // The folder library.
  artwork = std::make_shared<ArtworkStore>(artworkPath);
  adoption = std::make_shared<DatabaseAdoptionStore>(s.appDatabase.get(), s.indexDatabase.get());
  adopter = std::make_shared<FileAdopter>(p.hasher.get(), artwork.get(), adoption.get());
  roots =
      std::make_shared<LibraryRootStore>(s.indexDatabase.get(), SettingsStore(), p.bookmarks.get(), &clock);
  watcher = std::make_shared<FolderWatcher>(&clock);
  keyFilter = std::make_shared<SongKeyFilter>();
  // The next objects form a chain, each taking the one before it: receipts, host, Trash, hooks.
  // Moving one up would hand on a null pointer or dereference an empty one.
  trashReceipts = std::make_shared<TrashReceiptStore>(s.indexDatabase.get());
  trashHost = std::make_shared<ServicesTrashHost>(*trashReceipts, *repository, later);
  trash = std::make_shared<LocalTrash>(trashHost.get(), trashReceipts.get(), p.trashClient.get(),
                                       adopter.get(), &clock);
  trashHooks = std::make_shared<TrashHooksOfLocalTrash>(*trash);
  // Passes the slot itself, so the missing song remover below can be given a release port before
  // there is a player.
  playbackRelease = std::make_shared<ControllerRelease>(later.playback);
  missingSongs = std::make_shared<MissingSongRemover>(s.indexDatabase.get(), s.appDatabase.get(),
                                                      artwork.get(), playbackRelease.get());
  import = std::make_shared<LibraryImportService>(LibraryImportService::Services{
      s.indexDatabase.get(), s.appDatabase.get(), roots.get(), p.bookmarks.get(), watcher.get(),
      p.hasher.get(), adopter.get(), adoption.get(), missingSongs.get(), p.keepAwake.get(), &clock,
      keyFilter.get(), trashHooks.get()});
  // From here the trash host's import calls have a target. The Trash was built earlier, so nothing
  // may make it call the host before this line.
  later.import.fill(import.get());
  // Handing over *this inside the constructor works because the members the helper reads are
  // already assigned. The removal hook comes next since it captures songFiles.
  songFiles = songFileLocator(p, s, *this);
  songRemoval = songRemovalHook(s, *this);
  later.songRemoval.fill(songRemoval.get());

  // Drops and picked files go into the app's own folder.
  appFolderRoots = std::make_shared<ImportAppFolderRoots>(*roots, *import);
  // The folder and the drop importer share one roots object, so picked and dropped files resolve
  // the app's folder through the same source.
  appFolder = std::make_shared<AppFolder>(appFolderRoots.get(), p.filePanels.get());
  dropImporter = std::make_shared<DropImporter>(
      DropImporter::Services{appFolderRoots.get(), appFolder.get(), p.filePanels.get(), p.hasher.get(),
                             adoption.get(), adopter.get(), SettingsStore(), &clock, copyIntoAppFolder});

  LibraryRootStore* rootStore = roots.get();
  // The root is asked for on each call instead of being stored now, so a folder chosen or changed
  // later is seen.
  deviceStatus = std::make_shared<DeviceStatus>([rootStore] { return rootStore->appFolderRoot(); },
                                                p.diskSpace.get(), values.dataFolder);
  downloadedFiles = std::make_shared<DownloadedFilesIndex>(s.indexDatabase.get());
}

// Members are destroyed in reverse order of their declaration in the class, not of the assignments
// above. A member whose destructor uses a raw pointer needs its target declared before it.
LibraryServices::~LibraryServices() = default;

}  // namespace velodia
