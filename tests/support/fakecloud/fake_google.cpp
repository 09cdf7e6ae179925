/*
 * Plays both ends of a browser sign-in around the program under test. FakeBrowser requests the
 * authorisation address and follows the redirect, which carries a code and the state, to the
 * program's listener. The program then trades the code and its verifier at the token endpoint,
 * where FakeGoogle checks them against what it stored with the code. The id token it returns is
 * registered with FakeCloud first, so the program can sign in there at once.
 */
#include "tests/support/fakecloud/fake_google.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkReply>

namespace velodia::testing {

namespace {

// JWT parts and S256 challenges use this alphabet without "=" padding; a SHA-256 hash of 32 bytes
// becomes 43 characters.
QByteArray base64UrlOf(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Nothing is signed: the last part is fixed text, and FakeCloud looks the token up as a whole
// string. The claims hold no time or number, so the same account and client id give the same token
// again.
QString unsignedJwt(const QJsonObject& claims) {
  const QByteArray header = base64UrlOf(R"({"alg":"none","typ":"JWT"})");
  const QByteArray payload = base64UrlOf(QJsonDocument(claims).toJson(QJsonDocument::Compact));
  return QString::fromLatin1(header + '.' + payload + ".c2ln");
}

}  // namespace

// The cloud is kept by pointer and must live as long as token requests may arrive.
FakeGoogle::FakeGoogle(Clock& clock, FakeCloud& cloud, std::optional<FakeHttpServer::Tls> tls)
    : cloud_(&cloud), server_(clock, std::move(tls)) {
  server_.route("GET", QStringLiteral("/o/oauth2/v2/auth"),
                [this](const FakeRequest& r) { return authorize(r); });
  server_.route("POST", QStringLiteral("/token"), [this](const FakeRequest& r) { return exchange(r); });
}

FakeReply FakeGoogle::authorize(const FakeRequest& r) {
  // Counted and recorded before the checks, so tests can inspect refused requests too.
  ++authorizations;
  lastAuthorization = r.query;
  const auto q = [&](const char* key) {
    return r.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
  };
  // Any port passes, since the program's listener may pick a free one. A bad request gets a page,
  // not a redirect, so nothing reaches the listener.
  const QUrl redirect(q("redirect_uri"));
  if (q("client_id") != clientId || q("response_type") != QLatin1String("code") ||
      redirect.scheme() != QLatin1String("http") || redirect.host() != QLatin1String("127.0.0.1") ||
      q("code_challenge_method") != QLatin1String("S256") || q("code_challenge").isEmpty() ||
      q("state").isEmpty())
    return FakeReply::html(400, "<html><body>invalid request</body></html>");

  QUrlQuery back;
  if (consent == Consent::deny) {
    back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
  } else {
    // Real codes hold a "/" too.
    const QString code = QStringLiteral("4/code-%1").arg(++counter_);
    // exchange() compares these later, which ties the code to the program that asked for it.
    codes_.insert(code, Pending{q("code_challenge"), q("redirect_uri")});
    // Encoded by hand because a query may carry a bare "/": "4/code-1" travels as "4%2Fcode-1",
    // and the program must decode it before the exchange.
    back.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
  }
  // A denial still returns the true state; wrongState sends a valid code with a state the program
  // never chose.
  back.addQueryItem(QStringLiteral("state"),
                    consent == Consent::wrongState ? QStringLiteral("forged") : q("state"));
  QUrl location(redirect);
  location.setQuery(back.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return FakeReply::empty(302).withHeader("location", location.toEncoded());
}

FakeReply FakeGoogle::exchange(const FakeRequest& r) {
  ++tokenExchanges;
  // A form body: "+" stands for a blank.
  const QUrlQuery form(QString::fromUtf8(r.body).replace(u'+', QStringLiteral("%20")));
  const auto f = [&](const char* key) { return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
  const auto invalid = [](const char* why) {
    return FakeReply::json(400, {{"error", "invalid_grant"}, {"error_description", why}});
  };
  if (f("grant_type") != QLatin1String("authorization_code")) return invalid("grant_type");
  if (f("client_id") != clientId) return invalid("client_id");
  auto pending = codes_.find(f("code"));
  // A spent code stays in codes_ and is refused with the same reason as an unknown one.
  if (pending == codes_.end() || pending->used) return invalid("code");
  if (f("redirect_uri") != pending->redirectUri) return invalid("redirect_uri");
  // The S256 rule: hash the verifier, encode it, and compare with the challenge from the
  // authorisation request.
  const QByteArray expected =
      base64UrlOf(QCryptographicHash::hash(f("code_verifier").toLatin1(), QCryptographicHash::Sha256));
  if (expected != pending->challenge.toLatin1()) {
    ++verifierMismatches;
    return invalid("code_verifier");
  }
  // Set after the last check, so a failed exchange does not spend the code.
  pending->used = true;

  // The account is read now, not at authorisation, so a test may change it between the two.
  QJsonObject claims{{"iss", "https://accounts.google.com"},
                     {"aud", clientId},
                     {"sub", account.subject},
                     {"email", account.email},
                     {"name", account.name}};
  if (!account.picture.isEmpty()) claims.insert("picture", account.picture);
  const QString idToken = unsignedJwt(claims);
  cloud_->acceptIdToken(idToken, account);
  return FakeReply::json(200, {{"access_token", QStringLiteral("ya29.fake-%1").arg(counter_)},
                               {"expires_in", 3599},
                               {"token_type", "Bearer"},
                               {"scope", "openid email profile"},
                               {"id_token", idToken}});
}

FakeBrowser::FakeBrowser() : network_(std::make_unique<QNetworkAccessManager>()) {
  // Redirects are left to visit(), which limits them and applies the TLS settings to each request.
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// The function captures this browser, which must outlive it. An unavailable browser returns false
// and counts nothing; a closed window still counts as opened and returns true, but sends no
// request.
std::function<bool(const QUrl&)> FakeBrowser::launcher() {
  return [this](const QUrl& url) {
    if (!available) return false;
    ++opened;
    lastOpened = url;
    if (!closesWindow) visit(url, 3);
    return true;
  };
}

// Returns at once; the rest happens in the event loop. Starting with 3 hops allows at most four
// requests, and a reply without a location ends the chain. The location is not resolved against
// the request, so it must be absolute.
void FakeBrowser::visit(const QUrl& url, int hopsLeft) {
  QNetworkRequest request(url);
  if (ssl) request.setSslConfiguration(*ssl);
  QNetworkReply* reply = network_->get(request);
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, hopsLeft] {
    reply->deleteLater();
    const QByteArray location = reply->rawHeader("location");
    if (!location.isEmpty() && hopsLeft > 0) visit(QUrl::fromEncoded(location), hopsLeft - 1);
  });
}

}  // namespace velodia::testing
