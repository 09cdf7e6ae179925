/*
 * Runs one simulated device's SyncEngine against a loopback fake cloud and checks when passes
 * start, how the outbox is split into pushes, and how pulls and snapshots move the cursor. A test
 * starts the device, changes settings or scripts the server's answers, then triggers a pass with
 * syncNow() or by advancing the manual clock. It judges the outcome from the engine's status, its
 * store and the server's request log. The engine's delays follow rig.clock, so they can be checked
 * to the millisecond. A pass ends asynchronously, so its results are read after settle(), which
 * the rig's own syncNow() and start() already include.
 */
#include "app/cloud/sync/sync_engine.h"
#include "tests/app/cloud/sync/sync_engine_rig.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::drainEvents;
using velodia::testing::FakeFault;
using velodia::testing::FakeReply;
using velodia::testing::FakeRequest;
using velodia::testing::SyncCloudRig;
using velodia::testing::waitUntil;

namespace {

// Faults are registered by route pattern with the family left open, while rig.requests() compares
// the concrete path, here "/v1/sync/velodia/pull".
const QString kEnginePullPattern = QStringLiteral("/v1/sync/{family}/pull");
const QString kEnginePushPattern = QStringLiteral("/v1/sync/{family}/push");

// Gives one number per push, in the order of the request log, so {100, 50} means two pushes with
// the fuller one first. A body without a "changes" array counts as 0.
QList<int> engineBatchSizes(const QList<FakeRequest>& pushes) {
  QList<int> sizes;
  for (const FakeRequest& r : pushes) sizes.append(int(r.json().value("changes").toArray().size()));
  return sizes;
}

// A value whose payload {"key": key, "value": ...} takes exactly `bytes`.
QString engineValueOfPayloadSize(const QString& key, int bytes) {
  // The empty frame takes 21 bytes and the key adds its UTF-8 length; each 'x' is one byte in
  // JSON. For "songs_sort" that is 31 bytes of overhead, so a payload of 65,536 bytes needs 65,505
  // letters. `bytes` must not be below the overhead.
  const int overhead = int(QByteArray(R"({"key":"","value":""})").size() + key.toUtf8().size());
  return QString(bytes - overhead, QLatin1Char('x'));
}

}  // namespace

