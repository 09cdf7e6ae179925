/*
 * Brings the local catalogue up to the account's head, inside the client's write chain.
 * pullInWrite compares the head with the held state, resets when the two no longer fit, reads the
 * base's shards and then the deltas page by page. Each object passes through pullRead, pullDecode
 * and applyCatalogSlice before its entries reach the client. Progress lives in CatalogState, which
 * is copied, changed and handed to saveState, so an interrupted pull resumes from the last save.
 * The stamps collected on the way let republishOwnEntries find this device's entries that the
 * slices lack.
 */
#include "app/cloud/media/catalog_pull.h"

#include "app/cloud/cloud_errors.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_compaction.h"
#include "app/cloud/sync/catalog_slice.h"
#include "app/core/log.h"
#include "app/storage/app_database.h"

#include <QRegularExpression>

namespace velodia {

bool isPlainCatalogObjectId(const QString& id) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z_-]{1,128}$"));
  return pattern.match(id).hasMatch();
}

namespace {

// Goes into the state's opaque set, the same set that takes the entity names of entries that could
// not be decoded.
const QString kPullDamagedMark = QStringLiteral("?fatia");

QString pullObjectId(const QString& id) {
  if (!isPlainCatalogObjectId(id)) throw SyncNetworkException(QStringLiteral("bad_response"));
  return id;
}

// The U+0000 between the parts keeps pairs apart that would otherwise join to the same text: "ab"
// + "c" and "a" + "bc" both give "abc" without it.
QString pullStampKey(const QString& entity, const QString& key) {
  return entity + QChar(0) + key;
}

// A listed object the store does not have: the pull stops here and the next
// one reads it again, so its entries are never skipped.
[[noreturn]] void pullMissingObject() {
  throw TransferNetworkException(QStringLiteral("get_404"));
}

// The object's bytes; none when it is too long to be a slice (read as damaged).
Task<std::optional<QByteArray>> pullRead(ObjectStoreReader* reader, QString key, qint64 limit) {
  std::optional<QByteArray> bytes;
  bool tooLarge = false;
  try {
    Task<std::optional<QByteArray>> reading = reader->getCatalogObject(key, limit);
    bytes = co_await reading;
  } catch (const CatalogObjectTooLarge&) {
    tooLarge = true;
  }
  // The two empty cases must stay apart: too large returns none and the pull moves past the
  // object, while no bytes from the reader means a missing object and throws.
  if (tooLarge) co_return std::nullopt;
  if (!bytes) pullMissingObject();
  co_return bytes;
}

Task<void> pullMarkDamaged(CatalogClient* client) {
  logLine(QStringLiteral("backup"), QStringLiteral("uma fatia do catálogo fora da forma foi pulada"));
  // Each damaged slice is logged, but the state is written only the first time, since the mark is
  // then already in the set.
  if (client->state().opaque.contains(kPullDamagedMark)) co_return;
  CatalogState next = client->state();
  next.opaque.insert(kPullDamagedMark);
  Task<void> saving = client->saveState(next);
  co_await saving;
}

// Reads one listed object and applies it; false when the pull must stop.
Task<bool> pullObject(CatalogClient* client, CatalogRemote remote, QString key, bool isBase,
                      CatalogNewestStamps* newest) {
  Task<std::optional<QByteArray>> reading = pullRead(remote.reader, key, remote.readLimit);
  const std::optional<QByteArray> bytes = co_await reading;
  if (!bytes) {
    Task<void> marking = pullMarkDamaged(client);
    co_await marking;
    // An object too long to read counts as handled, so the caller goes on to the next shard or
    // moves the sequence past this delta.
    co_return true;
  }
  Task<bool> applying = applyCatalogSlice(*client, *bytes, isBase, newest, remote.inflateLimit);
  const bool goOn = co_await applying;
  co_return goOn;
}

Task<void> pullSaveWith(CatalogClient* client, std::function<void(CatalogState&)> change) {
  CatalogState next = client->state();
  change(next);
  Task<void> saving = client->saveState(next);
  co_await saving;
}

Task<CatalogHead> pullHead(CloudMediaApi* media, qint64 since) {
  Task<CatalogHead> reading = media->fetchCatalogHead(since);
  CatalogHead head = co_await reading;
  co_return head;
}

Task<CatalogPullResult> pullInWrite(CatalogClient* client, CatalogRemote remote) {
  client->requireCatalogBound();
  Task<CatalogHead> first = pullHead(remote.media, client->state().appliedSeq);
  const CatalogHead firstHead = co_await first;
  client->setHead(firstHead);
  remote.reader->dropCredentialUnlessGeneration(firstHead.generation);

  const CatalogState& held = client->state();
  // A held generation of 0 means none was stored yet, so a first pull is not a change; the head's
  // generation is simply saved further down. Both flags are computed here because the branches
  // below replace the state that held refers to.
  const bool generationChanged = held.generation != 0 && held.generation != firstHead.generation;
  // The sequence may also fall back within one generation: with 40 applied and a head whose last
  // is 12, the local position means nothing and reading starts again from 0.
  const bool reset = generationChanged || firstHead.lastSeq < held.appliedSeq;
  if (generationChanged) {
    // Noted before the reset and clearCatalog below, while the client still holds the old
    // generation's catalogue.
    Task<void> noting = client->addAllMediaKeysAsChanged();
    co_await noting;
    Task<void> clearing = resetLocalCatalog(*client->database().executor());
    co_await clearing;
    client->clearCatalog();
    // Only the owner and the new generation are set; the other fields start from their defaults,
    // so changes, batches and trash requests queued under the old generation are not carried over.
    CatalogState fresh;
    fresh.owner = *client->owner();
    fresh.generation = firstHead.generation;
    Task<void> saving = client->saveState(fresh);
    co_await saving;
  } else if (reset) {
    // Here the catalogue and the queued work stay. Clearing baseId makes the base count as unread,
    // so its shards are read again below.
    Task<void> saving = pullSaveWith(client, [](CatalogState& s) {
      s.baseVersion = 0;
      s.baseId.clear();
      s.appliedSeq = 0;
    });
    co_await saving;
  }
  // Without this, deltas that must be read again would be skipped by id in the loop below.
  if (reset) client->clearAppliedDeltaIds();
  if (client->state().generation == 0) {
    const qint64 generation = firstHead.generation;
    Task<void> saving = pullSaveWith(client, [generation](CatalogState& s) { s.generation = generation; });
    co_await saving;
  }

  CatalogNewestStamps newest;
  bool baseRead = false;
  const CatalogBase base = firstHead.base;
  if (base.version > 0 && !base.id.isEmpty() && base.id != client->state().baseId) {
    const QString baseId = pullObjectId(base.id);
    // The base id is saved only after all 16 shards. If shard 9 fails, the old id stays and the
    // next pull starts again at shard 0.
    for (int n = 0; n < 16; ++n) {
      Task<bool> reading = pullObject(client, remote, shardPath(QString(), baseId, n), true, &newest);
      const bool goOn = co_await reading;
      if (!goOn) co_return CatalogPullResult{firstHead, generationChanged};
    }
    Task<void> saving = pullSaveWith(client, [base](CatalogState& s) {
      s.baseVersion = base.version;
      s.baseId = base.id;
      // Deltas up to uptoSeq are covered by the base: with 30 applied and a base up to 50, deltas
      // 31 to 50 are skipped. With 60 already applied the position stays at 60.
      s.appliedSeq = std::max(s.appliedSeq, base.uptoSeq);
    });
    co_await saving;
    baseRead = true;
  }

  CatalogHead head = firstHead;
  // The first head was asked for with the position held before the reset, so its deltas do not fit
  // the new one. The result still carries the first head.
  if (reset) {
    Task<CatalogHead> again = pullHead(remote.media, client->state().appliedSeq);
    head = co_await again;
  }
  for (;;) {
    const qint64 before = client->state().appliedSeq;
    for (const CatalogDelta& delta : head.deltas) {
      if (delta.seq <= client->state().appliedSeq) continue;
      // A delta known by id is not fetched again, but its sequence is still saved below so the
      // position moves past it.
      if (!client->appliedDeltaIds().contains(delta.id)) {
        const QString id = pullObjectId(delta.id);
        Task<bool> reading = pullObject(client, remote, deltaSlicePath(QString(), id), false, &newest);
        const bool goOn = co_await reading;
        if (!goOn) co_return CatalogPullResult{firstHead, generationChanged};
      }
      const qint64 seq = delta.seq;
      Task<void> saving = pullSaveWith(client, [seq](CatalogState& s) { s.appliedSeq = seq; });
      co_await saving;
    }
    if (!head.hasMore) break;
    // A head that promises more but moved nothing would be read forever.
    if (client->state().appliedSeq == before) throw SyncNetworkException(QStringLiteral("bad_response"));
    Task<CatalogHead> next = pullHead(remote.media, client->state().appliedSeq);
    head = co_await next;
  }

  // Only a reset or a base read goes back over enough slices to show what the account lacks. After
  // a plain delta pull, newest holds just the stamps of those few deltas and nearly every own
  // entry would look missing.
  if (reset || baseRead) {
    Task<void> republishing = republishOwnEntries(*client, newest);
    co_await republishing;
  }
  Task<void> pruning = prunePendingTrash(*client);
  co_await pruning;
  // Reached only when everything was read; a stop on a newer format or an exception leaves the
  // flag as it was.
  client->setInStep(true);
  co_return CatalogPullResult{firstHead, generationChanged};
}

}  // namespace

