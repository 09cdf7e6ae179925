#include "app/startup/app_services.h"
#include "app/startup/account_flow_adapters.h"
#include "app/startup/backup_services.h"
#include "app/startup/device_services.h"

#include "app/ui/library/playlist_name_dialog.h"
#include "app/ui/library/song_edit_form.h"
#include "app/ui/player/up_next_panel.h"

#include "app/cloud/account/account_library_cleaner.h"
#include "app/cloud/account/account_photo_cache.h"
#include "app/cloud/account/account_session.h"
#include "app/cloud/account/device_status.h"
#include "app/cloud/account/google_sign_in_provider.h"
#include "app/cloud/account/network_state.h"
#include "app/cloud/account/session_store.h"
#include "app/cloud/account/song_fetch_gate.h"
#include "app/cloud/cloud_api_client.h"
#include "app/cloud/cloud_build_settings.h"
#include "app/cloud/cloud_owner.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/backup_service.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/backup_snapshot.h"
#include "app/cloud/media/catalog_push.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/cloud_trash_host.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/media_downloader.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/offload_service.h"
#include "app/cloud/media/prefetch_queue.h"
#include "app/cloud/media/song_downloader.h"
#include "app/cloud/media/song_fetcher_host.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media/transfer_queue.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_builder.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_api.h"
#include "app/cloud/sync/sync_engine.h"
#include "app/cloud/sync/sync_starter.h"
#include "app/core/clock.h"
#include "app/library/app_folder.h"
#include "app/library/app_folder_names.h"
#include "app/library/artwork_store.h"
#include "app/library/cloud_trash_entries.h"
#include "app/library/database_adoption_store.h"
#include "app/library/downloaded_copies.h"
#include "app/library/drop_importer.h"
#include "app/library/file_adopter.h"
#include "app/library/folder_bookmark_client.h"
#include "app/library/folder_watcher.h"
#include "app/library/import_state.h"
#include "app/library/library_import_service.h"
#include "app/library/library_root.h"
#include "app/library/library_root_store.h"
#include "app/library/local_trash.h"
#include "app/library/local_trash_client.h"
#include "app/library/media_hasher.h"
#include "app/library/missing_song_remover.h"
#include "app/library/song_file_locator.h"
#include "app/library/song_removal_hook.h"
#include "app/library/trash_receipt_store.h"
#include "app/messages/app_languages.h"
#include "app/messages/app_localizations.h"
#include "app/model/artwork_folder.h"
#include "app/model/catalog_sync.h"
#include "app/model/cloud_library_visibility.h"
#include "app/model/library_repository.h"
#include "app/model/library_view_model.h"
#include "app/model/playlist_controller.h"
#include "app/model/playlist_use_cases.h"
#include "app/model/song_edits.h"
#include "app/platform/native_bridges_keep_awake.h"
#include "app/platform/native_bridges_launcher.h"
#include "app/platform/settings_store.h"
#include "app/playback/artwork_store_files.h"
#include "app/playback/engine_values.h"
#include "app/playback/library_playback_songs.h"
#include "app/playback/media_session_bridge.h"
#include "app/playback/playback_controller.h"
#include "app/playback/player_engine.h"
#include "app/playback/player_facade.h"
#include "app/playback/queue_store.h"
#include "app/playback/queue_table_repository.h"
#include "app/playback/song_play_writers.h"
#include "app/playback/volume_settings.h"
#include "app/startup/app_host.h"
#include "app/startup/notice_screen_services.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "app/ui/account/account_actions.h"
#include "app/ui/account/before_start_flow.h"
#include "app/ui/account/download_actions.h"
#include "app/ui/library/library_songs_sources.h"
#include "app/ui/player/transport_player.h"
#include "app/ui/settings/account_page.h"
#include "app/ui/settings/backup_page.h"
#include "app/ui/settings/backup_page_sources.h"
#include "app/ui/settings/before_start_dialog.h"
#include "app/ui/settings/cloud_trash_page_state.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/settings/sign_in_dialog.h"
#include "app/ui/shell/app_state.h"
#include "app/ui/shell/facade_window_player.h"
#include "app/ui/shell/file_panels.h"
#include "app/ui/shell/library_section_sources.h"
#include "app/ui/shell/service_window_actions.h"
#include "app/ui/shell/settings_access.h"
#include "app/ui/shell/window_backup_summary.h"
#include "app/ui/window/native_window_holder.h"
#include "app/ui/window/window_service.h"
#include "kits/harbeck/hb_toaster.h"

namespace velodia {

namespace {

Task<bool> catalogBackupEnabled(std::shared_ptr<BackupSettingsStore> settings, QString owner) {
  Task<BackupSettings> reading = settings->readBackupSettings(owner);
  const BackupSettings read = co_await reading;
  co_return read.enabled;
}

Locale downloadFolderLocale(std::optional<AppLanguages> language) {
  const AppLanguages chosen = language.value_or(AppLanguages::english);
  if (chosen == AppLanguages::brazillianPortuguese)
    return Locale{QStringLiteral("pt"), {}, QStringLiteral("BR")};
  return Locale{appLanguageCode(chosen), {}, {}};
}

LibraryRootRow downloadRootRowOf(const LibraryRoot& root) {
  LibraryRootRow row;
  row.id = root.id;
  row.kind = root.kind;
  row.path = root.path;
  row.bookmark = root.bookmark;
  row.displayName = root.displayName;
  row.available = root.available;
  row.addedAt = root.addedAt;
  row.lastFullScanAt = root.lastFullScanAt;
  return row;
}

Task<QList<LibraryRootRow>> downloadRootRows(std::shared_ptr<LibraryRootStore> store) {
  Task<QList<LibraryRoot>> loading = store->libraryRoots();
  const QList<LibraryRoot> roots = co_await loading;
  QList<LibraryRootRow> rows;
  for (const LibraryRoot& root : roots) rows.append(downloadRootRowOf(root));
  co_return rows;
}

Task<BackupNetwork> downloadNetworkState(std::shared_ptr<NetworkStateReader> network) {
  Task<NetworkKind> reading = network->readNetworkState();
  const NetworkKind kind = co_await reading;
  if (kind == NetworkKind::none) co_return BackupNetwork::none;
  co_return kind == NetworkKind::metered ? BackupNetwork::metered : BackupNetwork::unmetered;
}

// Holds the repository until the reset is written, then wakes the catalogue sync.
Task<void> resetPlayHistoryAndSync(std::shared_ptr<LibraryRepository> repository,
                                   CatalogSyncScheduler* catalogSync) {
  Task<void> reset = repository->resetPlayHistory();
  co_await reset;
  catalogSync->scheduleCatalogSync();
}

class ArtworkFolderOfStore : public ArtworkFolderSource {
 public:
  explicit ArtworkFolderOfStore(QString folder) : folder_(std::move(folder)) {}
  Task<QString> artworkFolder() override { return readyTask(folder_); }

