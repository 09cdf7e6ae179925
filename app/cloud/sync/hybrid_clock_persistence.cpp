/*
 * Saves the clock's time, counter and offset after changes and loads them at start. The
 * constructor hooks scheduleClockPersist() to the clock, which queues one event however many
 * stamps follow before it runs. An open batch suppresses that write, and runClockBatch() makes it
 * at the end instead.
 */
#include "app/cloud/sync/hybrid_clock_persistence.h"

#include "app/cloud/sync/sync_meta_keys.h"

namespace velodia {

HybridClockPersistence::HybridClockPersistence(HybridClock& clock, SyncStore& store, QObject* parent)
    : QObject(parent), clock_(&clock), store_(&store) {
  clock_->setChangeHook([this] { scheduleClockPersist(); });
}

void HybridClockPersistence::scheduleClockPersist() {
  dirty_ = true;
  if (batchDepth_ != 0 || scheduled_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before writing, so a change made during the write can queue another. The batch
        // depth is checked again because a batch may have opened since the event was queued.
        scheduled_ = false;
        if (batchDepth_ == 0 && dirty_) persistClock();
      },
      Qt::QueuedConnection);
}

Task<void> HybridClockPersistence::persistClock() {
  // Reset before the values are read: a change arriving during the awaits sets it again and is not
  // lost.
  dirty_ = false;
  const QString last =
      QString::number(clock_->last()) + QLatin1Char('-') + QString::number(clock_->counter(), 16);
  const QString offset = QString::number(clock_->offsetMs());
  try {
    Task<void> w1 = store_->syncMetaPut(sync_meta::kHlcLast, last);
    co_await w1;
    Task<void> w2 = store_->syncMetaPut(sync_meta::kHlcOffsetMs, offset);
    co_await w2;
  } catch (...) {
    // Written again after the next change.
  }
}

Task<void> HybridClockPersistence::restoreClockFromStore() {
  Task<std::optional<QString>> lastRead = store_->syncMetaGet(sync_meta::kHlcLast);
  const std::optional<QString> last = co_await lastRead;
  qint64 ms = 0;
  int counter = 0;
  // The counter is stored in hex, so "1700-1f" restores 1700 ms and counter 31.
  if (last && last->contains(QLatin1Char('-'))) {
    const qsizetype dash = last->indexOf(QLatin1Char('-'));
    bool ok = false;
    ms = last->left(dash).toLongLong(&ok);
    if (!ok) ms = 0;
    counter = last->mid(dash + 1).toInt(&ok, 16);
    if (!ok) counter = 0;
  }
  Task<std::optional<QString>> offsetRead = store_->syncMetaGet(sync_meta::kHlcOffsetMs);
  const std::optional<QString> offsetText = co_await offsetRead;
  bool ok = false;
  const qint64 offset = offsetText ? offsetText->toLongLong(&ok) : 0;
  clock_->restoreClock(ms, counter, ok ? offset : 0);
  Task<void> written = store_->syncMetaPut(sync_meta::kHlcDevice, clock_->deviceId());
  co_await written;
}

}  // namespace velodia
