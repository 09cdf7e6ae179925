#pragma once

#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/transfer_queue.h"
#include "app/cloud/sync/catalog.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <random>

namespace velodia {

class AppDatabase;
class BackupCycleSteps;
class BackupSettingsStore;
class Clock;
class MediaHasher;
class SongFiles;

// What the upload side needs of the account's catalogue on this computer.
class BackupCatalogAccess {
 public:
  virtual ~BackupCatalogAccess() = default;
  // The catalogue held in memory now; an immutable value, safe to read on a worker.
  virtual Catalog currentCatalog() const = 0;
  // Marks at once the songs of `contentIds` that the account already holds.
  virtual Task<void> applyCatalogMedia(QStringList contentIds) = 0;
};

// The state that the backup service, its cycle, the planner, the pass and the
// identity step share. Lives on the UI thread.
class UploadEngine : public QObject {
  Q_OBJECT

 public:
  struct Services {
    AppDatabase* database;
    Clock* clock;
    BackupCatalogAccess* catalog;
    MediaHasher* hasher;
    SongFiles* songFiles;
  };

  explicit UploadEngine(Services services, QObject* parent = nullptr)
      : QObject(parent), services_(services), queue_(services.database, services.clock) {}

  const Services& services() const { return services_; }
  TransferQueue& queue() { return queue_; }
  BackupStatusValue& status() { return status_; }
  const BackupStatusValue& status() const { return status_; }

  // A song passes when no filter is set.
  bool isFileIncludedInBackup(const QString& fileKey) const {
    return !folderFilter || folderFilter->isFileIncludedInBackup(fileKey);
  }

  std::optional<QString> owner;
  bool fullMediaApply = true;
  bool stop = false;
  bool wifiOnly = true;
  bool forced = false;
  QString platform;
  QString appVersion;
  const BackupFolderFilter* folderFilter = nullptr;
  // Options whose load the planner waits for before it reads the filter.
  ComputerBackupOptionsStore* computerOptions = nullptr;
  // Songs the media step found matching an account song; songs whose file
  // could not be read or no longer matched. Both emptied at each binding.
  QSet<qint64> identityWanted;
  QSet<qint64> identityFailed;

  // What the cycle drives and where it reads the account's options.
  BackupCycleSteps* cycleSteps = nullptr;
  BackupSettingsStore* settings = nullptr;
  // The cycle in progress, until it ends.
  std::optional<Task<BackupCycleResult>> runningCycle;
  std::mt19937_64 random{std::random_device{}()};

 private:
  Services services_;
  TransferQueue queue_;
  BackupStatusValue status_;
};

// Writes the upload row counts and the songs awaiting identity into the
// status, with `phase` and active false; only those two when counting fails.
Task<void> publishTransferCounts(UploadEngine* engine, BackupPhase phase);

}  // namespace velodia
