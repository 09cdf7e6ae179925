/*
 * Builds the backup services, connects them to the rest of the program, and supplies their start
 * and their stop at exit. The BackupServices constructor makes the parts in dependency order, and
 * small adapter classes pass the service's and the snapshot's questions on to the account,
 * download and library services. Changes of user, media, songs, settings and playback reach the
 * service through Qt signals. startBackupServices runs after construction and brings the parts up
 * in a fixed order, while backupBeforeCloseHook starts the shutdown work. Nearly all links are raw
 * pointers, so the service structs must outlive what is built from them.
 */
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
#include "app/cloud/media/client_backup_catalog.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/cloud_trash.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/engine_backup_deletes.h"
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
#include "app/startup/app_services.h"
#include "app/startup/wiring_steps.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/sqlite_connection.h"
#include "app/ui/shell/library_window.h"
#include "app/ui/window/window_service.h"

namespace velodia {

namespace {

// Empties the table without any condition and leaves the table itself in place. The cycle steps
// run it through the database's run as their clearDeleteRequests.
void deleteEveryDeleteRequest(SqliteConnection& connection) {
  connection.execute(QStringLiteral("DELETE FROM \"remote_delete_model\""));
}

// Binds when the stored state has no owner or has the same one, and otherwise returns false before
// anything is changed. With a stored owner "a", a call for "a" binds and a call for "b" is
// refused; an empty stored owner accepts either. The state is read from the database and not from
// the client, so the check also holds before anything has been bound in this run.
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
class AccountBackupPorts : public BackupServicePorts {
 public:
  AccountBackupPorts(AccountServices& account, DownloadServices& downloads, NetworkStateReader& network)
      : a_(&account), d_(&downloads), network_(&network) {}
  std::optional<QString> sessionUserId() override { return a_->signedInUserId(); }
  std::optional<QString> sessionUserEmail() override {
    const std::optional<AccountUser> user = a_->session->currentUser();
    if (!user) return std::nullopt;
    return user->email;
  }
  // A session that already has a user is left as it is; restoring is tried just when there is
  // none.
  Task<void> loadSession() override {
    if (a_->session->currentUser()) return readyTask();
    return a_->session->restoreSession();
  }
  QString platformName() override { return devicePlatformName(runningDevicePlatform()); }
  // The owner check and the bind go into one catalogue write, so they are not split over two. The
  // owner is passed by value into the coroutine, which therefore does not depend on the lambda's
  // copy.
  Task<bool> bindCatalogue(QString owner) override {
    CatalogClient* client = a_->catalog.get();
    return client->runCatalogWrite<bool>([client, owner] { return bindBackupCatalogue(client, owner); });
  }
  // Ends the account's hold on the local catalogue: the binding, the reader's credential, the head
  // and state, and the catalogue's contents all go. The four steps run in one write without a wait
  // between them, so no other coroutine can resume on this thread and see a half-cleared
  // catalogue. Leaving one out would carry something of the old account over to the next.
  Task<void> unbindCatalogue() override {
    CatalogClient* client = a_->catalog.get();
    ObjectStoreReader* reader = a_->objectStore.get();
    return client->runCatalogWrite<void>([client, reader] {
      client->unbindCatalog();
      reader->dropCredential();
      client->forgetHeadAndState();
      client->clearCatalog();
      return readyTask();
    });
  }
  // The cancelling is requested during the call itself, and the returned task is already finished.
  Task<void> cancelTransfers() override {
    a_->transfers->cancelAll();
    return readyTask();
  }
  Task<void> resumeTransfers() override { return a_->transfers->resume(); }
  void clearPrefetch() override { d_->prefetch->clear(); }
  void kickDownloads() override { d_->media->kickDownloads(); }
  Task<void> stopDownloads() override { return d_->media->stopDownloads(); }
  bool downloadsRunning() override { return d_->media->isRunning(); }
  // Read afresh at each call, so the answer follows changes of the network.
  Task<BackupNetwork> networkState() override { return backupNetworkOf(*network_); }

