#pragma once

#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/catalog_pull.h"
#include "app/cloud/media/media_records.h"
#include "app/cloud/media/upload_engine_pass.h"
#include "app/core/task.h"

#include <QSet>
#include <QString>

#include <exception>
#include <optional>

namespace velodia {

class BackupSettingsStore;
class UploadEngine;

// What a backup cycle drives besides the engine itself, in the order it
// drives it. Production wires it to the catalogue client and the upload pass.
class BackupCycleSteps {
 public:
  virtual ~BackupCycleSteps() = default;
  virtual Task<CatalogPullResult> pullCatalog() = 0;
  virtual qint64 catalogGeneration() const = 0;
  virtual bool newerSliceFormat() const = 0;
  // Bound, of a format we read, with a head whose sequence has been applied.
  virtual bool catalogReady() const = 0;
  virtual QSet<QString> takeChangedMediaKeys() = 0;
  // Answers the songs whose file matches an account song and still lack a content id.
  virtual Task<QSet<qint64>> applyCatalogMedia(std::optional<QSet<QString>> scope) = 0;
  // The delete requests of a generation the account no longer has.
  virtual Task<void> clearDeleteRequests() = 0;
  virtual Task<int> assignContentIds(bool backupEnabled) = 0;
  virtual Task<void> planUploads(CatalogHead head) = 0;
  virtual Task<BackupNetwork> networkState() = 0;
  virtual Task<void> prepareTransfers() = 0;
  virtual Task<UploadBatchOutcome> runUploadPass() = 0;
  virtual Task<void> publishDeviceCaps() = 0;
  virtual Task<void> runCatalogSync() = 0;
  virtual Task<void> publishPendingChanges() = 0;
  virtual Task<void> compactCatalog() = 0;
};

// Pulls, applies, plans and uploads at most one batch, then publishes the
// local changes; a failed step ends the cycle with its stop reason in the
// status and does not fail the task. Without an owner, nothing happens.
Task<BackupCycleResult> runBackupCycle(UploadEngine* engine, bool forced);
// runBackupCycle unless one already runs, which is then awaited instead.
Task<BackupCycleResult> runOrJoinBackupCycle(UploadEngine* engine, bool forced);

bool isResumePending(const UploadEngine& engine);
// Waits until `atMs`; the time is also stored, so a restart keeps waiting.
Task<void> enterWaiting(UploadEngine* engine, qint64 atMs, BackupWait kind);

void bindUploadEngine(UploadEngine* engine, QString owner);
// Ends the running cycle between songs; the status then reads stopped.
Task<void> stopUploadEngine(UploadEngine* engine);
// Sets the stop flag for as long as the running cycle lasts.
Task<void> waitForRunningCycle(UploadEngine* engine);

// The storage plan of a head's usage: whether songs may go up at all, and
// whether the account's storage is full.
struct StoragePlan {
  bool allowed = false;
  bool full = false;
};
StoragePlan storagePlanOf(const MediaUsage& usage);

// What a cycle's failure does to the status; the stored wait time is written
// for budget and rate limits.
Task<void> recordCycleFailure(UploadEngine* engine, std::exception_ptr failure);

}  // namespace velodia
