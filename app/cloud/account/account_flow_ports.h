#pragma once

// What the account flows ask of the sync engine, the backup service and the
// downloader. Kept as small interfaces so the services can be put behind
// them as they come; the program's adapters live with the composition root.

#include "app/cloud/account/sign_in_types.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/backup_settings.h"
#include "app/core/task.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace velodia {

// The library family's sync engine.
class AccountSyncPort {
 public:
  virtual ~AccountSyncPort() = default;
  virtual Task<SignOutResult> signOutEngine(bool discardUnsent) = 0;
  virtual Task<void> syncNow() = 0;
  virtual Task<std::optional<PendingAccountSwitch>> checkAccountSwitch() = 0;
  virtual Task<void> adoptAccountSwitch() = 0;
  virtual Task<void> cancelAccountSwitch() = 0;
};

// The backup service, as far as the account flows drive it.
class AccountBackupPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual BackupBinding binding() const = 0;
  virtual Task<void> requestBackupCycle(bool force = false) = 0;
  // Binds the backup to the account signed in now, or to none.
  virtual Task<void> rebindBackupToSignedInUser() = 0;
  // Clears the owner's user-paused flag, wakes the uploads and queues every
  // downloadable song; the number queued (0 without an owner).
  virtual Task<int> resumeBackupAndDownloadAll() = 0;
  // Rewrites the owner's backup settings from `settings`, keeping the stored
  // user-paused flag; nothing without an owner.
  virtual Task<void> updateBackupSettings(BackupSettings settings) = 0;

 Q_SIGNALS:
  void bindingChanged();
};

// The downloader's queue.
class AccountDownloadPort {
 public:
  virtual ~AccountDownloadPort() = default;
  // One waiting download per downloadable song, reason "user"; the number
  // queued.
  virtual Task<int> queueDownloads(QList<qint64> songIds) = 0;
};

}  // namespace velodia