// Each write restarts the two-second wait instead of starting a pass of its own, so three quick
// changes travel in one push.
TEST(SyncEngineScheduling, ABurstOfChangesGivesOnePassTwoSecondsAfterTheLast) {
  SyncCloudRig rig;
  auto a = rig.started();
  const int before = a->engine->passesStarted();
  a->write("theme_mode", "dark");
  rig.clock.advance(500);
  a->write("songs_sort", "artist");
  rig.clock.advance(500);
  a->write("albums_sort", "year");
  // The last write came at 1,000 ms, so the pass is due at 3,000 ms. This step stops at 2,999, and
  // the single millisecond after it must start the pass.
  rig.clock.advance(1'999);
  EXPECT_EQ(a->engine->passesStarted(), before);
  rig.clock.advance(1);
  EXPECT_EQ(a->engine->passesStarted(), before + 1);
  a->settle();
  EXPECT_EQ(a->engine->passesStarted(), before + 1);
  // The log still holds whatever start() sent, so only the last push is measured.
  const QList<FakeRequest> pushes = rig.requests("/v1/sync/velodia/push");
  ASSERT_FALSE(pushes.isEmpty());
  EXPECT_EQ(engineBatchSizes({pushes.last()}), QList<int>{3});
  EXPECT_EQ(a->outbox(), 0);
}

// Requests made while a pass runs are merged: however many arrive, one further pass serves them,
// so that changes made after the running pass read its data are still picked up.
TEST(SyncEngineScheduling, SyncNowDuringAPassAsksForOneMorePass) {
  SyncCloudRig rig;
  auto a = rig.started();
  const int before = a->engine->passesStarted();
  rig.cloud.server().fault("GET", kEnginePullPattern, FakeFault::hold());
  Task<void> first = a->engine->syncNow();
  // The first pass must be stopped inside its pull before the other two calls are made, otherwise
  // they would not test a call during a pass.
  ASSERT_TRUE(waitUntil([&] { return rig.cloud.server().heldCount() == 1; }));
  Task<void> second = a->engine->syncNow();
  Task<void> third = a->engine->syncNow();
  rig.cloud.server().releaseHeld();
  await(first);
  await(second);
  await(third);
  a->settle();
  // One pass for the first call and one shared by the second and third; a pass for each call would
  // give before + 3.
  EXPECT_EQ(a->engine->passesStarted(), before + 2);
}

// The delay doubles from 2 s and stays at 60 s once doubling would exceed it: 32 s would become 64
// s. A pass that succeeds clears the pending retry and the growth.
TEST(SyncEngineScheduling, NetworkFailuresBackOffAndASuccessStartsAgain) {
  SyncCloudRig rig;
  auto a = rig.started();
  // Eight cuts cover the pass started here and the seven retries of the loop below, so the pass
  // after the loop is the first one that gets through.
  rig.cloud.server().fault("GET", kEnginePullPattern, FakeFault::cut().times(8));
  a->syncNow();
  EXPECT_EQ(a->state(), SyncState::offline);
  ASSERT_TRUE(a->engine->currentStatus().error);
  EXPECT_EQ(a->engine->currentStatus().error->kind, "network");
  for (const qint64 delay : {2'000, 4'000, 8'000, 16'000, 32'000, 60'000, 60'000}) {
    SCOPED_TRACE(delay);
    EXPECT_EQ(a->engine->retryDelayMs(), delay);
    const int passes = a->engine->passesStarted();
    // One millisecond short of the delay nothing may start; the next millisecond must start
    // exactly one pass. Its failure sets the delay that the following round checks.
    rig.clock.advance(delay - 1);
    EXPECT_EQ(a->engine->passesStarted(), passes);
    rig.clock.advance(1);
    EXPECT_EQ(a->engine->passesStarted(), passes + 1);
    a->settle();
  }
  // The eighth failure waits 60 s too; the pass after it succeeds.
  rig.clock.advance(60'000);
  a->settle();
  EXPECT_EQ(a->state(), SyncState::idle);
  EXPECT_FALSE(a->engine->retryPending());
  // A single new failure must wait 2 s again. Without the reset it would continue at the 60 s cap.
  rig.cloud.server().fault("GET", kEnginePullPattern, FakeFault::cut());
  a->syncNow();
  EXPECT_EQ(a->engine->retryDelayMs(), 2'000);
}

// A delay named by the server is used as given, even above the engine's own 60 s cap. Server
// trouble without one starts the usual back-off, while a 400 schedules no retry, since repeating
// the same request would not help.
TEST(SyncEngineScheduling, RetryFollowsTheServerAndOnlyForServerTrouble) {
  const struct {
    const char* name;
    FakeFault fault;
    SyncState state;
    std::optional<qint64> retryMs;
  } cases[] = {
      {"503 with retry-after", FakeFault::error(503, "unavailable", "maintenance").withRetryAfter("120"),
       SyncState::error, 120'000},
      {"429 without retry-after", FakeFault::error(429, "busy", "rate_limited"), SyncState::error, 2'000},
      {"400 from the pull", FakeFault::error(400, "bad_request", "invalid_query"), SyncState::error,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncCloudRig rig;
    auto a = rig.started();
    rig.cloud.server().fault("GET", kEnginePullPattern, c.fault);
    a->syncNow();
    EXPECT_EQ(a->state(), c.state);
    ASSERT_TRUE(a->engine->currentStatus().error);
    EXPECT_EQ(a->engine->currentStatus().error->kind, "api");
    // For the 400 the optional is empty, so the test demands that no retry is pending instead of
    // checking its length.
    EXPECT_EQ(a->engine->retryPending(), c.retryMs.has_value());
    if (c.retryMs) {
      EXPECT_EQ(a->engine->retryDelayMs(), *c.retryMs);
    }
  }
  // After a delay the server gave, the next one doubles it within the cap.
  SyncCloudRig rig;
  auto a = rig.started();
  // The two faults are met in the order they are added: the 503 by the first pass, the cut by its
  // retry. Doubling 120,000 ms gives 240,000, which the cap brings down to 60,000.
  rig.cloud.server().fault("GET", kEnginePullPattern,
                           FakeFault::error(503, "unavailable", "maintenance").withRetryAfter("120"));
  rig.cloud.server().fault("GET", kEnginePullPattern, FakeFault::cut());
  a->syncNow();
  rig.clock.advance(120'000);
  a->settle();
  EXPECT_EQ(a->state(), SyncState::offline);
  EXPECT_EQ(a->engine->retryDelayMs(), 60'000);
}

// A family whose schema version is above the program's stops syncing altogether: no retry is
// planned, and neither a local change nor an explicit request starts a pass.
TEST(SyncEngineScheduling, NoPassRunsWhileTheServerNeedsANewerProgram) {
  SyncCloudRig rig;
  auto a = rig.started();
  rig.family().maxSchemaVersion = 2;
  a->syncNow();
  EXPECT_EQ(a->state(), SyncState::needsUpdate);
  EXPECT_FALSE(a->engine->retryPending());
  const int passes = a->engine->passesStarted();
  // The write and the 2,000 ms after it would normally start a scheduled pass, and syncNow() an
  // immediate one. Both ways have to stay shut.
  a->write("theme_mode", "dark");
  rig.clock.advance(2'000);
  a->syncNow();
  EXPECT_EQ(a->engine->passesStarted(), passes);
}

// Push.

TEST(SyncEnginePush, BatchesCloseAtTheirByteLimitAndOversizedRecordsAreDropped) {
  // The record limit is checked per payload and the batch limit over several: four payloads of
  // 60,000 bytes fit together and the fifth opens a second batch. An oversized record never
  // reaches the server.
  const struct {
    const char* name;
    QList<int> payloadBytes;  // one synced key each, in key order
    QList<int> batches;
    std::optional<QString> rejected;
  } cases[] = {
      {"exactly the record limit is sent, one byte more is dropped",
       {65'536, 65'537},
       {1},
       "payload_too_large"},
      {"four of 60,000 bytes fill a batch", {60'000, 60'000, 60'000, 60'000, 60'000}, {4, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncCloudRig rig;
    auto a = rig.started();
    // Drops the requests made by start(), so that the sizes below belong to this test's pass
    // alone.
    rig.cloud.server().clearRequests();
    const QStringList keys = {"songs_sort", "albums_sort", "player_bar_actions", "account_bar_actions",
                              "player_bar_menu_order"};
    // The clock stands still during these writes, so no scheduled pass can send some of them
    // early, and the one syncNow() finds them all in the outbox.
    for (int i = 0; i < c.payloadBytes.size(); ++i)
      a->write(keys[i], engineValueOfPayloadSize(keys[i], c.payloadBytes[i]));
    a->syncNow();
    EXPECT_EQ(engineBatchSizes(rig.requests("/v1/sync/velodia/push")), c.batches);
    // The oversized record leaves the outbox as well. If it stayed, each later pass would meet it
    // again. The pass still ends idle and reports the loss only through the status error.
    EXPECT_EQ(a->outbox(), 0);
    EXPECT_EQ(a->state(), SyncState::idle);
    const std::optional<SyncError> error = a->engine->currentStatus().error;
    EXPECT_EQ(error.has_value(), c.rejected.has_value());
    if (error && c.rejected) {
      EXPECT_EQ(error->kind, "record_rejected");
      EXPECT_EQ(error->message, *c.rejected);
    }
  }
}

// These records are small, so the count closes the batch before the byte limit can: 150 records go
// out as 100 and 50.
TEST(SyncEnginePush, ABatchHoldsAtMostAHundredRecords) {
  SyncCloudRig rig;
  auto a = rig.started();
  rig.cloud.server().clearRequests();
  // Uids of no synced key go out as deletions; they only need a place.
  QStringList uids;
  for (int i = 0; i < 150; ++i) uids.append(QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0')));
  // Goes straight to the outbox, since write() would need a real setting for each uid. The uids
  // are the numbers 0 to 149 padded to 32 digits, hence all different.
  await(a->engine->store().enqueueOutboxMany("settings", uids, rig.clock.nowMs()));
  a->syncNow();
  EXPECT_EQ(engineBatchSizes(rig.requests("/v1/sync/velodia/push")), (QList<int>{100, 50}));
  EXPECT_EQ(a->outbox(), 0);
}

// A refusal for a stamp in the future makes the engine restamp and push again, at most twice in a
// pass. The third refusal ends the pass with an error and keeps the record queued.
TEST(SyncEnginePush, StampsAheadOfTheServerAreCorrectedTwiceThenFail) {
  const struct {
    const char* name;
    qint64 tolerance;  // how far ahead the server accepts stamps
    int pushes;
    SyncState state;
  } cases[] = {
      {"a skewed clock is corrected and sent again", 60'000, 2, SyncState::idle},
      {"a server that refuses every stamp ends the pass", -10'000'000, 3, SyncState::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncCloudRig rig;
    auto a = rig.started();
    rig.cloud.server().clearRequests();
    // The device's stamps are now 600,000 ms ahead of the server, beyond the 60,000 allowed in the
    // first case. The second case's negative tolerance refuses even a stamp equal to the server's
    // time, so no correction can succeed.
    rig.cloud.setClockSkew(-600'000);  // the server is ten minutes behind
    rig.family().futureToleranceMs = c.tolerance;
    a->write("theme_mode", "dark");
    a->syncNow();
    EXPECT_EQ(rig.requests("/v1/sync/velodia/push").size(), c.pushes);
    EXPECT_EQ(a->state(), c.state);
    if (c.state == SyncState::error) {
      EXPECT_EQ(a->engine->currentStatus().error->message, "hlc_in_future");
      EXPECT_EQ(a->outbox(), 1);
    } else {
      EXPECT_EQ(rig.remote("theme_mode"), "dark");
      // The first 13 characters of a stamp are its milliseconds. Being below the device's own
      // clock shows that the corrected stamp was stored too, not just sent.
      EXPECT_LT(a->meta("settings_hlc:theme_mode")->left(13).toLongLong(), rig.clock.nowMs());
    }
  }
}

// One refused record must not hold back its neighbours: it is taken out, and the remaining two are
// pushed within the same pass.
TEST(SyncEnginePush, ARefusedRecordIsDroppedAndTheRestGoAgain) {
  SyncCloudRig rig;
  auto a = rig.started();
  rig.cloud.server().clearRequests();
  a->write("theme_mode", "dark");
  a->write("songs_sort", "artist");
  a->write("albums_sort", "year");
  rig.family().refuseChange = {413, 1, "payload_rejected"};
  a->syncNow();
  const QList<FakeRequest> pushes = rig.requests("/v1/sync/velodia/push");
  ASSERT_EQ(pushes.size(), 2);
  // The contents changed, so the second push needs an id of its own and cannot pass for a repeat
  // of the first.
  EXPECT_NE(pushes[0].json().value("batch_id"), pushes[1].json().value("batch_id"));
  EXPECT_EQ(engineBatchSizes(pushes), (QList<int>{3, 2}));
  // The server refuses index 1. The uid is read from the first push itself, so the test does not
  // depend on how the outbox orders records.
  const QString refusedUid =
      pushes[0].json().value("changes").toArray()[1].toObject().value("uid").toString();
  for (const QJsonValue& change : pushes[1].json().value("changes").toArray())
    EXPECT_NE(change.toObject().value("uid").toString(), refusedUid);
  EXPECT_EQ(a->outbox(), 0);
  EXPECT_EQ(a->state(), SyncState::idle);
  EXPECT_EQ(a->engine->currentStatus().error, (SyncError{"record_rejected", "payload_rejected", {}}));
}

// A 409 allows one more attempt under a new batch. A second one ends the pass with the record
// still queued, which keeps a stubborn server from causing an endless loop.
TEST(SyncEnginePush, ConflictsReleaseTheBatchOnceAndASecondEndsThePass) {
  const struct {
    const char* name;
    int conflicts;
    int pushes;
    SyncState state;
    qint64 outbox;
  } cases[] = {
      {"one conflict: sent again in a new batch", 1, 2, SyncState::idle, 0},
      {"a server that keeps answering 409", 50, 2, SyncState::error, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncCloudRig rig;
    auto a = rig.started();
    rig.cloud.server().clearRequests();
    a->write("theme_mode", "dark");
    // Taken before the push, to show below that the following pull still starts from the old
    // position.
    const qint64 cursor = a->engine->cursor();
    rig.family().conflicts = c.conflicts;
    a->syncNow();
    EXPECT_EQ(rig.requests("/v1/sync/velodia/push").size(), c.pushes);
    EXPECT_EQ(a->state(), c.state);
    EXPECT_EQ(a->outbox(), c.outbox);
    if (c.state == SyncState::idle) {
      // After a conflict the push does not move the cursor; the pull reads the batch back.
      EXPECT_EQ(rig.requests("/v1/sync/velodia/pull").last().query.queryItemValue("since").toLongLong(),
                cursor);
      EXPECT_EQ(a->engine->cursor(), rig.family().seq);
    } else {
      EXPECT_EQ(a->engine->currentStatus().error->status, 409);
    }
  }
}

// The pass pushes before it pulls. When the pushed records directly follow the cursor, nothing
// from other devices can lie between, so the cursor may jump over them.
TEST(SyncEnginePush, APushRightAfterTheCursorMovesIt) {
  SyncCloudRig rig;
  auto a = rig.started();
  a->write("theme_mode", "dark");
  // Cleared after the write and before the pass, so that first() below finds this pass's pull and
  // not one from start().
  rig.cloud.server().clearRequests();
  a->syncNow();
  EXPECT_EQ(a->engine->cursor(), rig.family().seq);
  EXPECT_EQ(a->meta("cursor"), QString::number(rig.family().seq));
  // Its own record is not pulled back: the pull starts after it.
  EXPECT_EQ(rig.requests("/v1/sync/velodia/pull").first().query.queryItemValue("since").toLongLong(),
            rig.family().seq);
}

// Pull and snapshot.

TEST(SyncEnginePull, AForgottenCursorReadsASnapshotThenPullsFromItsCursor) {
  // The account is filled before the device exists, so its very first pass starts at cursor 0 and
  // meets the refusal.
  SyncCloudRig rig;
  rig.addRemote("theme_mode", "dark", rig.clock.nowMs() - 5'000);
  rig.addRemote("songs_sort", "artist", rig.clock.nowMs() - 4'000);
  // Cursor 0 lies below 1 and counts as forgotten. With one record per page, the two records take
  // two snapshot requests, and the snapshot hands over cursor 2.
  rig.family().forgottenBelow = 1;
  rig.family().snapshotPageSize = 1;
  auto a = rig.device();
  a->storeSession(SyncCloudRig::kUser);
  a->start();
  QStringList calls;
  for (const FakeRequest& r : rig.cloud.server().requests()) {
    if (r.path == "/v1/sync/velodia/pull") calls.append("pull " + r.query.queryItemValue("since"));
    if (r.path == "/v1/sync/velodia/snapshot") calls.append("snapshot");
  }
  // The socket's hello may ask for one more pass after these.
  EXPECT_EQ(calls.mid(0, 4), (QStringList{"pull 0", "snapshot", "snapshot", "pull 2"}));
  EXPECT_EQ(a->setting("theme_mode"), "dark");
  EXPECT_EQ(a->setting("songs_sort"), "artist");
  EXPECT_EQ(a->engine->cursor(), 2);
  EXPECT_EQ(a->state(), SyncState::idle);
}

TEST(SyncEnginePull, ASnapshotRemovesAnUnqueuedLocalValueTheAccountLacks) {
  SyncCloudRig rig;
  auto a = rig.started();
  rig.addRemote("songs_sort", "artist", rig.clock.nowMs() - 5'000);
  // Stamped and sent long ago, but the account holds it no more.
  await(a->settings.store.writeSettingRaw("theme_mode", "dark"));
  // The stamp makes the value look synced by this device, while the raw write above leaves the
  // outbox empty. A queued value would be a change still to be sent, not one the account has lost.
  a->putMeta("settings_hlc:theme_mode", formatHlc({rig.clock.nowMs() - 9'000, 0, SyncCloudRig::kDeviceA}));
  // This mark alone makes the next pass read a snapshot, although the cursor is still valid.
  a->putMeta("snapshot_pending", "1");
  a->syncNow();
  EXPECT_EQ(a->setting("theme_mode"), std::nullopt);
  EXPECT_EQ(a->setting("songs_sort"), "artist");
  EXPECT_EQ(a->meta("snapshot_pending"), std::nullopt);
  // The removal follows the account; it is not sent back.
  EXPECT_EQ(a->outbox(), 0);
  EXPECT_EQ(a->engine->cursor(), rig.family().seq);
}

// Settings, stamps and cursor of a page stand or fall together. If the cursor moved on after a
// failed write, the page's records would never be pulled again.
TEST(SyncEnginePull, AFailedPageRollsBackWithItsCursor) {
  SyncCloudRig rig;
  auto a = rig.started();
  const qint64 cursor = a->engine->cursor();
  rig.addRemote("theme_mode", "dark", rig.clock.nowMs() - 5'000);
  rig.addRemote("songs_sort", "artist", rig.clock.nowMs() - 4'000);
  a->settings.backend->failWrites = true;
  a->syncNow();
  EXPECT_EQ(a->state(), SyncState::error);
  EXPECT_EQ(a->engine->currentStatus().error->kind, "internal");
  // The cursor is checked both in memory and in the database, as either one running ahead would
  // skip the page.
  EXPECT_EQ(a->engine->cursor(), cursor);
  EXPECT_EQ(a->meta("cursor"), QString::number(cursor));
  EXPECT_EQ(a->meta("settings_hlc:theme_mode"), std::nullopt);
  // The retry reads the same page again.
  a->settings.backend->failWrites = false;
  // Advances by exactly the delay the engine chose, so the retry comes from its own timer and not
  // from a new request.
  rig.clock.advance(a->engine->retryDelayMs());
  a->settle();
  EXPECT_EQ(a->state(), SyncState::idle);
  EXPECT_EQ(a->engine->cursor(), 2);
  EXPECT_EQ(a->setting("theme_mode"), "dark");
  EXPECT_EQ(a->setting("songs_sort"), "artist");
}