 private:
  AccountServices* a_;
  DownloadServices* d_;
  NetworkStateReader* network_;
};

// COUNT(*) without grouping yields one row even for an empty table, so there is always a row to
// read and an empty journal gives 0.
Task<int> countJournalRows(AppDatabase* database) {
  return database->run([](SqliteConnection& c) {
    return int(c.selectOne(QStringLiteral("SELECT COUNT(*) FROM \"library_outbox_model\""))->at(0).toInt());
  });
}

// The snapshot's sources of the rest of the program.
class ServicesSnapshotSources : public BackupSnapshotSources {
 public:
  // The pointers are not owned and are used without a null test, so each must be set before the
  // sources are used.
  struct Sources {
    BackupService* service = nullptr;
    MediaDownloader* downloads = nullptr;
    LibraryViewModel* library = nullptr;
    AccountSession* session = nullptr;
    CatalogClient* catalog = nullptr;
    AppDatabase* database = nullptr;
  };
  explicit ServicesSnapshotSources(Sources sources) : s_(sources) {}
  BackupBinding serviceBinding() const override { return s_.service->backupBinding(); }
  DownloadQueueState downloads() const override { return s_.downloads->state(); }
  // Gives an empty pointer while nobody watches, since the listener exists just between
  // setWatched(true) and setWatched(false).
  LibrarySnapshotPtr currentLibrary() const override {
    return library_ ? library_->current() : LibrarySnapshotPtr();
  }
  // Each call first tears down the old watch, so calling it twice with true does not deliver every
  // change twice. The old connections are cut before the listener is destroyed, and the lambda
  // below therefore finds library_ set whenever it runs. No first value is emitted here; the
  // current one is available from currentLibrary.
  void setWatched(bool watched) override {
    watches_.clear();
    library_.reset();
    if (!watched) return;
    library_ = s_.library->librarySnapshots();
    watches_.append(connect(library_.get(), &LibrarySnapshotListener::changed, this,
                            [this] { Q_EMIT libraryChanged(library_->current()); }));
    // The service and the downloader live on after a watch ends, so their connections must be kept
    // in watches_ and cut by hand. Otherwise they would go on sending signals to an unwatched
    // snapshot.
    watches_.append(
        connect(s_.service, &BackupService::bindingChanged, this, &BackupSnapshotSources::bindingChanged));
    watches_.append(connect(s_.downloads, &MediaDownloader::stateChanged, this,
                            &BackupSnapshotSources::downloadsChanged));
  }
  // Works apart from setWatched, so either watch can be on without the other. Its connection is
  // not kept in watches_, because Qt removes it when the watch object is destroyed by the reset.
  void setCloudTrashWatched(bool watched) override {
    cloudTrash_.reset();
    if (!watched) return;
    AccountSession* session = s_.session;
    cloudTrash_ = std::make_unique<CloudTrashCountWatch>(s_.catalog,
                                                         [session] { return bool(session->currentUser()); });
    connect(cloudTrash_.get(), &CloudTrashCountWatch::changed, this,
            &BackupSnapshotSources::cloudTrashChanged);
    // A new subscription starts with the list as it is.
    Q_EMIT cloudTrashChanged(cloudTrash_->current());
  }
  Task<int> countUnsyncedChanges() override { return countJournalRows(s_.database); }

