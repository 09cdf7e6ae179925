#pragma once

#include "app/core/clock.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace velodia {

// One stamp of the hybrid logical clock.
struct HlcStamp {
  qint64 ms = 0;
  int counter = 0;
  QString device;

  bool operator==(const HlcStamp&) const = default;
};

// 13 digits of milliseconds, "-", 4 lower-case hex digits of counter, "-",
// the device id. Stamps sort as these texts.
QString formatHlc(const HlcStamp& stamp);
int compareHlc(const HlcStamp& a, const HlcStamp& b);
// "^\d{13}-[0-9a-f]{4}-[0-9a-f]{32}$"; upper-case hex is malformed.
bool isWellFormedHlc(const QString& text);
// Sorts before every stamp the clock can issue: values that must lose to any
// remote one carry it.
const QString& zeroHlc();

// A catalogue stamp whose time part is not a decimal number.
class HlcFormatException : public std::runtime_error {
 public:
  HlcFormatException() : std::runtime_error("HlcFormatException") {}
};

// What a batch of stamps does to the clock, worked out on any thread: the
// newest stamp that would be absorbed (malformed ones and those past the limit
// are not) and whether a time part that is not decimal ends the batch there.
struct HlcBatchScan {
  std::optional<QString> newest;
  bool malformedTime = false;
};
HlcBatchScan scanHlcBatch(const QStringList& stamps, qint64 limitMs);

// The process's one hybrid logical clock: stamps that never go backwards on
// this device and order changes made on different devices. Runs on the UI
// thread only.
class HybridClock {
 public:
  // Stamps far ahead of the server's time are never absorbed, so that one bad
  // record cannot lift every later stamp of this device above all others.
  static constexpr qint64 kFutureLimitMs = 3'600'000;

  // `wall` is read at every stamp; the device id starts random.
  explicit HybridClock(Clock& wall);

  // Called after every change of the clock's state.
  void setChangeHook(std::function<void()> hook) { changeHook_ = std::move(hook); }

  const QString& deviceId() const { return deviceId_; }
  void setDeviceId(QString id) { deviceId_ = std::move(id); }
  qint64 last() const { return last_; }
  int counter() const { return counter_; }
  qint64 offsetMs() const { return offsetMs_; }

  // The wall clock plus the offset learnt from the server.
  qint64 clockNowMs() const { return wall_->nowMs() + offsetMs_; }

  HlcStamp tickHlc();
  QString nextHlcText() { return formatHlc(tickHlc()); }
  // A fresh stamp that sorts after `floor` too. The clock follows a floor
  // within the future limit; one beyond it yields a one-off stamp.
  HlcStamp tickAbove(const QString& floor);

  // Absorbs a stamp made elsewhere. Malformed texts, and stamps more than an
  // hour past the estimated server time, change nothing.
  void observeHlc(const QString& text);

  // Absorbs the stamps of a batch of catalogue entries, skipping those more
  // than an hour past `headServerTimeMs` (the raw wall clock without a head).
  // Throws HlcFormatException for a stamp whose time part is not decimal.
  void advanceClockFromEntries(const QStringList& stamps, std::optional<qint64> headServerTimeMs);
  // The same in two halves, so that a large batch is scanned on a worker: the
  // limit to scan against, then the scan's outcome.
  qint64 entryStampLimitMs(std::optional<qint64> headServerTimeMs) const;
  void advanceClockFromScan(const HlcBatchScan& scan);

  // The server refused stamps ahead of its time: the offset follows the
  // server's time (the raw wall clock when the server gave none) and the next
  // stamps start there.
  void learnServerTime(std::optional<qint64> serverTimeMs);

  // The persisted state, set at engine start without calling the hook.
  void restoreClock(qint64 last, int counter, qint64 offsetMs);

 private:
  void changed();
  void absorb(const QString& text);

  Clock* wall_;
  std::function<void()> changeHook_;
  QString deviceId_;
  qint64 last_ = 0;
  int counter_ = 0;
  qint64 offsetMs_ = 0;
};

}  // namespace velodia