// A slice read into entries, on a worker for large slices. Held across the
// awaits of applyCatalogSlice, so not file-local (GCC).
struct PullDecoded {
  std::optional<QString> device;
  QList<CatalogEntry> entries;
  QSet<QString> unreadable;
  // Set when the slice as a whole failed to decode; applyCatalogSlice then ignores the other
  // fields.
  std::optional<QString> formatError;
};

namespace {

// The stamp is part of the key, so a queued older version of an entry does not hide that a newer
// one still has to go out.
void pullTrackInFlight(QSet<QString>& inFlight, const QList<CatalogEntry>& entries) {
  for (const CatalogEntry& e : entries) inFlight.insert(pullStampKey(e.entity, e.key) + QChar(0) + e.hlc);
}

// Touches no client state, so it can run on a worker. A format error comes back as a value instead
// of an exception.
PullDecoded pullDecode(const QByteArray& bytes, qint64 inflateLimit) {
  PullDecoded out;
  try {
    const CatalogSlice slice = decodeCatalogSlice(bytes, inflateLimit);
    out.device = slice.device;
    out.entries.reserve(slice.entries.size());
    for (const QJsonObject& object : slice.entries) {
      std::optional<CatalogEntry> entry = decodeOutboxEntry(object);
      if (entry) {
        out.entries.append(std::move(*entry));
        continue;
      }
      // One unreadable entry does not cost the rest of the slice; only its entity name is kept, or
      // "?" when that is absent, empty or not a string.
      const QJsonValue entity = object.value(QStringLiteral("entity"));
      const QString name = entity.isString() ? entity.toString() : QString();
      out.unreadable.insert(name.isEmpty() ? QStringLiteral("?") : name);
    }
  } catch (const CatalogFormatException& e) {
    out.formatError = e.message;
  }
  return out;
}

}  // namespace

