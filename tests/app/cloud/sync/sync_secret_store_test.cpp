#include "app/cloud/sync/sync_engine.h"
#include "app/cloud/sync/sync_starter.h"
#include "app/core/log.h"
#include "tests/app/cloud/sync/sync_engine_rig.h"
#include "tests/support/fakecloud/log_scan.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::SyncCloudRig;
using velodia::testing::SyncDevice;

namespace {

// The log lines written since it was made; the program's log scan keeps them all.
struct SecretStoreLogLines {
  qsizetype from = velodia::testing::CloudLogScan::collected().size();
  QStringList lines() const { return velodia::testing::CloudLogScan::collected().mid(from); }
};

void startThroughStarter(SyncDevice& device) {
  SyncStarter starter(*device.engine, *device.session);
  await(starter.startSync());
  device.settle();
}

std::optional<QString> presenceNote(SyncDevice& device) {
  return await(device.presenceSettings.store.readSetting(PreferencesSessionPresence::kKey));
}

}  // namespace

// A profile that never signed in keeps its changes for a later sign-in and
// never asks the keyring anything: a desktop keyring without a collection yet
// would otherwise ask for a new keyring's password at every start.
TEST(SyncBeforeSignIn, AFreshProfileStartsWithoutTouchingTheSecureStore) {
  for (const bool keyring : {true, false}) {
    SCOPED_TRACE(keyring ? "with a keyring" : "without any Secret Service");
    SyncCloudRig rig;
    auto a = rig.device(SyncCloudRig::kDeviceA, true);
    a->secrets.values.clear();
    a->secrets.unavailable = !keyring;
    SecretStoreLogLines log;
    startThroughStarter(*a);
    a->write("theme_mode", "dark");
    a->settle();

    EXPECT_TRUE(a->engine->started());
    EXPECT_EQ(a->state(), SyncState::signedOut);
    EXPECT_EQ(a->outbox(), 1);
    EXPECT_EQ(a->engine->deviceId(), QString(32, QLatin1Char('0')));
    EXPECT_TRUE(a->secrets.operations.isEmpty()) << a->secrets.operations.join(", ").toStdString();
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(rig.cloud.server().requests().empty());
  }
}

// The device id is made at the first sign-in and becomes the engine's and
// its clock's; the change made before the sign-in goes out under it.
TEST(SyncBeforeSignIn, TheDeviceIdIsMadeAtTheFirstSignIn) {
  SyncCloudRig rig;
  auto a = rig.device(SyncCloudRig::kDeviceA, true);
  a->secrets.values.clear();
  startThroughStarter(*a);
  a->write("theme_mode", "dark");
  a->signInAs("ada");

  const QString id = a->secrets.values.value(kDeviceIdSecretKey);
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
  EXPECT_EQ(a->engine->deviceId(), id);
  EXPECT_EQ(a->engine->hybridClock().deviceId(), id);
  EXPECT_EQ(a->meta("hlc_device"), id);
  EXPECT_EQ(a->state(), SyncState::idle);
  EXPECT_EQ(a->outbox(), 0);
  EXPECT_EQ(rig.remote("theme_mode", "user-ada"), "dark");
  EXPECT_EQ(presenceNote(*a), "1");
}

// Without anywhere to keep a session, sign-in says so before the browser
// opens, and nothing is stored or sent.
TEST(SyncBeforeSignIn, SignInWithoutAnySecretServiceSaysSoAtOnce) {
  SyncCloudRig rig;
  auto a = rig.device(SyncCloudRig::kDeviceA, true);
  a->secrets.values.clear();
  a->secrets.unavailable = true;
  startThroughStarter(*a);
  a->google.next =
      ProviderSignInResult{ProviderCredential{QStringLiteral("google"), "idtoken-ada", std::nullopt}, {}};
  try {
    await(a->session->signInWithGoogle());
    ADD_FAILURE() << "signed in without a keyring";
  } catch (const SecureStoreException& e) {
    EXPECT_EQ(e.code, "no_keyring");
  }
  EXPECT_EQ(a->google.signIns, 0);
  EXPECT_TRUE(a->secrets.operations.isEmpty());
  EXPECT_TRUE(rig.cloud.server().requests().empty());
  EXPECT_FALSE(a->session->session());
  EXPECT_EQ(a->state(), SyncState::signedOut);
  EXPECT_EQ(presenceNote(*a), "0");
}

// A profile signed in before, whether noted or from before the note existed
// (its sync state names the owner), is signed in again without a word.
TEST(SyncBeforeSignIn, AStoredSessionStillSignsInSilently) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "signed in before the note existed" : "noted");
    SyncCloudRig rig;
    auto a = rig.device(SyncCloudRig::kDeviceA, true);
    a->storeSession(SyncCloudRig::kUser);
    if (legacy) {
      a->putMeta("owner_user_id", SyncCloudRig::kUser);
    } else {
      await(a->presenceSettings.store.writeSettingRaw(PreferencesSessionPresence::kKey, "1"));
    }
    SecretStoreLogLines log;
    startThroughStarter(*a);
    EXPECT_EQ(a->userId(), SyncCloudRig::kUser);
    EXPECT_EQ(a->state(), SyncState::idle);
    EXPECT_EQ(a->engine->deviceId(), SyncCloudRig::kDeviceA);
    EXPECT_EQ(presenceNote(*a), "1");
    EXPECT_FALSE(a->secrets.operations.contains("write " + kDeviceIdSecretKey));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
  }
}

// A keyring that has gone since the sign-in: the engine still starts, unbound,
// and the session stays where it is for when the keyring is back.
TEST(SyncBeforeSignIn, AKeyringThatWentLeavesTheEngineUnboundAndTheSessionKept) {
  SyncCloudRig rig;
  auto a = rig.device(SyncCloudRig::kDeviceA, true);
  a->storeSession(SyncCloudRig::kUser);
  await(a->presenceSettings.store.writeSettingRaw(PreferencesSessionPresence::kKey, "1"));
  a->secrets.unavailable = true;
  SecretStoreLogLines log;
  startThroughStarter(*a);
  EXPECT_TRUE(a->engine->started());
  EXPECT_EQ(a->state(), SyncState::signedOut);
  EXPECT_EQ(log.lines(), QStringList{"conta: a sessão guardada não foi lida: SecureStoreException"});
  EXPECT_TRUE(a->secrets.values.contains(kSessionSecretKey));
  EXPECT_EQ(presenceNote(*a), "1");
}
