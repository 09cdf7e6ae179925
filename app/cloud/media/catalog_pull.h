#pragma once

#include "app/cloud/media/media_records.h"
#include "app/cloud/sync/catalog_remote.h"
#include "app/core/task.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace velodia {

class CatalogClient;

struct CatalogPullResult {
  CatalogHead head;  // the first head of the pull
  bool generationChanged = false;
};

// The newest stamp a pull saw per "device_caps" and "play" entry, by entity,
// U+0000, key.
using CatalogNewestStamps = QHash<QString, QString>;

// Brings the local catalogue in step with the account's: a new generation
// starts over, an unread base is read shard by shard, then every delta after
// the applied sequence, which moves and is saved after each one. Queued in
// the client's write chain. A shard or delta the head lists but the store
// does not have fails the pull there (the next one tries again), so no entry
// is skipped; so does an id the head sends that is not a plain token.
Task<CatalogPullResult> pullCatalog(CatalogClient& client, CatalogRemote remote);

// Decodes and applies one slice (on a worker from 64 KiB); false when the
// slice is of a newer format and the pull must stop. A damaged slice is
// skipped and marks the state.
Task<bool> applyCatalogSlice(CatalogClient& client, QByteArray bytes, bool isBase,
                             CatalogNewestStamps* newest, qint64 inflateLimit = qint64(256) * 1024 * 1024);

// This device's own "device_caps" and "play" entries that the account's
// slices no longer carry go out again. Run inside the write chain.
Task<void> republishOwnEntries(CatalogClient& client, CatalogNewestStamps newest);

// Drops pending cloud-Trash requests none of whose entries is current any
// more. Run inside the write chain.
Task<void> prunePendingTrash(CatalogClient& client);

// Ids the head sends become object keys only when they are plain tokens:
// [0-9A-Za-z_-], 1 to 128 characters.
bool isPlainCatalogObjectId(const QString& id);

inline constexpr qint64 kCatalogSliceWorkerAt = 65'536;

}  // namespace velodia
