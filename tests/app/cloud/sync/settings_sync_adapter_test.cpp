/*
 * Checks the adapter between the stored settings and the sync state: local writes become stamped
 * outbox rows, and remote records become stored text. Two meta entries per key do the bookkeeping,
 * settings_hlc for the stamp of its version and settings_seen for the JSON text of the value last
 * noted. Tests either use rig.write, which the adapter notices, or writeSettingRaw, which leaves a
 * value without a stamp. While settings_adopt is set, existing values are neither stamped on
 * request nor seeded, until finishSettingsAdoption settles whether they yield or are sent.
 */
#include "app/cloud/sync/settings_sync_adapter.h"
#include "tests/app/cloud/sync/sync_test_rig.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::SyncRig;

namespace {

// The key travels next to the value because the uid is only a digest of it. localSettingRecord
// returns this shape and applySettingRecord accepts it.
QJsonObject adapterPayload(const QString& key, const QJsonValue& value) {
  return {{"key", key}, {"value", value}};
}

// A fixed stamp for remote records, laid out as milliseconds, counter and device id. Applying a
// record has to keep it unchanged.
const QString kAdapterRemote = QStringLiteral("1800000000000-0000-ffffffffffffffffffffffffffffffff");

}  // namespace

TEST(SettingsSyncAdapter, TheUidOfAKeyIsItsDigestHead) {
  const QString uid = settingUid("theme_mode");
  EXPECT_EQ(uid.size(), 32);
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(uid).hasMatch());
  EXPECT_EQ(settingKeyForUid(uid), "theme_mode");
  // A key that is not synced still gets a uid, but the way back finds nothing, so a uid resolves
  // only for synced keys.
  EXPECT_EQ(settingKeyForUid(settingUid("queue_index")), std::nullopt);
}

TEST(SettingsSyncAdapter, OnlyAChangedValueOfASyncedKeyIsRecorded) {
  SyncRig rig;
  rig.attach();
  rig.write("theme_mode", "dark");
  const std::optional<QString> stamp = rig.meta("settings_hlc:theme_mode");
  ASSERT_TRUE(stamp);
  EXPECT_TRUE(isWellFormedHlc(*stamp));
  // The value is kept as JSON text, so a string includes its quotes; comparing with plain dark
  // would fail.
  EXPECT_EQ(rig.meta("settings_seen:theme_mode"), "\"dark\"");
  EXPECT_EQ(rig.meta("family_hlc:theme_mode"), stamp);
  EXPECT_EQ(rig.meta("family_dirty:theme_mode"), "1");
  EXPECT_EQ(await(rig.store.countOutbox()), 1);

  // Neither write may leave a trace: the first repeats the value already seen, the second uses a
  // key that is not synced. The stamp and the count of local changes therefore stay as they were.
  rig.write("theme_mode", "dark");
  rig.write("queue_index", "4");
  EXPECT_EQ(rig.meta("settings_hlc:theme_mode"), stamp);
  EXPECT_EQ(rig.localChanges, 1);

  rig.write("theme_mode", "light");
  // Stamps are compared as text, so a later one has to sort after an earlier one. The outbox stays
  // at one row, because a second change to the same uid adds no further row.
  EXPECT_GT(*rig.meta("settings_hlc:theme_mode"), *stamp);
  EXPECT_EQ(await(rig.store.countOutbox()), 1);
  EXPECT_EQ(rig.localChanges, 2);
}

TEST(SettingsSyncAdapter, KeysWrittenBeforeTheEngineStartsAreRecordedAtAttach) {
  SyncRig rig;
  rig.write("songs_sort", "title");
  rig.write("queue_index", "4");
  // Before attach the write cannot be recorded, so the adapter remembers the key, and only if it
  // is synced. Attaching stamps and queues the remembered keys and empties the set.
  EXPECT_EQ(rig.adapter.pendingKeys(), QSet<QString>{"songs_sort"});
  rig.attach();
  EXPECT_TRUE(rig.meta("settings_hlc:songs_sort"));
  EXPECT_EQ(await(rig.store.outboxUidsForEntity("settings")), QSet<QString>{settingUid("songs_sort")});
  EXPECT_TRUE(rig.adapter.pendingKeys().isEmpty());
}