Task<CatalogPullResult> pullCatalog(CatalogClient& client, CatalogRemote remote) {
  CatalogClient* c = &client;
  return client.runCatalogWrite<CatalogPullResult>([c, remote] { return pullInWrite(c, remote); });
}

Task<bool> applyCatalogSlice(CatalogClient& client, QByteArray bytes, bool isBase,
                             CatalogNewestStamps* newest, qint64 inflateLimit) {
  PullDecoded decoded;
  if (bytes.size() >= kCatalogSliceWorkerAt) {
    // The lambda holds its own copy of the bytes. A slice of 65,535 bytes is decoded in place, one
    // of 65,536 goes to the worker.
    Task<PullDecoded> decoding =
        runInBackground([bytes, inflateLimit] { return pullDecode(bytes, inflateLimit); });
    decoded = co_await decoding;
  } else {
    decoded = pullDecode(bytes, inflateLimit);
  }
  if (decoded.formatError) {
    // A newer format is told from damage only by this word in the message. If the decoder's
    // wording changed, such slices would be skipped as damaged instead of stopping the pull.
    if (decoded.formatError->contains(QStringLiteral("versão"))) {
      client.setNewerFormat(true);
      co_return false;
    }
    Task<void> marking = pullMarkDamaged(&client);
    co_await marking;
    co_return true;
  }
  const QSet<QString>& unreadable = decoded.unreadable;
  if (newest)
    for (const CatalogEntry& e : std::as_const(decoded.entries))
      if (e.entity == QLatin1String("device_caps") || e.entity == QLatin1String("play")) {
        QString& seen = (*newest)[pullStampKey(e.entity, e.key)];
        // Stamps compare as text and the greatest wins, so the order in which slices are read does
        // not matter.
        if (seen < e.hlc) seen = e.hlc;
      }
  if (!unreadable.isEmpty() && !client.state().opaque.contains(unreadable)) {
    CatalogState next = client.state();
    next.opaque.unite(unreadable);
    Task<void> saving = client.saveState(next);
    co_await saving;
  }
  // No device marks a base slice; a delta that names none passes an empty string instead.
  std::optional<QString> device;
  if (!isBase) device = decoded.device.value_or(QString());
  // Handed over whole, so a large batch is freed where it is folded.
  Task<void> applying = client.applyCatalogBatch(std::move(decoded.entries), device);
  co_await applying;
  co_return true;
}

