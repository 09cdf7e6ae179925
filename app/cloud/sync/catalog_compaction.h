#pragma once

#include "app/cloud/media/media_records.h"
#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/catalog_remote.h"
#include "app/core/task.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velodia {

class CatalogClient;
class CloudMediaApi;

// Which entries a new base may leave out. A deletion older than 90 days is
// expired; an entry that only matters for a purged song or a deleted
// playlist, or a play count of an epoch before the last reset, goes too.
inline constexpr qint64 kCatalogExpiryMs = 7'776'000'000;
// A base of this many kept entries is built on a worker.
inline constexpr int kCatalogShardsOnWorkerAt = 2'000;

bool isMediaDeleted(const Catalog& catalog, const QString& contentId);
// (content id, device), split at the last ":".
std::optional<std::pair<QString, QString>> splitPlayKey(const QString& key);
struct CatalogPlayCount {
  qint64 count = 0;
  qint64 epoch = 0;
  std::optional<qint64> lastAt;
};
std::optional<CatalogPlayCount> playRecordOf(const QJsonObject& data);
// `nowMs` is the estimated server time.
bool isCompactable(const CatalogEntry& entry, const Catalog& catalog, qint64 nowMs);
// Every entry in the catalogue's order except the compactable ones.
QList<CatalogEntry> keptCatalogEntries(const Catalog& catalog, qint64 nowMs);

// The account's compaction call, and the same call with the commit flag.
Task<CompactionPlan> requestCompaction(CloudMediaApi& media, qint64 entries, qint64 expectedBaseVersion,
                                       qint64 uptoSeq);
Task<CompactionCommit> commitCompaction(CloudMediaApi& media, QString baseId, qint64 entries,
                                        qint64 expectedBaseVersion, qint64 uptoSeq);
// The 16 shard files of the kept entries; on a worker for large bases.
Task<QList<QByteArray>> buildShardsTask(QList<CatalogEntry> kept, std::optional<QString> device,
                                        std::optional<qint64> createdAt);

// A base holds everything up to here only once this many deltas follow it.
inline constexpr int kCatalogCompactAfterDeltas = 64;

// Writes the kept entries as a new base of 16 shards and asks the account to
// make it current; the account refuses when another device's base came
// first. Queued in the client's write chain; true when a base was
// committed. Every failure of the account or the store answers false and
// leaves the state as it was; budget and rate errors also hold the catalogue
// off.
Task<bool> compactCatalog(CatalogClient& client, CatalogRemote remote);

}  // namespace velodia
