/*
 * Forwards each step of a backup cycle to the service that does the work, so order, conditions and
 * error handling stay with the code that drives the steps. Nearly every method hands back the
 * callee's task or value unchanged. The steps share only the services in `s_`, whose pointers must
 * be set before the step that uses them runs.
 */
#include "app/cloud/media/backup_cycle_steps.h"

#include "app/cloud/media/catalog_media_apply.h"
#include "app/cloud/media/catalog_push.h"
#include "app/cloud/media/content_identity.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/media/upload_planning.h"
#include "app/cloud/sync/catalog_builder.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_compaction.h"
#include "app/cloud/sync/catalog_delta_upload.h"

namespace velodia {

namespace {

// Turns the compaction's bool task into the plain task the step interface wants. The answer is
// dropped, but an exception still passes through the co_await.
Task<void> compactIgnoringResult(CatalogClient* client, CatalogRemote remote) {
  Task<bool> compacting = compactCatalog(*client, remote);
  co_await compacting;
}

}  // namespace

Task<CatalogPullResult> CatalogBackupCycleSteps::pullCatalog() {
  // The `velodia::` qualifier is needed: inside the class the bare name finds this method, not the
  // free function.
  return velodia::pullCatalog(*s_.catalog, s_.remote);
}

qint64 CatalogBackupCycleSteps::catalogGeneration() const {
  return s_.catalog->state().generation;
}

bool CatalogBackupCycleSteps::newerSliceFormat() const {
  return s_.catalog->newerFormat();
}

bool CatalogBackupCycleSteps::catalogReady() const {
  const CatalogClient& c = *s_.catalog;
  // The head is tested before it is dereferenced. With lastSeq 40, an appliedSeq of 40 is ready
  // and 39 is not.
  return c.isBound() && !c.newerFormat() && c.head() && c.state().appliedSeq >= c.head()->lastSeq;
}

QSet<QString> CatalogBackupCycleSteps::takeChangedMediaKeys() {
  return s_.catalog->takeChangedMediaKeys();
}

Task<QSet<qint64>> CatalogBackupCycleSteps::applyCatalogMedia(std::optional<QSet<QString>> scope) {
  return velodia::applyCatalogMedia(*s_.catalog, *s_.applier, std::move(scope));
}

Task<void> CatalogBackupCycleSteps::clearDeleteRequests() {
  // Without this service the step is an already finished task.
  return s_.clearDeleteRequests ? s_.clearDeleteRequests() : readyTask();
}

Task<int> CatalogBackupCycleSteps::assignContentIds(bool backupEnabled) {
  return velodia::assignContentIds(s_.engine, backupEnabled);
}

Task<void> CatalogBackupCycleSteps::planUploads(CatalogHead head) {
  return velodia::planUploads(s_.engine, std::move(head));
}

Task<BackupNetwork> CatalogBackupCycleSteps::networkState() {
  // Without a probe the network counts as unmetered.
  return s_.network ? s_.network() : readyTask(BackupNetwork::unmetered);
}

Task<void> CatalogBackupCycleSteps::prepareTransfers() {
  return s_.remote.transfer->prepareCycle();
}

Task<UploadBatchOutcome> CatalogBackupCycleSteps::runUploadPass() {
  return s_.pass->runUploadPass();
}

Task<void> CatalogBackupCycleSteps::publishDeviceCaps() {
  return velodia::publishDeviceCaps(*s_.catalog, s_.engine->platform, s_.engine->appVersion);
}

Task<void> CatalogBackupCycleSteps::runCatalogSync() {
  return s_.builder->runCatalogSync();
}

Task<void> CatalogBackupCycleSteps::publishPendingChanges() {
  return runCatalogExclusive(*s_.catalog, s_.remote);
}

Task<void> CatalogBackupCycleSteps::compactCatalog() {
  return compactIgnoringResult(s_.catalog, s_.remote);
}

}  // namespace velodia
