#pragma once

#include "app/cloud/media/media_records.h"
#include "app/cloud/sync/catalog_remote.h"
#include "app/core/task.h"

#include <optional>

namespace velodia {

class CatalogClient;

// Queues one publication in the client's write chain and completes when it ran.
Task<void> runCatalogExclusive(CatalogClient& client, CatalogRemote remote);

// Sends the pending cloud-Trash requests, then the pending changes as changes
// batches. Budget and rate errors hold the push off; network failures clear
// the in-step flag; other account errors wait for the next trigger. Nothing
// pending is lost: the state keeps the changes and the batch in flight. Run
// inside the write chain.
Task<void> publishCatalogChanges(CatalogClient& client, CatalogRemote remote,
                                 std::optional<PendingTrashRequest> request = std::nullopt);

// Sends pendingBatch (through a fresh address of its batch) and then
// pendingChanges until none are left. A batch the account does not know, or
// answers closed, gives its entries back to pendingChanges: sending equal
// stamps twice changes nothing, losing them would.
Task<void> pushPendingChanges(CatalogClient& client, CatalogRemote remote);

// Forgets the batch in flight when it is `batchId`.
Task<void> clearPendingBatch(CatalogClient& client, QString batchId);

// Sends the pending cloud-Trash requests whose entries are still current;
// while the catalogue is out of step only `request` goes. A failure stops the
// walk and leaves that request pending.
Task<void> applyCloudTrashRecords(CatalogClient& client, CatalogRemote remote,
                                  std::optional<PendingTrashRequest> request = std::nullopt);

// The same request: the same content ids and entry stamps.
bool isSameTrashRequest(const PendingTrashRequest& a, const PendingTrashRequest& b);

}  // namespace velodia
