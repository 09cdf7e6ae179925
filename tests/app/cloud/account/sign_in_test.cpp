/*
 * Drives sign-in and logout of an account session from the provider's window to the stored record.
 * A sign-in first gets a credential from the provider, then the device id from the secure store,
 * then asks the cloud, and stores the session last; the tests break this chain at each point and
 * check that the later steps did not happen. With withGoogle() the real provider talks to a fake
 * Google through a loopback address, and otherwise rig.google hands out the credential set in
 * next. Provider outcomes come back as a SignInStatus, while a failing secure store or a malformed
 * reply throws.
 */
#include "app/cloud/account/account_session.h"
#include "tests/support/await.h"
#include "tests/support/fakecloud/account_rig.h"

#include <gtest/gtest.h>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace velodia;
using velodia::testing::AccountRig;
using velodia::testing::await;
using velodia::testing::FakeFault;
using velodia::testing::FakeGoogle;

namespace {

const QString kGooglePath = QStringLiteral("/v1/auth/google");

// Puts the real Google provider into the rig, so the browser, the redirect and the code exchange
// are exercised too.
AccountRig::Options withGoogle() {
  AccountRig::Options o;
  o.realGoogle = true;
  return o;
}

int cloudRequests(AccountRig& rig) {
  return int(rig.cloud.server().requests().size());
}

}  // namespace

TEST(GoogleSignIn, SignsInThroughTheLoopbackFlowWithPkce) {
  AccountRig rig(withGoogle());
  rig.fakeGoogle->account.picture = "https://photos.example/ada.png";
  // Attached before the sign-in, since a spy records only signals sent after it is made.
  QSignalSpy users(rig.session.get(), &AccountSession::userChanged);

  const SignInResult result = await(rig.session->signInWithGoogle());
  ASSERT_EQ(result.status, SignInStatus::ok);
  EXPECT_EQ(result.user->email, "ada@example.org");
  // The fake Google saw a matching verifier for the challenge it was sent.
  EXPECT_EQ(rig.fakeGoogle->tokenExchanges, 1);
  // The exchange count alone would not show that the verifier belonged to the challenge.
  EXPECT_EQ(rig.fakeGoogle->verifierMismatches, 0);
  EXPECT_EQ(rig.fakeGoogle->lastAuthorization.queryItemValue("code_challenge_method"), "S256");

  const auto stored = rig.storedRecord();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->provider, "google");
  EXPECT_EQ(stored->photoUrl, "https://photos.example/ada.png");
  EXPECT_TRUE(stored->photoResolved);
  EXPECT_EQ(users.count(), 1);

  // The device went with the sign-in, in its key order.
  const QJsonObject device = rig.cloud.server().requests().back().json().value("device").toObject();
  // The id sent is the one kept in the secure store, so the cloud knows this computer by the same
  // id the next time.
  EXPECT_EQ(device.value("id").toString(), rig.secrets.values.value(kDeviceIdSecretKey));
  EXPECT_EQ(device.value("platform").toString(), "linux");
  EXPECT_EQ(device.value("name").toString(), "Test Computer");
}

TEST(GoogleSignIn, ACanceledSignInAsksTheCloudNothingAndMakesNoDeviceId) {
  struct Case {
    const char* name;
    bool closesWindow;
    FakeGoogle::Consent consent;
  } cases[] = {{"window closed, then canceled", true, FakeGoogle::Consent::approve},
               {"consent refused", false, FakeGoogle::Consent::deny}};
  for (const Case& c : cases) {
    AccountRig rig(withGoogle());
    rig.browser.closesWindow = c.closesWindow;
    rig.fakeGoogle->consent = c.consent;
    // The sign-in is already running before it is awaited, which lets the test cancel it halfway.
    const Task<SignInResult> signingIn = rig.session->signInWithGoogle();
    if (c.closesWindow) {
      // The cancel has to come while the flow waits for the browser, so the test waits until the
      // browser was opened.
      ASSERT_TRUE(velodia::testing::waitUntil([&] { return rig.browser.opened == 1; }));
      rig.googleProvider->cancel();
    }
    EXPECT_EQ(await(signingIn).status, SignInStatus::canceled) << c.name;
    EXPECT_EQ(cloudRequests(rig), 0) << c.name;
    // The device id is made only once a credential is there; giving up earlier leaves nothing
    // behind in the secure store.
    EXPECT_FALSE(rig.secrets.values.contains(kDeviceIdSecretKey)) << c.name;
    EXPECT_FALSE(rig.session->session()) << c.name;
  }
}

TEST(GoogleSignIn, CancelingClosesTheLoopbackListener) {
  AccountRig rig(withGoogle());
  rig.browser.closesWindow = true;
  const Task<SignInResult> signingIn = rig.session->signInWithGoogle();
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return rig.browser.opened == 1; }));
  // The redirect address carries the listener's port. It is escaped inside the query and has to be
  // decoded before the port can be read.
  const QUrl redirect(QUrlQuery(rig.browser.lastOpened).queryItemValue("redirect_uri", QUrl::FullyDecoded));
  // QUrl::port() gives -1 when the address has no port.
  ASSERT_GT(redirect.port(), 0);
  const auto accepts = [&] {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
    return probe.waitForConnected(2000);
  };
  // Shows that the probe can connect at all; otherwise the refusal after the cancel would prove
  // nothing.
  EXPECT_TRUE(accepts());
  rig.googleProvider->cancel();
  EXPECT_EQ(await(signingIn).status, SignInStatus::canceled);
  // A browser that comes back late finds nobody listening.
  EXPECT_FALSE(accepts());
}

