#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace harbeck {
class HbToaster;
}

namespace velodia {

class AccountActions;
class AccountBackupPort;
class AccountDownloadPort;
class AccountLibraryCleaner;
class AccountPhotoCache;
class AccountSession;
class AccountSyncPort;
class AddSongsToPlaylist;
class AdoptionStore;
class AppDatabase;
class AppFolder;
class AppFolderPanels;
class AppFolderRoots;
class AppForegroundWatcher;
class AppStateHolder;
class ArtworkFiles;
class ArtworkFolderSource;
class ArtworkStore;
class BackupCatalogAccess;
class BackupCycleSteps;
class BackupDeletePort;
class BackupEngine;
class BackupFolderFilter;
class BackupOwnerHolder;
class BackupPortRegistry;
class BackupRunner;
class BackupScheduler;
class BackupService;
class BackupServicePorts;
class BackupSettingsStore;
class BackupSnapshotPublisher;
class BackupSnapshotSources;
class BeforeStartFlow;
class CatalogApplier;
class CatalogBuilder;
class CatalogClient;
class CatalogSyncScheduler;
class Clock;
class CloudApiClient;
class CloudLibraryVisibility;
class CloudMediaApi;
class CloudOwner;
class CloudTrashEntries;
class CloudTrashHost;
class CloudTrashItemsWatch;
class CloudTrashSources;
class ComputerBackupOptionsStore;
class CreatePlaylist;
class DeletePlaylist;
struct DeviceIdentity;
class DeviceStatus;
class DiskSpaceBridge;
class DownloadActions;
class DownloadLibrary;
class DownloadedCopies;
class DownloadedFilesIndex;
class DropImporter;
class EditSongTags;
class EngineAvailability;
class FileAdopter;
class FixDuration;
class FolderBookmarkClient;
class FolderWatcher;
class KeepAwakeBridge;
class LibraryFileRoots;
class LibraryImportService;
class LibraryIndexDatabase;
class LibraryRepository;
class LibraryRootStore;
class LibrarySongSource;
class LibraryViewModel;
class LocalTrash;
class LocalTrashClient;
class LocalTrashHooks;
class LocalTrashHost;
class MediaDownloader;
class MediaHasher;
class MediaPlayer;
class MediaSessionBridge;
class MissingSongRemover;
class NativeWindowHolder;
class NetworkStateReader;
class NoticeSources;
class ObjectStoreReader;
class OffloadService;
class PlayRecorder;
class PlaybackController;
class PlaybackLibrary;
class PlaybackReleasePort;
class PlayerEngine;
class PlayerFacade;
class PlaylistController;
class PlaylistNameDialog;
class PlaylistToasts;
class PrefetchQueue;
class QueueRepository;
class QueueStore;
class RemoteRemovalNotices;
class RemoveSongsFromPlaylist;
class RenamePlaylist;
class ReorderPlaylist;
class ReplacedFilesNotice;
class RewrittenFiles;
class RewrittenFilesHost;
class SecretStore;
class SectionNavigator;
class SessionPresence;
class SessionStore;
class SetFavorite;
class SettingsChangeRecorder;
class SettingsSyncAdapter;
class SignInProvider;
class SongDownloader;
class SongEditDialogs;
class SongFetchGate;
class SongFetcher;
class SongFileLocator;
class SongKeyFilter;
class SongRemovalHook;
class SongsTableController;
class SyncApi;
class SyncEngine;
class SyncStarter;
class SyncedSettingsWriter;
class TransferHttpClient;
class TransferQueue;
class TransportPlayer;
class TrashReceiptStore;
class UpNextSources;
class UploadEngine;
class UploadPass;
class VolumeSettings;
class WindowActions;
class WindowBackupFeed;
class WindowPlayer;
class WindowService;
struct MpvLibrary;
struct SyncEngineConfig;

// What start-up settles once before any service is built.
struct StartValues {
  std::optional<QString> computerName;
  std::shared_ptr<const MpvLibrary> libmpv;  // null when libmpv did not load
  // When set, libmpv loads beside the start instead: this answers the load
  // (null when it failed), waiting for it, when the first player is made.
  std::function<std::shared_ptr<const MpvLibrary>()> awaitLibmpv;
  // With awaitLibmpv: starts the load on a thread of its own and ends once
  // it has, so the first song's load waits for it off the UI thread.
  std::function<Task<void>()> openLibmpv;
  QString dataFolder;  // the application-data folder
  // The desktop's media session, when one was started; else a quiet one.
  std::shared_ptr<MediaSessionBridge> mediaSession;
};

// The outside world the services talk to. Each one left empty is the real
// one; a test puts its stand-ins here.
struct OutsideWorld {
  std::shared_ptr<Clock> clock;
  std::function<std::shared_ptr<CloudApiClient>(Clock&)> cloudApi;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<NetworkStateReader> network;
  // The media engine's players, and the clock it times them by.
  std::function<std::unique_ptr<MediaPlayer>()> players;
  Clock* playerClock = nullptr;
};

// A service built after one that needs it, where the two need each other.
// The slot is filled by AppServices right after the service is built; the
// need is met at call time, never while the services are being built.
template <typename T>
class Later {
 public:
  T& operator*() const { return *get(); }
  T* operator->() const { return get(); }
  T* get() const {
    if (!service_) throw std::logic_error("a service was used before it was built");
    return service_;
  }
  void fill(T* service) { service_ = service; }

