/*
 * Pins down how a session keeps its access token usable: when it refreshes, how simultaneous
 * callers share that refresh, and which failures end the session. The tests set the token's
 * remaining life on a controllable clock, make the fake server fail or hold chosen requests, and
 * edit the secret store directly to play another writer. They then compare three places that must
 * agree, namely the session in memory, the stored record and the requests the server saw. The last
 * tests cover restoring and the queue that keeps session writes in order.
 */
#include "app/cloud/account/account_session.h"
#include "tests/support/fakecloud/account_rig.h"
#include "tests/support/fakecloud/failure_of.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace velodia;
using velodia::testing::AccountRig;
using velodia::testing::await;
using velodia::testing::failureOf;
using velodia::testing::FakeCloud;
using velodia::testing::FakeFault;
using velodia::testing::FakeReply;
using velodia::testing::FakeRequest;

namespace {

const QString kRefreshPath = QStringLiteral("/v1/auth/refresh");

// Returns the refresh token carried by the refresh request at `index`, counted from 0 among
// refresh requests only. With fewer requests than that the result is an empty string.
QString refreshTokenSent(const AccountRig& rig, int index) {
  int seen = 0;
  for (const FakeRequest& r : rig.cloud.server().requests()) {
    if (r.path != kRefreshPath) continue;
    if (seen++ == index) return r.json().value("refresh_token").toString();
  }
  return {};
}

// A call of the API that only needs a token: the device list.
std::function<Task<CloudApiResponse>(QString)> deviceCall(AccountRig& rig) {
  // Takes the token as a parameter so that a retry can run the same call with a new one. It holds
  // the rig by reference, so the rig must outlive the task.
  return [&rig](QString token) {
    CloudRequest r;
    r.path = "/v1/me/devices";
    r.token = token;
    return rig.client->request(r);
  };
}

}  // namespace

TEST(AccountSession, TwoCallsNearExpiryShareOneRefresh) {
  AccountRig rig;
  // 30 seconds left is under the one-minute margin, so either call alone would refresh. Both start
  // before the first await.
  const StoredSession old = rig.signedIn("ada", 30'000);
  const Task<QString> first = rig.session->accessToken();
  const Task<QString> second = rig.session->accessToken();
  const QString a = await(first);
  EXPECT_EQ(await(second), a);
  EXPECT_NE(a, old.accessToken);
  EXPECT_EQ(rig.cloud.server().requestCount("POST", kRefreshPath), 1);
  // The rotated grant is what the store holds now.
  ASSERT_TRUE(rig.storedRecord());
  EXPECT_EQ(rig.storedRecord()->accessToken, a);
  EXPECT_NE(rig.storedRecord()->refreshToken, old.refreshToken);
  EXPECT_TRUE(rig.cloud.refreshTokens().contains(rig.storedRecord()->refreshToken));
}

TEST(AccountSession, ATokenWithMoreThanAMinuteLeftIsUsedAsItIs) {
  AccountRig rig;
  // One millisecond above the margin: at 60,001 ms the token is handed out unchanged, at 60,000 ms
  // it is replaced. The single request counted at the end belongs to the second call.
  const StoredSession s = rig.signedIn("ada", 60'001);
  EXPECT_EQ(await(rig.session->accessToken()), s.accessToken);
  rig.clock.advance(1);  // exactly 60 s left now
  EXPECT_NE(await(rig.session->accessToken()), s.accessToken);
  EXPECT_EQ(rig.cloud.server().requestCount("POST", kRefreshPath), 1);
}

TEST(AccountSession, AForcedCallDuringARefreshJoinsIt) {
  AccountRig rig;
  rig.signedIn("ada", 30'000);
  rig.cloud.server().fault("POST", kRefreshPath, FakeFault::hold());
  const Task<QString> running = rig.session->accessToken();
  // The first refresh must have reached the server before the forced call starts, or the test
  // would not show a call joining a running one.
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return rig.cloud.server().heldCount() == 1; }));
  const Task<QString> forced = rig.session->accessToken(true);
  rig.cloud.server().releaseHeld();
  EXPECT_EQ(await(forced), await(running));
  EXPECT_EQ(rig.cloud.server().requestCount("POST", kRefreshPath), 1);
}

