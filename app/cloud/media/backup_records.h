#pragma once

#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/media_records.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velodia {

enum class BackupBinding { signedOut, bound, otherOwner };
enum class BackupPhase { idle, planning, preparing, sending, confirming, waiting, stopped };
enum class BackupWait { offline, wifi, paused, budget, rateLimited };
enum class BackupNetwork { none, metered, unmetered };

// What the upload engine publishes; every publication replaces the value.
struct BackupStatus {
  BackupPhase phase = BackupPhase::idle;
  bool active = false;
  int waiting = 0;
  qint64 pendingBytes = 0;
  int inFlight = 0;
  int held = 0;
  int quota = 0;
  int failed = 0;
  int awaitingIdentity = 0;
  std::optional<qint64> resumeAt;  // epoch ms
  std::optional<QString> stopReason;
  bool mediaNotAllowed = false;
  bool quotaFull = false;
  bool needsNewerApp = false;
  std::optional<BackupWait> waitKind;
  std::optional<MediaUsage> usage;

  bool operator==(const BackupStatus&) const = default;
};

// The fields a copy replaces. The optional fields take a function yielding
// the new value, so replacing with none differs from leaving them alone.
struct BackupStatusChanges {
  std::optional<BackupPhase> phase;
  std::optional<bool> active;
  std::optional<int> waiting;
  std::optional<qint64> pendingBytes;
  std::optional<int> inFlight;
  std::optional<int> held;
  std::optional<int> quota;
  std::optional<int> failed;
  std::optional<int> awaitingIdentity;
  std::function<std::optional<qint64>()> resumeAt;
  std::function<std::optional<QString>()> stopReason;
  std::optional<bool> mediaNotAllowed;
  std::optional<bool> quotaFull;
  std::optional<bool> needsNewerApp;
  std::function<std::optional<BackupWait>()> waitKind;
  std::function<std::optional<MediaUsage>()> usage;
};
BackupStatus backupStatusCopyWith(const BackupStatus& status, const BackupStatusChanges& changes);

struct BackupCycleResult {
  int batchesCompleted = 0;
  int identified = 0;
  bool again = false;
};

// Offline without a network, wifi on a metered one unless mobile data may be used.
std::optional<BackupWait> networkBlockReason(BackupNetwork network, const BackupSettings& settings);

// The account the backup is bound to, or none; one per process.
class BackupOwnerHolder : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  const std::optional<QString>& ownerId() const { return ownerId_; }
  void setOwnerId(std::optional<QString> ownerId) {
    if (ownerId == ownerId_) return;
    ownerId_ = std::move(ownerId);
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<QString> ownerId_;
};

// The engine's status; changed() follows every publication.
class BackupStatusValue : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  const BackupStatus& current() const { return status_; }
  void publish(BackupStatus status) {
    status_ = std::move(status);
    Q_EMIT changed(status_);
  }

 Q_SIGNALS:
  void changed(const velodia::BackupStatus& status);

 private:
  BackupStatus status_;
};

}  // namespace velodia
