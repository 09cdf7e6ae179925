/*
 * Tests the hybrid clock, whose stamps combine milliseconds, a hex counter and a device id, and
 * the keeper that stores its state. Ticks and observed stamps move the clock forward and call a
 * change hook; the tests set the wall clock by hand and compare the resulting time and counter.
 * The persistence tests go through the meta table, where hlc_last holds time and counter, and
 * hlc_offset_ms the correction to server time.
 */
#include "app/cloud/sync/hybrid_clock.h"
#include "app/cloud/sync/hybrid_clock_persistence.h"
#include "tests/app/cloud/sync/sync_test_rig.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::drainEvents;
using velodia::testing::SyncRig;
using velodia::testing::waitUntil;

namespace {

const QString kHlcDevice = QStringLiteral("00112233445566778899aabbccddeeff");

struct ClockRig {
  ManualClock wall{1'700'000'000'000};
  HybridClock clock{wall};
  int hooks = 0;
  ClockRig() {
    clock.setDeviceId(kHlcDevice);
    clock.setChangeHook([this] { ++hooks; });
  }
};

QString stampAt(qint64 ms, const QString& counter = QStringLiteral("0000")) {
  // The first 14 characters are the 13 digits and their dash. The counter is put in as raw text so
  // that tests can also pass forms formatHlc would not write, such as upper-case hex.
  return formatHlc({ms, 0, kHlcDevice}).left(14) + counter + QLatin1Char('-') + kHlcDevice;
}

}  // namespace

TEST(HybridClock, CountsWithinAStillMillisecondAndMovesOnAfterTheLastCounter) {
  ClockRig rig;
  EXPECT_EQ(rig.clock.tickHlc(), (HlcStamp{rig.wall.nowMs(), 0, kHlcDevice}));
  for (int expected : {1, 2, 3}) EXPECT_EQ(rig.clock.tickHlc().counter, expected);

  // 0xFFFF is the highest counter that fits four hex digits, so the next stamp borrows a
  // millisecond and starts again at 0.
  rig.clock.restoreClock(rig.wall.nowMs(), 0xFFFF, 0);
  const HlcStamp next = rig.clock.tickHlc();
  EXPECT_EQ(next.ms, rig.wall.nowMs() + 1);
  EXPECT_EQ(next.counter, 0);
  EXPECT_TRUE(rig.clock.nextHlcText().startsWith(QString::number(rig.wall.nowMs() + 1) + "-0001-"));
}

TEST(HybridClock, AWallClockGoingBackNeverLowersAStamp) {
  ClockRig rig;
  QString previous = rig.clock.nextHlcText();
  // The wall clock stays below its starting value through all four steps, so the time in the stamp
  // stands still and the counter alone makes each one greater.
  for (qint64 step : {-5'000, -1, 3, -60'000}) {
    rig.wall.setNow(rig.wall.nowMs() + step);
    const QString stamp = rig.clock.nextHlcText();
    EXPECT_GT(stamp, previous);
    previous = stamp;
  }
}

TEST(HybridClock, TextForm) {
  EXPECT_EQ(formatHlc({5, 10, kHlcDevice}), "0000000000005-000a-" + kHlcDevice);
  EXPECT_TRUE(isWellFormedHlc(formatHlc({5, 10, kHlcDevice})));
  EXPECT_TRUE(isWellFormedHlc(zeroHlc()));
  // In turn: upper-case hex, a time without padding, a device id one character short and an empty
  // text. The fixed form matters because stamps are also compared as plain text.
  const QStringList bads{QString("0000000000005-000A-") + kHlcDevice, QString("5-000a-") + kHlcDevice,
                         QString("0000000000005-000a-") + kHlcDevice.left(31), QString()};
  for (const QString& bad : bads) EXPECT_FALSE(isWellFormedHlc(bad)) << bad.toStdString();
  ClockRig rig;
  EXPECT_LT(zeroHlc(), rig.clock.nextHlcText());
  EXPECT_LT(compareHlc({5, 10, kHlcDevice}, {5, 11, kHlcDevice}), 0);
}

TEST(HybridClock, ObservingStampsThatAreNotNewerWritesNothing) {
  ClockRig rig;
  const qint64 now = rig.wall.nowMs();
  rig.clock.restoreClock(now, 5, 0);
  // Equal, lower counter, older time with a high counter, upper-case hex and no stamp at all. The
  // hook must stay silent for each, as it is what leads to a write.
  const QString cases[] = {stampAt(now, "0005"), stampAt(now, "0004"), stampAt(now - 1, "ffff"),
                           stampAt(now, "000A"), QStringLiteral("garbage")};
  for (const QString& stamp : cases) {
    rig.clock.observeHlc(stamp);
    EXPECT_EQ(rig.hooks, 0) << stamp.toStdString();
    EXPECT_EQ(rig.clock.counter(), 5);
  }
  rig.clock.observeHlc(stampAt(now, "0007"));
  EXPECT_EQ(rig.clock.counter(), 7);
  EXPECT_EQ(rig.hooks, 1);
}

