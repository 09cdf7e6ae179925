/*
 * Registers the cloud Trash, the removal notices, the rewritten files and the backup runner with a
 * ServiceLocator. Registration just hands over factory functions; each one looks up its
 * dependencies when it runs, so the order of the registrations here does not matter, but whatever
 * a factory asks for must be registered by then. Looking up the runner pulls in the notices, the
 * rewritten files and, through their host, the way to the cloud Trash. The factories refer to the
 * locator itself, which must outlive them and the callbacks that use it.
 */
#include "app/startup/backup_notice_services.h"

#include "app/cloud/account/account_session.h"
#include "app/cloud/media/backup_engine.h"
#include "app/cloud/media/backup_runner.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/cloud_trash.h"
#include "app/cloud/media/cloud_trash_host.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/remote_removal_notices.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_content_switch.h"
#include "app/core/clock.h"
#include "app/library/artwork_store.h"
#include "app/library/cloud_trash_entries.h"
#include "app/library/local_trash.h"
#include "app/library/rewritten_files.h"
#include "app/library/trash_receipt_store.h"
#include "app/model/library_repository.h"
#include "app/platform/settings_store.h"
#include "app/playback/playback_controller.h"
#include "app/library/song_file_locator.h"
#include "app/startup/service_locator.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"

namespace velodia {

// Takes the session by shared pointer and by value, so the coroutine keeps its own hold on it
// until the task ends, even if other owners let go during the wait. Names read before a failure
// are dropped too, so the result is either the full list or empty.
Task<QHash<QString, QString>> accountDeviceNamesOf(std::shared_ptr<AccountSession> session) {
  QHash<QString, QString> names;
  try {
    Task<QList<AccountDevice>> listing = session->listDevices();
    for (const AccountDevice& device : co_await listing) names.insert(device.id, device.name);
  } catch (...) {
    names.clear();
  }
  co_return names;
}

namespace {

// Reduces the current user to the id, with no value when nobody is signed in. The callbacks below
// call it each time they run, so they follow later changes of the user.
std::optional<QString> noticeSignedInUser(AccountSession* session) {
  const std::optional<AccountUser> user = session->currentUser();
  if (!user) return std::nullopt;
  return user->id;
}

// The pointer to entries is not an owning one, so the object must live until the task is done.
Task<int> cloudTrashedCount(CloudTrashEntries* entries, QList<qint64> songIds) {
  Task<CloudTrashResult> putting = entries->putIntoCloudTrash(songIds);
  const CloudTrashResult result = co_await putting;
  co_return result.count;
}

// The rewritten files' view of the library, the catalogue and the cloud Trash.
class LocatorRewrittenFilesHost : public RewrittenFilesHost {
 public:
  // Keeps the locator and no services, so each method looks up what it needs when it is called and
  // making the host creates none of them.
  explicit LocatorRewrittenFilesHost(ServiceLocator& l) : l_(&l) {}
  // The shared pointer returned by get is gone once this returns, so the reference is valid just
  // as long as another owner, such as the locator, holds the repository.
  const SongLookup& songLookup() override { return *l_->get<LibraryRepository>(); }
  Task<QList<LibraryRootRow>> libraryRoots() override {
    return l_->get<TrashReceiptStore>()->libraryRootRows();
  }
  // Only a catalogue of the signed-in account that is up to date with its
  // head may say which songs are the account's.
  Task<bool> catalogIsCurrent() override {
    const std::optional<QString> user = noticeSignedInUser(l_->get<AccountSession>().get());
    const CatalogClient& c = *l_->get<CatalogClient>();
    // The head is tested before it is dereferenced, and one failed test is enough for false. For
    // example, an appliedSeq of 10 against a lastSeq of 12 means two steps are still to be
    // applied, so the answer is false; at 12 it becomes true.
    return readyTask(user && c.isBound() && c.owner() == user && !c.newerFormat() && c.head() &&
                     c.state().appliedSeq >= c.head()->lastSeq);
  }
  Task<std::optional<ContentSwitched>> switchSongToNewContent(ContentSwitch change) override {
    return replaceAccountSongContent(*l_->get<CatalogClient>(), *l_->get<CatalogApplier>(), change);
  }
  Task<int> putIntoCloudTrash(QList<qint64> songIds) override {
    // Resolving the entries here, at the call, avoids a circle of lookups while objects are being
    // made: this host needs the cloud Trash just when songs are moved.
    return cloudTrashedCount(l_->get<CloudTrashEntries>().get(), songIds);
  }

