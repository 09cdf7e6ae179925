#pragma once

#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/backup_scheduler.h"
#include "app/core/task.h"
#include "app/model/cloud_library_visibility.h"
#include "app/platform/settings_store.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class BackupSettingsStore;
class Clock;
class Timer;
class UploadEngine;

// The application has been in the foreground at least once; it never turns
// false again. Active counts as resumed.
class AppForegroundWatcher : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  bool value() const { return foreground_; }
  // Follows the application's state from now on; a second call does nothing.
  void startForegroundWatcher();
  void setForeground(bool resumed);

 Q_SIGNALS:
  void changed(bool foreground);

 private:
  bool started_ = false;
  bool foreground_ = false;
};

// What the service asks of the account, the catalogue client, the transfers
// and the downloads.
class BackupServicePorts {
 public:
  virtual ~BackupServicePorts() = default;
  virtual std::optional<QString> sessionUserId() = 0;
  virtual std::optional<QString> sessionUserEmail() = 0;
  // Makes sure a stored session is loaded; for runs the background asks for.
  virtual Task<void> loadSession() { return readyTask(); }
  virtual QString platformName() = 0;
  // False when the local catalogue belongs to another account.
  virtual Task<bool> bindCatalogue(QString owner) = 0;
  virtual Task<void> unbindCatalogue() = 0;
  virtual Task<void> cancelTransfers() = 0;
  virtual Task<void> resumeTransfers() = 0;
  virtual void clearPrefetch() = 0;
  virtual void kickDownloads() = 0;
  virtual Task<void> stopDownloads() = 0;
  virtual bool downloadsRunning() = 0;
  virtual Task<BackupNetwork> networkState() = 0;
};

// What the service asks of the deletions' engine.
class BackupDeletePort {
 public:
  virtual ~BackupDeletePort() = default;
  virtual void publishEmptyNotices() = 0;
  virtual Task<void> refreshNotices() = 0;
  virtual Task<void> runDeletePass() = 0;
};

// Binds the backup to the signed-in account and runs its cycles, one loop
// at a time.
class BackupService : public QObject {
  Q_OBJECT

 public:
  struct Services {
    UploadEngine* engine;
    BackupSettingsStore* settings;
    BackupOwnerHolder* owner;
    CloudLibraryVisibility* visibility;
    BackupScheduler* scheduler;
    AppForegroundWatcher* foreground;
    BackupServicePorts* ports;
    BackupDeletePort* deletes;
    Clock* clock;
    // Connects the service's inputs to the session, the sync engine, the
    // song table, the settings and the downloader; none in tests.
    std::function<void(BackupService*)> subscribe;
  };

  explicit BackupService(Services services, QObject* parent = nullptr);
  ~BackupService() override;

  Task<void> backupServiceStarted();
  Task<void> chainBackupStep(std::optional<QString> accountId);
  bool canRunBackup() const;
  Task<void> requestBackupCycle(bool forced = false);
  void kickDownloadsIfAllowed();
  Task<void> setBackupPaused(bool paused);
  Task<void> resumeBackup();
  BackupBinding backupBinding() const { return binding_; }
  void scheduleBackupRetry();
  Task<void> applyBackgroundSchedule();
  Task<void> runScheduledBackup(bool forced, qint64 deadlineMs);

  // Inputs.
  void onCurrentUser(std::optional<QString> accountId);
  void onMediaChanged();
  void onSongsChanged();
  void onSettingsWritten();
  void onPlaybackBusy(bool busy);

  const std::optional<QString>& owner() const { return owner_; }
  bool startPending() const { return startPending_; }
  bool loopRunning() const;
  int failures() const { return failures_; }
  bool playbackHold() const { return playbackHold_; }

 Q_SIGNALS:
  void bindingChanged(velodia::BackupBinding binding);

 private:
  Task<void> start();
  Task<void> bindingStep(Task<void> previous, std::optional<QString> accountId);
  Task<void> bindAccount(std::optional<QString> accountId);
  void setBinding(BackupBinding binding);
  void startBackupWhenAllowed();
  void onForeground(bool foreground);
  void rememberLoop(Task<void> loop);
  Task<void> cycleLoop(bool forced);
  Task<void> chainedLoop(Task<void> previous);
  void restartLibraryTimer();
  Task<void> libraryCheck();
  Task<bool> libraryNeedsBackup();
  Task<void> conditionsCheck();
  Task<void> scheduledRun(bool forced, qint64 deadlineMs);

  Services s_;
  BackupBinding binding_ = BackupBinding::signedOut;
  std::optional<QString> owner_;
  std::optional<Task<void>> started_;
  Task<void> chain_ = readyTask();
  std::optional<Task<void>> loop_;
  std::unique_ptr<Timer> libraryTimer_;
  std::unique_ptr<Timer> retryTimer_;
  std::unique_ptr<Timer> playbackTimer_;
  bool requestedWhileRunning_ = false;
  bool libraryChangedWhileRunning_ = false;
  bool startPending_ = false;
  bool playbackHold_ = false;
  bool playbackBusy_ = false;
  bool workerStopped_ = false;
  int scheduledRuns_ = 0;
  int failures_ = 0;
  std::optional<qint64> lastResumeAt_;
};

inline constexpr qint64 kBackupLibraryDebounceMs = 2'000;
inline constexpr qint64 kBackupRetryBaseMs = 60'000;
inline constexpr qint64 kBackupPlaybackHoldMs = 10'000;

}  // namespace velodia
