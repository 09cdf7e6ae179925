/*
 * Lets the upload engine read the client's catalogue and have media entries applied to it, by
 * passing both on to the client and applier it was built with.
 */
#include "app/cloud/media/client_backup_catalog.h"

#include "app/cloud/media/catalog_media_apply.h"
#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_client.h"

namespace velodia {

namespace {

Task<void> applyBackupCatalogMedia(CatalogClient* client, CatalogApplier* applier, QSet<QString> ids) {
  Task<QSet<qint64>> applying = applyCatalogMedia(*client, *applier, ids);
  // The id set that comes back is dropped.
  co_await applying;
}

}  // namespace

Catalog ClientBackupCatalog::currentCatalog() const {
  return client_->catalog();
}

Task<void> ClientBackupCatalog::applyCatalogMedia(QStringList contentIds) {
  return applyBackupCatalogMedia(client_, applier_, QSet<QString>(contentIds.begin(), contentIds.end()));
}

}  // namespace velodia
