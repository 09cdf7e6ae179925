#pragma once

// Google's authorisation server as the loopback sign-in flow meets it: the
// authorisation page (which a FakeBrowser "visits") and the token endpoint.
// It checks the client id, the loopback redirect, the state's round trip and
// that SHA-256 of the code verifier matches the code challenge (S256), and
// registers every id token it issues with the FakeCloud.

#include "tests/support/fakecloud/fake_cloud.h"
#include "tests/support/fakecloud/fake_http_server.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>

namespace velodia::testing {

class FakeGoogle {
 public:
  enum class Consent { approve, deny, wrongState };

  FakeGoogle(Clock& clock, FakeCloud& cloud, std::optional<FakeHttpServer::Tls> tls = std::nullopt);

  FakeHttpServer& server() { return server_; }
  QUrl authorizationUrl() const { return QUrl(server_.origin() + QStringLiteral("/o/oauth2/v2/auth")); }
  QUrl tokenUrl() const { return QUrl(server_.origin() + QStringLiteral("/token")); }

  QString clientId =
      QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com");
  FakeCloud::GoogleIdentity account{QStringLiteral("g-ada"), QStringLiteral("ada@example.org"),
                                    QStringLiteral("Ada Lovelace"), QString()};
  Consent consent = Consent::approve;

  // What the checks saw.
  int authorizations = 0;
  int tokenExchanges = 0;
  int verifierMismatches = 0;
  QUrlQuery lastAuthorization;

 private:
  struct Pending {
    QString challenge;
    QString redirectUri;
    bool used = false;
  };
  FakeReply authorize(const FakeRequest& request);
  FakeReply exchange(const FakeRequest& request);

  FakeCloud* cloud_;
  FakeHttpServer server_;
  QHash<QString, Pending> codes_;
  int counter_ = 0;
};

// The user's browser: opens the authorisation address, follows Google's one
// redirect back to the program's loopback listener, or, told so, never comes
// back (the user closed the window).
class FakeBrowser {
 public:
  FakeBrowser();
  std::function<bool(const QUrl&)> launcher();

  bool closesWindow = false;
  bool available = true;
  std::optional<QSslConfiguration> ssl;  // for a fake Google over TLS
  int opened = 0;
  QUrl lastOpened;

 private:
  void visit(const QUrl& url, int hopsLeft);
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace velodia::testing
