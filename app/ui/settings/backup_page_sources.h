/*
 * Connects the backup page's interface to the snapshot publisher, the backup service and two
 * account callbacks, handed over together as one Services value. The page reads a snapshot the
 * object holds, while its actions are tasks to await. A second class reports an account id from
 * the owner holder.
 */
#pragma once

// The backup page's sources over the program's backup services.

#include "app/ui/settings/backup_page_state.h"

#include <functional>
#include <memory>

namespace velodia {

class BackupService;
class BackupSnapshotPublisher;

class ServiceBackupPageSources : public BackupPageSources {
  Q_OBJECT
 public:
  // Pointers default to null and the functions to empty; calling an empty std::function throws
  // std::bad_function_call.
  struct Services {
    BackupSnapshotPublisher* overview = nullptr;
    BackupService* service = nullptr;
    std::function<std::optional<QString>()> signedInEmail;
    std::function<Task<std::optional<DeleteBackupFailure>>(QString typed)> deleteAllCloudMedia;
  };

  explicit ServiceBackupPageSources(Services services, QObject* parent = nullptr);
  ~ServiceBackupPageSources() override;

  BackupSnapshotPtr currentOverview() const override { return current_; }
  std::optional<QString> signedInEmail() const override;
  Task<void> setBackupPaused(bool paused) override;
  Task<void> resumeBackup() override;
  Task<void> requestBackupCycle() override;
  Task<std::optional<DeleteBackupFailure>> deleteAllCloudMedia(QString typed) override;

 private:
  Services services_;
  BackupSnapshotPtr current_;
  std::unique_ptr<BackupSnapshotListener> listener_;
};

// The account the backup works for, as the settings dialog asks for it.
class BackupOwnerAccountId : public AccountIdNotifier {
  Q_OBJECT
 public:
  explicit BackupOwnerAccountId(BackupOwnerHolder* owner, QObject* parent = nullptr);
  std::optional<QString> accountId() const override;

 private:
  // Turns null when the holder is destroyed, so it needs a check before each use.
  QPointer<BackupOwnerHolder> owner_;
};

}  // namespace velodia