 private:
  ServiceLocator* l_;
};

}  // namespace

// Capturing l by reference refers to the caller's locator and not to the parameter, so the
// factories stay valid after this function returns for as long as that locator lives.
void registerBackupNoticeServices(ServiceLocator& l) {
  l.registerLazySingleton<CloudTrashHost>([&l] {
    BackupCloudTrashHost::Services s;
    s.database = l.get<AppDatabase>().get();
    s.catalog = l.get<CatalogClient>().get();
    s.remote = CatalogRemote{l.get<CloudMediaApi>().get(), l.get<ObjectStoreReader>().get(),
                             l.get<TransferHttpClient>().get()};
    s.session = l.get<AccountSession>().get();
    s.engine = l.get<BackupEngine>().get();
    // The player is reached when a Trash action needs it, not when the host is made.
    ServiceLocator* locator = &l;
    // Captures the locator pointer by value, because the local variable is gone when the callback
    // runs.
    s.removeSongsFromQueue = [locator](QSet<qint64> ids) {
      return locator->get<PlaybackController>()->removeSongsFromQueueCommand(ids);
    };
    return std::make_shared<BackupCloudTrashHost>(s);
  });
  l.registerLazySingleton<CloudTrashEntries>([&l] {
    return std::make_shared<CloudTrashEntries>(l.get<CloudTrashHost>().get(), l.get<LocalTrash>().get());
  });
  // A list that follows the catalogue and the songs only while someone holds it.
  l.registerFactory<CloudTrashItemsWatch>([&l] {
    AccountSession* session = l.get<AccountSession>().get();
    LibraryRepository* repository = l.get<LibraryRepository>().get();
    return std::make_shared<CloudTrashItemsWatch>(
        l.get<CatalogClient>().get(), [session] { return noticeSignedInUser(session); },
        [repository](QStringList contentIds) {
          return repository->watchTables<SongRows>({QStringLiteral("song_model")}, [repository, contentIds] {
            return repository->appDatabase().songsByContentIds(contentIds);
          });
        });
  });
  l.registerLazySingleton<RemoteRemovalNotices>([&l] {
    // Held as a shared pointer because the device name callback below keeps a copy, which it
    // passes on to the coroutine. The user id callback needs no hold of its own: it lives in the
    // same services struct and uses the raw pointer.
    auto session = l.get<AccountSession>();
    RemoteRemovalNotices::Services s;
    s.settings = SettingsStore();
    AccountSession* user = session.get();
    s.signedInUserId = [user] { return noticeSignedInUser(user); };
    BackupEngine* engine = l.get<BackupEngine>().get();
    s.deleteRequests = [engine] { return engine->loadDeleteApprovals(); };
    LibraryRepository* repository = l.get<LibraryRepository>().get();
    s.songs = repository;
    TrashReceiptStore* receipts = l.get<TrashReceiptStore>().get();
    s.remoteOrderReceipts = [receipts] { return receipts->trashReceipts(kTrashReasonRemoteOrder); };
    s.accountDeviceNames = [session] { return accountDeviceNamesOf(session); };
    LocalTrash* trash = l.get<LocalTrash>().get();
    s.restoreNoticeReceipts = [trash](QList<qint64> ids) { return trash->restoreTrashReceipts(ids); };
    CatalogApplier* applier = l.get<CatalogApplier>().get();
    s.applyRemoteCatalog = [applier] { return applier->applyCatalogToLibrary(std::nullopt); };
    return std::make_shared<RemoteRemovalNotices>(s);
  });
  l.registerLazySingleton<ReplacedFilesNotice>([] { return std::make_shared<ReplacedFilesNotice>(); });
  l.registerLazySingleton<RewrittenFilesHost>(
      [&l] { return std::make_shared<LocatorRewrittenFilesHost>(l); });
  l.registerLazySingleton<RewrittenFiles>([&l] {
    // The same ReplacedFilesNotice is meant to reach both sides: the rewritten files publish into
    // it here, and the runner below receives it with its notices.
    ReplacedFilesNotice* notice = l.get<ReplacedFilesNotice>().get();
    return std::make_shared<RewrittenFiles>(
        l.get<RewrittenFilesHost>().get(), l.get<TrashReceiptStore>().get(), l.get<ArtworkStore>().get(),
        l.get<Clock>().get(), [notice](RewrittenSongs songs) { notice->publish(std::move(songs)); });
  });
  l.registerLazySingleton<BackupRunner>([&l] {
    BackupRunner::Services s;
    s.owner = l.get<BackupOwnerHolder>().get();
    AccountSession* session = l.get<AccountSession>().get();
    // Fills in the notice part of s and must run before the runner is made from s. Its lookups
    // create the removal notices and the rewritten files if they do not exist yet.
    useBackupRunnerNotices(
        s, BackupRunnerNotices{l.get<RemoteRemovalNotices>().get(), l.get<RewrittenFiles>().get(),
                               l.get<ReplacedFilesNotice>().get(),
                               [session] { return bool(noticeSignedInUser(session)); }});
    auto runner = std::make_shared<BackupRunner>(s);
    BackupRunner* r = runner.get();
    // The runner is the context object, so Qt drops this connection when the runner goes. The raw
    // capture keeps the connection from owning the runner.
    QObject::connect(&l.get<BackupEngine>()->notices(), &RemoteDeleteNoticesValue::changed, r,
                     [r] { r->onEngineNoticesChanged(); });
    followReplacedFileRows(r, l.get<LibraryIndexDatabase>()->executor());
    return runner;
  });
}

}  // namespace velodia
