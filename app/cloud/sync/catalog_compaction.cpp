/*
 * Replaces a long run of deltas with a fresh base made of the catalogue entries still worth
 * keeping. Inside the write chain it checks that compaction is due, filters the catalogue, asks
 * for upload targets, uploads the shards and commits, then records the new base in the client's
 * state. A shard that is not stored ends the run before the commit. Budget and rate limit errors
 * also set a time before which compaction stays off.
 */
#include "app/cloud/sync/catalog_compaction.h"

#include "app/cloud/cloud_errors.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media_api_error.h"
#include "app/cloud/sync/catalog_builder.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_slice.h"

namespace velodia {

namespace {

// Only deletions expire, by the time in their own stamp. One exactly kCatalogExpiryMs old is still
// kept.
bool compactionExpired(const CatalogEntry& entry, qint64 nowMs) {
  return entry.op == CatalogOp::del && hlcMillis(entry.hlc) < nowMs - kCatalogExpiryMs;
}

// Accepts whole numbers only: with a least of 1, 3 passes, while 3.5, 0 and the text "3" give
// nothing.
std::optional<qint64> compactionIntAtLeast(const QJsonValue& v, qint64 least) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (d != double(qint64(d)) || qint64(d) < least) return std::nullopt;
  return qint64(d);
}

QList<QJsonObject> compactionObjects(const QList<CatalogEntry>& entries) {
  QList<QJsonObject> out;
  out.reserve(entries.size());
  for (const CatalogEntry& e : entries) out.append(e.json);
  return out;
}

}  // namespace

// A media entry that is absent does not count as deleted; only a recorded deletion does.
bool isMediaDeleted(const Catalog& catalog, const QString& contentId) {
  const CatalogEntry* media = catalog.lookup(QStringLiteral("media"), contentId);
  return media && media->op == CatalogOp::del;
}

std::optional<std::pair<QString, QString>> splitPlayKey(const QString& key) {
  // Cuts at the last colon, unlike splitItemKey, which cuts at the first. The part after it may be
  // empty, but the part before it must be a content id.
  const qsizetype colon = key.lastIndexOf(QLatin1Char(':'));
  if (colon < 0) return std::nullopt;
  const QString contentId = key.left(colon);
  if (!isContentId(contentId)) return std::nullopt;
  return std::pair{contentId, key.mid(colon + 1)};
}

// A bad epoch or count rejects the record, whereas a bad lastAt is merely left out: count 3, epoch
// 0 and lastAt 0 still give a record, without a last time.
std::optional<CatalogPlayCount> playRecordOf(const QJsonObject& data) {
  const std::optional<qint64> epoch = compactionIntAtLeast(data.value(QStringLiteral("epoch")), 0);
  const std::optional<qint64> count = compactionIntAtLeast(data.value(QStringLiteral("count")), 0);
  if (!epoch || !count) return std::nullopt;
  return CatalogPlayCount{*count, *epoch, compactionIntAtLeast(data.value(QStringLiteral("lastAt")), 1)};
}

// Decides whether an entry can be left out of the next base. Entries that hang on a song or
// playlist go as soon as that is deleted, without waiting for their own expiry.
bool isCompactable(const CatalogEntry& entry, const Catalog& catalog, qint64 nowMs) {
  const QString& entity = entry.entity;
  if (entity == QLatin1String("media") || entity == QLatin1String("playlist"))
    return compactionExpired(entry, nowMs);
  if (entity == QLatin1String("favorite") || entity == QLatin1String("song_edit") ||
      entity == QLatin1String("added"))
    return compactionExpired(entry, nowMs) || isMediaDeleted(catalog, entry.key);
  if (entity == QLatin1String("playlist_item")) {
    const auto split = splitItemKey(entry.key);
    // A key that cannot be split is kept, since nothing can be said about what it refers to.
    if (!split) return false;
    if (compactionExpired(entry, nowMs) || isMediaDeleted(catalog, split->first)) return true;
    const CatalogEntry* playlist = catalog.lookup(QStringLiteral("playlist"), split->second);
    return playlist && playlist->op == CatalogOp::del;
  }
  if (entity == QLatin1String("play")) {
    const auto split = splitPlayKey(entry.key);
    if (!split) return false;
    if (compactionExpired(entry, nowMs) || isMediaDeleted(catalog, split->first)) return true;
    if (entry.op != CatalogOp::put) return false;
    const std::optional<CatalogPlayCount> record = playRecordOf(entry.data);
    // Counts from before the last reset are dropped: with a reset epoch of 3, a record of epoch 2
    // goes and one of epoch 3 stays. An unreadable record is kept.
    return record && record->epoch < playResetEpoch(catalog);
  }
  // Entities not named above are kept, so compaction does not lose data it has no rule for.
  return false;
}

// Each entry is tested against the full catalogue, not the shrinking result. An expired media
// deletion and the favourite that depends on it therefore go in the same pass; removing the
// deletion first would leave the favourite behind.
QList<CatalogEntry> keptCatalogEntries(const Catalog& catalog, qint64 nowMs) {
  QList<CatalogEntry> out;
  for (const QString& entity : catalog.entityNames()) {
    const Catalog::EntityMap map = catalog.entityMap(entity);
    for (const CatalogEntry& entry : map)
      if (!isCompactable(entry, catalog, nowMs)) out.append(entry);
  }
  return out;
}