TEST(SettingsSyncAdapter, TheLanguageTravelsAsItsMemberName) {
  SyncRig sender;
  sender.attach();
  sender.write("app_language", "pt_BR");
  const auto record = await(sender.adapter.localSettingRecord(settingUid("app_language")));
  ASSERT_TRUE(record);
  // The stored code pt_BR is sent as a member name. That name is exchanged data and has to match
  // letter for letter, doubled l included, or the receiver cannot map it back.
  EXPECT_EQ(record->payload, adapterPayload("app_language", "brazillianPortuguese"));

  SyncRig receiver;
  receiver.attach();
  QSignalSpy applied(&receiver.adapter, &SettingsSyncAdapter::settingApplied);
  await(receiver.adapter.applySettingRecord(settingUid("app_language"), false, record->hlc, record->payload));
  EXPECT_EQ(receiver.setting("app_language"), "pt_BR");
  // The receiver keeps the sender's stamp instead of making its own, so both devices hold the same
  // version.
  EXPECT_EQ(receiver.meta("settings_hlc:app_language"), record->hlc);
  EXPECT_EQ(receiver.meta("settings_seen:app_language"), "\"brazillianPortuguese\"");
  EXPECT_EQ(applied.count(), 1);
  // Applied values are not sent back.
  EXPECT_EQ(await(receiver.store.countOutbox()), 0);

  struct Case {
    QJsonValue remote;
    QString stored;
  };
  // A name may carry the "AppLanguages." prefix. An unknown name is stored as "en" by
  // storeSyncedValue, whereas languageFromName, checked below, throws for it; the fallback is thus
  // not part of the name lookup.
  const Case cases[] = {
      {"AppLanguages.english", "en"}, {"english", "en"}, {"klingon", "en"}, {"japanese", "ja"}};
  for (const Case& c : cases) {
    await(receiver.adapter.storeSyncedValue("app_language", c.remote));
    EXPECT_EQ(receiver.setting("app_language"), c.stored) << c.remote.toString().toStdString();
  }
  EXPECT_THROW(languageFromName("klingon"), std::invalid_argument);
}

TEST(SettingsSyncAdapter, RemoteValuesAreStoredAsText) {
  SyncRig rig;
  rig.attach();
  struct Case {
    QJsonValue remote;
    std::optional<QString> stored;
  };
  // Whole numbers lose their fraction (3.0 becomes "3"), and a null value removes the setting. One
  // stamp serves all six rounds and each value still lands, so applySettingRecord does not refuse
  // a record for an equal stamp.
  const Case cases[] = {{3.0, "3"},     {1.0, "1"}, {2.5, "2.5"},
                        {true, "true"}, {"x", "x"}, {QJsonValue(), std::nullopt}};
  for (const Case& c : cases) {
    await(rig.adapter.applySettingRecord(settingUid("player_bar_hidden"), false, kAdapterRemote,
                                         adapterPayload("player_bar_hidden", c.remote)));
    EXPECT_EQ(rig.setting("player_bar_hidden"), c.stored);
  }
  rig.write("player_bar_hidden", "true");
  await(rig.adapter.applySettingRecord(settingUid("player_bar_hidden"), true, kAdapterRemote, std::nullopt));
  EXPECT_EQ(rig.setting("player_bar_hidden"), std::nullopt);
  // An applied deletion is noted as the JSON text null, not by removing the entry. The tombstone
  // can then be reported with the remote stamp.
  EXPECT_EQ(rig.meta("settings_seen:player_bar_hidden"), "null");
  const auto tomb = await(rig.adapter.localSettingRecord(settingUid("player_bar_hidden")));
  EXPECT_EQ(tomb, (LocalSettingRecord{kAdapterRemote, true, std::nullopt}));
}

TEST(SettingsSyncAdapter, AnUnstampedValueIsStampedWhenAskedForUnlessAdopting) {
  SyncRig rig;
  rig.attach();
  await(rig.settings.store.writeSettingRaw("font_family", "inter"));
  EXPECT_EQ(await(rig.adapter.localSettingRecord(settingUid("songs_sort"))), std::nullopt);

  rig.putMeta("settings_adopt", "1");
  // While adopting, a value without a stamp is reported as absent, so it cannot pass for a version
  // of its own.
  EXPECT_EQ(await(rig.adapter.localSettingRecord(settingUid("font_family"))), std::nullopt);
  rig.putMeta("settings_adopt", std::nullopt);
  // This read also writes: it gives the value a stamp and notes it as seen. Calling
  // localSettingRecord therefore changes the sync state.
  const auto record = await(rig.adapter.localSettingRecord(settingUid("font_family")));
  ASSERT_TRUE(record);
  EXPECT_EQ(rig.meta("settings_hlc:font_family"), record->hlc);
  EXPECT_EQ(rig.meta("settings_seen:font_family"), "\"inter\"");
}