TEST(HybridClock, ANewerStampIsTakenAsItIsAndCountedOn) {
  ClockRig rig;
  const qint64 ahead = rig.wall.nowMs() + 1'000;
  rig.clock.observeHlc(stampAt(ahead, "0009"));
  EXPECT_EQ(rig.clock.last(), ahead);
  EXPECT_EQ(rig.clock.counter(), 9);
  // The wall clock is still 1 s behind the observed stamp, so the tick keeps that time and counts
  // from 9 to 10.
  EXPECT_EQ(rig.clock.tickHlc(), (HlcStamp{ahead, 10, kHlcDevice}));
}

// One record stamped far ahead must not lift every later stamp of this
// device above all others for good.
TEST(HybridClock, StampsMoreThanAnHourPastTheServersTimeAreNotAbsorbed) {
  ClockRig rig;
  const qint64 now = rig.wall.nowMs();
  rig.clock.observeHlc(QStringLiteral("9999999999999-0000-") + kHlcDevice);
  // One millisecond past the limit is already too far, while 59 minutes below is accepted.
  rig.clock.observeHlc(stampAt(now + HybridClock::kFutureLimitMs + 1));
  EXPECT_EQ(rig.clock.last(), 0);
  rig.clock.observeHlc(stampAt(now + 59 * 60'000));
  EXPECT_EQ(rig.clock.last(), now + 59 * 60'000);

  // The limit follows the server's time as learnt from a refused push.
  ClockRig ahead;
  ahead.clock.learnServerTime(ahead.wall.nowMs() + 2 * 3'600'000);
  // This is 2 h 30 min past the wall clock but 30 min past the learnt server time, so it is within
  // the limit.
  const qint64 farStamp = ahead.wall.nowMs() + 2 * 3'600'000 + 30 * 60'000;
  ahead.clock.observeHlc(stampAt(farStamp));
  EXPECT_EQ(ahead.clock.last(), farStamp);
}

TEST(HybridClock, CatalogueBatchesSkipStampsAnHourPastTheHead) {
  ClockRig rig;
  const qint64 now = rig.wall.nowMs();
  // A stamp that is too far ahead is skipped without ending the batch; the 59 minute one after it
  // still counts.
  rig.clock.advanceClockFromEntries({stampAt(now + 2 * 3'600'000), stampAt(now + 59 * 60'000)}, std::nullopt);
  EXPECT_EQ(rig.clock.last(), now + 59 * 60'000);

  // After a head, its server time is the base however long ago it was read.
  ClockRig headed;
  const qint64 head = headed.wall.nowMs() - 5 * 3'600'000;
  // 61 minutes past the head is refused even though it lies almost four hours behind the wall
  // clock: with a head given, the wall clock plays no part in the limit.
  headed.clock.advanceClockFromEntries({stampAt(head + 61 * 60'000)}, head);
  EXPECT_EQ(headed.clock.last(), 0);
  headed.clock.advanceClockFromEntries({stampAt(head + 30 * 60'000)}, head);
  EXPECT_EQ(headed.clock.last(), head + 30 * 60'000);

  EXPECT_THROW(
      rig.clock.advanceClockFromEntries({QStringLiteral("17000000x0000-0000-") + kHlcDevice}, std::nullopt),
      HlcFormatException);
}

TEST(HybridClock, ABatchMovesTheClockAsItsStampsOneByOneWould) {
  // Large batches are scanned on a worker and only the newest stamp is
  // absorbed; the clock must end where absorbing each in turn leaves it.
  const qint64 t = 1'700'000'000'000;
  const QString notDecimal = QStringLiteral("17000000x0000-0000-") + kHlcDevice;
  struct Case {
    const char* name;
    QStringList stamps;
    qint64 last;
    int counter;
    bool throws;
  };
  const QList<Case> cases{
      {"empty", {}, 0, 0, false},
      {"newest in the middle",
       {stampAt(t + 5), stampAt(t + 9, "0001"), stampAt(t + 9), stampAt(t + 2)},
       t + 9,
       1,
       false},
      {"counter within one millisecond",
       {stampAt(t, "00ff"), stampAt(t, "0100"), stampAt(t, "000a")},
       t,
       0x100,
       false},
      {"upper-case hex is skipped", {stampAt(t), stampAt(t + 1, "00AB")}, t, 0, false},
      {"an hour past the wall clock is skipped",
       {stampAt(t + 2 * 3'600'000), stampAt(t + 59 * 60'000)},
       t + 59 * 60'000,
       0,
       false},
      {"a time that is not decimal ends the batch",
       {stampAt(t + 3), notDecimal, stampAt(t + 8)},
       t + 3,
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockRig rig;
    if (c.throws)
      EXPECT_THROW(rig.clock.advanceClockFromEntries(c.stamps, std::nullopt), HlcFormatException);
    else
      rig.clock.advanceClockFromEntries(c.stamps, std::nullopt);
    EXPECT_EQ(rig.clock.last(), c.last);
    EXPECT_EQ(rig.clock.counter(), c.counter);
  }
}

TEST(HybridClock, AServerTimeCorrectionSetsTheOffset) {
  ClockRig rig;
  rig.clock.learnServerTime(rig.wall.nowMs() + 1'000);
  EXPECT_EQ(rig.clock.offsetMs(), 1'000);
  rig.wall.advance(10'000);
  // The wall clock has moved on by 10 s and the offset is still added on top of it.
  EXPECT_EQ(rig.clock.tickHlc().ms, rig.wall.nowMs() + 1'000);
  rig.clock.learnServerTime(std::nullopt);
  EXPECT_EQ(rig.clock.offsetMs(), 0);
}

TEST(HybridClockPersistence, ABurstOfStampsIsWrittenOnceAndABatchAtItsEnd) {
  SyncRig rig;
  HybridClockPersistence keeper(rig.hlc, rig.store);
  rig.hlc.restoreClock(42, 0x1f, 0);
  // The wall clock at 40 is behind the restored 42, so both ticks raise the counter alone: 1f, 20,
  // 21 in hex, which gives "42-21".
  rig.clock().setNow(40);
  rig.hlc.tickHlc();
  rig.hlc.tickHlc();
  EXPECT_TRUE(keeper.dirty());
  // The write is several store round trips; the offset goes last.
  ASSERT_TRUE(waitUntil([&rig] { return rig.meta("hlc_offset_ms").has_value(); }));
  EXPECT_EQ(rig.meta("hlc_last"), "42-21");
  EXPECT_EQ(rig.meta("hlc_offset_ms"), "0");

  // Server time 1000 against a wall clock of 40 gives the offset 960 that is stored once the batch
  // is over.
  rig.hlc.learnServerTime(1'000);
  await(keeper.runClockBatch<int>([&rig]() -> Task<int> {
    rig.hlc.tickHlc();
    // Nothing is written while the batch runs.
    EXPECT_EQ(rig.meta("hlc_offset_ms"), "0");
    return readyTask(1);
  }));
  EXPECT_EQ(rig.meta("hlc_last"), "1000-1");
  EXPECT_EQ(rig.meta("hlc_offset_ms"), "960");
}

TEST(HybridClockPersistence, RestoresWhatWasStoredAndZeroForTheRest) {
  struct Case {
    std::optional<QString> last, offset;
    qint64 ms;
    int counter;
    qint64 offsetMs;
  };
  // The counter is read as hex, so 1f is 31. A last value without a counter counts as unreadable
  // and restores 0, and the two entries are judged apart: "x-zz" does not stop the offset 7 from
  // being taken.
  const Case cases[] = {{"42-1f", "-250", 42, 31, -250},
                        {"42", "x", 0, 0, 0},
                        {std::nullopt, std::nullopt, 0, 0, 0},
                        {"x-zz", "7", 0, 0, 7}};
  for (const Case& c : cases) {
    SyncRig rig;
    HybridClockPersistence keeper(rig.hlc, rig.store);
    rig.putMeta("hlc_last", c.last);
    rig.putMeta("hlc_offset_ms", c.offset);
    // The device id is set before restoring, and restoreClockFromStore is expected to leave it in
    // hlc_device.
    rig.hlc.setDeviceId(SyncRig::kDevice);
    await(keeper.restoreClockFromStore());
    EXPECT_EQ(rig.hlc.last(), c.ms);
    EXPECT_EQ(rig.hlc.counter(), c.counter);
    EXPECT_EQ(rig.hlc.offsetMs(), c.offsetMs);
    EXPECT_EQ(rig.meta("hlc_device"), SyncRig::kDevice);
  }
}
