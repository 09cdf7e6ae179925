/*
 * Sends catalogue entries to the account as one delta slice, and keeps the device entry and the
 * generation check beside it. An upload runs in a fixed order: build the slice, store its bytes,
 * complete the batch, record the batch id as applied. A throw at one step skips the later ones, so
 * an id is recorded only after its completion succeeded.
 */
#include "app/cloud/sync/catalog_delta_upload.h"

#include "app/cloud/cloud_errors.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/sync/catalog_client.h"

namespace velodia {

Task<void> putCatalogObjects(CatalogClient& client, CatalogRemote remote, QString batchId, MediaPut target,
                             QList<CatalogEntry> entries) {
  QList<QJsonObject> objects;
  objects.reserve(entries.size());
  for (const CatalogEntry& e : entries) objects.append(e.json);
  Task<BuiltCatalogSlice> building = buildCatalogSlice(client, objects);
  const BuiltCatalogSlice built = co_await building;
  Task<PutResult> putting = remote.transfer->putBytes(target, built.bytes);
  PutResult put = co_await putting;
  // Only the address is renewed; the same bytes go out again. A second refusal is not retried and
  // ends in the "put_" exception below.
  if (putOutcome(put) == MediaStorageOutcome::urlRejected) {
    Task<UploadUrls> asking = remote.media->requestUploadUrls(batchId, {UrlRequest{}});
    const UploadUrls urls = co_await asking;
    if (!urls.delta) throw SyncNetworkException(QStringLiteral("bad_response"));
    Task<PutResult> again = remote.transfer->putBytes(*urls.delta, built.bytes);
    put = co_await again;
  }
  if (!isPutStored(put)) throw TransferNetworkException(QStringLiteral("put_") + QString::number(put.status));
  // The entry and byte counts come from the slice that was built, so they describe exactly the
  // bytes stored above.
  Task<BatchCompletion> completing =
      remote.media->completeUploadBatch(batchId, DeltaInfo{built.summary.entries, built.summary.bytes});
  co_await completing;
  client.addAppliedDeltaId(batchId);
}

Task<void> publishDeviceCaps(CatalogClient& client, QString platform, QString appVersion) {
  if (platform.isEmpty() || appVersion.isEmpty()) co_return;
  Task<QString> reading = client.catalogDeviceId();
  const QString device = co_await reading;
  QJsonObject data;
  if (const CatalogEntry* old = client.catalog().lookup(QStringLiteral("device_caps"), device)) {
    const QJsonValue held = old->json.value(QStringLiteral("data"));
    if (held.isObject()) data = held.toObject();
  }
  // One differing value is enough for a write: the same platform with a new appVersion passes this
  // test and commits a new entry.
  if (data.value(QStringLiteral("caps")) == QJsonValue(1) &&
      data.value(QStringLiteral("platform")) == QJsonValue(platform) &&
      data.value(QStringLiteral("app")) == QJsonValue(appVersion))
    co_return;
  data.insert(QStringLiteral("caps"), 1);
  data.insert(QStringLiteral("platform"), platform);
  data.insert(QStringLiteral("app"), appVersion);
  Task<void> committing = client.commitCatalogEntries(
      {putEntry(data, QStringLiteral("device_caps"), client.nextCatalogHlc(), device)});
  co_await committing;
}

Task<bool> catalogueGenerationMatches(CatalogClient& client, CatalogRemote remote) {
  client.requireCatalogBound();
  Task<CatalogHead> reading = remote.media->fetchCatalogHead(client.state().appliedSeq);
  const CatalogHead head = co_await reading;
  // This runs before the comparison, so the reader is told of the account's generation even when
  // the answer is false.
  remote.reader->dropCredentialUnlessGeneration(head.generation);
  const qint64 held = client.state().generation;
  co_return held != 0 && held == head.generation;
}

}  // namespace velodia
