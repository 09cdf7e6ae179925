#pragma once

#include "app/cloud/media/media_records.h"
#include "app/cloud/sync/catalog_remote.h"
#include "app/core/task.h"

#include <QList>
#include <QString>

namespace velodia {

class CatalogClient;

// Uploads the entries as the delta slice of the open batch and completes it;
// the batch id then joins the applied delta ids. An address the store
// refuses is asked for once more. A failed upload throws
// TransferNetworkException "put_" + status; every failure of the completion
// propagates, "batch_closed" too: a closed batch may never have stored the
// slice, so the caller keeps its entries.
Task<void> putCatalogObjects(CatalogClient& client, CatalogRemote remote, QString batchId, MediaPut target,
                             QList<CatalogEntry> entries);

// Keeps this device's "device_caps" entry current; unknown members of the
// old data are carried over. Nothing is written while either text is empty
// or when the entry already says the same.
Task<void> publishDeviceCaps(CatalogClient& client, QString platform, QString appVersion);

// Whether the catalogue held here is the account's current generation (a
// generation of 0, never read, is not). The head read is not kept. Run it in
// the client's write chain.
Task<bool> catalogueGenerationMatches(CatalogClient& client, CatalogRemote remote);

}  // namespace velodia