 private:
  T* service_ = nullptr;  // owned by its area
};

// The services reached across a cycle in the wiring.
struct LaterServices {
  Later<PlaybackController> playback;
  Later<LibraryImportService> import;
  Later<SongRemovalHook> songRemoval;
};

// Each area's services are members built in the order they are declared, by
// a constructor handed the areas built before it; what an area needs is
// there by the time it is built, or the program does not compile.

struct PlatformServices {
  PlatformServices(const StartValues& values, const OutsideWorld& outside);
  ~PlatformServices();
  std::shared_ptr<Clock> clock;
  std::shared_ptr<SettingsSyncAdapter> settingsSync;
  std::shared_ptr<SettingsChangeRecorder> settingsChanges;
  std::shared_ptr<SyncedSettingsWriter> settingsWriter;
  std::shared_ptr<AppStateHolder> appState;
  std::shared_ptr<NativeWindowHolder> nativeWindow;
  std::shared_ptr<WindowService> windows;
  std::shared_ptr<KeepAwakeBridge> keepAwake;
  std::shared_ptr<DiskSpaceBridge> diskSpace;
  std::shared_ptr<NetworkStateReader> network;
  std::shared_ptr<FolderBookmarkClient> bookmarks;
  std::shared_ptr<LocalTrashClient> trashClient;
  std::shared_ptr<MediaHasher> hasher;
  std::shared_ptr<AppFolderPanels> filePanels;
  std::shared_ptr<harbeck::HbToaster> toaster;
};

struct StorageServices {
  explicit StorageServices(const StartValues& values);
  ~StorageServices();
  std::shared_ptr<AppDatabase> appDatabase;
  std::shared_ptr<LibraryIndexDatabase> indexDatabase;
};

// The account, the family sync engine and the catalogue the library's changes
// go out through.
struct AccountServices {
  AccountServices(const StartValues& values, const OutsideWorld& outside, PlatformServices& platform,
                  StorageServices& storage);
  ~AccountServices();
  // The signed-in user's id, or none.
  std::optional<QString> signedInUserId() const;

