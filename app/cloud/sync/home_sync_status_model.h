#pragma once

#include "app/cloud/sync/sync_status.h"
#include "app/core/clock.h"

#include <QObject>

#include <memory>
#include <optional>

namespace velodia {

// What the sidebar's account card shows.
struct HomeSyncStatusValue {
  std::optional<SyncStatus> shown;
  bool canRefresh = false;
  bool pulled = false;

  bool operator==(const HomeSyncStatusValue& other) const {
    return shown == other.shown && canRefresh == other.canRefresh;
  }
  QString debugText() const;
};

// Smooths the engine's status for the card: a pass shorter than 500 ms never
// shows, a longer one shows "syncing" for at least 1 s; failures and blocked
// states show at once; idle, off and signed out show nothing.
class HomeSyncStatusModel : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kSyncingDelayMs = 500;
  static constexpr qint64 kHoldMs = 1'000;

  HomeSyncStatusModel(SyncStatusFeed& feed, Clock& clock, QObject* parent = nullptr);
  ~HomeSyncStatusModel() override;

  const HomeSyncStatusValue& value() const { return value_; }
  void dispose();

 Q_SIGNALS:
  void valueChanged();

 private:
  void recompute();

  SyncStatusFeed* feed_;
  Clock* clock_;
  SyncStatus latest_;
  HomeSyncStatusValue value_;
  std::unique_ptr<Timer> delayTimer_;
  std::unique_ptr<Timer> holdTimer_;
  bool delayElapsed_ = false;
  bool disposed_ = false;
  QMetaObject::Connection subscription_;
};

}  // namespace velodia