Task<void> republishOwnEntries(CatalogClient& client, CatalogNewestStamps newest) {
  Task<QString> reading = client.catalogDeviceId();
  const QString myId = co_await reading;
  QSet<QString> inFlight;
  const CatalogState& state = client.state();
  pullTrackInFlight(inFlight, state.pendingChanges);
  pullTrackInFlight(inFlight, state.pendingBatch);
  for (const PendingTrashRequest& r : state.pendingTrash) pullTrackInFlight(inFlight, r.entries);
  const qint64 now = client.serverNow();
  const Catalog catalog = client.catalog();
  QList<CatalogEntry> back;
  for (const QString& entity : {QStringLiteral("device_caps"), QStringLiteral("play")}) {
    for (const CatalogEntry& e : catalog.list(entity)) {
      QString owner = e.key;
      // A "play" key ends in the device id after its last colon, so "x:y:dev1" belongs to "dev1";
      // a key without a colon gets an empty owner. A "device_caps" key is the device id itself.
      if (entity == QLatin1String("play")) {
        const qsizetype colon = e.key.lastIndexOf(QLatin1Char(':'));
        owner = colon < 0 ? QString() : e.key.mid(colon + 1);
      }
      if (owner != myId || isCompactable(e, catalog, now)) continue;
      const QString seen = newest.value(pullStampKey(e.entity, e.key));
      // An entry goes back only if the slices showed no stamp or an older one, and this same
      // version is not already waiting in a change, batch or trash request.
      if (seen < e.hlc && !inFlight.contains(pullStampKey(e.entity, e.key) + QChar(0) + e.hlc))
        back.append(e);
    }
  }
  if (back.isEmpty()) co_return;
  logLine(QStringLiteral("backup"),
          QString::number(back.size()) + QStringLiteral(" entradas deste aparelho voltam ao catálogo"));
  Task<void> queueing = client.queueLocalCatalogChanges(back);
  co_await queueing;
}

Task<void> prunePendingTrash(CatalogClient& client) {
  const QList<PendingTrashRequest>& pending = client.state().pendingTrash;
  if (pending.isEmpty()) co_return;
  QList<PendingTrashRequest> kept;
  for (const PendingTrashRequest& r : pending) {
    // One current entry keeps the whole request; its outdated entries are filtered out when the
    // request is sent.
    const bool current = std::any_of(r.entries.begin(), r.entries.end(), [&client](const CatalogEntry& e) {
      const CatalogEntry* now = client.catalog().lookup(e.entity, e.key);
      return now && now->hlc == e.hlc;
    });
    if (current) kept.append(r);
  }
  if (kept.size() == pending.size()) co_return;
  CatalogState next = client.state();
  next.pendingTrash = kept;
  Task<void> saving = client.saveState(next);
  co_await saving;
}

}  // namespace velodia
