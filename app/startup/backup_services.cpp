#include "app/startup/backup_services.h"

#include "app/cloud/account/account_session.h"
#include "app/cloud/account/network_state.h"
#include "app/cloud/account/sign_in_types.h"
#include "app/cloud/media/backup_cycle.h"
#include "app/cloud/media/backup_cycle_steps.h"
#include "app/cloud/media/backup_engine.h"
#include "app/cloud/media/backup_runner.h"
#include "app/cloud/media/backup_scheduler.h"
#include "app/cloud/media/backup_service.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/backup_snapshot.h"
#include "app/cloud/media/catalog_media_apply.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/cloud_trash.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/library_file_roots.h"
#include "app/cloud/media/media_downloader.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/offload_service.h"
#include "app/cloud/media/prefetch_queue.h"
#include "app/cloud/media/song_downloader.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/media/upload_engine_pass.h"
#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_builder.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_state.h"
#include "app/cloud/sync/sync_engine.h"
#include "app/cloud/sync/sync_starter.h"
#include "app/core/clock.h"
#include "app/library/cloud_trash_entries.h"
#include "app/library/library_import_service.h"
#include "app/library/library_root_store.h"
#include "app/library/local_trash.h"
#include "app/library/media_hasher.h"
#include "app/library/song_file_locator.h"
#include "app/library/trash_receipt_store.h"
#include "app/model/cloud_library_visibility.h"
#include "app/model/library_view_model.h"
#include "app/playback/playback_controller.h"
#include "app/startup/app_host.h"
#include "app/startup/backup_notice_services.h"
#include "app/startup/service_locator.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/sqlite_connection.h"
#include "app/ui/shell/library_window.h"
#include "app/ui/window/window_service.h"

namespace velodia {

namespace {

// The engine's view of the catalogue client.
class ClientBackupCatalog : public BackupCatalogAccess {
 public:
  ClientBackupCatalog(CatalogClient& client, CatalogApplier& applier)
      : client_(&client), applier_(&applier) {}
  Catalog currentCatalog() const override { return client_->catalog(); }
  Task<void> applyCatalogMedia(QStringList contentIds) override {
    return applyBackupCatalogMedia(client_, applier_, QSet<QString>(contentIds.begin(), contentIds.end()));
  }

 private:
  static Task<void> applyBackupCatalogMedia(CatalogClient* client, CatalogApplier* applier,
                                            QSet<QString> ids) {
    Task<QSet<qint64>> applying = velodia::applyCatalogMedia(*client, *applier, ids);
    co_await applying;
  }
  CatalogClient* client_;
  CatalogApplier* applier_;
};

Task<BackupNetwork> backupNetworkOf(std::shared_ptr<NetworkStateReader> reader) {
  Task<NetworkKind> reading = reader->readNetworkState();
  const NetworkKind kind = co_await reading;
  if (kind == NetworkKind::none) co_return BackupNetwork::none;
  co_return kind == NetworkKind::metered ? BackupNetwork::metered : BackupNetwork::unmetered;
}

void deleteEveryDeleteRequest(SqliteConnection& connection) {
  connection.execute(QStringLiteral("DELETE FROM \"remote_delete_model\""));
}

Task<bool> bindBackupCatalogue(CatalogClient* client, QString owner) {
  Task<CatalogState> loading = loadCatalogState(*client->database().executor());
  const CatalogState state = co_await loading;
  // The local catalogue belongs to another account: nothing of it may mix.
  if (!state.owner.isEmpty() && state.owner != owner) co_return false;
  Task<void> binding = client->bindCatalog(owner);
  co_await binding;
  co_return true;
}

// What the service asks of the session, the catalogue and the transfers.
class LocatorBackupPorts : public BackupServicePorts {
 public:
  explicit LocatorBackupPorts(ServiceLocator& l) : l_(&l) {}
  std::optional<QString> sessionUserId() override {
    const std::optional<AccountUser> user = l_->get<AccountSession>()->currentUser();
    if (!user) return std::nullopt;
    return user->id;
  }
  std::optional<QString> sessionUserEmail() override {
    const std::optional<AccountUser> user = l_->get<AccountSession>()->currentUser();
    if (!user) return std::nullopt;
    return user->email;
  }
  Task<void> loadSession() override {
    auto session = l_->get<AccountSession>();
    if (session->currentUser()) return readyTask();
    return session->restoreSession();
  }
  QString platformName() override { return devicePlatformName(runningDevicePlatform()); }
  Task<bool> bindCatalogue(QString owner) override {
    CatalogClient* client = l_->get<CatalogClient>().get();
    return client->runCatalogWrite<bool>([client, owner] { return bindBackupCatalogue(client, owner); });
  }
  Task<void> unbindCatalogue() override {
    CatalogClient* client = l_->get<CatalogClient>().get();
    ObjectStoreReader* reader = l_->get<ObjectStoreReader>().get();
    return client->runCatalogWrite<void>([client, reader] {
      client->unbindCatalog();
      reader->dropCredential();
      client->forgetHeadAndState();
      client->clearCatalog();
      return readyTask();
    });
  }
  Task<void> cancelTransfers() override {
    l_->get<TransferHttpClient>()->cancelAll();
    return readyTask();
  }
  Task<void> resumeTransfers() override { return l_->get<TransferHttpClient>()->resume(); }
  void clearPrefetch() override { l_->get<PrefetchQueue>()->clear(); }
  void kickDownloads() override { l_->get<MediaDownloader>()->kickDownloads(); }
  Task<void> stopDownloads() override { return l_->get<MediaDownloader>()->stopDownloads(); }
  bool downloadsRunning() override { return l_->get<MediaDownloader>()->isRunning(); }
  Task<BackupNetwork> networkState() override { return backupNetworkOf(l_->get<NetworkStateReader>()); }

