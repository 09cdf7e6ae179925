#pragma once

#include "app/cloud/media/upload_engine.h"

namespace velodia {

class CatalogApplier;
class CatalogClient;

// The upload engine's view of the catalogue client.
class ClientBackupCatalog : public BackupCatalogAccess {
 public:
  ClientBackupCatalog(CatalogClient& client, CatalogApplier& applier)
      : client_(&client), applier_(&applier) {}
  Catalog currentCatalog() const override;
  Task<void> applyCatalogMedia(QStringList contentIds) override;

 private:
  CatalogClient* client_;
  CatalogApplier* applier_;
};

}  // namespace velodia
