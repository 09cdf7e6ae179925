#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace velodia {

enum class SyncState { off, idle, syncing, offline, error, signedOut, needsUpdate, accountSwitchPending };
// "SyncState." and the member's name.
QString syncStateDebugText(SyncState state);

// Why the last pass or binding did not go as planned. Kinds: "session_lost",
// "network", "api", "internal", "record_rejected", "clear_failed".
struct SyncError {
  QString kind;
  std::optional<QString> message;
  std::optional<int> status;  // the reply's status, for "api"

  // The status is not compared.
  bool operator==(const SyncError& other) const { return kind == other.kind && message == other.message; }
  QString debugText() const;
};

// What the engine publishes: its state, the outbox size, whether the
// notification socket is live, the end of the last good pass, the last error.
struct SyncStatus {
  SyncState state = SyncState::off;
  std::optional<qint64> lastSyncAtMs;
  qint64 pending = 0;
  bool realtime = false;
  std::optional<SyncError> error;

  bool operator==(const SyncStatus&) const = default;
  QString debugText() const;

  // The fields to change, named one by one; the clear flags win over a
  // value given beside them.
  class Change {
   public:
    Change& state(SyncState v) {
      state_ = v;
      return *this;
    }
    Change& lastSyncAtMs(std::optional<qint64> v) {
      lastSyncAtMs_ = v;
      return *this;
    }
    Change& clearLastSyncAt() {
      clearLastSyncAt_ = true;
      return *this;
    }
    Change& pending(qint64 v) {
      pending_ = v;
      return *this;
    }
    Change& realtime(bool v) {
      realtime_ = v;
      return *this;
    }
    Change& error(std::optional<SyncError> v) {
      error_ = std::move(v);
      return *this;
    }
    Change& clearError() {
      clearError_ = true;
      return *this;
    }

   private:
    friend struct SyncStatus;
    std::optional<SyncState> state_;
    std::optional<qint64> lastSyncAtMs_;
    bool clearLastSyncAt_ = false;
    std::optional<qint64> pending_;
    std::optional<bool> realtime_;
    std::optional<SyncError> error_;
    bool clearError_ = false;
  };
  SyncStatus copyWith(const Change& change) const;
};

// The engine's current status and its changes; a status equal to the
// current one is not published again.
class SyncStatusFeed : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  const SyncStatus& current() const { return current_; }
  // True when the status changed.
  bool publish(const SyncStatus& status);
  bool publish(const SyncStatus::Change& change) { return publish(current_.copyWith(change)); }

 Q_SIGNALS:
  void statusChanged();

 private:
  SyncStatus current_;
};

}  // namespace velodia
