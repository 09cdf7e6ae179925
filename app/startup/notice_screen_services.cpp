/*
 * Adapts the account, library and backup services to the two interfaces used by the notices and
 * the cloud Trash page. The notice source folds the change signals of five objects into one and
 * builds its inputs afresh when asked. The user's answers go to the backup engine, the Trashes or
 * the rewritten-files service, while work on remote removals queues on the backup runner and
 * returns its result through a shared outcome. Both adapters keep raw pointers to the service
 * groups, which must outlive them.
 */
#include "app/startup/notice_screen_services.h"

#include "app/cloud/account/account_session.h"
#include "app/cloud/media/backup_engine.h"
#include "app/cloud/media/backup_runner.h"
#include "app/cloud/media/backup_service.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/cloud_trash.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/remote_removal_notices.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/library/cloud_trash_entries.h"
#include "app/library/local_trash.h"
#include "app/library/rewritten_files.h"
#include "app/model/library_repository.h"
#include "app/startup/app_services.h"
#include "app/ui/notices/notice_sources.h"
#include "app/ui/settings/cloud_trash_page_state.h"

#include <QHash>

#include <memory>

namespace velodia {

namespace {

const QString kNoticeScreenMedia = QStringLiteral("media");

// A runner task that keeps its failure for the caller: the runner itself only
// logs it.
struct NoticeRunnerOutcome {
  // Stays 0 when the step fails, so failure has to be checked before this number is used.
  int count = 0;
  std::exception_ptr failure;
};

// Finishes normally even when the step fails, leaving the exception in the outcome for the caller.
// The parameters are taken by value so that they live in the coroutine frame across the wait.
Task<void> keepNoticeOutcome(Task<int> step, std::shared_ptr<NoticeRunnerOutcome> outcome) {
  Task<Settled<int>> settling = settle(step);
  const Settled<int> ran = co_await settling;
  if (ran.failed()) {
    try {
      // Called only to make the stored failure throw, since current_exception works only inside a
      // handler.
      ran.result();
    } catch (...) {
      outcome->failure = std::current_exception();
    }
  } else {
    outcome->count = ran.result();
  }
}

// Returns 0 just to fit the runner's Task<int> shape. As a plain function it copies its parameters
// into the coroutine frame; a coroutine lambda would leave its captures in the closure, which may
// be gone after the first wait.
Task<int> markSeenCounting(RemoteRemovalNotices* removals, RemoteRemovalNotice removal) {
  Task<void> marking = removals->dismissNotice(removal);
  co_await marking;
  co_return 0;
}

std::function<Task<void>()> noticeRunnerStep(std::function<Task<int>()> step,
                                             std::shared_ptr<NoticeRunnerOutcome> outcome) {
  // step() is called when the runner invokes this function, not when it is queued, so the work
  // cannot start early.
  return [step, outcome] { return keepNoticeOutcome(step(), outcome); };
}

class ServicesNoticeSources : public NoticeSources {
 public:
  // Shares ownership of the five objects it listens to, and dereferences them at once, so they
  // must be set in the service groups beforehand.
  ServicesNoticeSources(AccountServices& account, LibraryServices& library, BackupServices& backup)
      : session_(account.session),
        engine_(backup.engine),
        removals_(backup.remoteRemovals),
        replaced_(backup.replacedFiles),
        upload_(backup.upload),
        a_(&account),
        l_(&library),
        b_(&backup) {
    // The sender is a value reached through the engine, so holding engine_ is what keeps this
    // connection's source in place.
    connect(&engine_->notices(), &RemoteDeleteNoticesValue::changed, this, &NoticeSources::changed);
    connect(removals_.get(), &RemoteRemovalNotices::changed, this, &NoticeSources::changed);
    connect(replaced_.get(), &ReplacedFilesNotice::changed, this, &NoticeSources::changed);
    connect(&upload_->status(), &BackupStatusValue::changed, this, &NoticeSources::changed);
    connect(session_.get(), &AccountSession::userChanged, this, &NoticeSources::changed);
  }

