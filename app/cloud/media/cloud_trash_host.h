#pragma once

#include "app/cloud/media/catalog_entry.h"
#include "app/cloud/sync/catalog_remote.h"
#include "app/library/cloud_trash_entries.h"
#include "app/model/library_repository.h"
#include "app/platform/settings_store.h"

#include <functional>
#include <optional>

namespace velodia {

class AccountSession;
class AppDatabase;
class BackupEngine;
class CatalogClient;

// The cloud Trash writers over the account, the catalogue and the backup
// engine.
class BackupCloudTrashHost : public CloudTrashHost {
 public:
  struct Services {
    AppDatabase* database = nullptr;
    CatalogClient* catalog = nullptr;
    CatalogRemote remote;
    AccountSession* session = nullptr;
    BackupEngine* engine = nullptr;
    std::function<Task<void>(QSet<qint64> songIds)> removeSongsFromQueue;
  };

  explicit BackupCloudTrashHost(Services services)
      : services_(std::move(services)), songs_(*services_.database) {}

  std::optional<QString> signedInUserId() const override;
  std::optional<QString> catalogueOwner() const override;
  qint64 catalogueGeneration() const override;
  std::optional<CloudMediaEntry> mediaEntry(const QString& contentId) const override;
  const SongLookup& songLookup() override { return songs_; }
  Task<QString> deviceId() override;
  qint64 serverNowMs() const override;
  QString nextHlcText() override;
  Task<void> saveDeleteApprovals(QList<RemoteDeleteModelData> requests) override;
  Task<void> updateSongsInChunks(QMap<qint64, QDateTime> trashedAt) override;
  Task<void> removeSongsFromQueueCommand(QSet<qint64> songIds) override;
  Task<bool> trashInCloud(QStringList contentIds, QList<CloudCatalogEntry> entries, qint64 bytes) override;
  Task<QStringList> restoreFromCloud(QStringList contentIds, QList<CloudCatalogEntry> entries) override;
  Task<void> runBackupPass() override;

 private:
  Services services_;
  LibraryRepository songs_;
};

// The catalogue entry of a cloud Trash writer's entry.
CatalogEntry catalogEntryOf(const CloudCatalogEntry& entry);

// Why deleting the account's cloud library failed.
enum class DeleteBackupFailure { offline, emailMismatch, failed };

// Deletes the account's whole cloud library after the person typed their
// e-mail address; none on success. The mark "backup_deleted_here" stays only
// when the account took the request.
Task<std::optional<DeleteBackupFailure>> deleteAllCloudMediaAction(
    CloudMediaApi& api, SettingsStore settings, std::function<std::optional<QString>()> signedInUserId,
    QString typed);

}  // namespace velodia
