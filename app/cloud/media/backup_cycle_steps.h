/*
 * Declares the production form of the cycle's steps, built once from a bundle of services and
 * stateless beyond it. The services are held as plain pointers, so their owner must keep them
 * alive as long as this object and its running tasks.
 */
#pragma once

#include "app/cloud/media/backup_cycle.h"
#include "app/cloud/sync/catalog_remote.h"

#include <functional>

namespace velodia {

// Used through pointers only, so declarations are enough here; CatalogRemote is held by value and
// needs its header.
class CatalogApplier;
class CatalogBuilder;
class CatalogClient;
class UploadPass;

// The cycle's steps over the account's catalogue and the upload pass.
class CatalogBackupCycleSteps : public BackupCycleSteps {
 public:
  struct Services {
    UploadEngine* engine = nullptr;
    UploadPass* pass = nullptr;
    CatalogClient* catalog = nullptr;
    CatalogApplier* applier = nullptr;
    CatalogBuilder* builder = nullptr;
    CatalogRemote remote;
    // May be left empty; networkState then answers unmetered.
    std::function<Task<BackupNetwork>()> network;
    // Drops every delete request; the deletions' engine owns them.
    std::function<Task<void>()> clearDeleteRequests;
  };

  // Takes the bundle by value and moves it in; nothing is checked here.
  explicit CatalogBackupCycleSteps(Services services) : s_(std::move(services)) {}

  Task<CatalogPullResult> pullCatalog() override;
  qint64 catalogGeneration() const override;
  bool newerSliceFormat() const override;
  bool catalogReady() const override;
  QSet<QString> takeChangedMediaKeys() override;
  Task<QSet<qint64>> applyCatalogMedia(std::optional<QSet<QString>> scope) override;
  Task<void> clearDeleteRequests() override;
  Task<int> assignContentIds(bool backupEnabled) override;
  Task<void> planUploads(CatalogHead head) override;
  Task<BackupNetwork> networkState() override;
  Task<void> prepareTransfers() override;
  Task<UploadBatchOutcome> runUploadPass() override;
  Task<void> publishDeviceCaps() override;
  Task<void> runCatalogSync() override;
  Task<void> publishPendingChanges() override;
  Task<void> compactCatalog() override;

 private:
  Services s_;
};

}  // namespace velodia
