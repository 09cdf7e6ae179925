#pragma once

#include "app/cloud/media/catalog_entry.h"
#include "app/cloud/media/media_records.h"
#include "app/core/task.h"
#include "app/storage/database_executor.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velodia {

// This device's position in the account's catalogue and what waits to be
// sent; row 1 of catalog_state_model. Copied, never changed in place.
struct CatalogState {
  QString owner;
  qint64 generation = 0;
  qint64 baseVersion = 0;
  QString baseId;
  qint64 appliedSeq = 0;
  QList<CatalogEntry> pendingChanges;
  std::optional<QString> pendingBatchId;
  QList<CatalogEntry> pendingBatch;
  QList<PendingTrashRequest> pendingTrash;
  QSet<QString> opaque;  // entities the pull could not read, and "?fatia"
};

// One insert-or-update of row 1; play_epoch and plays_sent_at are left as
// they are.
Task<void> saveCatalogState(DatabaseExecutor& database, CatalogState state);
// No row gives the default state; a JSON column that is not a list reads as
// empty, and elements that do not read are skipped.
Task<CatalogState> loadCatalogState(DatabaseExecutor& database);
// Deletes every catalogue entry row and journal row in one transaction.
Task<void> resetLocalCatalog(DatabaseExecutor& database);

// The estimated server time: the last head's server time plus the local time
// elapsed since it was read (never less than none), or the local time.
qint64 catalogServerNow(std::optional<qint64> headServerTimeMs, qint64 headReadAtLocalMs, qint64 localNowMs);

}  // namespace velodia
