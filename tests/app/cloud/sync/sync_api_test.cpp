/*
 * Drives the sync API client against the fake cloud of SyncRig. A test first sets the state of a
 * family, such as its refusals, page size or forgotten history, then awaits a call and checks both
 * the parsed result and the request the server saw. Successful replies arrive as push results,
 * pull pages or snapshot pages, and refusals as SyncApiException with status, message and details.
 * The sequence numbers handed out by pushes are the same ones that pulls use as cursors.
 */
#include "app/cloud/sync/sync_api.h"
#include "tests/app/cloud/sync/sync_test_rig.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::FakeFault;
using velodia::testing::FakeReply;
using velodia::testing::FakeRequest;
using velodia::testing::SyncRig;

namespace {

// The caller chooses the milliseconds of the stamp, which lets a test place a change ahead of the
// server's clock; the device is the rig's own.
SyncChange apiChange(const QString& key, const QString& value, qint64 ms) {
  return {"settings",
          settingUid(key),
          formatHlc({ms, 0, SyncRig::kDevice}),
          false,
          1,
          QJsonObject{{"key", key}, {"value", value}}};
}

// Returns a reference, not a copy; the tests read it before making their next call.
const FakeRequest& apiLastRequest(SyncRig& rig) {
  return rig.account.cloud.server().requests().back();
}

// Returns the refusal for inspection. A task that succeeds ends in the runtime_error below, so a
// missing refusal fails the test, and other exception types pass through untouched.
template <typename T>
SyncApiException apiFailureOf(const Task<T>& task) {
  try {
    await(task);
  } catch (const SyncApiException& e) {
    return e;
  }
  throw std::runtime_error("no API failure");
}

}  // namespace

TEST(SyncApi, PushesInKeyOrderAndReadsTheSequenceBack) {
  SyncRig rig;
  const qint64 now = rig.clock().nowMs();
  const PushRequest request{
      "b1", 0, {apiChange("theme_mode", "dark", now), apiChange("songs_sort", "title", now)}};
  const PushResult first = await(rig.api.pushChanges("velodia", request));
  EXPECT_EQ(first.firstSeq, 1);
  EXPECT_EQ(first.acceptedUntilSeq, 2);
  EXPECT_FALSE(first.replayed);
  const FakeRequest& sent = apiLastRequest(rig);
  EXPECT_EQ(sent.header("authorization").left(7), "Bearer ");
  // Compares raw text, because parsing the body would lose the order of the keys that is being
  // checked.
  EXPECT_TRUE(sent.body.startsWith(
      "{\"batch_id\":\"b1\",\"cursor\":0,\"changes\":[{\"entity\":\"settings\",\"uid\""));

  // The same batch again is only answered again.
  const PushResult again = await(rig.api.pushChanges("velodia", request));
  EXPECT_TRUE(again.replayed);
  EXPECT_EQ(again.firstSeq, 1);
  // Still 2: the repeated batch id got its old numbers back and stored nothing new.
  EXPECT_EQ(rig.family("velodia").seq, 2);

  // Rejections in the reply's list leave the others stored.
  rig.family("velodia").rejectPositions = {1};
  const PushResult partly = await(rig.api.pushChanges("velodia", {"b2", 2, request.changes}));
  // Of the two changes only position 0 is stored. It gets number 3, so the first and the last
  // accepted number are the same.
  EXPECT_EQ(partly.rejected, QList<int>{1});
  EXPECT_EQ(partly.firstSeq, 3);
  EXPECT_EQ(partly.acceptedUntilSeq, 3);
}