  NoticeInputs inputs() const override {
    // Nothing is cached: each call reads the current values, so a listener should call again after
    // changed.
    NoticeInputs in;
    in.signedIn = a_->signedInUserId().has_value();
    in.deletes = engine_->notices().current();
    in.removals = removals_->current();
    const RewrittenSongs& rewritten = replaced_->current();
    in.replaced = {rewritten.oldSongIds, rewritten.fileKeys};
    in.status = upload_->status().current();
    return in;
  }

  Task<bool> accountBackupEnabled() override {
    // When signed out, the empty user id is passed on as it is, and the answer is whatever the
    // settings reader gives for it.
    Task<BackupSettings> reading = a_->backupSettings->readBackupSettings(a_->signedInUserId());
    const BackupSettings settings = co_await reading;
    co_return settings.enabled;
  }

  Task<int> keepHere(RemoteRemovalNotice removal) override {
    RemoteRemovalNotices* removals = removals_.get();
    return onRunner([removals, removal] { return removals->restoreNotice(removal); });
  }
  Task<void> markRemovalSeen(RemoteRemovalNotice removal) override {
    RemoteRemovalNotices* removals = removals_.get();
    // The count is dropped, but awaiting still matters: a failure while marking is rethrown to the
    // caller here.
    Task<int> marking = onRunner([removals, removal] { return markSeenCounting(removals, removal); });
    co_await marking;
  }

  Task<QStringList> requestTitles(QStringList contentIds) override {
    const Catalog& catalog = a_->catalog->catalog();
    QStringList titles;
    for (const QString& id : contentIds) {
      const std::optional<MediaEntry> media = mediaEntryOf(catalog, id);
      // An unknown id adds an empty title instead of being skipped, so titles stay index for index
      // with contentIds. If the second of three ids is unknown, the result still has three items.
      titles.append(media ? media->tags.title : QString());
    }
    return readyTask(titles);
  }

  Task<QStringList> contentIdsOfSongs(QList<qint64> songIds) override {
    Task<QList<SongModelData>> reading = l_->repository->songsByIds(songIds);
    const QList<SongModelData> songs = co_await reading;
    // The lookup table restores the caller's order, whatever order the repository returns. Songs
    // not found or without a content id are left out, so for 7, 3, 9 with no content id on 3 the
    // result holds the ids of 7 and 9, and positions no longer match songIds.
    QHash<qint64, QString> byId;
    for (const SongModelData& song : songs)
      if (song.contentId) byId.insert(song.id, *song.contentId);
    QStringList ids;
    for (qint64 id : songIds)
      if (byId.contains(id)) ids.append(byId.value(id));
    co_return ids;
  }

  Task<int> restoreInCloud(QStringList contentIds) override {
    Task<QStringList> restoring = b_->cloudTrash->restoreCloudTrashEntries(contentIds);
    const QStringList restored = co_await restoring;
    // Asked for even when nothing was restored; the returned count is of entries restored, not
    // requested.
    requestCycle();
    co_return int(restored.size());
  }

  Task<int> approveRemoval(QStringList contentIds) override {
    Task<DeletePassResult> approving = engine_->approveRemoteDelete(contentIds);
    const DeletePassResult result = co_await approving;
    co_return result.removed;
  }

  Task<int> keepInAccount(QList<qint64> songIds) override {
    Task<int> queueing = engine_->requeueSongsForBackup(songIds);
    const int queued = co_await queueing;
    // Runs after the requeue has finished, so the notices are republished from the state it left.
    Task<void> publishing = engine_->publishNoticesFromTables();
    co_await publishing;
    requestCycle();
    co_return queued;
  }

  Task<int> removeHere(QList<qint64> songIds) override {
    Task<TrashOutcome> moving =
        l_->trash->moveSongsToSystemTrash(QSet<qint64>(songIds.cbegin(), songIds.cend()));
    const TrashOutcome outcome = co_await moving;
    Task<void> publishing = engine_->publishNoticesFromTables();
    co_await publishing;
    co_return outcome.trashedCount;
  }

  Task<int> deleteOld(ReplacedFiles replaced) override {
    return b_->rewritten->trashOldVersions(RewrittenSongs{replaced.oldSongIds, replaced.fileKeys});
  }
  Task<void> keepBoth(ReplacedFiles replaced) override {
    return b_->rewritten->keepOldVersions(RewrittenSongs{replaced.oldSongIds, replaced.fileKeys});
  }

