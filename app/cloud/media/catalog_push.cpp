/*
 * Sends what the client has queued for the account: cloud-Trash requests first, then ordinary
 * catalogue changes. Changes move from pendingChanges to pendingBatch together with a batch id
 * before any upload, and leave the state only after the upload succeeded, so a later run can
 * resume the same batch. A batch the account no longer accepts is folded back into pendingChanges.
 * publishCatalogChanges ties the steps together and turns the expected failures into a hold-off,
 * an out-of-step flag or a log line. It changes shared state across awaits, so it has to run in
 * the client's write chain.
 */
#include "app/cloud/media/catalog_push.h"

#include "app/cloud/cloud_errors.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media_api_error.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_delta_upload.h"
#include "app/core/log.h"

namespace velodia {

namespace {

// False once the catalogue holds another stamp for the key, or no entry at all.
bool pushIsCurrent(const CatalogClient& client, const CatalogEntry& e) {
  const CatalogEntry* now = client.catalog().lookup(e.entity, e.key);
  return now && now->hlc == e.hlc;
}

// The in-flight batch's entries go back in front of pendingChanges.
Task<void> pushFoldBack(CatalogClient* client) {
  CatalogState next = client->state();
  // Older entries stay ahead of newer ones: a batch [a1] and changes [a2] become [a1, a2]. Entries
  // and batch id change in one save, so no saved state has the entries in both lists or in
  // neither.
  QList<CatalogEntry> again = next.pendingBatch;
  again.append(next.pendingChanges);
  next.pendingChanges = again;
  next.pendingBatch.clear();
  next.pendingBatchId.reset();
  Task<void> saving = client->saveState(next);
  co_await saving;
}

// Rethrows to look at the type, so the pointer must not be null. True means the batch id is of no
// more use; after other failures the batch can still be resumed.
bool pushBatchGone(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MediaBatchNotFound&) {
    return true;
  } catch (const MediaBatchConflict&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Asks for upload addresses for the batch already saved and puts the same entries under the same
// id.
Task<void> pushResume(CatalogClient* client, CatalogRemote remote, QString batchId) {
  Task<UploadUrls> asking = remote.media->requestUploadUrls(batchId, {UrlRequest{}});
  const UploadUrls urls = co_await asking;
  if (!urls.delta) throw SyncNetworkException(QStringLiteral("bad_response"));
  Task<void> putting = putCatalogObjects(*client, remote, batchId, *urls.delta, client->state().pendingBatch);
  co_await putting;
}

Task<void> pushOpen(CatalogClient* client, CatalogRemote remote) {
  Task<ChangesBatch> opening = remote.media->openChangesBatch();
  const ChangesBatch batch = co_await opening;
  CatalogState next = client->state();
  next.pendingBatch = next.pendingChanges;
  next.pendingChanges.clear();
  next.pendingBatchId = batch.batchId;
  // Saved before the upload: if the upload fails, the id and its entries are in the state and the
  // next run takes the resume path.
  Task<void> saving = client->saveState(next);
  co_await saving;
  Task<void> putting = putCatalogObjects(*client, remote, batch.batchId, batch.delta, next.pendingBatch);
  co_await putting;
}

}  // namespace

Task<void> clearPendingBatch(CatalogClient& client, QString batchId) {
  // A batch other than the one just sent is left alone.
  if (client.state().pendingBatchId != batchId) co_return;
  CatalogState next = client.state();
  next.pendingBatch.clear();
  next.pendingBatchId.reset();
  Task<void> saving = client.saveState(next);
  co_await saving;
}

Task<void> pushPendingChanges(CatalogClient& client, CatalogRemote remote) {
  // A batch the account forgot is folded back once per run; a second one in
  // the same run waits for the next trigger instead of looping.
  bool foldedBack = false;
  for (;;) {
    if (!client.state().pendingBatchId) {
      if (client.state().pendingChanges.isEmpty()) co_return;
      // The exception is stored and handled after the block because co_await is not allowed inside
      // a catch handler.
      std::exception_ptr failure;
      try {
        Task<void> sending = pushOpen(&client, remote);
        co_await sending;
      } catch (...) {
        failure = std::current_exception();
      }
      const QString batchId = client.state().pendingBatchId.value_or(QString());
      if (failure) {
        // An empty id means opening failed before anything moved, so there is nothing to fold
        // back. A new batch that is already gone is folded back, but the failure still ends this
        // run.
        if (!batchId.isEmpty() && pushBatchGone(failure)) {
          Task<void> folding = pushFoldBack(&client);
          co_await folding;
        }
        std::rethrow_exception(failure);
      }
      Task<void> clearing = clearPendingBatch(client, batchId);
      co_await clearing;
    } else {
      const QString batchId = *client.state().pendingBatchId;
      std::exception_ptr failure;
      try {
        Task<void> sending = pushResume(&client, remote, batchId);
        co_await sending;
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        // A first lost batch is folded back and the loop opens a new one with all the entries. A
        // second is folded back too, then thrown. Any other failure leaves the batch in place for
        // a later run.
        if (!pushBatchGone(failure) || foldedBack) {
          if (pushBatchGone(failure)) {
            Task<void> folding = pushFoldBack(&client);
            co_await folding;
          }
          std::rethrow_exception(failure);
        }
        foldedBack = true;
        Task<void> folding = pushFoldBack(&client);
        co_await folding;
        continue;
      }
      Task<void> clearing = clearPendingBatch(client, batchId);
      co_await clearing;
    }
    // Changes queued while the batch was on its way get another round.
    if (client.state().pendingChanges.isEmpty()) co_return;
  }
}

// Compares ids and entries in order, with their stamps; the byte count is left out.
bool isSameTrashRequest(const PendingTrashRequest& a, const PendingTrashRequest& b) {
  if (a.contentIds != b.contentIds || a.entries.size() != b.entries.size()) return false;
  for (qsizetype i = 0; i < a.entries.size(); ++i) {
    const CatalogEntry& x = a.entries[i];
    const CatalogEntry& y = b.entries[i];
    if (x.entity != y.entity || x.key != y.key || x.hlc != y.hlc) return false;
  }
  return true;
}

Task<void> applyCloudTrashRecords(CatalogClient& client, CatalogRemote remote,
                                  std::optional<PendingTrashRequest> request) {
  qsizetype i = 0;
  // The index moves only past a request that has to wait. With [A, B, C], skipping A gives i = 1;
  // once B is sent and removed, C sits at 1.
  while (i < client.state().pendingTrash.size()) {
    // A copy, because saveState replaces the list while this request is still in use.
    const PendingTrashRequest held = client.state().pendingTrash[i];
    QList<CatalogEntry> remaining;
    for (const CatalogEntry& e : held.entries)
      if (pushIsCurrent(client, e)) remaining.append(e);
    if (!remaining.isEmpty()) {
      // While out of step, only the request named by the caller goes out; the others wait for a
      // complete pull. A request with no current entry left skips the sending and is just removed.
      if (!client.inStep() && !(request && isSameTrashRequest(held, *request))) {
        ++i;
        continue;
      }
      QStringList ids;
      for (const CatalogEntry& e : remaining)
        if (!ids.contains(e.key)) ids.append(e.key);
      qint64 bytes = held.bytes;
      // The stored total covers all entries, so it is added up again once some have dropped out:
      // of 10 + 20 + 30 bytes, losing the last leaves 30. An id without a media entry adds
      // nothing.
      if (remaining.size() != held.entries.size()) {
        bytes = 0;
        for (const QString& id : ids)
          if (const std::optional<MediaEntry> media = mediaEntryOf(client.catalog(), id))
            bytes += media->size;
      }
      checkContentIds(ids, 500);
      Task<TrashResult> trashing = remote.media->trashMedia(ids, bytes);
      const TrashResult result = co_await trashing;
      Task<void> putting =
          putCatalogObjects(client, remote, result.batch.batchId, result.batch.delta, remaining);
      co_await putting;
    }
    // The request is removed only after both the trash call and the upload, so a failure in
    // between leaves it for the next run. Index i must still point at the same request after those
    // awaits, which holds only while nothing else removes one.
    CatalogState next = client.state();
    next.pendingTrash.removeAt(i);
    Task<void> saving = client.saveState(next);
    co_await saving;
  }
}

Task<void> publishCatalogChanges(CatalogClient& client, CatalogRemote remote,
                                 std::optional<PendingTrashRequest> request) {
  if (!client.isBound()) co_return;
  client.cancelPublishTimer();
  if (client.isHeldOff()) co_return;
  try {
    // Runs before the push, so a failure here also leaves the ordinary changes for a later run.
    Task<void> trashing = applyCloudTrashRecords(client, remote, request);
    co_await trashing;
    Task<void> pushing = pushPendingChanges(client, remote);
    co_await pushing;
  } catch (const MediaBudgetExhausted& e) {
    client.setHoldOffUntilMs(jitteredExpiryMs(e.resumeAtMs, client.random()));
  } catch (const MediaRateLimited& e) {
    // Seconds to milliseconds: a retry after 30 holds off until now + 30,000.
    client.setHoldOffUntilMs(client.wallClock().nowMs() + e.retryAfterSeconds * 1000);
  } catch (const MediaCanceledException&) {
  } catch (const MediaApiError& e) {
    logLine(QStringLiteral("backup"),
            QStringLiteral("a fatia de mudanças espera (") + errorTypeName(e) + QStringLiteral(")"));
  } catch (const SyncApiException& e) {
    logLine(QStringLiteral("backup"),
            QStringLiteral("a fatia de mudanças espera (") + errorTypeName(e) + QStringLiteral(")"));
  } catch (const SyncNetworkException&) {
    // From here on, held trash requests wait until a pull completes and sets the flag again.
    client.setInStep(false);
    logLine(QStringLiteral("backup"), QStringLiteral("a fatia de mudanças espera a rede"));
  } catch (const TransferNetworkException&) {
    client.setInStep(false);
    logLine(QStringLiteral("backup"), QStringLiteral("a fatia de mudanças espera a rede"));
  }
}

Task<void> runCatalogExclusive(CatalogClient& client, CatalogRemote remote) {
  CatalogClient* c = &client;
  return client.runCatalogWrite<void>([c, remote] { return publishCatalogChanges(*c, remote); });
}

}  // namespace velodia