 private:
  QString folder_;
};

// The library's songs for playback, from the shared snapshot.
class SnapshotSongSource : public LibrarySongSource {
 public:
  explicit SnapshotSongSource(LibraryViewModel& model) : listener_(model.librarySnapshots()) {
    connect(listener_.get(), &LibrarySnapshotListener::changed, this, &LibrarySongSource::songsChanged);
  }
  LibrarySnapshotPtr currentSnapshot() const override { return listener_->current(); }

 private:
  std::unique_ptr<LibrarySnapshotListener> listener_;
};

// What releasing songs asks of the player.
class ControllerRelease : public PlaybackReleasePort {
 public:
  explicit ControllerRelease(ServiceLocator& locator) : locator_(&locator) {}
  Task<void> markSongsOffDiskCommand(QSet<qint64> ids) override {
    return locator_->get<PlaybackController>()->markSongsOffDiskCommand(ids);
  }
  Task<void> removeSongsFromQueueCommand(QSet<qint64> ids) override {
    return locator_->get<PlaybackController>()->removeSongsFromQueueCommand(ids);
  }

 private:
  ServiceLocator* locator_;
};

// The local Trash's view of the library, reached through the locator so the
// import service and the Trash can be built in either order.
class ServicesTrashHost : public LocalTrashHost {
 public:
  explicit ServicesTrashHost(ServiceLocator& locator) : l_(&locator) {}
  Task<QList<LibraryRootRow>> libraryRoots() override {
    return l_->get<TrashReceiptStore>()->libraryRootRows();
  }
  const SongLookup& songLookup() override { return *l_->get<LibraryRepository>(); }
  Task<void> refreshImportState() override { return l_->get<LibraryImportService>()->refreshImportState(); }
  void publishTrashingSongs(QSet<qint64> ids) override {
    l_->get<LibraryImportService>()->setTrashingSongIds(ids);
  }
  Task<void> songsRemoved(QSet<qint64> ids) override { return l_->get<SongRemovalHook>()->songsRemoved(ids); }
  Task<void> removeSongsFromQueueCommand(QSet<qint64> ids) override {
    return l_->get<PlaybackController>()->removeSongsFromQueueCommand(ids);
  }

 private:
  ServiceLocator* l_;
};

// What the import service asks of the local Trash at start and on close.
class TrashHooksOfLocalTrash : public LocalTrashHooks {
 public:
  explicit TrashHooksOfLocalTrash(ServiceLocator& locator) : l_(&locator) {}
  Task<void> settleLeftoverMoves() override { return l_->get<LocalTrash>()->settleLeftoverReceipts(); }
  Task<void> settleAllPending() override { return settleAll(l_->get<LocalTrash>()); }

 private:
  static Task<void> settleAll(std::shared_ptr<LocalTrash> trash) {
    Task<bool> settled = trash->settlePendingTrashOnClose();
    co_await settled;
  }
  ServiceLocator* l_;
};

LibraryRootRow rootRowOf(const LibraryRoot& r) {
  LibraryRootRow row;
  row.id = r.id;
  row.kind = r.kind;
  row.path = r.path;
  row.bookmark = r.bookmark;
  row.displayName = r.displayName;
  row.available = r.available;
  row.addedAt = r.addedAt;
  row.lastFullScanAt = r.lastFullScanAt;
  return row;
}

// The app folder's and the drop import's view of the roots, over the import service.
class ImportAppFolderRoots : public AppFolderRoots {
 public:
  explicit ImportAppFolderRoots(ServiceLocator& locator) : l_(&locator) {}
  Task<std::optional<LibraryRootRow>> appFolderRoot() override {
    return rowOfRoot(l_->get<LibraryRootStore>()->appFolderRoot());
  }
  Task<RootAddAnswer> addRoot(QString path, LibraryRootKind kind) override {
    return answerOf(l_->get<LibraryImportService>()->addRoot(path, kind));
  }
  Task<void> rereadRoot(QString rootId) override {
    return l_->get<LibraryImportService>()->rereadRoot(rootId);
  }
  QSet<QString> availableFileKeys() const override {
    return l_->get<LibraryImportService>()->currentImportState().availableFileKeys;
  }

