/*
 * Issues stamps for local changes and moves the clock past stamps made elsewhere. Both work on one
 * pair, last_ and counter_: a tick takes the larger of the adjusted wall time and last_, and an
 * absorbed stamp raises the pair, so the next tick sorts after it. Only learnServerTime() and
 * restoreClock() can set the pair back. Changes of the pair report through changed(), except a
 * restore.
 */
#include "app/cloud/sync/hybrid_clock.h"

#include "app/storage/hex_id.h"

#include <QRegularExpression>

namespace velodia {

namespace {
constexpr int kHlcMaxCounter = 0xFFFF;
}  // namespace

QString formatHlc(const HlcStamp& stamp) {
  return QStringLiteral("%1-%2-%3")
      .arg(stamp.ms, 13, 10, QLatin1Char('0'))
      .arg(stamp.counter, 4, 16, QLatin1Char('0'))
      .arg(stamp.device);
}

int compareHlc(const HlcStamp& a, const HlcStamp& b) {
  return formatHlc(a).compare(formatHlc(b));
}

bool isWellFormedHlc(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9]{13}-[0-9a-f]{4}-[0-9a-f]{32}$"));
  return pattern.match(text).hasMatch();
}

const QString& zeroHlc() {
  static const QString zero = QStringLiteral("0000000000000-0000-00000000000000000000000000000000");
  return zero;
}

HybridClock::HybridClock(Clock& wall) : wall_(&wall), deviceId_(newHexId()) {}

// When the wall time has not passed last_, the counter separates the stamps. At last_ 1000 and
// counter ffff the next stamp is 1001-0000, since a fifth hex digit would break the text order.
HlcStamp HybridClock::tickHlc() {
  const qint64 now = clockNowMs();
  if (now > last_) {
    last_ = now;
    counter_ = 0;
  } else if (counter_ >= kHlcMaxCounter) {
    last_ += 1;
    counter_ = 0;
  } else {
    counter_ += 1;
  }
  changed();
  return {last_, counter_, deviceId_};
}

void HybridClock::observeHlc(const QString& text) {
  if (!isWellFormedHlc(text)) return;
  if (text.left(13).toLongLong() > clockNowMs() + kFutureLimitMs) return;
  absorb(text);
}

// Applies no future limit itself, so callers filter first. The device part is ignored: the next
// tick raises the counter, which already outranks it.
void HybridClock::absorb(const QString& text) {
  if (!isWellFormedHlc(text)) return;
  const qint64 ms = text.left(13).toLongLong();
  const int counter = text.mid(14, 4).toInt(nullptr, 16);
  if (ms > last_) {
    last_ = ms;
    counter_ = counter;
  } else if (ms == last_ && counter > counter_) {
    counter_ = counter;
  } else {
    return;
  }
  changed();
}

// The fresh tick moves the clock even when the floor turns out higher. A floor of 5000-000a then
// gives 5000-000b, and 5000-ffff gives 5001-0000.
HlcStamp HybridClock::tickAbove(const QString& floor) {
  const HlcStamp fresh = tickHlc();
  if (!isWellFormedHlc(floor) || formatHlc(fresh) > floor) return fresh;
  const qint64 ms = floor.left(13).toLongLong();
  const int counter = floor.mid(14, 4).toInt(nullptr, 16);
  const HlcStamp above =
      counter >= 0xFFFF ? HlcStamp{ms + 1, 0, deviceId_} : HlcStamp{ms, counter + 1, deviceId_};
  if (above.ms <= clockNowMs() + kFutureLimitMs) {
    last_ = above.ms;
    counter_ = above.counter;
    changed();
  }
  return above;
}

HlcBatchScan scanHlcBatch(const QStringList& stamps, qint64 limitMs) {
  HlcBatchScan scan;
  for (const QString& stamp : stamps) {
    const QStringView head = QStringView(stamp).left(13);
    bool decimal = head.size() == 13;
    for (QChar c : head)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) decimal = false;
    if (!decimal) {
      // The newest stamp found before this one is kept, and advanceClockFromScan() absorbs it
      // before it throws.
      scan.malformedTime = true;
      break;
    }
    if (head.toLongLong() > limitMs || !isWellFormedHlc(stamp)) continue;
    // Time and counter are fixed-width digits, so their text orders them.
    if (!scan.newest || QStringView(stamp).left(18) > QStringView(*scan.newest).left(18)) scan.newest = stamp;
  }
  return scan;
}

void HybridClock::advanceClockFromEntries(const QStringList& stamps, std::optional<qint64> headServerTimeMs) {
  advanceClockFromScan(scanHlcBatch(stamps, entryStampLimitMs(headServerTimeMs)));
}

qint64 HybridClock::entryStampLimitMs(std::optional<qint64> headServerTimeMs) const {
  return headServerTimeMs.value_or(wall_->nowMs()) + kFutureLimitMs;
}

void HybridClock::advanceClockFromScan(const HlcBatchScan& scan) {
  if (scan.newest) absorb(*scan.newest);
  if (scan.malformedTime) throw HlcFormatException();
}

// May move last_ backwards, which a clock that ran ahead needs. With the wall at 10,000 and the
// server at 7,000 the offset becomes -3,000.
void HybridClock::learnServerTime(std::optional<qint64> serverTimeMs) {
  const qint64 raw = wall_->nowMs();
  const qint64 server = serverTimeMs.value_or(raw);
  offsetMs_ = server - raw;
  last_ = server;
  counter_ = 0;
  changed();
}

void HybridClock::restoreClock(qint64 last, int counter, qint64 offsetMs) {
  last_ = last;
  counter_ = counter;
  offsetMs_ = offsetMs;
}

void HybridClock::changed() {
  if (changeHook_) changeHook_();
}

}  // namespace velodia