TEST(GoogleSignIn, AForgedStateFails) {
  AccountRig rig(withGoogle());
  rig.fakeGoogle->consent = FakeGoogle::Consent::wrongState;
  EXPECT_EQ(await(rig.session->signInWithGoogle()).status, SignInStatus::failed);
  // The state is checked before the code is used, so a reply that belongs to another request never
  // reaches the token exchange.
  EXPECT_EQ(rig.fakeGoogle->tokenExchanges, 0);
  EXPECT_EQ(cloudRequests(rig), 0);
}

TEST(GoogleSignIn, ARefusedCodeExchangeFails) {
  AccountRig rig(withGoogle());
  // This fault is set on the fake Google's server, not on the cloud, which therefore gets no
  // request.
  rig.fakeGoogle->server().fault(
      "POST", "/token",
      FakeFault::reply(velodia::testing::FakeReply::json(400, {{"error", "invalid_grant"}})));
  EXPECT_EQ(await(rig.session->signInWithGoogle()).status, SignInStatus::failed);
  EXPECT_EQ(cloudRequests(rig), 0);
}

TEST(GoogleSignIn, NotConfiguredWithoutAClientIdOrABrowser) {
  {
    AccountRig rig;
    GoogleSignInSettings empty;
    // Configured with empty settings and passed to signInWith directly, so the rig's own provider
    // plays no part.
    GoogleSignInProvider provider(empty, rig.browser.launcher(), rig.clock);
    EXPECT_FALSE(provider.isConfigured());
    EXPECT_EQ(await(rig.session->signInWith(&provider)).status, SignInStatus::notConfigured);
    EXPECT_EQ(rig.browser.opened, 0);
  }
  {
    AccountRig rig(withGoogle());
    // The client settings are present here; the missing browser alone makes the sign-in not
    // configured.
    rig.browser.available = false;
    EXPECT_EQ(await(rig.session->signInWithGoogle()).status, SignInStatus::notConfigured);
    EXPECT_EQ(cloudRequests(rig), 0);
  }
}

TEST(GoogleSignIn, TheCloudsAnswersMapToTheResult) {
  // The status code alone does not decide. A 503 means not configured only with the message
  // google_not_configured, and with another message it is a failure. A cut connection has no
  // server message, so the result carries the kind of network error.
  struct Case {
    const char* name;
    std::optional<velodia::testing::FakeFault> fault;
    SignInStatus status;
    QString message;
  } cases[] = {
      {"not configured on the server", FakeFault::error(503, "unavailable", "google_not_configured"),
       SignInStatus::notConfigured, "google_not_configured"},
      {"another 503", FakeFault::error(503, "unavailable", "maintenance"), SignInStatus::failed,
       "maintenance"},
      {"refused token", FakeFault::error(401, "unauthorized", "invalid_id_token"), SignInStatus::failed,
       "invalid_id_token"},
      {"cut reply", FakeFault::cut(), SignInStatus::offline, "socket"},
  };
  for (const Case& c : cases) {
    AccountRig rig(withGoogle());
    rig.cloud.server().fault("POST", kGooglePath, *c.fault);
    const SignInResult result = await(rig.session->signInWithGoogle());
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
    EXPECT_FALSE(rig.session->session()) << c.name;
    EXPECT_FALSE(rig.storedRecord()) << c.name;
  }
}

TEST(GoogleSignIn, OfflineCarriesTheNetworkKind) {
  AccountRig rig;
  // The provider succeeds, so the offline result can only come from the request to the cloud.
  rig.google.next = {rig.credentialFor("g-ada", "ada@example.org"), std::nullopt};
  CloudApiClientOptions unreachable;
  unreachable.baseUrl = "http://127.0.0.1:1";
  // The address is plain http, which the client's policy has to permit, or the request would be
  // refused before it reached the network.
  unreachable.urlPolicy.allowLoopbackHttp = true;
  CloudApiClient client(unreachable, rig.clock);
  // A second session that shares the rig's store, providers and clock; only its cloud client
  // differs.
  AccountSession offline(AccountSession::Parts{AccountApi(client), rig.store.get(), DeviceIdentity{},
                                               &rig.google, &rig.apple, rig.photos.get(), &rig.clock});
  const SignInResult result = await(offline.signInWithGoogle());
  EXPECT_EQ(result.status, SignInStatus::offline);
  EXPECT_EQ(result.message, "socket");
}