TEST(AccountSession, ANewerStoredRecordOfTheSameUserIsAdopted) {
  struct Case {
    const char* name;
    // Both records are newer than the session's own and are adopted. 600,000 ms is above the
    // margin, so the stored token is used directly; 20,000 ms is below it, so a refresh follows,
    // sent with the stored refresh token.
    qint64 storedLeftMs;
    int refreshes;
  } cases[] = {{"ten minutes left: no request", 600'000, 0}, {"twenty seconds left: refreshed", 20'000, 1}};
  for (const Case& c : cases) {
    AccountRig rig;
    rig.signedIn("ada", 30'000);
    // Another writer refreshed meanwhile.
    const FakeCloud::Issued other = rig.cloud.issueSession("ada", "0123456789abcdef0123456789abcdef");
    StoredSession newer = *rig.storedRecord();
    newer.accessToken = other.accessToken;
    newer.refreshToken = other.refreshToken;
    newer.accessExpiresAtMs = rig.clock.nowMs() + c.storedLeftMs;
    // Written straight into the secret store, so the session in memory still holds its old grant
    // and can learn of the new one only by reading the store.
    rig.secrets.values.insert(kSessionSecretKey, QString::fromUtf8(newer.toJson()));

    const QString token = await(rig.session->accessToken());
    EXPECT_EQ(rig.cloud.server().requestCount("POST", kRefreshPath), c.refreshes) << c.name;
    if (c.refreshes == 0) {
      EXPECT_EQ(token, other.accessToken) << c.name;
    } else {
      EXPECT_EQ(refreshTokenSent(rig, 0), other.refreshToken) << c.name;
    }
  }
}

TEST(AccountSession, AStoredRecordOfAnotherUserIsIgnored) {
  AccountRig rig;
  const StoredSession own = rig.signedIn("ada", 30'000);
  StoredSession stranger = own;
  // Only the user id and the refresh token differ, so the token that is sent tells which record
  // the session went by.
  stranger.user.id = "bob";
  stranger.refreshToken = "refresh-of-bob";
  rig.secrets.values.insert(kSessionSecretKey, QString::fromUtf8(stranger.toJson()));
  await(rig.session->accessToken());
  EXPECT_EQ(refreshTokenSent(rig, 0), own.refreshToken);
}

TEST(AccountSession, ARefusedRefreshEndsTheSession) {
  AccountRig rig;
  rig.signedIn("ada", 30'000);
  // Puts a file into the photo folder so that its removal can be seen. The folder comes first,
  // since opening a file does not create its parents.
  QDir().mkpath(rig.photoFolder());
  QFile(rig.photoFolder() + "/photo").open(QIODevice::WriteOnly);
  // The spies are attached after signing in, so they count only the signals of the session's end.
  QSignalSpy users(rig.session.get(), &AccountSession::userChanged);
  QSignalSpy photos(rig.session.get(), &AccountSession::photoRefChanged);
  rig.cloud.server().fault("POST", kRefreshPath, FakeFault::error(401, "unauthorized", "refresh_revoked"));

  EXPECT_EQ(failureOf<SyncSessionLostException>(rig.session->accessToken()).reason, "refresh_revoked");
  EXPECT_FALSE(rig.session->session());
  EXPECT_FALSE(rig.storedRecord());
  EXPECT_EQ(users.count(), 1);
  EXPECT_EQ(photos.count(), 1);
  EXPECT_FALSE(rig.session->photoRef());
  // The folder may go later than the failure arrives, so this waits instead of checking once.
  EXPECT_TRUE(velodia::testing::waitUntil([&] { return !QDir(rig.photoFolder()).exists(); }));
  // Only the call that met the refusal reports a lost session; later ones find nobody signed in.
  EXPECT_THROW(await(rig.session->accessToken()), SyncSignedOutException);
}

TEST(AccountSession, OtherRefreshFailuresKeepTheSession) {
  AccountRig rig;
  const StoredSession s = rig.signedIn("ada", 30'000);
  rig.cloud.server().fault("POST", kRefreshPath, FakeFault::error(503, "unavailable", "maintenance"));
  EXPECT_EQ(failureOf<SyncApiException>(rig.session->accessToken()).message, "maintenance");
  // A successful status with most fields missing. It must count as a failed refresh too, leaving
  // the old grant in memory and in the store.
  rig.cloud.server().fault("POST", kRefreshPath,
                           FakeFault::reply(FakeReply::json(200, {{"access_token", "x"}})));
  failureOf<CloudReplyShapeError>(rig.session->accessToken());
  EXPECT_EQ(rig.session->session(), s);
  EXPECT_EQ(rig.storedRecord(), s);
  // The next call tries again and succeeds.
  EXPECT_NE(await(rig.session->accessToken()), s.accessToken);
}

// The refresh used to store the rotated grant before making it current: when
// that write failed the new refresh token was lost and the next refresh,
// with the retired one, ended the session.
TEST(AccountSession, ARefreshWhoseWriteFailsKeepsTheRotatedGrant) {
  AccountRig rig;
  const StoredSession old = rig.signedIn("ada", 30'000);
  // Makes one write fail; the write after the second refresh goes through again, as the last check
  // shows.
  rig.secrets.failWrites = 1;
  const QString first = await(rig.session->accessToken());
  EXPECT_NE(first, old.accessToken);
  EXPECT_EQ(rig.storedRecord()->refreshToken, old.refreshToken);  // the write failed

  // Expired again: the refresh goes out with the new refresh token and
  // ignores the stale record in the store.
  rig.clock.advance(3'600'000);
  const QString second = await(rig.session->accessToken());
  EXPECT_NE(second, first);
  // Index 1 is the second refresh. Sending the old token here would mean that the stale stored
  // record had won over the grant in memory.
  EXPECT_NE(refreshTokenSent(rig, 1), old.refreshToken);
  EXPECT_TRUE(rig.session->session());
  EXPECT_EQ(rig.storedRecord()->accessToken, second);
}

TEST(AccountSession, AFailedWriteIsRetriedOnTheNextTokenCall) {
  AccountRig rig;
  rig.signedIn("ada", 30'000);
  rig.secrets.failWrites = 1;
  const QString token = await(rig.session->accessToken());
  // The same token comes back, as it is still fresh, but this call also starts the missed write
  // again. That write may end after the call does, hence the wait.
  EXPECT_EQ(await(rig.session->accessToken()), token);
  EXPECT_TRUE(velodia::testing::waitUntil([&] { return rig.storedRecord()->accessToken == token; }));
}

TEST(AccountSession, ExpiredTokensAreRefreshedOnceThenTheSessionGoes) {
  struct Case {
    const char* name;
    // Chooses the wrapper. Both refresh after the first expiry and repeat the call; on a second
    // expiry withAccessToken ends the session, while withAccessTokenOnce passes the server's error
    // on and keeps it.
    bool once;
    int expiredReplies;
    bool succeeds;
    bool keepsSession;
  } cases[] = {
      {"one expiry, retried", false, 1, true, true},
      {"two expiries drop the session", false, 2, false, false},
      {"account call: second failure returned", true, 2, false, true},
  };
  for (const Case& c : cases) {
    AccountRig rig;
    rig.signedIn("ada");
    rig.cloud.server().fault("GET", "/v1/me/devices",
                             FakeFault::error(401, "unauthorized", "token_expired").times(c.expiredReplies));
    const auto call = deviceCall(rig);
    const Task<CloudApiResponse> run = c.once ? rig.session->withAccessTokenOnce<CloudApiResponse>(call)
                                              : rig.session->withAccessToken<CloudApiResponse>(call);
    if (c.succeeds) {
      EXPECT_NO_THROW(await(run)) << c.name;
    } else if (c.once) {
      EXPECT_EQ(failureOf<SyncApiException>(run).message, "token_expired") << c.name;
    } else {
      EXPECT_EQ(failureOf<SyncSessionLostException>(run).reason, "token_expired") << c.name;
    }
    EXPECT_EQ(rig.session->session().has_value(), c.keepsSession) << c.name;
    // One refresh in each case, so a second expiry does not start another round.
    EXPECT_EQ(rig.cloud.server().requestCount("POST", kRefreshPath), 1) << c.name;
  }
}

TEST(AccountSession, AnyOther401EndsTheSessionAtOnce) {
  for (bool once : {false, true}) {
    AccountRig rig;
    rig.signedIn("ada");
    rig.cloud.server().fault("GET", "/v1/me/devices", FakeFault::error(401, "unauthorized", "token_revoked"));
    const auto call = deviceCall(rig);
    const Task<CloudApiResponse> run = once ? rig.session->withAccessTokenOnce<CloudApiResponse>(call)
                                            : rig.session->withAccessToken<CloudApiResponse>(call);
    EXPECT_EQ(failureOf<SyncSessionLostException>(run).reason, "token_revoked");
    EXPECT_FALSE(rig.session->session());
    // A refresh is tried only for an expired token. For this reason the session ends without one,
    // whichever wrapper made the call.
    EXPECT_EQ(rig.cloud.server().requestCount("POST", kRefreshPath), 0);
  }
}

TEST(AccountSession, RestoresOnceAndPublishesTheUser) {
  AccountRig rig;
  // Attached before signing in, because the signal under test comes during it.
  QSignalSpy users(rig.session.get(), &AccountSession::userChanged);
  rig.signedIn("ada");
  EXPECT_EQ(users.count(), 1);
  EXPECT_EQ(rig.session->currentUser()->id, "ada");
  // The store has been read by now; a second restore must leave this count unchanged.
  const auto reads = rig.secrets.operations.count("read " + kSessionSecretKey);
  await(rig.session->restoreSession());
  EXPECT_EQ(rig.secrets.operations.count("read " + kSessionSecretKey), reads);
}

TEST(AccountSession, SessionWritesRunInOrderAndAFailureBlocksNothing) {
  AccountRig rig;
  QStringList order;
  // Stays unfinished until setValue, which keeps the first write open so that the others have
  // something to wait for.
  TaskSource<void> slow;
  const Task<void> a = rig.session->serializeSessionWrite([&] {
    order << "a";
    return slow.task();
  });
  const Task<void> b = rig.session->serializeSessionWrite([&] {
    order << "b";
    return Task<void>::fromException(SecureStoreException("failed"));
  });
  const Task<void> c = rig.session->serializeSessionWrite([&] {
    order << "c";
    return readyTask();
  });
  // Lets the queue run as far as it can; b would show up in the list here if it did not wait for
  // a.
  velodia::testing::drainEvents();
  EXPECT_EQ(order, QStringList{"a"});
  slow.setValue();
  // The failure reaches b's own caller, and c still runs after it.
  EXPECT_THROW(await(b), SecureStoreException);
  await(c);
  EXPECT_EQ(order, (QStringList{"a", "b", "c"}));
}