  std::shared_ptr<DeviceIdentity> device;
  std::shared_ptr<CloudApiClient> api;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<SessionPresence> sessionPresence;
  std::shared_ptr<SessionStore> sessionStore;
  std::shared_ptr<AccountPhotoCache> photos;
  std::shared_ptr<SignInProvider> google;
  std::shared_ptr<SignInProvider> apple;
  std::shared_ptr<AccountSession> session;
  std::shared_ptr<CloudOwner> cloudOwner;
  std::shared_ptr<BackupSettingsStore> backupSettings;
  std::shared_ptr<ComputerBackupOptionsStore> computerOptions;
  std::shared_ptr<BackupOwnerHolder> backupOwner;
  std::shared_ptr<CloudMediaApi> mediaApi;
  std::shared_ptr<TransferHttpClient> transfers;
  std::shared_ptr<ObjectStoreReader> objectStore;
  std::shared_ptr<SyncApi> syncApi;
  std::shared_ptr<SyncEngineConfig> syncConfig;
  std::shared_ptr<SyncEngine> syncEngine;
  std::shared_ptr<CatalogClient> catalog;
  std::shared_ptr<CatalogApplier> catalogApplier;
  std::shared_ptr<CatalogBuilder> catalogBuilder;
  std::shared_ptr<CatalogSyncScheduler> catalogSync;
  std::shared_ptr<SyncStarter> syncStarter;
};

// The songs and playlists, and the folders they come from.
struct LibraryServices {
  LibraryServices(const StartValues& values, PlatformServices& platform, StorageServices& storage,
                  AccountServices& account, LaterServices& later);
  ~LibraryServices();
  std::shared_ptr<LibraryRepository> repository;
  std::shared_ptr<CloudLibraryVisibility> visibility;
  std::shared_ptr<ArtworkFolderSource> artworkFolder;
  std::shared_ptr<LibraryViewModel> viewModel;
  std::shared_ptr<SetFavorite> setFavorite;
  std::shared_ptr<EditSongTags> editTags;
  std::shared_ptr<CreatePlaylist> createPlaylist;
  std::shared_ptr<AddSongsToPlaylist> addToPlaylist;
  std::shared_ptr<RenamePlaylist> renamePlaylist;
  std::shared_ptr<DeletePlaylist> deletePlaylist;
  std::shared_ptr<RemoveSongsFromPlaylist> removeFromPlaylist;
  std::shared_ptr<ReorderPlaylist> reorderPlaylist;

  std::shared_ptr<ArtworkStore> artwork;
  std::shared_ptr<AdoptionStore> adoption;
  std::shared_ptr<FileAdopter> adopter;
  std::shared_ptr<LibraryRootStore> roots;
  std::shared_ptr<FolderWatcher> watcher;
  std::shared_ptr<SongKeyFilter> keyFilter;
  std::shared_ptr<TrashReceiptStore> trashReceipts;
  std::shared_ptr<LocalTrashHost> trashHost;
  std::shared_ptr<LocalTrash> trash;
  std::shared_ptr<LocalTrashHooks> trashHooks;
  std::shared_ptr<PlaybackReleasePort> playbackRelease;
  std::shared_ptr<MissingSongRemover> missingSongs;
  std::shared_ptr<LibraryImportService> import;
  std::shared_ptr<SongFileLocator> songFiles;
  std::shared_ptr<SongRemovalHook> songRemoval;
  std::shared_ptr<AppFolderRoots> appFolderRoots;
  std::shared_ptr<AppFolder> appFolder;
  std::shared_ptr<DropImporter> dropImporter;
  std::shared_ptr<DeviceStatus> deviceStatus;
  std::shared_ptr<DownloadedFilesIndex> downloadedFiles;
};

// Songs that live only in the account, coming down to this computer.
struct DownloadServices {
  DownloadServices(const StartValues& values, PlatformServices& platform, StorageServices& storage,
                   AccountServices& account, LibraryServices& library);
  ~DownloadServices();
  std::shared_ptr<DownloadedCopies> copies;
  std::shared_ptr<DownloadLibrary> library;
  std::shared_ptr<SongDownloader> songs;
  std::shared_ptr<PrefetchQueue> prefetch;
  std::shared_ptr<TransferQueue> queue;
  std::shared_ptr<MediaDownloader> media;
  std::shared_ptr<SongFetchGate> fetchGate;
  std::shared_ptr<SongFetcher> fetcher;
};

struct PlaybackServices {
  PlaybackServices(const StartValues& values, const OutsideWorld& outside, PlatformServices& platform,
                   StorageServices& storage, AccountServices& account, LibraryServices& library,
                   DownloadServices& downloads, LaterServices& later);
  ~PlaybackServices();
  std::shared_ptr<EngineAvailability> availability;
  // Makes no player, and loads no libmpv, until the first song plays.
  std::shared_ptr<PlayerEngine> engine;
  std::shared_ptr<VolumeSettings> volume;
  std::shared_ptr<QueueRepository> queueRows;
  std::shared_ptr<QueueStore> queue;
  std::shared_ptr<PlayRecorder> plays;
  std::shared_ptr<FixDuration> fixDuration;
  std::shared_ptr<LibrarySongSource> songSource;
  std::shared_ptr<PlaybackLibrary> songs;
  std::shared_ptr<ArtworkFiles> artworkFiles;
  std::shared_ptr<MediaSessionBridge> mediaSession;
  std::shared_ptr<PlaybackController> controller;
  std::shared_ptr<PlayerFacade> facade;
};

// The backup of the songs to the account, its deletions, notices and Trash.
struct BackupServices {
  BackupServices(const StartValues& values, PlatformServices& platform, StorageServices& storage,
                 AccountServices& account, LibraryServices& library, DownloadServices& downloads,
                 PlaybackServices& playback);
  ~BackupServices();
  // A list of the cloud Trash that follows the catalogue and the songs while it is held.
  std::shared_ptr<CloudTrashItemsWatch> watchCloudTrash() const;