Task<CompactionPlan> requestCompaction(CloudMediaApi& media, qint64 entries, qint64 expectedBaseVersion,
                                       qint64 uptoSeq) {
  return media.prepareCompaction(entries, expectedBaseVersion, uptoSeq);
}

Task<CompactionCommit> commitCompaction(CloudMediaApi& media, QString baseId, qint64 entries,
                                        qint64 expectedBaseVersion, qint64 uptoSeq) {
  return media.commitCompaction(std::move(baseId), entries, expectedBaseVersion, uptoSeq);
}

Task<QList<QByteArray>> buildShardsTask(QList<CatalogEntry> kept, std::optional<QString> device,
                                        std::optional<qint64> createdAt) {
  // Small lists are built at once on the calling thread and come back as a finished task; from
  // kCatalogShardsOnWorkerAt entries on, a worker builds from its own copies.
  if (kept.size() < kCatalogShardsOnWorkerAt)
    return readyTask(buildBaseShards(compactionObjects(kept), device, createdAt));
  return runInBackground(
      [kept, device, createdAt] { return buildBaseShards(compactionObjects(kept), device, createdAt); });
}

namespace {

// The catalogue must contain everything the new base will claim to cover, hence no further page
// and no unapplied sequence. If base.uptoSeq already equals lastSeq, there is nothing new to fold
// in.
bool compactionDue(const CatalogClient& client) {
  if (!client.isBound() || !client.head() || client.newerFormat() || client.isHeldOff()) return false;
  const CatalogHead& head = *client.head();
  const CatalogState& state = client.state();
  return !head.hasMore && state.opaque.isEmpty() && state.appliedSeq >= head.lastSeq &&
         head.lastSeq > head.base.uptoSeq && head.deltas.size() >= kCatalogCompactAfterDeltas;
}

Task<bool> compactInWrite(CatalogClient* client, CatalogRemote remote) {
  // Tested when the write's turn comes, because earlier writes in the chain may have changed the
  // answer.
  if (!compactionDue(*client)) co_return false;
  // A copy, since setHead may replace the client's head during the waits below. The sequence and
  // the kept entries are also taken before the first wait, so they describe the same catalogue.
  const CatalogHead head = *client->head();
  const qint64 uptoSeq = client->state().appliedSeq;
  const QList<CatalogEntry> kept = keptCatalogEntries(client->catalog(), client->serverNow());
  const qint64 count = kept.size();
  try {
    Task<CompactionPlan> preparing = remote.media->prepareCompaction(count, head.base.version, uptoSeq);
    const CompactionPlan plan = co_await preparing;
    Task<QString> reading = client->catalogDeviceId();
    const QString device = co_await reading;
    Task<QList<QByteArray>> building = buildShardsTask(kept, device, client->wallClock().nowMs());
    const QList<QByteArray> shards = co_await building;
    for (int j = 0; j < shards.size(); ++j) {
      Task<PutResult> putting = remote.transfer->putBytes(plan.shardTargets.value(j), shards[j]);
      const PutResult put = co_await putting;
      // Without the commit the new base is not adopted, so giving up here leaves the recorded base
      // unchanged.
      if (!isPutStored(put)) co_return false;
    }
    // Repeats the count, base version and sequence given to prepareCompaction, so the commit
    // describes the same base that was planned.
    Task<CompactionCommit> committing =
        remote.media->commitCompaction(plan.baseId, count, head.base.version, uptoSeq);
    const CompactionCommit commit = co_await committing;
    // Read again after the waits, so only the two base fields differ from the current state.
    CatalogState next = client->state();
    next.baseId = commit.baseId;
    next.baseVersion = commit.baseVersion;
    Task<void> saving = client->saveState(next);
    co_await saving;
    co_return true;
  } catch (const MediaBudgetExhausted& e) {
    client->setHoldOffUntilMs(jitteredExpiryMs(e.resumeAtMs, client->random()));
  } catch (const MediaRateLimited& e) {
    // The wait is given in seconds and the clock in milliseconds: 30 becomes 30,000.
    client->setHoldOffUntilMs(client->wallClock().nowMs() + e.retryAfterSeconds * 1000);
  } catch (const MediaCanceledException&) {
  } catch (const MediaApiError&) {
  } catch (const SyncApiException&) {
  } catch (const SyncNetworkException&) {
  } catch (const TransferNetworkException&) {
  }
  // Reached after the errors caught above. Apart from the two that set a hold-off, they leave no
  // trace, so a later call may try again at once; other exceptions go on to the caller.
  co_return false;
}

}  // namespace

Task<bool> compactCatalog(CatalogClient& client, CatalogRemote remote) {
  // The queued write keeps only this pointer, so the client must live until the returned task has
  // ended.
  CatalogClient* c = &client;
  return client.runCatalogWrite<bool>([c, remote] { return compactInWrite(c, remote); });
}

}  // namespace velodia
