/*
 * Signs a user in with Google through the browser and hands back the id token as a credential.
 * signIn checks the settings once, cancels a running attempt and starts a new Attempt, which owns
 * the listener, the network access and the flow. The browser's answer reaches the listener, the
 * flow trades the code for tokens, and the granted signal delivers them. Success, refusal, timeout
 * and cancellation meet in settle, where the first outcome wins and later ones are ignored.
 */
#include "app/cloud/account/google_sign_in_provider.h"

#include "app/cloud/quiet_qt_logs.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QPointer>
#include <QRandomGenerator>

namespace velodia {

namespace {

QByteArray base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A fresh PKCE verifier: 64 random bytes, 86 characters of base64url.
QByteArray newCodeVerifier() {
  QByteArray bytes(64, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return base64Url(bytes);
}

// Every request of the flow goes with the TLS setup of the settings and
// without following redirects.
class GoogleNetworkAccess : public QNetworkAccessManager {
 public:
  GoogleNetworkAccess(std::optional<QSslConfiguration> ssl, QObject* parent)
      : QNetworkAccessManager(parent), ssl_(std::move(ssl)) {}

 protected:
  // Works on a copy because the request comes in const. With the manual policy a redirect answer
  // comes back as it is, so the code and verifier are not sent on to another address.
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override {
    QNetworkRequest request(original);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (ssl_) request.setSslConfiguration(*ssl_);
    return QNetworkAccessManager::createRequest(op, request, data);
  }

 private:
  std::optional<QSslConfiguration> ssl_;
};

// Thrown by the initialisation when sign-in is not set up.
class GoogleSignInNotConfigured : public std::exception {
 public:
  const char* what() const noexcept override { return "GoogleSignInNotConfigured"; }
};

}  // namespace

QJsonObject jwtClaims(const QString& token) {
  // A token is header, payload and signature joined by dots, so "a.b" gives an empty object. A
  // payload that does not parse as a JSON object gives an empty one too.
  const QStringList parts = token.split(u'.');
  if (parts.size() != 3) return {};
  const auto decoded = QByteArray::fromBase64Encoding(
      parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  if (!decoded) return {};
  return QJsonDocument::fromJson(*decoded).object();
}

// One sign-in: the loopback listener, the flow and its outcome.
class GoogleSignInProvider::Attempt : public QObject {
 public:
  // The helper objects are children of the attempt and go with it. Port 0 lets the system pick a
  // free port, and the listener is open from here on, before the browser is sent anywhere.
  Attempt(const GoogleSignInSettings& settings, const BrowserLauncher& browser, Clock& clock, QObject* parent)
      : QObject(parent), settings_(settings), clock_(&clock), verifier_(newCodeVerifier()) {
    network_ = new GoogleNetworkAccess(settings.ssl, this);
    handler_ = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, this);
    flow_ = new QOAuth2AuthorizationCodeFlow(settings.clientId, settings.authorizationUrl, settings.tokenUrl,
                                             network_, this);
    flow_->setReplyHandler(handler_);
    flow_->setScope(QStringLiteral("openid email profile"));
    if (!settings.clientSecret.isEmpty()) flow_->setClientIdentifierSharedKey(settings.clientSecret);
    // Qt 6.4 has no PKCE of its own.
    const QByteArray challenge = base64Url(QCryptographicHash::hash(verifier_, QCryptographicHash::Sha256));
    // The challenge is the SHA-256 of the verifier: 32 bytes, 43 characters of base64url. The
    // authorisation request carries only this hash; the verifier itself follows with the code,
    // which proves that both requests come from the same attempt.
    flow_->setModifyParametersFunction(
        [this, challenge](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
          if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            parameters->replace(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
            parameters->replace(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
          } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            parameters->replace(QStringLiteral("code_verifier"), QString::fromLatin1(verifier_));
            // The code reaches the flow still percent-encoded.
            const QString code = parameters->value(QStringLiteral("code")).toString();
            // For example "4%2Fabc" becomes "4/abc". Left as it was, the percent sign would be
            // encoded again in the request body and the code would no longer match.
            parameters->replace(QStringLiteral("code"), QUrl::fromPercentEncoding(code.toUtf8()));
          }
        });

    connect(flow_, &QAbstractOAuth::authorizeWithBrowser, this, [this, browser](const QUrl& url) {
      if (!browser || !browser(url)) finish(SignInFailure::notConfigured);
    });
    connect(handler_, &QAbstractOAuthReplyHandler::callbackReceived, this, &Attempt::onCallback);
    connect(network_, &QNetworkAccessManager::finished, this, &Attempt::onReplyFinished);
    connect(flow_, &QAbstractOAuth::granted, this, &Attempt::onGranted);
  }

  ~Attempt() override {
    // Whoever still waits for the task gets an answer even when the attempt is destroyed midway,
    // for instance together with the provider.
    if (!source_.isDone()) source_.setValue(ProviderSignInResult{std::nullopt, SignInFailure::canceled});
  }

  Task<ProviderSignInResult> start() {
    // A listener that could not open has no address for the browser to return to, so the attempt
    // ends before a page is shown. The task is handed out either way and may already be settled.
    if (!handler_->isListening()) {
      finish(SignInFailure::failed);
    } else {
      flow_->grant();
    }
    return source_.task();
  }

  void finish(SignInFailure failure) { settle(ProviderSignInResult{std::nullopt, failure}); }

 private:
  void settle(ProviderSignInResult result) {
    // Several signals can report an end for the same attempt, and the source takes one value only.
    // Every finish after the first therefore stops here.
    if (source_.isDone()) return;
    tokenTimer_.reset();
    handler_->close();
    source_.setValue(std::move(result));
  }

  void onCallback(const QVariantMap& values) {
    const QString error = values.value(QStringLiteral("error")).toString();
    // The user's refusal on Google's page counts as a cancellation; other errors count as
    // failures.
    if (error == QLatin1String("access_denied")) return finish(SignInFailure::canceled);
    if (!error.isEmpty()) return finish(SignInFailure::failed);
    // The state ties the answer to the request this flow sent. An answer with another state, or
    // without a code, ends the attempt.
    if (values.value(QStringLiteral("state")).toString() != flow_->state() ||
        values.value(QStringLiteral("code")).toString().isEmpty())
      return finish(SignInFailure::failed);
    // The code is being exchanged now; it may take this long at most.
    tokenTimer_ = clock_->startTimer(settings_.tokenTimeoutMs, [this] { finish(SignInFailure::failed); });
  }

  void onReplyFinished(QNetworkReply* reply) {
    // Replies are told apart by address without the query, so only those of the token endpoint
    // count.
    if (reply->url().adjusted(QUrl::RemoveQuery) != settings_.tokenUrl.adjusted(QUrl::RemoveQuery)) return;
    // The flow reads the reply after this; when that gave no grant, the
    // exchange failed (Qt 6.4 reports nothing then).
    QPointer<Attempt> self(this);
    // Queued, so it runs after the current signal handling. If the flow granted in the meantime,
    // settle has already run and this failure changes nothing; if not, it becomes the outcome at
    // once instead of after the timeout.
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self) self->finish(SignInFailure::failed);
        },
        Qt::QueuedConnection);
  }

  void onGranted() {
    const QString idToken = flow_->extraTokens().value(QStringLiteral("id_token")).toString();
    // Without an id token there is no credential to pass on, even though the flow was granted. A
    // missing picture only leaves the photo address out.
    if (idToken.isEmpty()) return finish(SignInFailure::failed);
    const QString picture = jwtClaims(idToken).value(QStringLiteral("picture")).toString();
    settle(ProviderSignInResult{
        ProviderCredential{QStringLiteral("google"), idToken,
                           picture.isEmpty() ? std::nullopt : std::optional<QString>(picture)},
        std::nullopt});
  }

  // A copy, because the attempt is a child of the provider and is deleted by QObject's destructor,
  // when the provider's own members are already gone.
  GoogleSignInSettings settings_;
  Clock* clock_;
  QByteArray verifier_;
  QNetworkAccessManager* network_;
  QOAuthHttpServerReplyHandler* handler_;
  QOAuth2AuthorizationCodeFlow* flow_;
  std::unique_ptr<Timer> tokenTimer_;
  TaskSource<ProviderSignInResult> source_;
};

