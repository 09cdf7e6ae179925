/*
 * Table-driven checks of three planning steps of a push: which outbox rows go into a batch
 * (planPush), what follows a refusal (planPushRefusal) and what an accepted reply does to the
 * cursor (planPushAck). The small builders make candidates, and planAll feeds them to planPush one
 * at a time, handing the growing plan in and taking it back. uidsOf and dropsOf then reduce the
 * plan to strings that a table row can hold. No store, clock or server is set up, so each
 * expectation follows from the arguments alone.
 */
#include "app/cloud/sync/push_plan.h"

#include <gtest/gtest.h>

using namespace velodia;

namespace {

const QString kSettings = QStringLiteral("settings");

// The payload weighs payloadChars + 8 bytes as compact JSON, so the default row is 9 bytes. The
// stamp is derived from the uid ("h-a" for "a"), which lets a test see whose version ended up in a
// record.
PushCandidate setting(const QString& uid, int payloadChars = 1, std::optional<QString> batch = std::nullopt) {
  QJsonObject payload{{QStringLiteral("v"), QString(payloadChars, QLatin1Char('x'))}};
  return {OutboxEntry{kSettings, uid, batch}, true,
          LocalSettingRecord{QStringLiteral("h-") + uid, false, payload}};
}

// The deleted record still holds a payload, so expecting std::nullopt for it in
// RecordsCarryTheLocalVersion proves that the plan strips it.
PushCandidate deletedSetting(const QString& uid) {
  return {OutboxEntry{kSettings, uid, std::nullopt}, true,
          LocalSettingRecord{QStringLiteral("h-") + uid, true, QJsonObject{{QStringLiteral("v"), 1}}}};
}

// A known entity without a local record. The plan has to make the tombstone up itself, with no
// stamp to copy.
PushCandidate goneSetting(const QString& uid) {
  return {OutboxEntry{kSettings, uid, std::nullopt}, true, std::nullopt};
}

// The false flag is what leads to the "entity_unknown" drop; a missing record alone gives a
// tombstone, as goneSetting shows.
PushCandidate unknownEntity(const QString& uid) {
  return {OutboxEntry{QStringLiteral("playlists"), uid, std::nullopt}, false, std::nullopt};
}

QStringList uidsOf(const QList<OutboxEntry>& rows) {
  QStringList uids;
  for (const OutboxEntry& row : rows) uids.append(row.uid);
  return uids;
}

QStringList dropsOf(const PushBatchPlan& plan) {
  QStringList drops;
  for (const PushDrop& drop : plan.drops) drops.append(drop.row.uid + QLatin1Char(':') + drop.reason);
  return drops;
}

// The rows of one outbox read, offered in order until the batch is full.
PushBatchPlan planAll(const QList<PushCandidate>& candidates, bool resumed, const PushLimits& limits) {
  PushBatchPlan plan;
  for (const PushCandidate& candidate : candidates) {
    plan = planPush(std::move(plan), candidate, resumed, limits);
    // Rows after this point are neither taken nor dropped, which is why the trailing "p" in the
    // record count case is missing from the expected drops.
    if (plan.full) break;
  }
  return plan;
}

// {"v":"xxx"} is 8 bytes around the value.
constexpr int kWrap = 8;

TEST(PushPlan, PacksRowsIntoOneBatch) {
  // In order: at most 2 records, 40 bytes for the batch and 30 bytes for one record.
  const PushLimits small{2, 40, 30};
  struct Case {
    const char* name;
    QList<PushCandidate> candidates;
    bool resumed;
    QStringList taken;
    QStringList drops;
    // Holds positions in the batch, not uids: for "a" followed by the gone "g" it is {1}.
    QList<int> unstamped;
    // Full means that a further row was turned away, not that the count was reached: "a", "big",
    // "b" ends with two records and full still false.
    bool full = false;
  };
  // The sizes work out as follows. "big" with 30 - 8 + 1 = 23 characters weighs 31 bytes, one over
  // the record limit, while 22 characters give exactly 30 and pass. Two such rows make 60 bytes,
  // over the 40 for a batch, so a new batch keeps only the first. A resumed batch takes both and a
  // third record too, but its 48-byte row is still dropped, since the record limit holds there as
  // well.
  const QList<Case> cases = {
      {"nothing read", {}, false, {}, {}, {}},
      {"unknown entities are dropped and skipped",
       {unknownEntity("p1"), setting("a"), unknownEntity("p2")},
       false,
       {"a"},
       {"p1:entity_unknown", "p2:entity_unknown"},
       {}},
      {"a record over the record limit is dropped, the rest go",
       {setting("a"), setting("big", 30 - kWrap + 1), setting("b")},
       false,
       {"a", "b"},
       {"big:payload_too_large"},
       {}},
      {"a record right at the record limit goes", {setting("edge", 30 - kWrap)}, false, {"edge"}, {}, {}},
      {"a new batch stops at the record count",
       {setting("a"), setting("b"), setting("c"), unknownEntity("p")},
       false,
       {"a", "b"},
       {},
       {},
       true},
      {"a new batch stops before the byte limit is passed",
       {setting("a", 30 - kWrap), setting("b", 30 - kWrap)},
       false,
       {"a"},
       {},
       {},
       true},
      {"the first record goes even when it alone fills the batch",
       {setting("a", 30 - kWrap)},
       false,
       {"a"},
       {},
       {}},
      {"a resumed batch is resent whole past the limits",
       {setting("a", 30 - kWrap), setting("b", 30 - kWrap), setting("c")},
       true,
       {"a", "b", "c"},
       {},
       {}},
      {"rows are still dropped in a resumed batch",
       {setting("a"), unknownEntity("p"), setting("big", 40)},
       true,
       {"a"},
       {"p:entity_unknown", "big:payload_too_large"},
       {}},
      {"gone settings become unstamped tombstones",
       {setting("a"), goneSetting("g")},
       false,
       {"a", "g"},
       {},
       {1}},
      {"tombstones weigh nothing but still count",
       {goneSetting("g1"), goneSetting("g2"), goneSetting("g3")},
       false,
       {"g1", "g2"},
       {},
       {0, 1},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PushBatchPlan plan = planAll(c.candidates, c.resumed, small);
    EXPECT_EQ(uidsOf(plan.taken), c.taken);
    EXPECT_EQ(dropsOf(plan), c.drops);
    EXPECT_EQ(plan.unstamped, c.unstamped);
    EXPECT_EQ(plan.full, c.full);
    // Stops the case here if the lengths differ, because the loop below indexes both lists with
    // one position. The two must stay parallel, so that a position names the same row in each.
    ASSERT_EQ(plan.records.size(), plan.taken.size());
    for (qsizetype i = 0; i < plan.records.size(); ++i) EXPECT_EQ(plan.records[i].uid, plan.taken[i].uid);
  }
}

TEST(PushPlan, AFullBatchTakesAndDropsNothingMore) {
  PushBatchPlan plan = planAll({setting("a"), setting("b")}, false, {1, 100, 100});
  ASSERT_TRUE(plan.full);
  // Calls planPush directly, past the break in planAll. An unknown row would normally be dropped,
  // so the empty drop list shows that fullness is checked before anything else is decided about
  // the row.
  plan = planPush(std::move(plan), unknownEntity("p"), false, {1, 100, 100});
  EXPECT_EQ(uidsOf(plan.taken), QStringList{"a"});
  EXPECT_TRUE(plan.drops.isEmpty());
}

TEST(PushPlan, RecordsCarryTheLocalVersion) {
  const PushBatchPlan plan = planAll({setting("a", 3), deletedSetting("d"), goneSetting("g")}, false, {});
  ASSERT_EQ(plan.records.size(), 3);
  EXPECT_EQ(plan.records[0], (SyncChange{kSettings, "a", "h-a", false, 1,
                                         QJsonObject{{QStringLiteral("v"), QStringLiteral("xxx")}}}));
  // A deleted setting goes as a tombstone with its own stamp and no payload.
  EXPECT_EQ(plan.records[1], (SyncChange{kSettings, "d", "h-d", true, 1, std::nullopt}));
  // With no local record there is no stamp to copy, so it stays empty; the table above shows that
  // such positions are listed in unstamped.
  EXPECT_EQ(plan.records[2], (SyncChange{kSettings, "g", QString(), true, 1, std::nullopt}));
}

TEST(PushPlan, RefusalDecidesTheNextStep) {
  using S = PushRefusalStep;
  struct Case {
    const char* name;
    PushRefusal refusal;
    // Clock corrections and conflicts already spent on this push before the refusal at hand. Two
    // corrections are allowed and one conflict retry; after that the same answer leads to another
    // step.
    int corrections;
    int conflicts;
    PushRefusalPlan expected;
  };
  // An index counts only with status 400 or 413 and only inside the batch; with 422 it is ignored.
  // For "hlc_in_future" the restamp comes first, even when an index is given, and the index
  // decides only once both corrections are used up.
  const QList<Case> cases = {
      {"clock ahead: restamp", {400, "hlc_in_future", std::nullopt}, 0, 0, {S::restamp}},
      {"clock ahead a second time: restamp", {400, "hlc_in_future", 0}, 1, 0, {S::restamp}},
      {"clock still ahead after two corrections: the index decides",
       {400, "hlc_in_future", 1},
       2,
       0,
       {S::releaseAndReject, 1}},
      {"clock still ahead, no index: fail", {400, "hlc_in_future", std::nullopt}, 2, 0, {S::fail}},
      {"first conflict: retry", {409, "cursor_stale", std::nullopt}, 0, 0, {S::releaseAndRetry}},
      {"second conflict: fail", {409, "cursor_stale", std::nullopt}, 0, 1, {S::releaseAndFail}},
      {"bad record: reject it", {400, "invalid_payload", 0}, 0, 0, {S::releaseAndReject, 0}},
      {"too large: reject it", {413, "too_large", 2}, 0, 0, {S::releaseAndReject, 2}},
      {"index past the batch: fail", {400, "invalid_payload", 3}, 0, 0, {S::fail}},
      {"negative index: fail", {400, "invalid_payload", -1}, 0, 0, {S::fail}},
      {"other status with an index: fail", {422, "invalid_payload", 0}, 0, 0, {S::fail}},
      {"server error: fail", {500, "internal", std::nullopt}, 0, 0, {S::fail}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument is the number of records in the batch, so valid indexes are 0 to 2 and
    // index 3 is the first one outside.
    EXPECT_EQ(planPushRefusal(c.refusal, c.corrections, c.conflicts, 3), c.expected);
  }
}

TEST(PushPlan, AcceptedBatchMovesTheCursorOnlyWhenContiguous) {
  struct Case {
    const char* name;
    PushResult result;
    qint64 cursor;
    bool restart;
    // The expected fields are, in order: rejected positions, snapshot due, new cursor, restart the
    // pull, newer schema seen.
    PushAckPlan expected;
  };
  auto result = [](qint64 first, qint64 until, bool replayed = false, QList<int> rejected = {},
                   qint64 schema = 1) {
    PushResult r;
    r.firstSeq = first;
    r.acceptedUntilSeq = until;
    r.replayed = replayed;
    r.rejected = rejected;
    r.maxSchemaVersion = schema;
    return r;
  };
  // The cursor may move only if firstSeq is cursor + 1. With cursor 10, a batch at 11 to 13 moves
  // it to 13, but one at 15 to 17 leaves 11 to 14 unseen, and moving would skip them. A fresh
  // batch numbered 5 to 7 means the server's sequence fell behind the cursor, hence the snapshot;
  // a replay only repeats old numbers. For a batch of 3, the rejected positions -1 and 3 fall away
  // and {0, 2} remain.
  const QList<Case> cases = {
      {"next in line: the cursor moves", result(11, 13), 10, false, {{}, false, 13, false, false}},
      {"others pushed first: pull from the cursor",
       result(15, 17),
       10,
       false,
       {{}, false, std::nullopt, true, false}},
      {"already restarting: the cursor stays",
       result(11, 13),
       10,
       true,
       {{}, false, std::nullopt, true, false}},
      {"the server went back: a snapshot is due",
       result(5, 7),
       10,
       false,
       {{}, true, std::nullopt, true, false}},
      {"a replay behind the cursor needs no snapshot",
       result(5, 7, true),
       10,
       false,
       {{}, false, std::nullopt, true, false}},
      {"rejected positions outside the batch are ignored",
       result(11, 12, false, {-1, 0, 2, 3}),
       10,
       false,
       {{0, 2}, false, 12, false, false}},
      {"a newer schema stops the pass",
       result(11, 12, false, {}, 2),
       10,
       false,
       {{}, false, 12, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(planPushAck(c.result, c.cursor, c.restart, 3), c.expected);
  }
}

}  // namespace