 private:
  // QMetaObject::Connection does not disconnect when it is destroyed, so clear cuts each
  // connection before it forgets the list.
  struct Watches {
    QList<QMetaObject::Connection> list;
    void append(QMetaObject::Connection c) { list.append(c); }
    void clear() {
      for (const QMetaObject::Connection& c : list) QObject::disconnect(c);
      list.clear();
    }
  };
  Sources s_;
  std::unique_ptr<LibrarySnapshotListener> library_;
  std::unique_ptr<CloudTrashCountWatch> cloudTrash_;
  Watches watches_;
};

// Gives the file keys that a remote order put in the Trash and that have not been restored. Keys
// are collected in a set, so several receipts for one file count once. If a key has one restored
// receipt and one in another state, it stays in the result.
Task<QSet<QString>> remoteOrderTrashedKeysOf(TrashReceiptStore* receipts) {
  Task<QList<LibraryTrashReceiptRow>> reading = receipts->trashReceipts(kTrashReasonRemoteOrder);
  QSet<QString> keys;
  for (const LibraryTrashReceiptRow& row : co_await reading)
    if (row.state != QLatin1String("restored")) keys.insert(row.fileKey);
  co_return keys;
}

// Runs first in the constructor, before any field of BackupServices is filled, and so takes
// everything from the other service structs. The callbacks capture plain pointers to the services
// behind those structs and resolve nothing that backup itself provides.
BackupEngine::Services backupEngineServices(const StartValues& values, PlatformServices& p,
                                            StorageServices& st, AccountServices& a, LibraryServices& l,
                                            PlaybackServices& playback) {
  BackupEngine::Services s;
  s.database = st.appDatabase.get();
  s.catalog = a.catalog.get();
  s.clock = p.clock.get();
  s.computerOptions = a.computerOptions.get();
  SongFileLocator* files = l.songFiles.get();
  s.songFiles = files;
  AccountServices* account = &a;
  s.signedInUserId = [account] { return account->signedInUserId(); };
  // Looks up the window at each call and not at wiring time, so a window made or replaced later is
  // the one that is asked.
  s.isAppInForeground = [] { return isAppInForeground(AppHost::window()); };
  ObjectStoreReader* reader = a.objectStore.get();
  s.headCloudObjectSize = [reader](QString contentId) { return reader->headCloudObjectSize(contentId); };
  AccountSession* session = a.session.get();
  s.accountDeviceNames = [session] { return accountDeviceNamesOf(session); };
  PlaybackController* player = playback.controller.get();
  s.removeSongsFromQueue = [player](QSet<qint64> ids) { return player->removeSongsFromQueueCommand(ids); };
  s.trashSongFiles = [files](QString fileKey) { return files->moveSongFilesToTrash(fileKey); };
  TrashReceiptStore* receipts = l.trashReceipts.get();
  s.remoteOrderTrashedKeys = [receipts] { return remoteOrderTrashedKeysOf(receipts); };
  // Must name the same folder as uploadPassOf does, since thumbnails are read from there for
  // upload.
  s.artworkFolder = values.dataFolder + QStringLiteral("/artwork");
  s.downloadsFolder = DownloadTempFiles(values.dataFolder).folder();
  return s;
}

// Needs b.engine to be built, because its pointer is taken here and used later to prune artwork.
OffloadService::Services offloadServices(PlatformServices& p, StorageServices& st, AccountServices& a,
                                         LibraryServices& l, PlaybackServices& playback, BackupServices& b) {
  OffloadService::Services s;
  s.database = st.appDatabase.get();
  s.catalog = a.catalog.get();
  s.remote = CatalogRemote{a.mediaApi.get(), a.objectStore.get(), a.transfers.get()};
  s.clock = p.clock.get();
  s.owner = a.backupOwner.get();
  ObjectStoreReader* reader = a.objectStore.get();
  s.headCloudObjectSize = [reader](QString contentId) { return reader->headCloudObjectSize(contentId); };
  PlaybackController* player = playback.controller.get();
  s.markSongsOffDisk = [player](QSet<qint64> ids) { return player->markSongsOffDiskCommand(ids); };
  SongFileLocator* files = l.songFiles.get();
  // Passes the caller's reason on, unlike the engine's callback of the same name, which takes just
  // the file key.
  s.trashSongFiles = [files](QString fileKey, QString reason) {
    return files->moveSongFilesToTrash(fileKey, reason);
  };
  BackupEngine* engine = b.engine.get();
  s.pruneUnusedArtwork = [engine] { return engine->pruneUnusedArtwork(); };
  LibraryRootStore* roots = l.roots.get();
  s.libraryRoots = [roots] { return roots->libraryRoots(); };
  LibraryIndexDatabase* index = st.indexDatabase.get();
  s.libraryFilesByKeys = [index](QStringList keys) { return index->selectLibraryFilesByKeys(keys); };
  s.hasher = p.hasher.get();
  LibraryImportService* import = l.import.get();
  s.queueRootRead = [import](QString rootId) { import->queueRootRead(rootId); };
  return s;
}

// Connects the service to what asks for cycles.
void subscribeBackupService(StorageServices& st, AccountServices& a, DownloadServices& d,
                            BackupService* service) {
  // The service is the context object of all connections below, so Qt removes them when it is
  // destroyed, and the raw pointer in the lambdas is not used after that. The account struct is
  // not covered by this and must outlive the service.
  AccountServices* account = &a;
  QObject::connect(a.session.get(), &AccountSession::userChanged, service,
                   [account, service] { service->onCurrentUser(account->signedInUserId()); });
  QObject::connect(a.syncEngine.get(), &SyncEngine::mediaChanged, service,
                   [service](qint64) { service->onMediaChanged(); });
  // The executor reports all changed tables together, so the set is searched for the one that
  // matters. A change to song_model and another table calls the service once; a change that leaves
  // song_model out does not call it.
  QObject::connect(st.appDatabase->executor(), &DatabaseExecutor::tablesChanged, service,
                   [service](const QSet<QString>& tables) {
                     if (tables.contains(QStringLiteral("song_model"))) service->onSongsChanged();
                   });
  QObject::connect(a.backupSettings.get(), &BackupSettingsStore::settingsWritten, service,
                   [service] { service->onSettingsWritten(); });
  QObject::connect(d.media.get(), &MediaDownloader::playbackBusyChanged, service,
                   [service](bool busy) { service->onPlaybackBusy(busy); });
}

// The pass keeps a pointer to the engine, so the engine must be made first and outlive it.
std::shared_ptr<UploadPass> uploadPassOf(const StartValues& values, AccountServices& a,
                                         UploadEngine& engine) {
  UploadPassServices s;
  s.api = a.mediaApi.get();
  s.transfer = a.transfers.get();
  s.catalog = a.catalog.get();
  const QString artworkFolder = values.dataFolder + QStringLiteral("/artwork");
  s.thumbnailPath = [artworkFolder](QString key) -> Task<QString> {
    // Forms the path without looking whether the file exists. With the data folder "/data" and the
    // key "k1" it gives "/data/artwork/k1_256.png". The outer QString turns the joined parts into
    // a real string, so readyTask gets the type that the lambda promises.
    return readyTask(QString(artworkFolder + u'/' + key + QStringLiteral("_256.png")));
  };
  return std::make_shared<UploadPass>(&engine, s);
}

// Reads b.upload and b.uploadPass, so the constructor must have set both before this is called.
std::shared_ptr<BackupCycleSteps> cycleStepsOf(PlatformServices& p, StorageServices& st, AccountServices& a,
                                               BackupServices& b) {
  CatalogBackupCycleSteps::Services s;
  s.engine = b.upload.get();
  s.pass = b.uploadPass.get();
  s.catalog = a.catalog.get();
  s.applier = a.catalogApplier.get();
  s.builder = a.catalogBuilder.get();
  s.remote = CatalogRemote{a.mediaApi.get(), a.objectStore.get(), a.transfers.get()};
  NetworkStateReader* network = p.network.get();
  s.network = [network] { return backupNetworkOf(*network); };
  AppDatabase* database = st.appDatabase.get();
  s.clearDeleteRequests = [database] { return database->run(deleteEveryDeleteRequest); };
  return std::make_shared<CatalogBackupCycleSteps>(s);
}

}  // namespace

Task<BackupNetwork> backupNetworkOf(NetworkStateReader& reader) {
  Task<NetworkKind> reading = reader.readNetworkState();
  const NetworkKind kind = co_await reading;
  // Kinds other than none and metered count as unmetered.
  if (kind == NetworkKind::none) co_return BackupNetwork::none;
  co_return kind == NetworkKind::metered ? BackupNetwork::metered : BackupNetwork::unmetered;
}

// The order of the lines is the order of need: each part takes raw pointers to earlier ones, and a
// field read too early would pass on null. Members that are reached through *this, as in
// cycleStepsOf, buildBackupNotices and offloadServices, must be set before those calls. account_
// and library_ are kept for watchCloudTrash, which uses them long after construction.
BackupServices::BackupServices(const StartValues& values, PlatformServices& p, StorageServices& st,
                               AccountServices& a, LibraryServices& l, DownloadServices& d,
                               PlaybackServices& playback)
    : account_(a), library_(l) {
  Clock* clock = p.clock.get();
  // Comes before deletes, the notices and the offload service, which all dereference it or take
  // its pointer.
  engine = std::make_shared<BackupEngine>(backupEngineServices(values, p, st, a, l, playback));
  catalogAccess = std::make_shared<ClientBackupCatalog>(*a.catalog, *a.catalogApplier);
  fileRoots = std::make_shared<LibraryFileRoots>(st.indexDatabase.get());
  folderFilter = std::make_shared<BackupFolderFilter>(fileRoots.get(), a.computerOptions.get());
  upload = std::make_shared<UploadEngine>(UploadEngine::Services{
      st.appDatabase.get(), clock, catalogAccess.get(), p.hasher.get(), l.songFiles.get()});
  upload->settings = a.backupSettings.get();
  uploadPass = uploadPassOf(values, a, *upload);
  cycleSteps = cycleStepsOf(p, st, a, *this);
  portRegistry = std::make_shared<BackupPortRegistry>();
  scheduler = std::make_shared<BackupScheduler>(*portRegistry, *clock, SettingsStore());
  foreground = std::make_shared<AppForegroundWatcher>();
  ports = std::make_shared<AccountBackupPorts>(a, d, *p.network);
  deletes = std::make_shared<EngineBackupDeletes>(*engine);
  // The steps need the engine first; the engine then drives them.
  upload->cycleSteps = cycleSteps.get();
  // The lambda below captures these pointers by value, so it refers to the structs themselves and
  // not to locals of this constructor.
  StorageServices* storage = &st;
  DownloadServices* downloads = &d;
  AccountServices* account = &a;
  // The service gets the subscribing as a function and passes itself in, so the connections can be
  // made once it exists. It takes pointers to the scheduler, ports and deletes, which is why they
  // are made above.
  service = std::make_shared<BackupService>(BackupService::Services{
      upload.get(), a.backupSettings.get(), a.backupOwner.get(), l.visibility.get(), scheduler.get(),
      foreground.get(), ports.get(), deletes.get(), clock, [storage, account, downloads](BackupService* s) {
        subscribeBackupService(*storage, *account, *downloads, s);
      }});
  // Fills the cloud Trash, notice and runner fields; the runner must be set here because the start
  // later attaches it.
  buildBackupNotices(*this, p, st, a, l, playback);
  offload = std::make_shared<OffloadService>(offloadServices(p, st, a, l, playback, *this));
  // Takes the finished service's pointer, so it cannot move above the service. The publisher below
  // in turn needs these sources.
  snapshotSources = std::make_shared<ServicesSnapshotSources>(
      ServicesSnapshotSources::Sources{service.get(), d.media.get(), l.viewModel.get(), a.session.get(),
                                       a.catalog.get(), st.appDatabase.get()});
  snapshot = std::make_shared<BackupSnapshotPublisher>(BackupSnapshotPublisher::Services{
      upload.get(), a.backupSettings.get(), a.backupOwner.get(), snapshotSources.get()});
}

BackupServices::~BackupServices() = default;

namespace {

// Bound to the service, and holding none of the services, so services that
// go meanwhile end it.
Task<void> startBackupInOrder(BackupService* service, UploadEngine* engine,
                              ComputerBackupOptionsStore* options, BackupFolderFilter* filter,
                              LibraryFileRoots* roots, BackupRunner* runner, SyncStarter* sync) {
  // Comes before the first wait, because all the arguments are raw pointers. None of the lines
  // after it may run once the service is gone.
  co_await bindTo(service);
  // Until the files' roots are read, no folder would count as left out.
  Task<void> reading = roots->loaded();
  co_await reading;
  // The callback lets the computer's options ask for a new cycle. The filter given here answers
  // from the roots that were just read.
  Task<void> attaching =
      attachComputerOptions(engine, options, filter, [service] { service->requestBackupCycle(); });
  co_await attaching;
  runner->attachBackupRunner();
  // Each step waits for the one before it. There is no catch here, so if the sync fails to start,
  // the exception ends the task and the service is not told that it has started.
  Task<void> syncing = sync->startSync();
  co_await syncing;
  Task<void> starting = service->backupServiceStarted();
  co_await starting;
}

}  // namespace

// Expects all of AppServices to be built. The wake callback is set first, so the scheduler has
// something to call by the time the service starts. The returned task carries the rest of the
// start, and its outcome is left to the caller.
Task<void> startBackupServices(AppServices& services) {
  BackupServices& b = services.backup;
  BackupService* service = b.service.get();
  b.scheduler->setWakeCallback([service] { service->requestBackupCycle(); });
  return startBackupInOrder(service, b.upload.get(), services.account.computerOptions.get(),
                            b.folderFilter.get(), b.fileRoots.get(), b.runner.get(),
                            services.account.syncStarter.get());
}

// Gathers what the exit needs and hands back the task of stopBackupBeforeExit. The callbacks
// capture the window service and the transfer client as pointers, so both must live until that
// task has ended.
Task<bool> backupBeforeCloseHook(AppServices& services, WindowService& windows) {
  BackupExitServices s;
  s.engine = services.backup.upload.get();
  s.clock = services.platform.clock.get();
  WindowService* w = &windows;
  // Read when it is asked and not when the hook is made, so the close action in force at that
  // moment decides.
  s.closeOnlyHides = [w] { return w->closeAction() == HbCloseAction::hide; };
  s.quitInProgress = [] { return quitInProgress(); };
  TransferHttpClient* transfer = services.account.transfers.get();
  s.cancelTransfers = [transfer] {
    transfer->cancelAll();
    return readyTask();
  };
  return stopBackupBeforeExit(s);
}

}  // namespace velodia
