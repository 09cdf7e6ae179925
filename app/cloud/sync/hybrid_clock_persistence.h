#pragma once

#include "app/cloud/sync/hybrid_clock.h"
#include "app/cloud/sync/sync_store.h"

#include <QObject>

#include <functional>

namespace velodia {

// Keeps the clock in the sync store's meta table ("hlc_last",
// "hlc_offset_ms", "hlc_device"): a burst of stamps costs one write, after
// the current work; inside runClockBatch, one write at the end of the
// outermost batch. Write failures are swallowed: the next change writes again.
class HybridClockPersistence : public QObject {
  Q_OBJECT
 public:
  // Installs itself as the clock's change hook.
  HybridClockPersistence(HybridClock& clock, SyncStore& store, QObject* parent = nullptr);

  void scheduleClockPersist();
  Task<void> persistClock();
  bool dirty() const { return dirty_; }
  int batchDepth() const { return batchDepth_; }

  template <typename T>
  Task<T> runClockBatch(std::function<Task<T>()> action);

  // At engine start, after the device id is set: the stored state (0 where
  // missing or unreadable) into the clock, then the device id written.
  Task<void> restoreClockFromStore();

 private:
  HybridClock* clock_;
  SyncStore* store_;
  bool dirty_ = false;
  bool scheduled_ = false;
  int batchDepth_ = 0;
};

template <typename T>
Task<T> HybridClockPersistence::runClockBatch(std::function<Task<T>()> action) {
  ++batchDepth_;
  Task<Settled<T>> settling = settle(action);
  const Settled<T> outcome = co_await settling;
  --batchDepth_;
  if (batchDepth_ == 0 && dirty_) {
    Task<void> persisting = persistClock();
    co_await persisting;
  }
  co_return outcome.result();
}

}  // namespace velodia
