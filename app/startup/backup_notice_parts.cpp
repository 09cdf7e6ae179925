/*
 * Builds the part of the backup services that deals with the cloud Trash, removals ordered on
 * other devices, and songs whose files were rewritten. buildBackupNotices fills the fields of
 * BackupServices in dependency order and ends with the runner, which takes pointers to the parts
 * made before it. The parts hold raw pointers into the service structs and ask for changing facts,
 * such as the signed-in user, through callbacks. Those structs must therefore outlive everything
 * made here.
 */
#include "app/startup/app_services.h"
#include "app/startup/wiring_steps.h"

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
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"

namespace velodia {

// The session is a raw pointer used inside a coroutine, so it must stay alive until the task has
// started the listing. A failure ends in an empty map and not in an exception, which a caller
// cannot tell from an account that lists no devices. If two devices share an id, the later name
// wins.
Task<QHash<QString, QString>> accountDeviceNamesOf(AccountSession* session) {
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

// Waits for the whole move and keeps just the count from its result, which is all that the host
// interface returns to the rewritten files.
Task<int> cloudTrashedCount(CloudTrashEntries* entries, QList<qint64> songIds) {
  Task<CloudTrashResult> putting = entries->putIntoCloudTrash(songIds);
  const CloudTrashResult result = co_await putting;
  co_return result.count;
}

// The rewritten files' view of the library, the catalogue and the cloud Trash.
class ServicesRewrittenFilesHost : public RewrittenFilesHost {
 public:
  ServicesRewrittenFilesHost(AccountServices& account, LibraryServices& library,
                             CloudTrashEntries& cloudTrash)
      : a_(&account), l_(&library), cloudTrash_(&cloudTrash) {}
  const SongLookup& songLookup() override { return *l_->repository; }
  Task<QList<LibraryRootRow>> libraryRoots() override { return l_->trashReceipts->libraryRootRows(); }
  // Only a catalogue of the signed-in account that is up to date with its
  // head may say which songs are the account's.
  Task<bool> catalogIsCurrent() override {
    const std::optional<QString> user = a_->signedInUserId();
    const CatalogClient& c = *a_->catalog;
    // The tests run from left to right, so head() is known to be set before lastSeq is read, and a
    // missing user ends the test at once. With a head at lastSeq 42, an appliedSeq of 41 gives
    // false and 42 gives true. Everything is read before the return, so the task is already
    // finished.
    return readyTask(user && c.isBound() && c.owner() == user && !c.newerFormat() && c.head() &&
                     c.state().appliedSeq >= c.head()->lastSeq);
  }
  Task<std::optional<ContentSwitched>> switchSongToNewContent(ContentSwitch change) override {
    return replaceAccountSongContent(*a_->catalog, *a_->catalogApplier, change);
  }
  Task<int> putIntoCloudTrash(QList<qint64> songIds) override {
    return cloudTrashedCount(cloudTrash_, songIds);
  }

 private:
  AccountServices* a_;
  LibraryServices* l_;
  CloudTrashEntries* cloudTrash_;
};

std::shared_ptr<CloudTrashHost> cloudTrashHostOf(StorageServices& st, AccountServices& a,
                                                 BackupEngine& engine, PlaybackController& player) {
  BackupCloudTrashHost::Services s;
  s.database = st.appDatabase.get();
  s.catalog = a.catalog.get();
  s.remote = CatalogRemote{a.mediaApi.get(), a.objectStore.get(), a.transfers.get()};
  s.session = a.session.get();
  s.engine = &engine;
  PlaybackController* p = &player;
  // Captures the pointer itself and not the local variable p, so the callback still works after
  // this function has returned.
  s.removeSongsFromQueue = [p](QSet<qint64> ids) { return p->removeSongsFromQueueCommand(ids); };
  return std::make_shared<BackupCloudTrashHost>(s);
}

std::shared_ptr<RemoteRemovalNotices> remoteRemovalsOf(AccountServices& a, LibraryServices& l,
                                                       BackupEngine& engine) {
  RemoteRemovalNotices::Services s;
  s.settings = SettingsStore();
  AccountServices* account = &a;
  // Asks again at each call, so a sign-in or sign-out after the wiring is seen.
  s.signedInUserId = [account] { return account->signedInUserId(); };
  BackupEngine* e = &engine;
  s.deleteRequests = [e] { return e->loadDeleteApprovals(); };
  s.songs = l.repository.get();
  TrashReceiptStore* receipts = l.trashReceipts.get();
  s.remoteOrderReceipts = [receipts] { return receipts->trashReceipts(kTrashReasonRemoteOrder); };
  AccountSession* session = a.session.get();
  s.accountDeviceNames = [session] { return accountDeviceNamesOf(session); };
  LocalTrash* trash = l.trash.get();
  s.restoreNoticeReceipts = [trash](QList<qint64> ids) { return trash->restoreTrashReceipts(ids); };
  CatalogApplier* applier = a.catalogApplier.get();
  s.applyRemoteCatalog = [applier] { return applier->applyCatalogToLibrary(std::nullopt); };
  return std::make_shared<RemoteRemovalNotices>(s);
}

std::shared_ptr<BackupRunner> runnerOf(StorageServices& st, AccountServices& a, BackupServices& b) {
  BackupRunner::Services s;
  s.owner = a.backupOwner.get();
  AccountServices* account = &a;
  // Adds the notices to s, so it has to come before the runner is constructed from s.
  useBackupRunnerNotices(s,
                         BackupRunnerNotices{b.remoteRemovals.get(), b.rewritten.get(), b.replacedFiles.get(),
                                             [account] { return bool(account->signedInUserId()); }});
  auto runner = std::make_shared<BackupRunner>(s);
  // The connection captures a raw pointer, because a shared one stored in the runner's own
  // connection would keep the runner alive. With r as the context object, Qt removes the
  // connection when the runner is destroyed.
  BackupRunner* r = runner.get();
  QObject::connect(&b.engine->notices(), &RemoteDeleteNoticesValue::changed, r,
                   [r] { r->onEngineNoticesChanged(); });
  followReplacedFileRows(r, st.indexDatabase->executor());
  return runner;
}

}  // namespace

// The engine, the player and the library parts must exist already, since they are dereferenced or
// have their pointers taken here. The order of the lines matters: get() on a field that is not yet
// filled gives null, and that null would be stored. So the host comes before cloudTrash,
// cloudTrash before rewrittenHost, and the runner after remoteRemovals, rewritten and
// replacedFiles.
void buildBackupNotices(BackupServices& b, PlatformServices& p, StorageServices& st, AccountServices& a,
                        LibraryServices& l, PlaybackServices& playback) {
  b.cloudTrashHost = cloudTrashHostOf(st, a, *b.engine, *playback.controller);
  b.cloudTrash = std::make_shared<CloudTrashEntries>(b.cloudTrashHost.get(), l.trash.get());
  b.remoteRemovals = remoteRemovalsOf(a, l, *b.engine);
  b.replacedFiles = std::make_shared<ReplacedFilesNotice>();
  b.rewrittenHost = std::make_shared<ServicesRewrittenFilesHost>(a, l, *b.cloudTrash);
  ReplacedFilesNotice* notice = b.replacedFiles.get();
  b.rewritten = std::make_shared<RewrittenFiles>(
      b.rewrittenHost.get(), l.trashReceipts.get(), l.artwork.get(), p.clock.get(),
      [notice](RewrittenSongs songs) { notice->publish(std::move(songs)); });
  b.runner = runnerOf(st, a, b);
}

// Each call makes a new watch, and the caller owns it. The inner query has its own copy of
// contentIds, so it can run after the outer callback has returned.
std::shared_ptr<CloudTrashItemsWatch> BackupServices::watchCloudTrash() const {
  AccountServices* account = &account_;
  LibraryRepository* repository = library_.repository.get();
  return std::make_shared<CloudTrashItemsWatch>(
      account_.catalog.get(), [account] { return account->signedInUserId(); },
      [repository](QStringList contentIds) {
        return repository->watchTables<SongRows>({QStringLiteral("song_model")}, [repository, contentIds] {
          return repository->appDatabase().songsByContentIds(contentIds);
        });
      });
}

}  // namespace velodia