 private:
  ServiceLocator* l_;
};

// The deletions' engine once it is registered; until then there is nothing to delete.
class LocatorBackupDeletes : public BackupDeletePort {
 public:
  explicit LocatorBackupDeletes(ServiceLocator& l) : l_(&l) {}
  void publishEmptyNotices() override {
    if (l_->isRegistered<BackupEngine>()) l_->get<BackupEngine>()->publishEmptyNotices();
  }
  Task<void> refreshNotices() override {
    if (!l_->isRegistered<BackupEngine>()) return readyTask();
    return l_->get<BackupEngine>()->publishNoticesFromTables();
  }
  Task<void> runDeletePass() override {
    if (!l_->isRegistered<BackupEngine>()) return readyTask();
    return passIgnoringCount(l_->get<BackupEngine>());
  }

 private:
  static Task<void> passIgnoringCount(std::shared_ptr<BackupEngine> engine) {
    Task<DeletePassResult> passing = engine->runBackupPass();
    co_await passing;
  }
  ServiceLocator* l_;
};

Task<int> countJournalRows(AppDatabase* database) {
  return database->run([](SqliteConnection& c) {
    return int(c.selectOne(QStringLiteral("SELECT COUNT(*) FROM \"library_outbox_model\""))->at(0).toInt());
  });
}

// The snapshot's sources of the rest of the program.
class LocatorSnapshotSources : public BackupSnapshotSources {
 public:
  explicit LocatorSnapshotSources(ServiceLocator& l) : l_(&l) {}
  BackupBinding serviceBinding() const override { return l_->get<BackupService>()->backupBinding(); }
  DownloadQueueState downloads() const override { return l_->get<MediaDownloader>()->state(); }
  LibrarySnapshotPtr currentLibrary() const override {
    return library_ ? library_->current() : LibrarySnapshotPtr();
  }
  void setWatched(bool watched) override {
    watches_.clear();
    library_.reset();
    if (!watched) return;
    library_ = l_->get<LibraryViewModel>()->librarySnapshots();
    watches_.append(connect(library_.get(), &LibrarySnapshotListener::changed, this,
                            [this] { Q_EMIT libraryChanged(library_->current()); }));
    watches_.append(connect(l_->get<BackupService>().get(), &BackupService::bindingChanged, this,
                            &BackupSnapshotSources::bindingChanged));
    watches_.append(connect(l_->get<MediaDownloader>().get(), &MediaDownloader::stateChanged, this,
                            &BackupSnapshotSources::downloadsChanged));
  }
  void setCloudTrashWatched(bool watched) override {
    cloudTrash_.reset();
    if (!watched) return;
    AccountSession* session = l_->get<AccountSession>().get();
    cloudTrash_ = std::make_unique<CloudTrashCountWatch>(l_->get<CatalogClient>().get(),
                                                         [session] { return bool(session->currentUser()); });
    connect(cloudTrash_.get(), &CloudTrashCountWatch::changed, this,
            &BackupSnapshotSources::cloudTrashChanged);
    // A new subscription starts with the list as it is.
    Q_EMIT cloudTrashChanged(cloudTrash_->current());
  }
  Task<int> countUnsyncedChanges() override { return countJournalRows(l_->get<AppDatabase>().get()); }

