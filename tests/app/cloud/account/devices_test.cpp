/*
 * Checks how a signed-in account session lists and revokes devices and deletes its account,
 * against a fake cloud that logs the requests it gets. Most tests sign "ada" in on a fresh
 * AccountRig and then set a fault for one method and path, which has to be in place before the
 * session call that sends the request. Afterwards they compare what must agree: the session in
 * memory, the stored record and the server's log.
 */
#include "app/cloud/account/account_session.h"
#include "tests/support/fakecloud/account_rig.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace velodia;
using velodia::testing::AccountRig;
using velodia::testing::await;
using velodia::testing::FakeFault;
using velodia::testing::FakeReply;

namespace {

const QString kOwnDevice = QStringLiteral("0123456789abcdef0123456789abcdef");

// Takes current as a raw JSON value, not a bool, so that a test can also send a wrong type such as
// the string "true".
QJsonObject deviceJson(const QString& id, const QJsonValue& current) {
  return {{"id", id},
          {"app_id", "velodia"},
          {"platform", "linux"},
          {"name", "Studio"},
          {"app_version", "0.1.1"},
          {"created_at", "2024-05-01T10:00:00Z"},
          {"last_seen_at", "2024-05-02T10:00:00.250+02:00"},
          {"current", current}};
}

}  // namespace

TEST(Devices, ListsTheAccountsDevicesInReplyOrder) {
  AccountRig rig;
  rig.signedIn("ada");
  EXPECT_TRUE(await(rig.session->listDevices()).isEmpty());

  // "b" comes before "a", so a list sorted by id would fail the checks below.
  rig.cloud.server().fault(
      "GET", "/v1/me/devices",
      FakeFault::reply(
          FakeReply::json(200, {{"devices", QJsonArray{deviceJson("b", false), deviceJson("a", true)}}})));
  const QList<AccountDevice> devices = await(rig.session->listDevices());
  ASSERT_EQ(devices.size(), 2);
  EXPECT_EQ(devices[0].id, "b");
  EXPECT_TRUE(devices[1].current);
  // The offset is applied and the milliseconds are kept: 10:00:00.250 at +02:00 is 08:00:00.250
  // UTC.
  EXPECT_EQ(devices[0].lastSeenAtMs,
            QDateTime(QDate(2024, 5, 2), QTime(8, 0, 0, 250), Qt::UTC).toMSecsSinceEpoch());
}

TEST(Devices, OneBadDeviceFailsTheWholeList) {
  QJsonObject noVersion = deviceJson("x", false);
  noVersion.remove("app_version");
  QJsonObject badDate = deviceJson("x", false);
  badDate["created_at"] = "yesterday";
  // In the first reply a good device stands beside one whose flag is a string, and the good one
  // must not be returned alone. The last two have an object in place of the array and no devices
  // key.
  const QJsonObject replies[] = {
      {{"devices", QJsonArray{deviceJson("a", false), deviceJson("b", "true")}}},
      {{"devices", QJsonArray{noVersion}}},
      {{"devices", QJsonArray{badDate}}},
      {{"devices", QJsonObject{}}},
      {},
  };
  for (const QJsonObject& reply : replies) {
    AccountRig rig;
    rig.signedIn("ada");
    rig.cloud.server().fault("GET", "/v1/me/devices", FakeFault::reply(FakeReply::json(200, reply)));
    EXPECT_THROW(await(rig.session->listDevices()), CloudReplyShapeError);
    // A malformed list is an error of this call alone and must not sign the user out.
    EXPECT_TRUE(rig.session->session());
  }
}

TEST(Devices, ARevokedIdTravelsAsOnePathSegment) {
  AccountRig rig;
  rig.signedIn("ada");
  rig.cloud.addDevice({"phone/1 x", "ada", "corvelle", "android", "Phone", "2.0", 0, 0});
  await(rig.session->revokeDevice("phone/1 x"));
  // rawPath still has its escapes. An unescaped slash would split the id into two segments and
  // name another resource.
  EXPECT_EQ(rig.cloud.server().requests().back().rawPath, "/v1/me/devices/phone%2F1%20x");
  EXPECT_TRUE(rig.cloud.devicesOf("ada").isEmpty());
}

// The list hides this computer only by the server's "current" flag, so a
// revoke of its own id used to go through and end this computer's session.
TEST(Devices, ThisComputersOwnIdIsNotRevoked) {
  AccountRig rig;
  rig.signedIn("ada");
  rig.secrets.values.insert(kDeviceIdSecretKey, kOwnDevice);
  const auto before = rig.cloud.server().requests().size();
  EXPECT_THROW(await(rig.session->revokeDevice(kOwnDevice)), OwnDeviceRevokeRefused);
  EXPECT_EQ(rig.cloud.server().requests().size(), before);
  EXPECT_TRUE(rig.session->session());
}

TEST(Devices, AnExpiredTokenIsRefreshedOnceForAccountCalls) {
  AccountRig rig;
  rig.signedIn("ada");
  rig.cloud.expireAccessTokens();
  // The caller gets an ordinary empty list; the expiry shows only as one refresh request.
  EXPECT_TRUE(await(rig.session->listDevices()).isEmpty());
  EXPECT_EQ(rig.cloud.server().requestCount("POST", "/v1/auth/refresh"), 1);
}

TEST(AccountDeletion, DeletesTheAccountAndEndsTheSession) {
  AccountRig rig;
  rig.signedIn("ada");
  const QString job = await(rig.session->deleteAccount("ada@example.org"));
  EXPECT_TRUE(job.startsWith("job-"));
  EXPECT_EQ(rig.cloud.deletionConfirmations, QStringList{"ada@example.org"});
  EXPECT_FALSE(rig.session->session());
  EXPECT_FALSE(rig.storedRecord());
  EXPECT_EQ(rig.google.signOuts, 1);
  EXPECT_FALSE(rig.cloud.users().contains("ada"));
}

TEST(AccountDeletion, FailsWithoutASessionBeforeAnyRequest) {
  AccountRig rig;
  EXPECT_THROW(await(rig.session->deleteAccount("x")), SyncSignedOutException);
  EXPECT_TRUE(rig.cloud.server().requests().empty());
}

TEST(AccountDeletion, AFailedDeletionKeepsEverything) {
  // The first reply has a success status but a body that names no job; the second is a plain
  // refusal. Neither may end the session or remove its record.
  for (const auto& fault : {FakeFault::reply(FakeReply::json(202, {{"queued", true}})),
                            FakeFault::error(400, "bad_request", "confirmation_mismatch")}) {
    AccountRig rig;
    rig.signedIn("ada");
    rig.cloud.server().fault("DELETE", "/v1/me", fault);
    const Task<QString> deleting = rig.session->deleteAccount("ada@example.org");
    try {
      await(deleting);
      ADD_FAILURE() << "deleted";
    } catch (const CloudReplyShapeError&) {
    } catch (const SyncApiException&) {
    }
    EXPECT_TRUE(rig.session->session());
    EXPECT_TRUE(rig.storedRecord());
    EXPECT_EQ(rig.google.signOuts, 0);
  }
}