TEST(SyncApi, PushRefusalsCarryWhatTheEngineBranchesOn) {
  SyncRig rig;
  // Puts the server ten minutes (600,000 ms) behind the device, so a stamp made from the device's
  // present time lies in the server's future.
  rig.account.cloud.setClockSkew(-10 * 60'000);
  const qint64 now = rig.clock().nowMs();
  const SyncApiException future =
      apiFailureOf(rig.api.pushChanges("velodia", {"b1", 0, {apiChange("theme_mode", "dark", now)}}));
  EXPECT_EQ(future.status, 400);
  EXPECT_EQ(future.message, "hlc_in_future");
  // The details carry the server's own time, from which a client can work out how far its clock is
  // off.
  EXPECT_EQ(jsonEntry(future.details, "server_time")->toInteger(), now - 10 * 60'000);

  rig.account.cloud.setClockSkew(0);
  rig.family("velodia").conflicts = 1;
  EXPECT_EQ(
      apiFailureOf(rig.api.pushChanges("velodia", {"b2", 0, {apiChange("theme_mode", "dark", now)}})).status,
      409);
  rig.family("velodia").refuseChange = {{413, 1, "payload_too_large"}};
  const SyncApiException refused = apiFailureOf(rig.api.pushChanges(
      "velodia", {"b3", 0, {apiChange("theme_mode", "dark", now), apiChange("songs_sort", "x", now)}}));
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.message, "payload_too_large");
  EXPECT_EQ(jsonEntry(refused.details, "index")->toInteger(), 1);
  // A refusal that names an index turns the whole batch away, so even the good change at position
  // 0 got no number. This differs from rejected positions, where the rest is stored.
  EXPECT_EQ(rig.family("velodia").seq, 0);

  rig.family("corvelle").refusal = 404;
  EXPECT_EQ(apiFailureOf(rig.api.pullChanges("corvelle", 0)).status, 404);
}

TEST(SyncApi, PullsPageByPageFromTheCursor) {
  SyncRig rig;
  const QString other = QStringLiteral("ffffffffffffffffffffffffffffffff");
  // One more than the page limit of 500, so the first page is full and ends at cursor 500, and the
  // second holds the single row left.
  for (int i = 0; i < 501; ++i)
    rig.families.addChange(
        SyncRig::kUser, "velodia",
        {"settings", QString::number(i), formatHlc({i + 1, 0, other}), true, 1, QJsonValue(), 0, other});
  const PullPage page = await(rig.api.pullChanges("velodia", 0));
  EXPECT_EQ(page.changes.size(), 500);
  EXPECT_TRUE(page.hasMore);
  EXPECT_EQ(page.nextCursor, 500);
  EXPECT_EQ(page.changes[0].deviceId, other);
  const FakeRequest& sent = apiLastRequest(rig);
  EXPECT_EQ(sent.query.queryItemValue("since"), "0");
  EXPECT_EQ(sent.query.queryItemValue("limit"), "500");

  const PullPage rest = await(rig.api.pullChanges("velodia", 500));
  EXPECT_EQ(rest.changes.size(), 1);
  EXPECT_FALSE(rest.hasMore);

  // History below 100 is gone, so a pull from cursor 0 can no longer be answered without a gap and
  // gets 410.
  rig.family("velodia").forgottenBelow = 100;
  EXPECT_EQ(apiFailureOf(rig.api.pullChanges("velodia", 0)).status, 410);
}

TEST(SyncApi, SnapshotsArePagedByTheServersToken) {
  SyncRig rig;
  rig.family("velodia").snapshotPageSize = 2;
  for (const char* key : {"theme_mode", "songs_sort", "albums_sort"})
    rig.families.addChange(SyncRig::kUser, "velodia",
                           {"settings", settingUid(key), formatHlc({1, 0, SyncRig::kDevice}), false, 1,
                            QJsonObject{{"key", key}, {"value", "v"}}, 0, SyncRig::kDevice});
  const SnapshotPage first = await(rig.api.fetchSnapshot("velodia", std::nullopt));
  // The first page is asked for without a token; later pages pass on the one the server returned.
  EXPECT_FALSE(apiLastRequest(rig).query.hasQueryItem("after"));
  EXPECT_EQ(first.state.size(), 2);
  ASSERT_TRUE(first.hasMore && first.nextAfter);
  // The cursor is 3 although this page holds two rows: it stands for the whole state, not for the
  // last row of the page.
  EXPECT_EQ(first.cursor, 3);
  const SnapshotPage second = await(rig.api.fetchSnapshot("velodia", first.nextAfter));
  EXPECT_EQ(second.state.size(), 1);
  EXPECT_FALSE(second.hasMore);
  EXPECT_EQ(second.nextAfter, std::nullopt);

  // This reply has only a state and has_more. It has to raise a format error, not pass as an empty
  // snapshot with a made-up cursor.
  rig.account.cloud.server().fault(
      "GET", "/v1/sync/{family}/snapshot",
      FakeFault::reply(FakeReply::json(200, {{"state", QJsonArray{}}, {"has_more", false}})));
  EXPECT_THROW(await(rig.api.fetchSnapshot("velodia", std::nullopt)), SyncReplyFormatException);
}

TEST(SyncApi, AnExpiredTokenIsRefreshedOnce) {
  SyncRig rig;
  rig.account.cloud.expireAccessTokens();
  const PullPage page = await(rig.api.pullChanges("velodia", 0));
  EXPECT_TRUE(page.changes.isEmpty());
  // The caller sees an ordinary page; the refresh happens inside the call, and exactly one is
  // made.
  EXPECT_EQ(rig.account.cloud.server().requestCount("POST", "/v1/auth/refresh"), 1);
}