  Task<void> clearBackupDeletedElsewhere() override {
    // The setting is awaited first: if saving it fails, the exception leaves here and the notices
    // are not republished.
    Task<void> clearing = a_->backupSettings->setBackupDeletedElsewhere(false);
    co_await clearing;
    Task<void> publishing = engine_->publishNoticesFromTables();
    co_await publishing;
  }

 private:
  void requestCycle() {
    // The task is not awaited, so callers return without the cycle's result and a failure in it
    // does not reach them.
    Task<void> cycle = b_->service->requestBackupCycle();
    Q_UNUSED(cycle);
  }

  // Chained after the runner's current task, so it never overlaps a pass.
  Task<int> onRunner(std::function<Task<int>()> step) {
    // Owned by both the queued step and this coroutine, so neither can be left with a dangling
    // outcome.
    auto outcome = std::make_shared<NoticeRunnerOutcome>();
    Task<void> queued = b_->runner->enqueueBackupRunnerTask(noticeRunnerStep(step, outcome));
    co_await queued;
    // Waiting on the runner ends normally even if the step failed, so the kept exception has to be
    // raised here. A step that returned 3 arrives as a count of 3.
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    co_return outcome->count;
  }

  std::shared_ptr<AccountSession> session_;
  std::shared_ptr<BackupEngine> engine_;
  std::shared_ptr<RemoteRemovalNotices> removals_;
  std::shared_ptr<ReplacedFilesNotice> replaced_;
  std::shared_ptr<UploadEngine> upload_;
  AccountServices* a_;
  LibraryServices* l_;
  BackupServices* b_;
};

class ServicesCloudTrashSources : public CloudTrashSources {
 public:
  ServicesCloudTrashSources(AccountServices& account, BackupServices& backup) : a_(&account), b_(&backup) {}

  void setWatched(bool watched) override {
    // The watch pointer doubles as the on/off state. Repeating the same value does nothing, which
    // avoids replacing a live watch.
    if (watched == bool(watch_)) return;
    if (!watched) {
      watch_.reset();
      return;
    }
    watch_ = b_->watchCloudTrash();
    connect(watch_.get(), &CloudTrashItemsWatch::changed, this, &CloudTrashSources::listChanged);
  }
  std::optional<QList<CloudTrashItem>> currentList() const override {
    // No value means no watch is held, which keeps that case apart from an empty list.
    // setWatched(true) has to come first.
    if (!watch_) return std::nullopt;
    return watch_->current();
  }
  Task<QStringList> restoreCloudTrashEntries(QStringList contentIds) override {
    return b_->cloudTrash->restoreCloudTrashEntries(contentIds);
  }
  Task<CloudTrashPurge> purgeCloudTrashItems(QStringList contentIds) override {
    CatalogRemote remote{a_->mediaApi.get(), a_->objectStore.get(), a_->transfers.get()};
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    return velodia::purgeCloudTrashItems(*a_->catalog, remote, a_->signedInUserId(), contentIds);
  }
  Task<QStringList> cloudTrashedContentIds() override {
    // Reads the catalogue directly, so it works without a watch. Keys that give no media entry, or
    // one with no trashedAt, are skipped.
    const Catalog& catalog = a_->catalog->catalog();
    QStringList ids;
    for (const CatalogEntry& entry : catalog.entityMap(kNoticeScreenMedia)) {
      const std::optional<MediaEntry> media = mediaEntryOf(catalog, entry.key);
      if (media && media->trashedAt) ids.append(entry.key);
    }
    return readyTask(ids);
  }

 private:
  AccountServices* a_;
  BackupServices* b_;
  std::shared_ptr<CloudTrashItemsWatch> watch_;
};

}  // namespace

std::shared_ptr<NoticeSources> noticeSourcesOf(AccountServices& account, LibraryServices& library,
                                               BackupServices& backup) {
  return std::make_shared<ServicesNoticeSources>(account, library, backup);
}

std::shared_ptr<CloudTrashSources> cloudTrashSourcesOf(AccountServices& account, BackupServices& backup) {
  // Starts unwatched, so the page has to turn the watch on before it can read a list.
  return std::make_shared<ServicesCloudTrashSources>(account, backup);
}

}  // namespace velodia