 private:
  static Task<std::optional<LibraryRootRow>> rowOfRoot(Task<std::optional<LibraryRoot>> read) {
    const std::optional<LibraryRoot> root = co_await read;
    if (!root) co_return std::nullopt;
    co_return rootRowOf(*root);
  }
  static Task<RootAddAnswer> answerOf(Task<AddRootResult> adding) {
    const AddRootResult result = co_await adding;
    RootAddAnswer answer;
    answer.kind = RootAddAnswer::Kind(int(result.outcome));
    if (result.root) answer.root = rootRowOf(*result.root);
    co_return answer;
  }
  ServiceLocator* l_;
};

template <typename T>
std::shared_ptr<T> unowned(T& object) {
  return std::shared_ptr<T>(&object, [](T*) {});
}

}  // namespace

namespace {

// Each write runs one repository call and then wakes the catalogue sync.
template <typename T>
void registerPlaylistUseCase(ServiceLocator& l) {
  l.registerLazySingleton<T>([&l] {
    return std::make_shared<T>(*l.get<LibraryRepository>(), *l.get<CatalogSyncScheduler>(), *l.get<Clock>());
  });
}

void registerPlaylistUseCases(ServiceLocator& l) {
  registerPlaylistUseCase<CreatePlaylist>(l);
  registerPlaylistUseCase<AddSongsToPlaylist>(l);
  registerPlaylistUseCase<RenamePlaylist>(l);
  registerPlaylistUseCase<DeletePlaylist>(l);
  registerPlaylistUseCase<RemoveSongsFromPlaylist>(l);
  registerPlaylistUseCase<ReorderPlaylist>(l);
}

}  // namespace

void configureDependencies(ServiceLocator& l, const StartValues& values) {
  const QString data = values.dataFolder;
  const QString artworkFolder = data + QStringLiteral("/artwork");
  auto libmpv = values.libmpv;
  registerBackupServices(l, artworkFolder, data);
  registerDeviceServices(l, data);

  l.registerSingleton<Clock>(unowned(Clock::system()));
  l.registerLazySingleton<SettingsSyncAdapter>(
      [] { return std::make_shared<SettingsSyncAdapter>(SettingsStore()); });
  l.registerLazySingleton<SettingsChangeRecorder>([&l] { return l.get<SettingsSyncAdapter>(); });
  l.registerLazySingleton<CatalogSyncScheduler>([&l] { return l.get<CatalogBuilder>(); });
  l.registerFactory<SettingsStore>([] { return std::make_shared<SettingsStore>(); });
  l.registerLazySingleton<SyncedSettingsWriter>([&l] {
    return std::make_shared<SyncedSettingsWriter>(SettingsStore(), *l.get<SettingsChangeRecorder>());
  });

  l.registerLazySingleton<AppDatabase>([data] { return std::make_shared<AppDatabase>(data); });
  l.registerLazySingleton<LibraryIndexDatabase>(
      [data] { return std::make_shared<LibraryIndexDatabase>(data); });

  l.registerLazySingleton<NativeWindowHolder>(
      [] { return std::make_shared<NativeWindowHolder>(AppHost::window(), AppHost::messenger()); });
  l.registerLazySingleton<WindowService>(
      [&l] { return std::make_shared<WindowService>(*l.get<NativeWindowHolder>()); });
  l.registerLazySingleton<KeepAwakeBridge>(
      [] { return std::make_shared<KeepAwakeBridge>(AppHost::messenger()); });

  // The library.
  l.registerLazySingleton<LibraryRepository>(
      [&l] { return std::make_shared<LibraryRepository>(*l.get<AppDatabase>()); });
  l.registerLazySingleton<CloudLibraryVisibility>([] { return std::make_shared<CloudLibraryVisibility>(); });
  l.registerLazySingleton<ArtworkFolderSource>(
      [artworkFolder] { return std::make_shared<ArtworkFolderOfStore>(artworkFolder); });
  l.registerLazySingleton<LibraryViewModel>([&l] {
    return std::make_shared<LibraryViewModel>(*l.get<LibraryRepository>(), *l.get<ArtworkFolderSource>(),
                                              *l.get<CloudLibraryVisibility>());
  });
  l.registerLazySingleton<SetFavorite>([&l] {
    return std::make_shared<SetFavorite>(*l.get<LibraryRepository>(), *l.get<CatalogSyncScheduler>());
  });
  l.registerLazySingleton<EditSongTags>([&l] {
    return std::make_shared<EditSongTags>(*l.get<LibraryRepository>(), *l.get<CatalogSyncScheduler>());
  });
  registerPlaylistUseCases(l);

  // The folder library.
  l.registerLazySingleton<ArtworkStore>(
      [artworkFolder] { return std::make_shared<ArtworkStore>(artworkFolder); });
  l.registerLazySingleton<MediaHasher>([] { return std::make_shared<MediaHasher>(AppHost::messenger()); });
  l.registerLazySingleton<AdoptionStore>([&l] {
    return std::make_shared<DatabaseAdoptionStore>(l.get<AppDatabase>().get(),
                                                   l.get<LibraryIndexDatabase>().get());
  });
  l.registerLazySingleton<FileAdopter>([&l] {
    return std::make_shared<FileAdopter>(l.get<MediaHasher>().get(), l.get<ArtworkStore>().get(),
                                         l.get<AdoptionStore>().get());
  });
  l.registerLazySingleton<FolderBookmarkClient>(
      [] { return std::make_shared<FolderBookmarkClient>(AppHost::messenger()); });
  l.registerLazySingleton<LibraryRootStore>([&l] {
    return std::make_shared<LibraryRootStore>(l.get<LibraryIndexDatabase>().get(), SettingsStore(),
                                              l.get<FolderBookmarkClient>().get(), l.get<Clock>().get());
  });
  l.registerLazySingleton<FolderWatcher>(
      [&l] { return std::make_shared<FolderWatcher>(l.get<Clock>().get()); });
  l.registerLazySingleton<SongKeyFilter>([] { return std::make_shared<SongKeyFilter>(); });
  l.registerLazySingleton<PlaybackReleasePort>([&l] { return std::make_shared<ControllerRelease>(l); });
  l.registerLazySingleton<MissingSongRemover>([&l] {
    return std::make_shared<MissingSongRemover>(l.get<LibraryIndexDatabase>().get(),
                                                l.get<AppDatabase>().get(), l.get<ArtworkStore>().get(),
                                                l.get<PlaybackReleasePort>().get());
  });
  l.registerLazySingleton<LibraryImportService>([&l] {
    return std::make_shared<LibraryImportService>(LibraryImportService::Services{
        l.get<LibraryIndexDatabase>().get(), l.get<AppDatabase>().get(), l.get<LibraryRootStore>().get(),
        l.get<FolderBookmarkClient>().get(), l.get<FolderWatcher>().get(), l.get<MediaHasher>().get(),
        l.get<FileAdopter>().get(), l.get<AdoptionStore>().get(), l.get<MissingSongRemover>().get(),
        l.get<KeepAwakeBridge>().get(), l.get<Clock>().get(), l.get<SongKeyFilter>().get(),
        l.get<LocalTrashHooks>().get()});
  });
  l.registerLazySingleton<TrashReceiptStore>(
      [&l] { return std::make_shared<TrashReceiptStore>(l.get<LibraryIndexDatabase>().get()); });
  l.registerLazySingleton<LocalTrashClient>(
      [] { return std::make_shared<LocalTrashClient>(AppHost::messenger()); });
  l.registerLazySingleton<LocalTrashHost>([&l] { return std::make_shared<ServicesTrashHost>(l); });
  l.registerLazySingleton<LocalTrash>([&l] {
    return std::make_shared<LocalTrash>(l.get<LocalTrashHost>().get(), l.get<TrashReceiptStore>().get(),
                                        l.get<LocalTrashClient>().get(), l.get<FileAdopter>().get(),
                                        l.get<Clock>().get());
  });
  l.registerLazySingleton<LocalTrashHooks>([&l] { return std::make_shared<TrashHooksOfLocalTrash>(l); });
  l.registerLazySingleton<SongFileLocator>([&l] {
    auto locator = std::make_shared<SongFileLocator>(l.get<LibraryIndexDatabase>().get(),
                                                     l.get<LibraryRootStore>().get());
    SongFileTrashServices trash;
    trash.trash = l.get<LocalTrashClient>().get();
    trash.clock = l.get<Clock>().get();
    trash.songsWithFileHashes = [&l](QStringList hashes) {
      return l.get<AdoptionStore>()->songsWithFileHashes(hashes);
    };
    trash.songs = l.get<LibraryRepository>().get();
    trash.fileMatches = [&l](LibraryFileRow row, QString path, QString sha1) {
      return localFileMatches(l.get<MediaHasher>().get(), row, path, sha1);
    };
    trash.rootChanged = [&l](QString rootId) { l.get<LibraryImportService>()->queueRootRead(rootId); };
    locator->setTrashServices(std::move(trash));
    return locator;
  });

  // The cloud account.
  const std::optional<QString> computerName = values.computerName;
  l.registerLazySingleton<DeviceIdentity>(
      [computerName] { return std::make_shared<DeviceIdentity>(DeviceIdentity::forComputer(computerName)); });
  l.registerLazySingleton<CloudApiClient>([&l] {
    CloudApiClientOptions options;
    options.baseUrl = QStringLiteral(VELODIA_CLOUD_API_URL);
    return std::make_shared<CloudApiClient>(options, *l.get<Clock>());
  });
  l.registerLazySingleton<SecretStore>([] { return std::make_shared<KeychainSecretStore>(); });
  l.registerLazySingleton<SessionPresence>(
      [] { return std::make_shared<PreferencesSessionPresence>(SettingsStore()); });
  l.registerLazySingleton<SessionStore>([&l] {
    DatabaseExecutor* database = l.get<AppDatabase>()->executor();
    return std::make_shared<SecureSessionStore>(*l.get<SecretStore>(), l.get<SessionPresence>().get(),
                                                [database] { return syncStateNamesOwner(*database); });
  });
  l.registerLazySingleton<AccountPhotoCache>([&l, data] {
    AccountPhotoCacheOptions options;
    options.folder = [data] { return accountPhotoDirectory(data); };
    options.urlPolicy.privateHostsAllowed = l.get<CloudApiClient>()->urlPolicy().privateHostsAllowed;
    return std::make_shared<AccountPhotoCache>(options, *l.get<Clock>());
  });
  l.registerLazySingleton<SignInProvider>(
      [&l] {
        GoogleSignInSettings settings;
        settings.clientId = QStringLiteral(VELODIA_GOOGLE_CLIENT_ID);
        settings.clientSecret = QStringLiteral(VELODIA_GOOGLE_CLIENT_SECRET);
        settings.authorizationUrl = QUrl(QStringLiteral(VELODIA_GOOGLE_AUTH_URL));
        settings.tokenUrl = QUrl(QStringLiteral(VELODIA_GOOGLE_TOKEN_URL));
        return std::make_shared<GoogleSignInProvider>(settings, desktopBrowser(), *l.get<Clock>());
      },
      QStringLiteral("google"));
  l.registerLazySingleton<SignInProvider>([] { return std::make_shared<AppleSignInProvider>(); },
                                          QStringLiteral("apple"));
  l.registerLazySingleton<AccountSession>([&l] {
    return std::make_shared<AccountSession>(
        AccountSession::Parts{AccountApi(*l.get<CloudApiClient>()), l.get<SessionStore>().get(),
                              *l.get<DeviceIdentity>(), l.get<SignInProvider>(QStringLiteral("google")).get(),
                              l.get<SignInProvider>(QStringLiteral("apple")).get(),
                              l.get<AccountPhotoCache>().get(), l.get<Clock>().get()});
  });
  l.registerLazySingleton<CloudOwner>([] { return std::make_shared<CloudOwner>(); });
  l.registerLazySingleton<BackupSettingsStore>(
      [] { return std::make_shared<BackupSettingsStore>(SettingsStore()); });
  l.registerLazySingleton<ComputerBackupOptionsStore>(
      [] { return std::make_shared<ComputerBackupOptionsStore>(SettingsStore()); });
  l.registerLazySingleton<BackupOwnerHolder>([] { return std::make_shared<BackupOwnerHolder>(); });
  l.registerLazySingleton<CloudMediaApi>([&l] {
    return std::make_shared<CloudMediaApi>(*l.get<CloudApiClient>(), *l.get<AccountSession>(),
                                           *l.get<Clock>());
  });
  // Transfers follow the API's address rule and TLS setup.
  l.registerLazySingleton<TransferHttpClient>([&l] {
    TransferHttpClientOptions options;
    options.urlPolicy = l.get<CloudApiClient>()->urlPolicy();
    options.ssl = l.get<CloudApiClient>()->options().ssl;
    return std::make_shared<TransferHttpClient>(options, *l.get<Clock>());
  });
  l.registerLazySingleton<ObjectStoreReader>([&l] {
    return std::make_shared<ObjectStoreReader>(*l.get<CloudMediaApi>(), *l.get<TransferHttpClient>(),
                                               *l.get<Clock>());
  });
  l.registerLazySingleton<NetworkStateReader>([] { return std::make_shared<QtNetworkStateReader>(); });

  // The family sync engine.
  l.registerLazySingleton<SyncApi>(
      [&l] { return std::make_shared<SyncApi>(*l.get<CloudApiClient>(), *l.get<AccountSession>()); });
  l.registerLazySingleton<SyncEngineConfig>([&l] {
    return std::make_shared<SyncEngineConfig>(SyncEngineConfig{l.get<SettingsSyncAdapter>().get()});
  });
  l.registerLazySingleton<SyncEngine>([&l] {
    return std::make_shared<SyncEngine>(*l.get<SyncEngineConfig>(), *l.get<AppDatabase>()->executor(),
                                        *l.get<AccountSession>(), *l.get<SyncApi>(), *l.get<Clock>());
  });
  // The library's catalogue on the engine's clock; local changes go out
  // through the change push once the catalogue is bound to the account.
  l.registerLazySingleton<CatalogClient>([&l] {
    auto session = l.get<AccountSession>();
    auto client = std::make_shared<CatalogClient>(*l.get<AppDatabase>(), l.get<SyncEngine>()->hybridClock(),
                                                  *l.get<Clock>(), [session] { return session->deviceId(); });
    const CatalogRemote remote{l.get<CloudMediaApi>().get(), l.get<ObjectStoreReader>().get(),
                               l.get<TransferHttpClient>().get()};
    CatalogClient* c = client.get();
    client->setPublishStep([c, remote] { return publishCatalogChanges(*c, remote); });
    return client;
  });
  l.registerLazySingleton<CatalogApplier>(
      [&l] { return std::make_shared<CatalogApplier>(*l.get<CatalogClient>()); });
  l.registerLazySingleton<CatalogBuilder>([&l] {
    auto settings = l.get<BackupSettingsStore>();
    return std::make_shared<CatalogBuilder>(
        *l.get<CatalogClient>(), *l.get<CatalogApplier>(),
        [settings](QString owner) { return catalogBackupEnabled(settings, std::move(owner)); });
  });
  l.registerLazySingleton<SyncStarter>(
      [&l] { return std::make_shared<SyncStarter>(*l.get<SyncEngine>(), *l.get<AccountSession>()); });

  // Playback.
  l.registerLazySingleton<EngineAvailability>([] { return std::make_shared<EngineAvailability>(); });
  PlayerEngine::PlayerFactory players = PlayerEngine::libmpvPlayers(libmpv);
  if (values.awaitLibmpv) {
    players = [awaitLibmpv = values.awaitLibmpv]() -> std::unique_ptr<MediaPlayer> {
      const PlayerEngine::PlayerFactory loaded = PlayerEngine::libmpvPlayers(awaitLibmpv());
      if (!loaded) throw EngineStateException("libmpv indisponível");
      return loaded();
    };
  }
  l.registerLazySingleton<PlayerEngine>([&l, players] {
    return std::make_shared<PlayerEngine>(players, *l.get<Clock>(), l.get<EngineAvailability>().get());
  });
  l.registerLazySingleton<VolumeSettings>(
      [&l] { return std::make_shared<VolumeSettings>(SettingsStore(), *l.get<PlayerEngine>()); });
  l.registerLazySingleton<QueueRepository>(
      [&l] { return std::make_shared<QueueTableRepository>(*l.get<AppDatabase>()); });
  l.registerLazySingleton<QueueStore>([&l] {
    return std::make_shared<QueueStore>(*l.get<QueueRepository>(), SettingsStore(),
                                        *l.get<SyncedSettingsWriter>());
  });
  l.registerLazySingleton<PlayRecorder>([&l] {
    auto sync = l.get<CatalogSyncScheduler>();
    return std::make_shared<DatabasePlayRecorder>(*l.get<AppDatabase>(), *l.get<Clock>(),
                                                  [sync] { sync->scheduleCatalogSync(); });
  });
  l.registerLazySingleton<FixDuration>(
      [&l] { return std::make_shared<DatabaseFixDuration>(*l.get<AppDatabase>()); });
  l.registerLazySingleton<LibrarySongSource>(
      [&l] { return std::make_shared<SnapshotSongSource>(*l.get<LibraryViewModel>()); });
  l.registerLazySingleton<PlaybackLibrary>(
      [&l] { return std::make_shared<LibraryPlaybackSongs>(*l.get<LibrarySongSource>()); });
  // Songs that live only in the account come down into the app folder.
  l.registerLazySingleton<DownloadedCopies>([&l] {
    auto database = l.get<AppDatabase>();
    auto roots = l.get<LibraryRootStore>();
    auto state = l.get<AppStateHolder>();
    DownloadedCopies::Services s;
    s.songs = l.get<LibraryRepository>().get();
    s.libraryRoots = [roots] { return downloadRootRows(roots); };
    s.interfaceCatalogue = [state]() -> std::shared_ptr<const AppLocalizations> {
      return lookupAppLocalizations(downloadFolderLocale(state->state().language));
    };
    s.appFolder = l.get<AppFolder>().get();
    s.store = l.get<TrashReceiptStore>().get();
    s.hasher = l.get<MediaHasher>().get();
    s.clock = l.get<Clock>().get();
    return std::make_shared<DownloadedCopies>(s);
  });
  l.registerLazySingleton<DownloadLibrary>(
      [&l] { return std::make_shared<DownloadedCopiesLibrary>(l.get<DownloadedCopies>().get()); });
  l.registerLazySingleton<SongDownloader>([&l, data] {
    SongDownloader::Services s;
    s.database = l.get<AppDatabase>().get();
    s.reader = l.get<ObjectStoreReader>().get();
    s.hasher = l.get<MediaHasher>().get();
    s.library = l.get<DownloadLibrary>().get();
    s.artwork = l.get<ArtworkStore>().get();
    s.dataFolder = data;
    return std::make_shared<SongDownloader>(s);
  });
  l.registerLazySingleton<PrefetchQueue>(
      [&l] { return std::make_shared<PrefetchQueue>(*l.get<SongDownloader>()); });
  l.registerLazySingleton<TransferQueue>(
      [&l] { return std::make_shared<TransferQueue>(l.get<AppDatabase>().get(), l.get<Clock>().get()); });
  l.registerLazySingleton<MediaDownloader>([&l] {
    auto network = l.get<NetworkStateReader>();
    MediaDownloader::Services s;
    s.database = l.get<AppDatabase>().get();
    s.downloader = l.get<SongDownloader>().get();
    s.queue = l.get<TransferQueue>().get();
    s.settings = l.get<BackupSettingsStore>().get();
    s.owner = l.get<BackupOwnerHolder>().get();
    s.clock = l.get<Clock>().get();
    s.readNetworkState = [network] { return downloadNetworkState(network); };
    s.readFreeDiskBytes = [device = l.get<DeviceStatus>()] { return device->readFreeDiskBytes(); };
    return std::make_shared<MediaDownloader>(s);
  });
  l.registerLazySingleton<SongFetcher>([&l] {
    auto session = l.get<AccountSession>();
    auto adoption = l.get<AdoptionStore>();
    DownloaderFetcherHost::Services host;
    host.signedInUserId = [session]() -> std::optional<QString> {
      const std::optional<AccountUser> user = session->currentUser();
      if (!user) return std::nullopt;
      return user->id;
    };
    host.network = l.get<NetworkStateReader>().get();
    host.settings = l.get<BackupSettingsStore>().get();
    host.downloader = l.get<SongDownloader>().get();
    host.prefetch = l.get<PrefetchQueue>().get();
    SongFetchGate* gate = l.get<SongFetchGate>().get();
    host.refreshNetworkState = [gate] { gate->refreshNetworkState(); };
    auto fetcher = std::make_shared<GatedSongFetcher>(
        std::make_unique<DownloaderFetcherHost>(host), l.get<AppFolderRoots>().get(),
        [adoption](qint64 id) { return adoption->findSongById(id); }, l.get<SongDownloader>().get(),
        l.get<MediaDownloader>().get());
    fetcher->setOnlineCheck([gate] { return gate->isOnline(); });
    return fetcher;
  });
  l.registerLazySingleton<ArtworkFiles>(
      [&l] { return std::make_shared<ArtworkStoreFiles>(*l.get<ArtworkStore>()); });
  l.registerLazySingleton<MediaSessionBridge>([] { return std::make_shared<MediaSessionBridge>(); });
  l.registerLazySingleton<PlaybackController>([&l] {
    return std::make_shared<PlaybackController>(PlaybackController::Dependencies{
        l.get<PlayerEngine>().get(), l.get<QueueStore>().get(), l.get<PlaybackLibrary>().get(),
        l.get<SongFileLocator>().get(), l.get<PlayRecorder>().get(), l.get<FixDuration>().get(),
        l.get<SongFetcher>().get(), l.get<Clock>().get(), l.get<MediaSessionBridge>().get(),
        l.get<ArtworkFiles>().get()});
  });
  l.registerLazySingleton<PlayerFacade>([&l] {
    auto favorite = l.get<SetFavorite>();
    return std::make_shared<PlayerFacade>(
        *l.get<PlaybackController>(), *l.get<VolumeSettings>(),
        [favorite](SongIds ids, bool on) { return favorite->run(ids, on); });
  });

  // Drops and picked files go into the app's own folder.
  l.registerLazySingleton<AppFolderRoots>([&l] { return std::make_shared<ImportAppFolderRoots>(l); });
  l.registerLazySingleton<AppFolderPanels>([] { return std::make_shared<QtFilePanels>(); });
  l.registerLazySingleton<AppFolder>([&l] {
    return std::make_shared<AppFolder>(l.get<AppFolderRoots>().get(), l.get<AppFolderPanels>().get());
  });
  l.registerLazySingleton<DropImporter>([&l] {
    return std::make_shared<DropImporter>(DropImporter::Services{
        l.get<AppFolderRoots>().get(), l.get<AppFolder>().get(), l.get<AppFolderPanels>().get(),
        l.get<MediaHasher>().get(), l.get<AdoptionStore>().get(), l.get<FileAdopter>().get(), SettingsStore(),
        l.get<Clock>().get(), copyIntoAppFolder});
  });

  // The shell: one application state; a navigator and a songs table per window.
  l.registerLazySingleton<AppStateHolder>(
      [&l] { return std::make_shared<AppStateHolder>(settingsAccessOf(SettingsStore()), *l.get<Clock>()); });
  l.registerLazySingleton<harbeck::HbToaster>([] { return std::make_shared<harbeck::HbToaster>(); });
  l.registerLazySingleton<WindowPlayer>([&l] {
    return std::make_shared<FacadeWindowPlayer>(*l.get<PlayerFacade>(), *l.get<PlaybackController>());
  });
  // The dialogs the playlist and song actions open.
  l.registerLazySingleton<PlaylistNameDialog>([] { return std::make_shared<WindowPlaylistNameDialog>(); });
  l.registerLazySingleton<PlaylistToasts>([] { return std::make_shared<WindowPlaylistToasts>(); });
  l.registerLazySingleton<PlaylistController>([&l] {
    return std::make_shared<PlaylistController>(
        *l.get<LibraryViewModel>(),
        PlaylistController::UseCases{l.get<CreatePlaylist>().get(), l.get<AddSongsToPlaylist>().get(),
                                     l.get<RenamePlaylist>().get(), l.get<DeletePlaylist>().get(),
                                     l.get<RemoveSongsFromPlaylist>().get(), l.get<ReorderPlaylist>().get()},
        *l.get<PlaylistToasts>(), *l.get<PlaylistNameDialog>(), UndoCounter::shared(), *l.get<Clock>());
  });
  l.registerLazySingleton<SongEditDialogs>([&l] {
    std::weak_ptr<EditSongTags> edit = l.get<EditSongTags>();
    return std::make_shared<SongEditDialogs>([edit](qint64 id, TagEdit tags) -> Task<void> {
      auto e = edit.lock();
      if (!e) return Task<void>::fromException(std::runtime_error("no tag editor"));
      return e->run(id, std::move(tags));
    });
  });
  l.registerFactory<UpNextSources>([&l] {
    return std::make_shared<PlayerUpNextSources>(*l.get<PlayerFacade>(), *l.get<PlaybackController>(),
                                                 *l.get<LibraryViewModel>());
  });
  // The account's flows the windows run.
  l.registerLazySingleton<AccountSyncPort>(
      [&l] { return std::make_shared<SyncEngineAccountPort>(l.get<SyncEngine>().get()); });
  l.registerLazySingleton<AccountBackupPort>([&l] {
    ServiceBackupPort::Services s;
    s.service = l.get<BackupService>().get();
    s.owner = l.get<BackupOwnerHolder>().get();
    s.settings = l.get<BackupSettingsStore>().get();
    s.downloader = l.get<MediaDownloader>().get();
    auto session = l.get<AccountSession>();
    s.signedInUserId = [session]() -> std::optional<QString> {
      const std::optional<AccountUser> user = session->currentUser();
      if (!user) return std::nullopt;
      return user->id;
    };
    auto songs = l.get<LibraryRepository>();
    s.allSongs = [songs] { return songs->selectAllSongs(); };
    return std::make_shared<ServiceBackupPort>(s);
  });
  l.registerLazySingleton<AccountDownloadPort>(
      [&l] { return std::make_shared<MediaDownloaderPort>(l.get<MediaDownloader>().get()); });
  l.registerLazySingleton<DownloadedFilesIndex>(
      [&l] { return std::make_shared<DownloadedFilesIndex>(l.get<LibraryIndexDatabase>().get()); });
  l.registerLazySingleton<AccountLibraryCleaner>([&l] {
    AccountLibraryCleaner::Services s;
    s.songs = l.get<AppDatabase>().get();
    s.downloadedFiles = l.get<DownloadedFilesIndex>().get();
    s.files = l.get<SongFileLocator>().get();
    s.artwork = l.get<ArtworkStore>().get();
    s.backupSettings = l.get<BackupSettingsStore>().get();
    s.removeSongsFromQueue = [&l](QSet<qint64> ids) {
      return l.get<PlaybackController>()->removeSongsFromQueueCommand(ids);
    };
    s.deleteDownloadTempFiles = [&l] { return l.get<SongDownloader>()->deleteDownloadTempFiles(); };
    return std::make_shared<AccountLibraryCleaner>(s);
  });
  l.registerLazySingleton<AccountActions>([&l] {
    auto session = l.get<AccountSession>();
    AccountActions::Services s;
    s.sync = l.get<AccountSyncPort>().get();
    s.backup = l.get<AccountBackupPort>().get();
    s.cleaner = l.get<AccountLibraryCleaner>().get();
    s.toaster = l.get<harbeck::HbToaster>().get();
    s.signedIn = [session] { return session->currentUser().has_value(); };
    s.revokeDevice = [session](QString id) { return session->revokeDevice(id); };
    return std::make_shared<AccountActions>(s);
  });
  l.registerLazySingleton<DownloadActions>([&l] {
    auto roots = l.get<LibraryRootStore>();
    auto network = l.get<NetworkStateReader>();
    auto songs = l.get<LibraryRepository>();
    DownloadActions::Services s;
    s.downloads = l.get<AccountDownloadPort>().get();
    s.backup = l.get<AccountBackupPort>().get();
    s.owner = l.get<BackupOwnerHolder>().get();
    s.backupSettings = l.get<BackupSettingsStore>().get();
    s.toaster = l.get<harbeck::HbToaster>().get();
    s.allSongs = [songs] { return songs->selectAllSongs(); };
    s.songs = songs.get();
    s.appFolderRoot = [roots] { return roots->appFolderRoot(); };
    s.chooseAppFolder = [&l](QWidget* w) {
      return chooseAppFolderOver(l.get<DropImporter>(), w, l.get<harbeck::HbToaster>().get());
    };
    s.readFreeDiskBytes = [device = l.get<DeviceStatus>()] { return device->readFreeDiskBytes(); };
    s.readNetworkState = [network] { return downloadNetworkState(network); };
    return std::make_shared<DownloadActions>(s);
  });
  l.registerLazySingleton<WindowBackupFeed>(
      [&l] { return std::make_shared<WindowBackupFeed>(l.get<BackupSnapshotPublisher>().get()); });
  // The first-run question, asked through its dialog.
  l.registerLazySingleton<BeforeStartFlow>([&l] {
    auto songs = l.get<LibraryRepository>();
    auto import = l.get<LibraryImportService>();
    auto downloads = l.get<DownloadActions>();
    BeforeStartFlow::Services s;
    s.owner = l.get<BackupOwnerHolder>().get();
    s.backup = l.get<AccountBackupPort>().get();
    s.uploadStatus = &l.get<UploadEngine>()->status();
    s.backupSettings = l.get<BackupSettingsStore>().get();
    s.computerOptions = l.get<ComputerBackupOptionsStore>().get();
    s.allSongs = [songs] { return songs->selectAllSongs(); };
    s.roots = [import] { return import->currentImportState().roots; };
    s.rootsOfKey = [import] { return import->currentImportState().rootIdsByFileKey; };
    s.readFreeDiskBytes = [device = l.get<DeviceStatus>()] { return device->readFreeDiskBytes(); };
    s.showDialog = showBeforeStartDialog;
    s.ensureAppFolder = [downloads](QWidget* w) { return downloads->ensureAppFolder(w); };
    return std::make_shared<BeforeStartFlow>(std::move(s));
  });
  l.registerLazySingleton<WindowActions>([&l] {
    ServiceWindowActionPorts ports;
    ports.account = l.get<AccountActions>().get();
    ports.downloads = l.get<DownloadActions>().get();
    ports.windowService = l.get<WindowService>().get();
    ports.nativeWindow = l.get<NativeWindowHolder>().get();
    ports.import = l.get<LibraryImportService>().get();
    ports.dropImporter = l.get<DropImporter>().get();
    ports.trash = l.get<LocalTrash>().get();
    ports.setFavorite = l.get<SetFavorite>().get();
    ports.playlists = l.get<PlaylistController>().get();
    ports.songEdit = l.get<SongEditDialogs>().get();
    ports.songFiles = l.get<SongFileLocator>().get();
    ports.session = l.get<AccountSession>().get();
    ports.messenger = AppHost::messenger();
    ports.clock = l.get<Clock>().get();
    std::weak_ptr<CatalogClient> catalog = l.get<CatalogClient>();
    ports.catalogue = [catalog] {
      const std::shared_ptr<CatalogClient> client = catalog.lock();
      return client ? client->catalog() : Catalog();
    };
    ports.cloudTrash = l.get<CloudTrashEntries>().get();
    ports.syncStatus = &l.get<SyncEngine>()->statusFeed();
    ServiceLocator* locator = &l;
    ports.offloadSongs = [locator](std::shared_ptr<ActionWindow> view, SongList songs, bool ask) {
      QList<Song> chosen;
      for (const SongPtr& song : songs) chosen.append(*song);
      return locator->get<OffloadService>()->offloadSongs(std::move(view), std::move(chosen), !ask);
    };
    std::shared_ptr<LibraryRepository> repository = l.get<LibraryRepository>();
    CatalogSyncScheduler* catalogSync = l.get<CatalogSyncScheduler>().get();
    ports.resetPlayHistory = [repository, catalogSync] {
      return resetPlayHistoryAndSync(repository, catalogSync);
    };
    BackupService* backup = l.get<BackupService>().get();
    ports.backUpNow = [backup] { return backup->resumeBackup(); };
    ports.setBackupPaused = [backup](bool paused) { return backup->setBackupPaused(paused); };
    ports.computerOptions = l.get<ComputerBackupOptionsStore>().get();
    ports.backupOwner = l.get<BackupOwnerHolder>().get();
    return std::make_shared<ServiceWindowActions>(ports);
  });
  l.registerLazySingleton<TransportPlayer>([&l] {
    return std::make_shared<FacadeTransportPlayer>(*l.get<PlayerFacade>(), *l.get<PlaybackController>(),
                                                   *l.get<VolumeSettings>(), *l.get<EngineAvailability>());
  });
  l.registerFactory<SectionNavigator>([&l] {
    return std::make_shared<SectionNavigator>(std::make_shared<LibrarySectionSources>(
        SettingsStore(), *l.get<LibraryRootStore>(), *l.get<LibraryViewModel>()));
  });
  registerNoticeScreenServices(l);
  // The settings dialog finds its services here when the window opens it.
  setSettingsDialogServices([&l, data] {
    SettingsDialogServices s;
    s.appState = l.get<AppStateHolder>().get();
    // Held for as long as the dialog is open; the dialog closes before the services end.
    std::shared_ptr<SyncedSettingsWriter> writer = l.get<SyncedSettingsWriter>();
    s.appearanceWriter = [writer](QString key, QString value) -> Task<void> {
      return writer->writeSetting(std::move(key), std::move(value));
    };
    s.library = [&l]() -> std::shared_ptr<SettingsLibrarySources> {
      return std::make_shared<LibraryServicesSources>(*l.get<LibraryImportService>(),
                                                      *l.get<LibraryViewModel>());
    };
    s.toaster = l.get<harbeck::HbToaster>().get();
    s.accountPage = [&l]() -> QWidget* {
      return new AccountPage(std::make_shared<ServiceAccountPageSources>(
          l.get<AccountSession>().get(), l.get<SyncEngine>().get(), l.get<AccountActions>().get(),
          l.get<harbeck::HbToaster>().get()));
    };
    auto launcher = std::make_shared<SystemLauncher>();
    s.launcher.openUrl = [launcher](QString address) {
      return launcher->openExternalUrl(std::move(address));
    };
    s.launcher.openFolder = [launcher](QString path) { return launcher->openFolder(std::move(path)); };
    s.launcher.dataFolder = [data] { return data; };
    s.launcher.toaster = s.toaster;
    auto session = l.get<AccountSession>();
    s.accountId = std::make_shared<BackupOwnerAccountId>(l.get<BackupOwnerHolder>().get());
    s.backupSettings = l.get<BackupSettingsStore>().get();
    s.backupEditor = [&l, session] {
      BackupSectionStores stores{l.get<BackupSettingsStore>().get(),
                                 l.get<ComputerBackupOptionsStore>().get(),
                                 [session]() -> std::optional<QString> {
                                   const std::optional<AccountUser> user = session->currentUser();
                                   return user ? std::optional<QString>(user->id) : std::nullopt;
                                 }};
      return std::make_shared<BackupEditor>([stores] { return loadBackupSectionOptions(stores); },
                                            [stores](BackupOptionsDraft saved, BackupOptionsDraft draft) {
                                              return saveBackupSectionOptions(stores, saved, draft);
                                            });
    };
    s.backupPage = [&l, session, toaster = s.toaster](std::shared_ptr<BackupEditor> editor,
                                                      SettingsBackupActions actions) -> QWidget* {
      ServiceBackupPageSources::Services b;
      b.overview = l.get<BackupSnapshotPublisher>().get();
      b.service = l.get<BackupService>().get();
      b.signedInEmail = [session]() -> std::optional<QString> {
        const std::optional<AccountUser> user = session->currentUser();
        return user ? user->email : std::nullopt;
      };
      std::weak_ptr<CloudMediaApi> api = l.get<CloudMediaApi>();
      b.deleteAllCloudMedia = [api, session](QString typed) -> Task<std::optional<DeleteBackupFailure>> {
        auto media = api.lock();
        if (!media) return readyTask(std::optional<DeleteBackupFailure>(DeleteBackupFailure::failed));
        return deleteAllCloudMediaAction(
            *media, SettingsStore(),
            [session]() -> std::optional<QString> {
              const std::optional<AccountUser> user = session->currentUser();
              return user ? std::optional<QString>(user->id) : std::nullopt;
            },
            std::move(typed));
      };
      return new BackupPage(std::make_shared<ServiceBackupPageSources>(b),
                            std::make_shared<LibraryServicesSources>(*l.get<LibraryImportService>(),
                                                                     *l.get<LibraryViewModel>()),
                            std::move(editor), std::move(actions), l.get<Clock>().get(), toaster, nullptr);
    };
    s.cloudTrash = [&l] { return l.get<CloudTrashSources>(); };
    return s;
  });
  // The sign-in dialog's, likewise.
  setSignInDialogServices([&l] {
    SignInDialogServices s;
    s.google = l.get<SignInProvider>(QStringLiteral("google")).get();
    std::weak_ptr<AccountSession> session = l.get<AccountSession>();
    s.signIn = [session](SignInProvider* provider) -> Task<SignInResult> {
      auto live = session.lock();
      if (!live || !provider) return readyTask(SignInResult{SignInStatus::notConfigured});
      return live->signInWith(provider);
    };
    std::weak_ptr<AccountActions> actions = l.get<AccountActions>();
    s.confirmAccountSwitch = [actions](QWidget* context) -> Task<bool> {
      auto live = actions.lock();
      return live ? live->confirmAccountSwitch(context) : readyTask(true);
    };
    return s;
  });
  l.registerFactory<SongsTableController>([&l] {
    return std::make_shared<SongsTableController>(
        std::make_shared<LibrarySongsSources>(*l.get<LibraryViewModel>(), *l.get<LibraryImportService>()),
        settingsAccessOf(SettingsStore()));
  });
}

}  // namespace velodia