TEST(GoogleSignIn, WithoutAKeyringSignInFailsBeforeTheCloud) {
  AccountRig rig;
  rig.google.next = {rig.credentialFor("g-ada", "ada@example.org"), std::nullopt};
  rig.secrets.unavailable = true;
  try {
    await(rig.session->signInWithGoogle());
    ADD_FAILURE() << "signed in without a keyring";
  } catch (const SecureStoreException& e) {
    EXPECT_EQ(e.code, "no_keyring");
  }
  // The secure store is needed before the request is sent, so the server does not open a session
  // that this computer could not keep.
  EXPECT_EQ(cloudRequests(rig), 0);
  EXPECT_FALSE(rig.session->session());
}

TEST(GoogleSignIn, AnotherUserReplacesTheSessionAndItsPhotos) {
  AccountRig rig;
  rig.google.next = {rig.credentialFor("g-ada", "ada@example.org"), std::nullopt};
  ASSERT_EQ(await(rig.session->signInWithGoogle()).status, SignInStatus::ok);
  QDir().mkpath(rig.photoFolder());
  // The temporary QFile closes at the end of the statement and leaves an empty file that marks the
  // folder as untouched.
  QFile(rig.photoFolder() + "/kept").open(QIODevice::WriteOnly);

  ASSERT_EQ(await(rig.session->signInWithGoogle()).status, SignInStatus::ok);  // Ada again
  // Gives a late removal of the photo folder the chance to run before the marker is looked for.
  velodia::testing::drainEvents();
  EXPECT_TRUE(QFile::exists(rig.photoFolder() + "/kept"));

  rig.google.next = {rig.credentialFor("g-bob", "bob@example.org"), std::nullopt};
  ASSERT_EQ(await(rig.session->signInWithGoogle()).status, SignInStatus::ok);
  EXPECT_EQ(rig.session->currentUser()->email, "bob@example.org");
  EXPECT_EQ(rig.storedRecord()->user.email, "bob@example.org");
  // The removal may finish after the sign-in has returned, so it is waited for.
  EXPECT_TRUE(velodia::testing::waitUntil([&] { return !QDir(rig.photoFolder()).exists(); }));
}

TEST(GoogleSignIn, AReplyWithoutItsFieldsStoresNothing) {
  AccountRig rig;
  rig.google.next = {rig.credentialFor("g-ada", "ada@example.org"), std::nullopt};
  // The status is 200 but the refresh token, the user and the expiry are absent, so there is no
  // complete session to store.
  rig.cloud.server().fault("POST", kGooglePath,
                           FakeFault::reply(velodia::testing::FakeReply::json(200, {{"access_token", "a"}})));
  EXPECT_THROW(await(rig.session->signInWithGoogle()), CloudReplyShapeError);
  EXPECT_FALSE(rig.storedRecord());
}

TEST(Logout, WithTheNetworkDownTheSessionStillEnds) {
  AccountRig rig;
  rig.signedIn("ada");
  rig.google.hangSignOut = true;
  QSignalSpy users(rig.session.get(), &AccountSession::userChanged);
  QSignalSpy photos(rig.session.get(), &AccountSession::photoRefChanged);
  rig.cloud.server().fault("POST", "/v1/auth/logout", FakeFault::cut());

  const Task<void> out = rig.session->logout();
  // The local session ends before the logout call does, so the user is not kept waiting for the
  // server or the provider.
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return users.count() == 1; }));
  EXPECT_FALSE(rig.storedRecord());
  EXPECT_EQ(photos.count(), 1);
  // The hanging provider holds the call up to 2 s, no longer.
  velodia::testing::drainEvents();
  EXPECT_FALSE(out.isDone());
  rig.clock.advance(2'000);
  await(out);
  // The hanging provider does not keep the other one from being signed out.
  EXPECT_EQ(rig.google.signOuts, 1);
  EXPECT_EQ(rig.apple.signOuts, 1);
}

TEST(Logout, EndsTheSessionOnTheServer) {
  AccountRig rig;
  const StoredSession s = rig.signedIn("ada");
  await(rig.session->logout());
  // The logout is sent with the access token of the session it ends, so that token has to be read
  // before the record is deleted.
  EXPECT_EQ(rig.cloud.server().requests().back().bearerToken(), s.accessToken);
  EXPECT_FALSE(rig.cloud.refreshTokens().contains(s.refreshToken));
}

TEST(Logout, WithoutASessionNothingHappens) {
  AccountRig rig;
  await(rig.session->logout());
  EXPECT_EQ(cloudRequests(rig), 0);
  // Without a session not even the providers are asked to sign out.
  EXPECT_EQ(rig.google.signOuts, 0);
  EXPECT_EQ(rig.apple.signOuts, 0);
}

TEST(SignInTypes, DebugTexts) {
  EXPECT_EQ(enumText(SignInStatus::notConfigured), "SignInStatus.notConfigured");
  // The texts spell out enum and field names, so renaming one changes them.
  EXPECT_EQ((SignOutResult{SignOutStatus::unsentChanges, 3, true, false}).debugText(),
            "SignOutResult(SignOutStatus.unsentChanges unsent=3 offline=true cleared=false)");
  EXPECT_EQ(PendingAccountSwitch{2}.debugText(), "PendingAccountSwitch(unsent=2)");
}
