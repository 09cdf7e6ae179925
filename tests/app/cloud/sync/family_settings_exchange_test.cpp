/*
 * Exercises the exchange of settings with a family of applications against a fake server that
 * records its requests. The tests seed records or local writes, run a pass, then look at the
 * requests made, the settings stored and the bookkeeping in the meta table. That bookkeeping
 * drives the flow: without family_cursor a pass starts from a snapshot, with it from a pull, and
 * keys marked family_dirty are pushed afterwards. maybeExchangeFamilySettings heeds the due flag
 * and the retry time, while exchangeFamilySettings runs without waiting for either.
 */
#include "app/cloud/sync/family_settings_exchange.h"
#include "tests/app/cloud/sync/sync_test_rig.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::FakeFault;
using velodia::testing::FakeRequest;
using velodia::testing::FakeSyncFamilies;
using velodia::testing::SyncRig;

namespace {

const QString kOtherApp = QStringLiteral("ffffffffffffffffffffffffffffffff");

// The stamp carries the other application's id, so the exchange does not take the record for one
// of this device's own.
QString familyStamp(qint64 ms) {
  return formatHlc({ms, 0, kOtherApp});
}

// The key is given twice, as the uid derived from it and inside the payload, and the two have to
// agree for a record to be taken. The 1 is the schema number.
FakeSyncFamilies::Record familyRecord(const QString& key, const QJsonValue& value, const QString& hlc) {
  return {"settings", settingUid(key), hlc, false, 1, QJsonObject{{"key", key}, {"value", value}},
          0,          kOtherApp};
}

QList<FakeRequest> familyRequests(SyncRig& rig, const QString& leaf) {
  QList<FakeRequest> out;
  // The path is matched exactly and without the query, which is kept apart in r.query.
  for (const FakeRequest& r : rig.account.cloud.server().requests())
    if (r.path == "/v1/sync/corvelle/" + leaf) out.append(r);
  return out;
}

QStringList pushedKeys(const FakeRequest& push) {
  QStringList keys;
  for (const QJsonValue& c : push.json().value("changes").toArray())
    keys.append(c.toObject().value("payload").toObject().value("key").toString());
  return keys;
}

}  // namespace

