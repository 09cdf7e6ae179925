/*
 * Connects the cloud Trash writers to the account session, the catalogue client, the database and
 * the backup engine, and holds the action that deletes the whole cloud library. Most methods
 * forward to one service. The two that change the account's Trash first convert the writers'
 * entries, then run the catalogue operation inside the client's write chain. The services are
 * borrowed pointers used without a null check, so they must be set and must outlive the host and
 * its running tasks.
 */
#include "app/cloud/media/cloud_trash_host.h"

#include "app/cloud/account/account_session.h"
#include "app/cloud/cloud_errors.h"
#include "app/cloud/media/backup_engine.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/catalog_media_apply.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/cloud_trash.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media_api_error.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/storage/app_database.h"

#include <QJsonObject>

namespace velodia {

CatalogEntry catalogEntryOf(const CloudCatalogEntry& entry) {
  return putEntry(QJsonObject::fromVariantMap(entry.data), entry.entity, entry.hlc, entry.key);
}

std::optional<QString> BackupCloudTrashHost::signedInUserId() const {
  const std::optional<AccountUser> user = services_.session->currentUser();
  if (!user) return std::nullopt;
  return user->id;
}

// None while the catalogue is unbound. With nobody signed in as well, signedInUserId is also none,
// and two empty optionals compare equal, so a caller must check for a value before taking a match
// as ownership.
std::optional<QString> BackupCloudTrashHost::catalogueOwner() const {
  if (!services_.catalog->isBound()) return std::nullopt;
  return services_.catalog->owner();
}

qint64 BackupCloudTrashHost::catalogueGeneration() const {
  return services_.catalog->state().generation;
}

// None means the catalogue has no such entry. An entry whose op is not put comes back with its op
// name alone, and a put whose data does not decode keeps its raw data but gets no trash time from
// it.
std::optional<CloudMediaEntry> BackupCloudTrashHost::mediaEntry(const QString& contentId) const {
  const CatalogEntry* entry = services_.catalog->catalog().lookup(QStringLiteral("media"), contentId);
  if (!entry) return std::nullopt;
  CloudMediaEntry out;
  out.op = catalogOpName(entry->op);
  if (entry->op == CatalogOp::put) {
    out.data = entry->data.toVariantMap();
    if (const std::optional<MediaEntry> media = decodeMediaEntry(contentId, entry->data))
      out.trashedAt = media->trashedAt;
  }
  return out;
}

Task<QString> BackupCloudTrashHost::deviceId() {
  return services_.session->deviceId();
}

qint64 BackupCloudTrashHost::serverNowMs() const {
  return services_.catalog->serverNow();
}

QString BackupCloudTrashHost::nextHlcText() {
  return services_.catalog->nextCatalogHlc();
}

Task<void> BackupCloudTrashHost::saveDeleteApprovals(QList<RemoteDeleteModelData> requests) {
  return services_.database->saveDeleteApprovals(std::move(requests));
}

Task<void> BackupCloudTrashHost::updateSongsInChunks(QMap<qint64, QDateTime> trashedAt) {
  return services_.database->updateSongsInChunks(std::move(trashedAt));
}

Task<void> BackupCloudTrashHost::removeSongsFromQueueCommand(QSet<qint64> songIds) {
  return services_.removeSongsFromQueue(std::move(songIds));
}

Task<bool> BackupCloudTrashHost::trashInCloud(QStringList contentIds, QList<CloudCatalogEntry> entries,
                                              qint64 bytes) {
  QList<CatalogEntry> catalogEntries;
  for (const CloudCatalogEntry& e : entries) catalogEntries.append(catalogEntryOf(e));
  CatalogClient* client = services_.catalog;
  const CatalogRemote remote = services_.remote;
  // The lambda holds its own copies because the write may start after this call's arguments are
  // gone; only the client is reached by pointer.
  return client->runCatalogWrite<bool>([client, remote, contentIds, catalogEntries, bytes] {
    return putIntoCloudTrashCatalog(*client, remote, contentIds, catalogEntries, bytes);
  });
}

Task<QStringList> BackupCloudTrashHost::restoreFromCloud(QStringList contentIds,
                                                         QList<CloudCatalogEntry> entries) {
  QList<CatalogEntry> catalogEntries;
  for (const CloudCatalogEntry& e : entries) catalogEntries.append(catalogEntryOf(e));
  CatalogClient* client = services_.catalog;
  const CatalogRemote remote = services_.remote;
  return client->runCatalogWrite<QStringList>([client, remote, contentIds, catalogEntries] {
    return restoreFromCloudTrashCatalog(*client, remote, contentIds, catalogEntries);
  });
}

Task<void> BackupCloudTrashHost::runBackupPass() {
  Task<DeletePassResult> pass = services_.engine->runBackupPass();
  co_await pass;
}

Task<std::optional<DeleteBackupFailure>> deleteAllCloudMediaAction(
    CloudMediaApi& api, SettingsStore settings, std::function<std::optional<QString>()> signedInUserId,
    QString typed) {
  if (!signedInUserId || !signedInUserId()) co_return DeleteBackupFailure::offline;
  // The mark is written before the request, so it is already stored if the process ends while the
  // account is deleting.
  const QString mark = QString::fromLatin1(backupkeys::kDeletedHere);
  Task<void> marking = settings.writeSettingRaw(mark, QStringLiteral("true"));
  co_await marking;
  Task<QString> deleting = api.deleteCloudLibrary(typed.trimmed());
  // Settling turns a failure into a value. The mark has to be removed with an await, which C++
  // does not allow inside a catch block, so the error is rethrown and sorted only afterwards.
  Task<Settled<QString>> settling = settle(deleting);
  const Settled<QString> outcome = co_await settling;
  if (!outcome.failed()) co_return std::nullopt;
  Task<void> unmarking = settings.removeSetting(mark);
  co_await unmarking;
  try {
    outcome.result();
  } catch (const MediaRequestFailed& e) {
    // The match is case-sensitive and either field is enough: a code such as "confirm_mismatch"
    // gives emailMismatch, while "Confirm" in both fields gives failed.
    const bool confirm =
        e.code.contains(QLatin1String("confirm")) || e.errorText.contains(QLatin1String("confirm"));
    co_return confirm ? DeleteBackupFailure::emailMismatch : DeleteBackupFailure::failed;
  } catch (const SyncNetworkException&) {
    co_return DeleteBackupFailure::offline;
  } catch (const TransferNetworkException&) {
    co_return DeleteBackupFailure::offline;
  } catch (const TaskCanceled&) {
    // Cancellation passes on to the caller instead of becoming failed; the mark is already removed
    // by then.
    throw;
  } catch (...) {
  }
  co_return DeleteBackupFailure::failed;
}

}  // namespace velodia