  std::shared_ptr<BackupEngine> engine;
  std::shared_ptr<BackupCatalogAccess> catalogAccess;
  std::shared_ptr<LibraryFileRoots> fileRoots;
  std::shared_ptr<BackupFolderFilter> folderFilter;
  std::shared_ptr<UploadEngine> upload;
  std::shared_ptr<UploadPass> uploadPass;
  std::shared_ptr<BackupCycleSteps> cycleSteps;
  std::shared_ptr<BackupPortRegistry> portRegistry;
  std::shared_ptr<BackupScheduler> scheduler;
  std::shared_ptr<AppForegroundWatcher> foreground;
  std::shared_ptr<BackupServicePorts> ports;
  std::shared_ptr<BackupDeletePort> deletes;
  std::shared_ptr<BackupService> service;
  std::shared_ptr<CloudTrashHost> cloudTrashHost;
  std::shared_ptr<CloudTrashEntries> cloudTrash;
  std::shared_ptr<RemoteRemovalNotices> remoteRemovals;
  std::shared_ptr<ReplacedFilesNotice> replacedFiles;
  std::shared_ptr<RewrittenFilesHost> rewrittenHost;
  std::shared_ptr<RewrittenFiles> rewritten;
  std::shared_ptr<BackupRunner> runner;
  std::shared_ptr<OffloadService> offload;
  std::shared_ptr<BackupSnapshotSources> snapshotSources;
  std::shared_ptr<BackupSnapshotPublisher> snapshot;

 private:
  AccountServices& account_;
  LibraryServices& library_;
};

// What the windows and dialogs use.
struct InterfaceServices {
  InterfaceServices(const StartValues& values, PlatformServices& platform, StorageServices& storage,
                    AccountServices& account, LibraryServices& library, DownloadServices& downloads,
                    PlaybackServices& playback, BackupServices& backup);
  // Forgets the dialogs' services: they go with these.
  ~InterfaceServices();
  // One of each per window.
  std::shared_ptr<SectionNavigator> sectionNavigator() const;
  std::shared_ptr<SongsTableController> songsTable() const;
  std::shared_ptr<UpNextSources> upNext() const;
  std::shared_ptr<CloudTrashSources> cloudTrashSources() const;

  std::shared_ptr<WindowPlayer> windowPlayer;
  std::shared_ptr<PlaylistNameDialog> playlistNames;
  std::shared_ptr<PlaylistToasts> playlistToasts;
  std::shared_ptr<PlaylistController> playlists;
  std::shared_ptr<SongEditDialogs> songEdit;
  std::shared_ptr<AccountSyncPort> accountSync;
  std::shared_ptr<AccountBackupPort> accountBackup;
  std::shared_ptr<AccountDownloadPort> accountDownloads;
  std::shared_ptr<AccountLibraryCleaner> libraryCleaner;
  std::shared_ptr<AccountActions> accountActions;
  std::shared_ptr<DownloadActions> downloadActions;
  std::shared_ptr<WindowBackupFeed> backupFeed;
  std::shared_ptr<BeforeStartFlow> beforeStart;
  std::shared_ptr<WindowActions> actions;
  std::shared_ptr<TransportPlayer> transport;
  std::shared_ptr<NoticeSources> notices;

 private:
  PlatformServices& platform_;
  AccountServices& account_;
  LibraryServices& library_;
  PlaybackServices& playback_;
  BackupServices& backup_;
};

// Every service of the program, built area by area in dependency order and
// ended in the reverse order, newest first.
class AppServices {
 public:
  explicit AppServices(StartValues values, OutsideWorld outside = {});
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  const StartValues values;
  const OutsideWorld outside;
  LaterServices later;
  PlatformServices platform;
  StorageServices storage;
  AccountServices account;
  LibraryServices library;
  DownloadServices downloads;
  PlaybackServices playback;
  BackupServices backup;
  InterfaceServices ui;
};

}  // namespace velodia