TEST(SettingsSyncAdapter, SeedingQueuesEveryValueOnceUnlessAdopting) {
  for (const bool adopting : {false, true}) {
    SyncRig rig;
    rig.attach();
    await(rig.settings.store.writeSettingRaw("theme_mode", "dark"));
    await(rig.settings.store.writeSettingRaw("albums_sort", "year"));
    if (adopting) rig.putMeta("settings_adopt", "1");
    await(rig.adapter.seedFirstSync());
    // The mark is set even while adopting, when nothing is queued. It makes the second call below
    // a no-op: songs_sort, written in between, leaves the count at 2 instead of 3.
    EXPECT_EQ(rig.meta("first_sync_done"), "1");
    EXPECT_EQ(await(rig.store.countOutbox()), adopting ? 0 : 2);
    await(rig.settings.store.writeSettingRaw("songs_sort", "title"));
    await(rig.adapter.seedFirstSync());
    EXPECT_EQ(await(rig.store.countOutbox()), adopting ? 0 : 2);
  }
}

// The end of adoption: once the account's values were received (or the
// previous owner left the settings), local values give way to them; else
// they are sent.
TEST(SettingsSyncAdapter, AdoptionEndsWithLocalValuesYieldingOrSent) {
  struct Case {
    const char* name;
    bool received;
    bool leftByOwner;
    bool yields;
  };
  const Case cases[] = {{"nothing received", false, false, false},
                        {"a remote value applied", true, false, true},
                        {"left by the previous owner", false, true, true}};
  for (const Case& c : cases) {
    SyncRig rig;
    rig.attach();
    await(rig.settings.store.writeSettingRaw("theme_mode", "dark"));
    rig.putMeta("settings_adopt", "1");
    if (c.leftByOwner) rig.putMeta("settings_left_by_owner", "1");
    // Has to come after settings_adopt is set, since a record applied during adoption leaves the
    // settings_adopt_received mark that decides the outcome.
    if (c.received)
      await(rig.adapter.applySettingRecord(settingUid("songs_sort"), false, kAdapterRemote,
                                           adapterPayload("songs_sort", "artist")));
    EXPECT_EQ(rig.meta("settings_adopt_received"), c.received ? std::optional<QString>("1") : std::nullopt);
    await(rig.adapter.finishSettingsAdoption(nullptr));
    const std::optional<QString> stamp = rig.meta("settings_hlc:theme_mode");
    ASSERT_TRUE(stamp) << c.name;
    // A yielding value gets the zero stamp and no outbox row; otherwise it gets a real stamp and
    // is queued. Either way the value itself stays "dark", as yielding deletes nothing by itself.
    EXPECT_EQ(*stamp == zeroHlc(), c.yields) << c.name;
    EXPECT_EQ(await(rig.store.outboxUidsForEntity("settings")).contains(settingUid("theme_mode")), !c.yields)
        << c.name;
    EXPECT_EQ(rig.meta("settings_seen:theme_mode"), "\"dark\"");
    EXPECT_EQ(rig.setting("theme_mode"), "dark");
    // All three marks have to go in each case; a leftover settings_adopt would keep values without
    // a stamp hidden.
    for (const char* key : {"settings_adopt", "settings_adopt_received", "settings_left_by_owner"})
      EXPECT_EQ(rig.meta(key), std::nullopt) << c.name;
  }
}

TEST(SettingsSyncAdapter, ResettingRemovesEveryValueAndAnnouncesIt) {
  SyncRig rig;
  rig.attach();
  rig.write("theme_mode", "dark");
  rig.write("songs_sort", "title");
  QSignalSpy applied(&rig.adapter, &SettingsSyncAdapter::settingApplied);
  EXPECT_EQ(await(rig.adapter.resetSyncedSettings()), (QStringList{"theme_mode", "songs_sort"}));
  EXPECT_EQ(applied.count(), 2);
  EXPECT_EQ(rig.setting("theme_mode"), std::nullopt);
  // Unlike an applied deletion, a reset removes the seen entry altogether, while the stamp
  // outlives the value.
  EXPECT_EQ(rig.meta("settings_seen:theme_mode"), std::nullopt);
  EXPECT_TRUE(rig.meta("settings_hlc:theme_mode"));
}