GoogleSignInProvider::GoogleSignInProvider(GoogleSignInSettings settings, BrowserLauncher browser,
                                           Clock& clock, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), browser_(std::move(browser)), clock_(&clock) {
  // Qt's flow writes addresses with their queries and reply bodies into its lines.
  muteQtLogCategories({QStringLiteral("qt.networkauth")});
}

// A running Attempt is deleted as a child object afterwards, and its destructor ends the sign-in
// as canceled.
GoogleSignInProvider::~GoogleSignInProvider() = default;

bool GoogleSignInProvider::isConfigured() const {
  return !settings_.clientId.isEmpty() && settings_.urlPolicy.allows(settings_.authorizationUrl) &&
         settings_.urlPolicy.allows(settings_.tokenUrl);
}

Task<void> GoogleSignInProvider::ensureGoogleInitialized() {
  if (!initialization_) {
    // The outcome is kept, a failure included, so the settings are judged once in the provider's
    // lifetime.
    initialization_ = isConfigured() ? readyTask() : Task<void>::fromException(GoogleSignInNotConfigured());
  }
  return *initialization_;
}

Task<ProviderSignInResult> GoogleSignInProvider::signIn() {
  // Both possible tasks are already finished when they are returned, so the failure can be tested
  // without waiting.
  if (ensureGoogleInitialized().isFailed())
    return readyTask(ProviderSignInResult{std::nullopt, SignInFailure::notConfigured});
  // One attempt runs at a time. The earlier caller receives canceled before the new listener is
  // opened.
  if (attempt_) attempt_->finish(SignInFailure::canceled);
  auto* attempt = new Attempt(settings_, browser_, *clock_, this);
  attempt_ = attempt;
  Task<ProviderSignInResult> result = attempt->start();
  QPointer<GoogleSignInProvider> self(this);
  result.then(this, [self, attempt](const ProviderSignInResult&) {
    // The end of an older attempt may be reported when a newer one is already in place, so the
    // pointer is cleared only if it still names this attempt. deleteLater lets a slot of the
    // attempt that is still running return first.
    if (self && self->attempt_ == attempt) self->attempt_ = nullptr;
    attempt->deleteLater();
  });
  return result;
}

void GoogleSignInProvider::cancel() {
  if (attempt_) attempt_->finish(SignInFailure::canceled);
}

Task<void> GoogleSignInProvider::signOut() {
  // Nothing of Google's is kept here: the loopback flow's tokens are dropped
  // once the id token is handed over.
  return readyTask();
}

BrowserLauncher desktopBrowser() {
  return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

}  // namespace velodia
