#pragma once

#include "app/cloud/account/account_session.h"
#include "app/cloud/account/sign_in_types.h"
#include "app/cloud/sync/family_settings_exchange.h"
#include "app/cloud/sync/hybrid_clock.h"
#include "app/cloud/sync/hybrid_clock_persistence.h"
#include "app/cloud/sync/push_plan.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_api.h"
#include "app/cloud/sync/sync_socket_client.h"
#include "app/cloud/sync/sync_status.h"
#include "app/cloud/sync/sync_store.h"
#include "app/storage/database_executor.h"

#include <QObject>

#include <memory>
#include <optional>

namespace velodia {

// The family holds records of a schema newer than this program's.
class SyncSchemaTooNew : public std::exception {
 public:
  const char* what() const noexcept override { return "SyncSchemaTooNew"; }
};

// The record adapters of the engine: here only the synced settings.
struct SyncEngineConfig {
  SettingsSyncAdapter* settings = nullptr;
};

// Keeps this device's synced settings in step with the account's other
// devices (family "velodia": outbox push, pull by cursor, snapshots, the
// notification socket) and the account's other applications (family
// "corvelle"), and publishes its status. One pass runs at a time; a pass runs
// on binding, 2 s after the last local change, on socket notices, on resume,
// on the retry timer and on syncNow. Everything runs on the UI thread.
class SyncEngine : public QObject {
  Q_OBJECT
 public:
  static inline const QString kFamily = QStringLiteral("velodia");
  static constexpr qint64 kDebounceMs = 2'000;
  static constexpr qint64 kFirstRetryMs = 2'000;
  static constexpr qint64 kMaxRetryMs = 60'000;
  static constexpr int kMaxBatchRecords = 100;
  static constexpr qint64 kMaxBatchBytes = 262'144;
  static constexpr qint64 kMaxRecordBytes = 65'536;
  static constexpr qint64 kParkedKeepMs = 90LL * 24 * 3'600'000;
  static constexpr qint64 kPruneEveryMs = 24LL * 3'600'000;

  SyncEngine(SyncEngineConfig config, DatabaseExecutor& database, AccountSession& session, SyncApi& api,
             Clock& clock, QObject* parent = nullptr);
  ~SyncEngine() override;

  Task<void> startSyncEngine();
  Task<void> bindCatalogOwner(std::optional<AccountUser> user, bool force = false);
  Task<void> syncNow();
  bool isSyncAllowed() const;
  void scheduleSyncRetry(std::optional<qint64> delayMs = std::nullopt);
  void resumeSync();
  void markClearFailed();
  Task<void> quiesceSync();
  Task<bool> clearSyncData();
  Task<SignOutResult> signOutEngine(bool discardUnsent = false);
  Task<std::optional<PendingAccountSwitch>> checkAccountSwitch();
  Task<void> adoptAccountSwitch();
  Task<void> cancelAccountSwitch();
  Task<QString> deleteAccountEngine(QString confirmation);
  Task<void> refreshPendingCount();

  SyncStatusFeed& statusFeed() { return status_; }
  const SyncStatus& currentStatus() const { return status_.current(); }
  bool started() const { return started_; }
  qint64 cursor() const { return cursor_; }
  const QString& deviceId() const { return deviceId_; }
  SyncStore& store() { return store_; }
  HybridClock& hybridClock() { return hlc_; }
  SyncSocketClient& socket() { return *socket_; }
  std::optional<QString> boundOwner() const { return boundOwner_; }
  bool passRunning() const { return passRunning_; }
  // Completes when no pass runs.
  Task<void> passIdle() const;
  // Completes once every binding asked for so far has run.
  Task<void> bindIdle() const { return bindChain_; }
  int passesStarted() const { return passesStarted_; }
  qint64 retryDelayMs() const { return retryBackoffMs_; }
  bool retryPending() const { return retryTimer_ != nullptr; }
  bool debouncePending() const { return debounceTimer_ != nullptr; }

 Q_SIGNALS:
  // The account's media catalogue has news up to `seq`.
  void mediaChanged(qint64 seq);

 private:
  Task<void> chainBinding(Task<void> previous, std::optional<AccountUser> user);
  Task<void> applyOwnerBinding(std::optional<AccountUser> user);
  Task<std::optional<QString>> readOwnerUserId();
  // This installation's device id, taken from the account session once.
  Task<void> adoptDeviceId();
  Task<void> startSyncPass();
  Task<void> runPassAndComplete(std::optional<TaskSource<void>> taken);
  Task<void> runSyncPass();
  Task<void> syncPassBody();
  Task<void> pushPass();
  // Reads the outbox rows into one batch, dropping the rows it refuses.
  Task<PushBatchPlan> packPushBatch(QList<OutboxEntry> rows, bool resumed);
  Task<PushCandidate> readPushCandidate(OutboxEntry row);
  // The server took the batch: drops what it refused, acks, moves the cursor.
  Task<void> settlePushedBatch(QString batchId, QList<OutboxEntry> taken, PushAckPlan ack);
  Task<void> rejectOutboxRecord(OutboxEntry row, QString reason);
  Task<void> restampRecords(QList<OutboxEntry> rows);
  Task<void> pullPass();
  Task<void> applyPullPage(PullPage page);
  Task<void> snapshotPass();
  Task<void> applySnapshotPage(SnapshotPage page, std::shared_ptr<QHash<QString, QSet<QString>>> seen);
  Task<ApplyOutcome> applyRemoteRecord(SyncChange change);
  Task<int> retryParkedRecords();
  Task<void> republishKeptTies(QList<std::pair<QString, QString>> ties);
  Task<void> pruneParkedNow();
  Task<void> saveCursor(qint64 cursor);
  void onLocalChange();
  void cancelTimers();
  void publish(const SyncStatus::Change& change) { status_.publish(change); }
  bool sessionHeld() const { return session_->session().has_value(); }

  SyncEngineConfig config_;
  AccountSession* session_;
  SyncApi* api_;
  Clock* clock_;
  SyncStore store_;
  HybridClock hlc_;
  HybridClockPersistence persistence_;
  std::unique_ptr<FamilySettingsExchange> exchange_;
  std::unique_ptr<SyncSocketClient> socket_;
  SyncStatusFeed status_;

  bool started_ = false;
  // 32 zeros until the first binding to an account.
  QString deviceId_ = QStringLiteral("00000000000000000000000000000000");
  bool deviceKnown_ = false;
  qint64 cursor_ = 0;
  bool snapshotDue_ = false;
  bool parkedRetry_ = false;
  std::optional<qint64> lastPruneMs_;

  bool passRunning_ = false;
  std::optional<Task<void>> runningPass_;
  std::optional<TaskSource<void>> waiting_;
  bool rerun_ = false;
  int passesStarted_ = 0;
  std::optional<SyncError> recordError_;

  bool signingOut_ = false;
  bool clearFailed_ = false;
  std::optional<PendingAccountSwitch> pendingSwitch_;
  std::optional<QString> adoptedUser_;
  std::optional<QString> boundOwner_;
  std::optional<QString> lastRequestedUser_;
  bool bindRequested_ = false;
  Task<void> bindChain_ = readyTask();

  std::unique_ptr<Timer> debounceTimer_;
  std::unique_ptr<Timer> retryTimer_;
  qint64 retryBackoffMs_ = 0;
};

}  // namespace velodia