 private:
  struct Watches {
    QList<QMetaObject::Connection> list;
    void append(QMetaObject::Connection c) { list.append(c); }
    void clear() {
      for (const QMetaObject::Connection& c : list) QObject::disconnect(c);
      list.clear();
    }
  };
  ServiceLocator* l_;
  std::unique_ptr<LibrarySnapshotListener> library_;
  std::unique_ptr<CloudTrashCountWatch> cloudTrash_;
  Watches watches_;
};

Task<QSet<QString>> remoteOrderTrashedKeysOf(std::shared_ptr<TrashReceiptStore> receipts) {
  Task<QList<LibraryTrashReceiptRow>> reading = receipts->trashReceipts(kTrashReasonRemoteOrder);
  QSet<QString> keys;
  for (const LibraryTrashReceiptRow& row : co_await reading)
    if (row.state != QLatin1String("restored")) keys.insert(row.fileKey);
  co_return keys;
}

BackupEngine::Services backupEngineServices(ServiceLocator& l, const QString& artworkFolder,
                                            const QString& dataFolder) {
  BackupEngine::Services s;
  s.database = l.get<AppDatabase>().get();
  s.catalog = l.get<CatalogClient>().get();
  s.clock = l.get<Clock>().get();
  s.computerOptions = l.get<ComputerBackupOptionsStore>().get();
  auto files = l.get<SongFileLocator>();
  s.songFiles = files.get();
  auto session = l.get<AccountSession>();
  s.signedInUserId = [session]() -> std::optional<QString> {
    const std::optional<AccountUser> user = session->currentUser();
    if (!user) return std::nullopt;
    return user->id;
  };
  s.isAppInForeground = [] { return isAppInForeground(AppHost::window()); };
  auto reader = l.get<ObjectStoreReader>();
  s.headCloudObjectSize = [reader](QString contentId) { return reader->headCloudObjectSize(contentId); };
  s.accountDeviceNames = [session] { return accountDeviceNamesOf(session); };
  // The player is reached when a pass needs it, not when the engine is made.
  ServiceLocator* locator = &l;
  s.removeSongsFromQueue = [locator](QSet<qint64> ids) {
    return locator->get<PlaybackController>()->removeSongsFromQueueCommand(ids);
  };
  s.trashSongFiles = [files](QString fileKey) { return files->moveSongFilesToTrash(fileKey); };
  auto receipts = l.get<TrashReceiptStore>();
  s.remoteOrderTrashedKeys = [receipts] { return remoteOrderTrashedKeysOf(receipts); };
  s.artworkFolder = artworkFolder;
  s.downloadsFolder = DownloadTempFiles(dataFolder).folder();
  return s;
}

OffloadService::Services offloadServices(ServiceLocator& l) {
  OffloadService::Services s;
  s.database = l.get<AppDatabase>().get();
  s.catalog = l.get<CatalogClient>().get();
  s.remote = CatalogRemote{l.get<CloudMediaApi>().get(), l.get<ObjectStoreReader>().get(),
                           l.get<TransferHttpClient>().get()};
  s.clock = l.get<Clock>().get();
  s.owner = l.get<BackupOwnerHolder>().get();
  s.visibility = l.get<CloudLibraryVisibility>().get();
  auto reader = l.get<ObjectStoreReader>();
  s.headCloudObjectSize = [reader](QString contentId) { return reader->headCloudObjectSize(contentId); };
  // The player and the import are reached when an offload needs them.
  ServiceLocator* locator = &l;
  s.markSongsOffDisk = [locator](QSet<qint64> ids) {
    return locator->get<PlaybackController>()->markSongsOffDiskCommand(ids);
  };
  auto files = l.get<SongFileLocator>();
  s.trashSongFiles = [files](QString fileKey, QString reason) {
    return files->moveSongFilesToTrash(fileKey, reason);
  };
  s.pruneUnusedArtwork = [locator] { return locator->get<BackupEngine>()->pruneUnusedArtwork(); };
  auto roots = l.get<LibraryRootStore>();
  s.libraryRoots = [roots] { return roots->libraryRoots(); };
  auto index = l.get<LibraryIndexDatabase>();
  s.libraryFilesByKeys = [index](QStringList keys) { return index->selectLibraryFilesByKeys(keys); };
  s.hasher = l.get<MediaHasher>().get();
  s.queueRootRead = [locator](QString rootId) {
    locator->get<LibraryImportService>()->queueRootRead(rootId);
  };
  return s;
}

// Connects the service to what asks for cycles.
void subscribeBackupService(ServiceLocator* l, BackupService* service) {
  AccountSession* session = l->get<AccountSession>().get();
  QObject::connect(session, &AccountSession::userChanged, service, [session, service] {
    const std::optional<AccountUser> user = session->currentUser();
    service->onCurrentUser(user ? std::optional<QString>(user->id) : std::nullopt);
  });
  QObject::connect(l->get<SyncEngine>().get(), &SyncEngine::mediaChanged, service,
                   [service](qint64) { service->onMediaChanged(); });
  QObject::connect(l->get<AppDatabase>()->executor(), &DatabaseExecutor::tablesChanged, service,
                   [service](const QSet<QString>& tables) {
                     if (tables.contains(QStringLiteral("song_model"))) service->onSongsChanged();
                   });
  QObject::connect(l->get<BackupSettingsStore>().get(), &BackupSettingsStore::settingsWritten, service,
                   [service] { service->onSettingsWritten(); });
  QObject::connect(l->get<MediaDownloader>().get(), &MediaDownloader::playbackBusyChanged, service,
                   [service](bool busy) { service->onPlaybackBusy(busy); });
}

}  // namespace

void registerBackupServices(ServiceLocator& l, QString artworkFolder, QString dataFolder) {
  // Before the runner, which follows the engine's notices only when it is there.
  l.registerLazySingleton<BackupEngine>([&l, artworkFolder, dataFolder] {
    return std::make_shared<BackupEngine>(backupEngineServices(l, artworkFolder, dataFolder));
  });
  l.registerLazySingleton<BackupCatalogAccess>([&l] {
    return std::make_shared<ClientBackupCatalog>(*l.get<CatalogClient>(), *l.get<CatalogApplier>());
  });
  l.registerLazySingleton<LibraryFileRoots>(
      [&l] { return std::make_shared<LibraryFileRoots>(l.get<LibraryIndexDatabase>().get()); });
  l.registerLazySingleton<BackupFolderFilter>([&l] {
    return std::make_shared<BackupFolderFilter>(l.get<LibraryFileRoots>().get(),
                                                l.get<ComputerBackupOptionsStore>().get());
  });
  l.registerLazySingleton<UploadPass>([&l, artworkFolder] {
    UploadPassServices s;
    s.api = l.get<CloudMediaApi>().get();
    s.transfer = l.get<TransferHttpClient>().get();
    s.catalog = l.get<CatalogClient>().get();
    s.thumbnailPath = [artworkFolder](QString key) -> Task<QString> {
      return readyTask(QString(artworkFolder + u'/' + key + QStringLiteral("_256.png")));
    };
    return std::make_shared<UploadPass>(l.get<UploadEngine>().get(), s);
  });
  l.registerLazySingleton<BackupCycleSteps>([&l] {
    CatalogBackupCycleSteps::Services s;
    s.engine = l.get<UploadEngine>().get();
    s.pass = l.get<UploadPass>().get();
    s.catalog = l.get<CatalogClient>().get();
    s.applier = l.get<CatalogApplier>().get();
    s.builder = l.get<CatalogBuilder>().get();
    s.remote = CatalogRemote{l.get<CloudMediaApi>().get(), l.get<ObjectStoreReader>().get(),
                             l.get<TransferHttpClient>().get()};
    auto network = l.get<NetworkStateReader>();
    s.network = [network] { return backupNetworkOf(network); };
    AppDatabase* database = l.get<AppDatabase>().get();
    s.clearDeleteRequests = [database] { return database->run(deleteEveryDeleteRequest); };
    return std::make_shared<CatalogBackupCycleSteps>(s);
  });
  l.registerLazySingleton<UploadEngine>([&l] {
    auto engine = std::make_shared<UploadEngine>(UploadEngine::Services{
        l.get<AppDatabase>().get(), l.get<Clock>().get(), l.get<BackupCatalogAccess>().get(),
        l.get<MediaHasher>().get(), l.get<SongFileLocator>().get()});
    engine->settings = l.get<BackupSettingsStore>().get();
    return engine;
  });
  l.registerLazySingleton<BackupPortRegistry>([] { return std::make_shared<BackupPortRegistry>(); });
  l.registerLazySingleton<BackupScheduler>([&l] {
    return std::make_shared<BackupScheduler>(*l.get<BackupPortRegistry>(), *l.get<Clock>(), SettingsStore());
  });
  l.registerLazySingleton<AppForegroundWatcher>([] { return std::make_shared<AppForegroundWatcher>(); });
  l.registerLazySingleton<BackupServicePorts>([&l] { return std::make_shared<LocatorBackupPorts>(l); });
  l.registerLazySingleton<BackupDeletePort>([&l] { return std::make_shared<LocatorBackupDeletes>(l); });
  l.registerLazySingleton<BackupService>([&l] {
    UploadEngine* engine = l.get<UploadEngine>().get();
    // The steps need the engine first; the engine then drives them.
    engine->cycleSteps = l.get<BackupCycleSteps>().get();
    ServiceLocator* locator = &l;
    return std::make_shared<BackupService>(BackupService::Services{
        engine, l.get<BackupSettingsStore>().get(), l.get<BackupOwnerHolder>().get(),
        l.get<CloudLibraryVisibility>().get(), l.get<BackupScheduler>().get(),
        l.get<AppForegroundWatcher>().get(), l.get<BackupServicePorts>().get(),
        l.get<BackupDeletePort>().get(), l.get<Clock>().get(),
        [locator](BackupService* service) { subscribeBackupService(locator, service); }});
  });
  registerBackupNoticeServices(l);
  l.registerLazySingleton<OffloadService>(
      [&l] { return std::make_shared<OffloadService>(offloadServices(l)); });
  l.registerLazySingleton<BackupSnapshotSources>(
      [&l] { return std::make_shared<LocatorSnapshotSources>(l); });
  l.registerLazySingleton<BackupSnapshotPublisher>([&l] {
    return std::make_shared<BackupSnapshotPublisher>(BackupSnapshotPublisher::Services{
        l.get<UploadEngine>().get(), l.get<BackupSettingsStore>().get(), l.get<BackupOwnerHolder>().get(),
        l.get<BackupSnapshotSources>().get()});
  });
}

namespace {

// Bound to the service, and holding none of the services, so a locator that
// goes meanwhile ends it.
Task<void> startBackupInOrder(BackupService* service, UploadEngine* engine,
                              ComputerBackupOptionsStore* options, BackupFolderFilter* filter,
                              LibraryFileRoots* roots, BackupRunner* runner, SyncStarter* sync) {
  co_await bindTo(service);
  // Until the files' roots are read, no folder would count as left out.
  Task<void> reading = roots->loaded();
  co_await reading;
  Task<void> attaching =
      attachComputerOptions(engine, options, filter, [service] { service->requestBackupCycle(); });
  co_await attaching;
  runner->attachBackupRunner();
  Task<void> syncing = sync->startSync();
  co_await syncing;
  Task<void> starting = service->backupServiceStarted();
  co_await starting;
}

}  // namespace

Task<void> startBackupServices(ServiceLocator& l) {
  BackupService* service = l.get<BackupService>().get();
  l.get<BackupScheduler>()->setWakeCallback([service] { service->requestBackupCycle(); });
  return startBackupInOrder(service, l.get<UploadEngine>().get(), l.get<ComputerBackupOptionsStore>().get(),
                            l.get<BackupFolderFilter>().get(), l.get<LibraryFileRoots>().get(),
                            l.get<BackupRunner>().get(), l.get<SyncStarter>().get());
}

Task<bool> backupBeforeCloseHook(ServiceLocator& l, WindowService& windows) {
  BackupExitServices s;
  s.engine = l.get<UploadEngine>().get();
  s.clock = l.get<Clock>().get();
  WindowService* w = &windows;
  s.closeOnlyHides = [w] { return w->closeAction() == HbCloseAction::hide; };
  s.quitInProgress = [] { return quitInProgress(); };
  TransferHttpClient* transfer = l.get<TransferHttpClient>().get();
  s.cancelTransfers = [transfer] {
    transfer->cancelAll();
    return readyTask();
  };
  return stopBackupBeforeExit(s);
}

}  // namespace velodia
