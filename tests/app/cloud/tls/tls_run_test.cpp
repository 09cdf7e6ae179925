/*
 * Runs the account session against a fake cloud that serves real TLS with a certificate made for
 * the test. One test gives the client a configuration that trusts this certificate and goes
 * through sign-in, refresh and device list; the other leaves the trust out and expects the sign-in
 * to fail as offline.
 */
#include "tests/support/fakecloud/account_rig.h"
#include "tests/support/fakecloud/log_scan.h"
#include "tests/support/fakecloud/test_certificate.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::AccountRig;
using velodia::testing::await;

namespace {
// The constant exists for its initialiser, which registers the environment before the tests run.
// GoogleTest takes ownership and deletes it.
const auto* const kCloudLogScan = ::testing::AddGlobalTestEnvironment(new velodia::testing::CloudLogScan);
}  // namespace

// Sign-in, a token refresh and the device list, all over TLS with a
// certificate that the client trusts because the test made it.
TEST(CloudOverTls, SignsInRefreshesAndListsDevices) {
  const auto cert = velodia::testing::makeTestCertificate();
  AccountRig::Options options;
  options.tls = velodia::testing::FakeHttpServer::Tls{cert.certificate, cert.key};
  options.ssl = velodia::testing::trustingConfiguration(cert.certificate);
  options.realGoogle = true;
  AccountRig rig(options);
  ASSERT_TRUE(rig.cloud.origin().startsWith("https://"));
  ASSERT_TRUE(rig.fakeGoogle->tokenUrl().scheme() == "https");

  const SignInResult signedIn = await(rig.session->signInWithGoogle());
  ASSERT_EQ(signedIn.status, SignInStatus::ok);
  EXPECT_EQ(rig.fakeGoogle->tokenExchanges, 1);

  const QString first = rig.session->session()->accessToken;
  // One hour in milliseconds, enough to make the first token stale. accessToken() then refreshes
  // by itself, with exactly one request.
  rig.clock.advance(3'600'000);
  const QString refreshed = await(rig.session->accessToken());
  EXPECT_NE(refreshed, first);
  EXPECT_EQ(rig.cloud.server().requestCount("POST", "/v1/auth/refresh"), 1);

  const QList<AccountDevice> devices = await(rig.session->listDevices());
  ASSERT_EQ(devices.size(), 1);
  EXPECT_TRUE(devices[0].current);
  EXPECT_EQ(devices[0].platform, "linux");
}

TEST(CloudOverTls, AnUntrustedCloudIsOfflineWithKindTls) {
  const auto cert = velodia::testing::makeTestCertificate();
  AccountRig::Options options;
  options.tls = velodia::testing::FakeHttpServer::Tls{cert.certificate, cert.key};
  AccountRig rig(options);  // the client trusts only the system's roots
  // Supplies the credential ready-made, so the Google step succeeds and the failure can only come
  // from the connection to the cloud.
  rig.google.next = {rig.credentialFor("g-ada", "ada@example.org"), std::nullopt};
  const SignInResult result = await(rig.session->signInWithGoogle());
  EXPECT_EQ(result.status, SignInStatus::offline);
  EXPECT_EQ(result.message, "tls");
}