TEST(FamilySettingsExchange, TheFirstExchangeReadsASnapshotThenPushesOnlyNewerRealStamps) {
  SyncRig rig;
  rig.attach();
  const qint64 now = rig.clock().nowMs();
  // One record per page forces a second request for the two records below, which shows that paging
  // goes on with "after".
  rig.family("corvelle").snapshotPageSize = 1;
  rig.families.addChange(SyncRig::kUser, "corvelle",
                         familyRecord("albums_sort", "year", familyStamp(now - 1'000)));
  rig.families.addChange(SyncRig::kUser, "corvelle",
                         familyRecord("songs_sort", "artist", familyStamp(now - 2'000)));

  rig.write("theme_mode", "dark");                                    // real, newer: pushed
  await(rig.settings.store.writeSettingRaw("font_family", "inter"));  // adopted: never pushed
  // An all-zero stamp marks the value as adopted, not changed by the user, which keeps it out of
  // the push.
  rig.putMeta("settings_hlc:font_family", zeroHlc());
  rig.write("cloud_badges", "true");  // already exchanged
  // Removing the dirty mark is what makes this key count as exchanged; its entry in the outbox for
  // this app's own devices stays, as checked further down.
  rig.putMeta("family_dirty:cloud_badges", std::nullopt);

  await(rig.exchange.maybeExchangeFamilySettings());

  const QList<FakeRequest> snapshots = familyRequests(rig, "snapshot");
  ASSERT_EQ(snapshots.size(), 2);
  EXPECT_FALSE(snapshots[0].query.hasQueryItem("after"));
  EXPECT_EQ(snapshots[0].query.queryItemValue("limit"), "500");
  EXPECT_TRUE(snapshots[1].query.hasQueryItem("after"));
  // The snapshot has already delivered everything up to its cursor, so the first pass needs no
  // pull.
  EXPECT_TRUE(familyRequests(rig, "pull").isEmpty());

  EXPECT_EQ(rig.setting("albums_sort"), "year");
  EXPECT_EQ(rig.setting("songs_sort"), "artist");
  // The mark keeps the record's own stamp, not the time of the exchange, so that later records can
  // be compared with it.
  EXPECT_EQ(rig.meta("family_hlc:albums_sort"), familyStamp(now - 1'000));
  // Values from the other applications are not queued for this app's devices.
  EXPECT_EQ(await(rig.store.outboxUidsForEntity("settings")),
            (QSet<QString>{settingUid("theme_mode"), settingUid("cloud_badges")}));

  const QList<FakeRequest> pushes = familyRequests(rig, "push");
  ASSERT_EQ(pushes.size(), 1);
  EXPECT_EQ(pushedKeys(pushes[0]), QStringList{"theme_mode"});
  // The two seeded records bring the cursor to 2. The pushed one becomes number 3, which follows
  // directly and explains the stored cursor of 3 below.
  EXPECT_EQ(pushes[0].json().value("cursor").toInteger(), 2);
  EXPECT_EQ(rig.meta("family_dirty:theme_mode"), std::nullopt);
  // The push followed the cursor directly, so the cursor moves past it.
  EXPECT_EQ(rig.meta("family_cursor"), "3");
  EXPECT_FALSE(rig.exchange.due());

  // Next time: a pull from the cursor; this device's own record is skipped.
  rig.clock().advance(FamilySettingsExchange::kRetryMs);
  await(rig.exchange.maybeExchangeFamilySettings());
  const QList<FakeRequest> pulls = familyRequests(rig, "pull");
  ASSERT_EQ(pulls.size(), 1);
  EXPECT_EQ(pulls[0].query.queryItemValue("since"), "3");
  // Still the one push from before: the second pass found no dirty key.
  EXPECT_EQ(familyRequests(rig, "push").size(), 1);
}

TEST(FamilySettingsExchange, FamilyStampsDecideWhatReachesTheSettings) {
  SyncRig rig;
  rig.attach();
  const qint64 now = rig.clock().nowMs();
  rig.write("theme_mode", "dark");
  const QString local = *rig.meta("settings_hlc:theme_mode");
  // Sets the last exchanged stamp 10 s back while the local change is from about now. The three
  // calls below then fall before both stamps, between them and after both.
  rig.putMeta("family_hlc:theme_mode", familyStamp(now - 10'000));

  // Older than what was last exchanged: nothing.
  EXPECT_FALSE(
      await(rig.exchange.applyFamilyValue("theme_mode", familyStamp(now - 20'000), QJsonValue("light"))));
  EXPECT_EQ(rig.meta("family_hlc:theme_mode"), familyStamp(now - 10'000));
  // Newer than the family mark but older than the local change: marks only.
  EXPECT_FALSE(
      await(rig.exchange.applyFamilyValue("theme_mode", familyStamp(now - 5'000), QJsonValue("light"))));
  EXPECT_EQ(rig.meta("family_hlc:theme_mode"), familyStamp(now - 5'000));
  EXPECT_EQ(rig.meta("family_dirty:theme_mode"), std::nullopt);
  EXPECT_EQ(rig.setting("theme_mode"), "dark");
  EXPECT_EQ(rig.meta("settings_hlc:theme_mode"), local);
  // Newer than both: taken.
  EXPECT_TRUE(
      await(rig.exchange.applyFamilyValue("theme_mode", familyStamp(now + 5'000), QJsonValue("light"))));
  EXPECT_EQ(rig.setting("theme_mode"), "light");
  // The seen value is stored as JSON text, which is why the quotes are part of it.
  EXPECT_EQ(rig.meta("settings_seen:theme_mode"), "\"light\"");

  rig.write("songs_sort", "title");
  // A record whose payload names a key of another uid is not taken.
  SyncChange mismatched{"settings",
                        settingUid("songs_sort"),
                        familyStamp(now + 6'000),
                        false,
                        1,
                        QJsonObject{{"key", "theme_mode"}, {"value", "x"}}};
  EXPECT_FALSE(await(rig.exchange.applyFamilyRecord(mismatched)));
  // A deletion has no payload to name its key, so the key has to be found from the uid alone.
  SyncChange byUid{"settings", settingUid("songs_sort"), familyStamp(now + 6'000), false, 1, std::nullopt};
  byUid.deleted = true;
  EXPECT_TRUE(await(rig.exchange.applyFamilyRecord(byUid)));
  EXPECT_EQ(rig.setting("songs_sort"), std::nullopt);
}

// A value the family refused is not settled: it goes out again next time.
TEST(FamilySettingsExchange, RejectedRecordsStayDirty) {
  SyncRig rig;
  rig.attach();
  // With a cursor present, the pass starts with a pull and skips the snapshot.
  rig.putMeta("family_cursor", "0");
  rig.write("theme_mode", "dark");
  rig.write("songs_sort", "title");
  // Position 0 is the first change of the push, here theme_mode; songs_sort in the same push is
  // accepted and settled on its own.
  rig.family("corvelle").rejectPositions = {0};
  await(rig.exchange.exchangeFamilySettings());
  EXPECT_EQ(rig.meta("family_dirty:theme_mode"), "1");
  EXPECT_EQ(rig.meta("family_dirty:songs_sort"), std::nullopt);

  rig.family("corvelle").rejectPositions = {};
  await(rig.exchange.exchangeFamilySettings());
  const QList<FakeRequest> pushes = familyRequests(rig, "push");
  ASSERT_EQ(pushes.size(), 2);
  EXPECT_EQ(pushedKeys(pushes[1]), QStringList{"theme_mode"});
  EXPECT_EQ(rig.meta("family_dirty:theme_mode"), std::nullopt);
}

TEST(FamilySettingsExchange, ARefusingFamilyStopsForTheProcessWithoutFailing) {
  for (const int status : {403, 404}) {
    SyncRig rig;
    rig.attach();
    rig.write("theme_mode", "dark");
    rig.family("corvelle").refusal = status;
    EXPECT_NO_THROW(await(rig.exchange.maybeExchangeFamilySettings()));
    EXPECT_TRUE(rig.exchange.disabled());
    // The server would answer again and the exchange is marked due, so the disabled flag is all
    // that can hold the second call back. One request in total proves that it did.
    rig.family("corvelle").refusal.reset();
    rig.exchange.markDue();
    await(rig.exchange.maybeExchangeFamilySettings());
    EXPECT_EQ(rig.account.cloud.server().requests().size(), 1u) << status;
    // The change stays marked, so the refusal does not lose it.
    EXPECT_EQ(rig.meta("family_dirty:theme_mode"), "1");
    // A family that refuses must not keep settings adoption waiting for a first read.
    EXPECT_FALSE(await(rig.exchange.awaitsFirstRead()));
  }
}

TEST(FamilySettingsExchange, FailuresKeepItDueOrEndThePass) {
  SyncRig rig;
  rig.attach();
  auto& server = rig.account.cloud.server();
  // The two faults are used up one per call: first a 500 reply, then a cut connection. Since a
  // failed pass stays due, the second try needs no clock advance.
  server.fault("GET", "/v1/sync/{family}/snapshot", FakeFault::error(500, "internal", "boom"));
  server.fault("GET", "/v1/sync/{family}/snapshot", FakeFault::cut());
  for (int i = 0; i < 2; ++i) {
    EXPECT_NO_THROW(await(rig.exchange.maybeExchangeFamilySettings()));
    EXPECT_TRUE(rig.exchange.due());
  }
  EXPECT_FALSE(rig.exchange.disabled());
  EXPECT_EQ(rig.meta("family_cursor"), std::nullopt);

  await(rig.exchange.maybeExchangeFamilySettings());
  EXPECT_FALSE(rig.exchange.due());
  // The family is empty, but "0" is stored all the same; it tells a finished first read from a
  // missing cursor, which would mean another snapshot.
  EXPECT_EQ(rig.meta("family_cursor"), "0");
  // Not due and tried just now: no call until 60 s have passed.
  server.clearRequests();
  await(rig.exchange.maybeExchangeFamilySettings());
  EXPECT_TRUE(server.requests().empty());
  rig.clock().advance(FamilySettingsExchange::kRetryMs);
  // This reply has nothing but an empty list of changes. Unlike the server error and the cut
  // connection, a malformed reply is thrown to the caller, and the pass ends before any push.
  server.fault("GET", "/v1/sync/{family}/pull",
               FakeFault::reply(velodia::testing::FakeReply::json(200, {{"changes", QJsonArray{}}})));
  EXPECT_THROW(await(rig.exchange.maybeExchangeFamilySettings()), SyncReplyFormatException);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(FamilySettingsExchange, ANewerSchemaStopsTheExchange) {
  SyncRig rig;
  rig.attach();
  rig.putMeta("family_cursor", "0");
  rig.write("theme_mode", "dark");
  // Schema 2 is above what this exchange understands. The record is not applied, and the number is
  // remembered so that familyUsable turns false.
  rig.families.addChange(SyncRig::kUser, "corvelle",
                         {"settings", settingUid("songs_sort"), familyStamp(rig.clock().nowMs()), false, 2,
                          QJsonObject{{"key", "songs_sort"}, {"value", "x"}}, 0, kOtherApp});
  await(rig.exchange.exchangeFamilySettings());
  EXPECT_EQ(rig.meta("family_schema"), "2");
  EXPECT_EQ(rig.setting("songs_sort"), std::nullopt);
  EXPECT_FALSE(await(rig.exchange.familyUsable()));
  const auto before = rig.account.cloud.server().requests().size();
  await(rig.exchange.exchangeFamilySettings());
  EXPECT_EQ(rig.account.cloud.server().requests().size(), before);
  // Even the first pass did not push the dirty theme_mode, because the newer schema ended it after
  // the pull.
  EXPECT_TRUE(familyRequests(rig, "push").isEmpty());
}

TEST(FamilySettingsExchange, AForgottenCursorFallsBackToASnapshot) {
  SyncRig rig;
  rig.attach();
  rig.putMeta("family_cursor", "1");
  rig.families.addChange(SyncRig::kUser, "corvelle",
                         familyRecord("albums_sort", "year", familyStamp(rig.clock().nowMs())));
  // The stored cursor of 1 lies below 5, so the server can no longer answer a pull from there. The
  // only record is number 1, which a pull since 1 would not return, so the value has to come from
  // the snapshot.
  rig.family("corvelle").forgottenBelow = 5;
  await(rig.exchange.exchangeFamilySettings());
  EXPECT_EQ(familyRequests(rig, "snapshot").size(), 1);
  EXPECT_EQ(rig.setting("albums_sort"), "year");
  EXPECT_EQ(rig.meta("family_cursor"), "1");
}

// One record stamped far ahead must not lift this device's clock with it.
TEST(FamilySettingsExchange, FarFutureStampsDoNotMoveTheClock) {
  SyncRig rig;
  rig.attach();
  rig.families.addChange(
      SyncRig::kUser, "corvelle",
      familyRecord("albums_sort", "year", QStringLiteral("9999999999999-0000-") + kOtherApp));
  const qint64 before = rig.hlc.last();
  await(rig.exchange.exchangeFamilySettings());
  EXPECT_EQ(rig.hlc.last(), before);
  // Stamps compare as text and present times start with "1". Had the clock taken the far record,
  // its next stamp would start with "9".
  EXPECT_TRUE(rig.hlc.nextHlcText() < QStringLiteral("2"));
}

TEST(FamilySettingsExchange, AdoptionWaitsForTheFirstRead) {
  SyncRig rig;
  rig.attach();
  await(rig.settings.store.writeSettingRaw("theme_mode", "dark"));
  rig.putMeta("settings_adopt", "1");
  // No family read has happened yet, so this call leaves the marker in place. The same call after
  // the exchange removes it and gives theme_mode a stamp.
  await(rig.adapter.finishSettingsAdoption(&rig.exchange));
  EXPECT_EQ(rig.meta("settings_adopt"), "1");
  await(rig.exchange.exchangeFamilySettings());
  await(rig.adapter.finishSettingsAdoption(&rig.exchange));
  EXPECT_EQ(rig.meta("settings_adopt"), std::nullopt);
  EXPECT_TRUE(rig.meta("settings_hlc:theme_mode"));
}
