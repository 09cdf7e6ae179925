/*
 * Wires a real AccountSession to a fake cloud, in-memory secrets and either scripted providers or
 * the Google flow against a fake. The constructor builds the client, store, photo cache and
 * providers first, since the session takes pointers to them. Tests then plant a stored session
 * with signedIn, or register an identity with credentialFor and let a provider return it.
 */
#include "tests/support/fakecloud/account_rig.h"

#include "tests/support/await.h"

#include <QJsonDocument>

namespace velodia::testing {

Task<ProviderSignInResult> ScriptedProvider::signIn() {
  ++signIns;
  return readyTask(next);
}

Task<void> ScriptedProvider::signOut() {
  ++signOuts;
  // The source is gone once this line ends, so nothing is left to finish the task.
  if (hangSignOut) return TaskSource<void>().task();
  return readyTask();
}

AccountRig::AccountRig(Options options) : cloud(clock, options.tls) {
  CloudApiClientOptions api;
  api.baseUrl = cloud.origin();
  // Without TLS options the fake cloud is reached over plain HTTP on loopback, which the policy
  // must permit.
  api.urlPolicy.allowLoopbackHttp = true;
  api.ssl = options.ssl;
  client = std::make_unique<CloudApiClient>(api, clock);
  store = std::make_unique<SecureSessionStore>(secrets);
  AccountPhotoCacheOptions photo;
  const QString folder = photoFolder();
  photo.folder = [folder] { return folder; };
  photo.urlPolicy.allowLoopbackHttp = true;
  photo.ssl = options.ssl;
  photos = std::make_unique<AccountPhotoCache>(photo, clock);
  if (options.realGoogle) {
    fakeGoogle = std::make_unique<FakeGoogle>(clock, cloud, options.tls);
    GoogleSignInSettings settings;
    settings.clientId = fakeGoogle->clientId;
    settings.authorizationUrl = fakeGoogle->authorizationUrl();
    settings.tokenUrl = fakeGoogle->tokenUrl();
    settings.urlPolicy.allowLoopbackHttp = true;
    settings.ssl = options.ssl;
    browser.ssl = options.ssl;
    googleProvider = std::make_unique<GoogleSignInProvider>(settings, browser.launcher(), clock);
  }
  DeviceIdentity identity;
  identity.name = QStringLiteral("Test Computer");
  session = std::make_unique<AccountSession>(
      AccountSession::Parts{AccountApi(*client), store.get(), identity,
                            googleProvider ? static_cast<SignInProvider*>(googleProvider.get()) : &google,
                            &apple, photos.get(), &clock});
}

AccountRig::~AccountRig() {
  // The session goes first, while the store, photos and providers it points to still exist;
  // draining then runs its leftover events before those members are destroyed.
  session.reset();
  drainEvents();
}

QString AccountRig::photoFolder() const {
  return accountPhotoDirectory(dataDir.path());
}

StoredSession AccountRig::signedIn(const QString& userId, qint64 expiresInMs) {
  // Adding the user only when absent lets a test call this again for the same user.
  if (!cloud.users().contains(userId)) cloud.addUser(userId, userId + QStringLiteral("@example.org"));
  const FakeCloud::Issued issued =
      cloud.issueSession(userId, QStringLiteral("0123456789abcdef0123456789abcdef"));
  StoredSession s;
  s.accessToken = issued.accessToken;
  s.refreshToken = issued.refreshToken;
  // Counted on the manual clock, so a negative expiresInMs plants a token that has already
  // expired.
  s.accessExpiresAtMs = clock.nowMs() + expiresInMs;
  s.user = AccountUser{userId, std::nullopt, userId + QStringLiteral("@example.org")};
  s.provider = QStringLiteral("google");
  s.photoResolved = true;
  // Written straight into the secrets, so restoreSession finds it as a record from an earlier run.
  // The returned s is what was planted, not a reading made after the restore.
  secrets.values.insert(kSessionSecretKey, QString::fromUtf8(s.toJson()));
  await(session->restoreSession());
  return s;
}

std::optional<StoredSession> AccountRig::storedRecord() const {
  const auto it = secrets.values.find(kSessionSecretKey);
  if (it == secrets.values.end()) return std::nullopt;
  // Text that isn't valid JSON reaches StoredSession::fromJson as an empty object.
  return StoredSession::fromJson(QJsonDocument::fromJson(it->toUtf8()).object());
}

ProviderCredential AccountRig::credentialFor(const QString& subject, const QString& email,
                                             const std::optional<QString>& photoUrl) {
  const QString token = QStringLiteral("idtoken-") + subject;
  // The cloud must know the token before a sign-in presents it. A missing photo becomes an empty
  // string here but stays absent in the credential.
  cloud.acceptIdToken(token,
                      FakeCloud::GoogleIdentity{subject, email, subject, photoUrl.value_or(QString())});
  return ProviderCredential{QStringLiteral("google"), token, photoUrl};
}

}  // namespace velodia::testing
