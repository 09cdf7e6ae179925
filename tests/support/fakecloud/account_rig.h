#pragma once

#include "app/cloud/account/account_session.h"
#include "app/cloud/account/google_sign_in_provider.h"
#include "app/cloud/cloud_api_client.h"
#include "tests/support/fakecloud/fake_cloud.h"
#include "tests/support/fakecloud/fake_google.h"
#include "tests/support/fakecloud/memory_secret_store.h"

#include "tests/support/await.h"

#include <QTemporaryDir>

#include <memory>

namespace velodia::testing {

// A sign-in provider that answers what it is told.
class ScriptedProvider : public SignInProvider {
 public:
  Task<ProviderSignInResult> signIn() override;
  Task<void> signOut() override;
  bool isConfigured() const override { return configured; }

  ProviderSignInResult next{std::nullopt, SignInFailure::canceled};
  bool configured = true;
  bool hangSignOut = false;  // its sign-out never ends
  int signIns = 0;
  int signOuts = 0;
};

// An account session over the fake cloud, an in-memory secure store and a
// photo folder of its own.
class AccountRig {
 public:
  struct Options {
    std::optional<FakeHttpServer::Tls> tls;
    std::optional<QSslConfiguration> ssl;  // the client's, for a TLS cloud
    // Google sign-in through the loopback flow against a fake Google and a
    // fake browser; else a scripted provider.
    bool realGoogle = false;
  };
  AccountRig() : AccountRig(Options{}) {}
  explicit AccountRig(Options options);
  ~AccountRig();

  ManualClock clock;
  FakeCloud cloud;
  std::unique_ptr<CloudApiClient> client;
  MemorySecretStore secrets;
  std::unique_ptr<SecureSessionStore> store;
  QTemporaryDir dataDir;
  PoolDrainedAtEnd drained;  // photos still being written end before dataDir goes
  std::unique_ptr<AccountPhotoCache> photos;
  ScriptedProvider google;
  ScriptedProvider apple;
  std::unique_ptr<FakeGoogle> fakeGoogle;
  FakeBrowser browser;
  std::unique_ptr<GoogleSignInProvider> googleProvider;
  std::unique_ptr<AccountSession> session;

  QString photoFolder() const;
  // A user of the fake cloud and their session, stored as if signed in
  // earlier, expiring `expiresInMs` from now; restored into the session.
  StoredSession signedIn(const QString& userId, qint64 expiresInMs = 3'600'000);
  // The record in the secure store, read as the store would.
  std::optional<StoredSession> storedRecord() const;
  // An identity token the fake cloud accepts, for the scripted provider.
  ProviderCredential credentialFor(const QString& subject, const QString& email,
                                   const std::optional<QString>& photoUrl = std::nullopt);
};

}  // namespace velodia::testing
