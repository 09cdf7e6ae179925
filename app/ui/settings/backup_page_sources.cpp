/*
 * Adapts the backup services to the interfaces the settings page reads from.
 * ServiceBackupPageSources keeps the latest overview snapshot, signals when another one arrives
 * and forwards commands to the service; BackupOwnerAccountId passes on the owner's id and its
 * change signal. Services may be absent, and the methods then give a neutral or failed answer.
 */
#include "app/ui/settings/backup_page_sources.h"

#include "app/cloud/media/backup_service.h"

namespace velodia {

ServiceBackupPageSources::ServiceBackupPageSources(Services services, QObject* parent)
    : BackupPageSources(parent), services_(std::move(services)) {
  if (!services_.overview) return;
  current_ = services_.overview->current();
  // Listening starts the publisher's watches; the page's life is the listener's.
  listener_ = services_.overview->backupStatusStream([this](BackupSnapshotPtr snapshot) {
    // Pointers are compared, not contents: receiving the snapshot already held is ignored, while a
    // new object signals even if its values are equal.
    if (snapshot == current_) return;
    current_ = std::move(snapshot);
    Q_EMIT overviewChanged();
  });
}

ServiceBackupPageSources::~ServiceBackupPageSources() = default;

std::optional<QString> ServiceBackupPageSources::signedInEmail() const {
  return services_.signedInEmail ? services_.signedInEmail() : std::nullopt;
}

Task<void> ServiceBackupPageSources::setBackupPaused(bool paused) {
  if (!services_.service) return readyTask();
  return services_.service->setBackupPaused(paused);
}

Task<void> ServiceBackupPageSources::resumeBackup() {
  if (!services_.service) return readyTask();
  return services_.service->resumeBackup();
}

Task<void> ServiceBackupPageSources::requestBackupCycle() {
  if (!services_.service) return readyTask();
  return services_.service->requestBackupCycle();
}

Task<std::optional<DeleteBackupFailure>> ServiceBackupPageSources::deleteAllCloudMedia(QString typed) {
  // Unlike the commands above, a missing delete function is reported as a failure, so the caller
  // can't take it for a completed deletion.
  if (!services_.deleteAllCloudMedia)
    return readyTask(std::optional<DeleteBackupFailure>(DeleteBackupFailure::failed));
  return services_.deleteAllCloudMedia(std::move(typed));
}

BackupOwnerAccountId::BackupOwnerAccountId(BackupOwnerHolder* owner, QObject* parent)
    : AccountIdNotifier(parent), owner_(owner) {
  if (owner_) connect(owner_, &BackupOwnerHolder::changed, this, &AccountIdNotifier::changed);
}

std::optional<QString> BackupOwnerAccountId::accountId() const {
  return owner_ ? owner_->ownerId() : std::nullopt;
}

}  // namespace velodia
