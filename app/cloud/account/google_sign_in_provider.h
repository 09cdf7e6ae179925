#pragma once

#include "app/cloud/account/sign_in_types.h"
#include "app/cloud/cloud_url_policy.h"
#include "app/core/clock.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

// Where Google sign-in goes; settings of the build. Without a client id or
// with an endpoint outside the rules, sign-in is not configured.
struct GoogleSignInSettings {
  QString clientId;
  // Google asks installed applications for their (not secret) client secret too.
  QString clientSecret;
  QUrl authorizationUrl = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
  QUrl tokenUrl = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
  CloudUrlPolicy urlPolicy;
  std::optional<QSslConfiguration> ssl;
  qint64 tokenTimeoutMs = 30'000;
};

// Opens the authorisation page in the user's browser; false when no browser
// could be opened.
using BrowserLauncher = std::function<bool(const QUrl&)>;

// Google sign-in on the desktop: the OAuth 2.0 loopback flow with PKCE. The
// browser shows Google's page; Google sends the browser back to a listener on
// 127.0.0.1, and the code is exchanged for tokens whose id token is the
// credential. The photo address is the id token's "picture" claim.
class GoogleSignInProvider : public QObject, public SignInProvider {
 public:
  GoogleSignInProvider(GoogleSignInSettings settings, BrowserLauncher browser, Clock& clock,
                       QObject* parent = nullptr);
  ~GoogleSignInProvider() override;

  Task<ProviderSignInResult> signIn() override;
  Task<void> signOut() override;
  bool isConfigured() const override;
  void cancel() override;

  // The one-time initialisation, shared by every caller; never reset.
  Task<void> ensureGoogleInitialized();

 private:
  class Attempt;
  GoogleSignInSettings settings_;
  BrowserLauncher browser_;
  Clock* clock_;
  std::optional<Task<void>> initialization_;
  Attempt* attempt_ = nullptr;
};

// The browser launcher of the desktop.
BrowserLauncher desktopBrowser();

// The claims of a JSON Web Token's payload; empty when it is not one. The
// signature is not checked: the cloud checks the token, this only reads it.
QJsonObject jwtClaims(const QString& token);

}  // namespace velodia
