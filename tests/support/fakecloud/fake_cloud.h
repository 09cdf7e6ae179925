#pragma once

// The cloud API as our tests need it, in memory, on a FakeHttpServer. This
// file holds the account routes; later areas (sync, catalogue, media) add
// their routes in files of their own with an install function over
// FakeCloud, reusing authorize() for bearer tokens and serverNowMs() for the
// server's time (which setClockSkew() moves away from the test's clock).

#include "tests/support/fakecloud/fake_http_server.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace velodia::testing {

class FakeCloud {
 public:
  struct GoogleIdentity {
    QString subject;
    QString email;
    QString name;
    QString picture;
  };
  struct User {
    QString id;
    QString displayName;
    QString email;
    QString googleSubject;
  };
  struct Device {
    QString id;
    QString userId;
    QString appId;
    QString platform;
    QString name;
    QString appVersion;
    qint64 createdAtMs = 0;
    qint64 lastSeenAtMs = 0;
  };
  struct Grant {
    QString userId;
    QString deviceId;
    qint64 expiresAtMs = 0;
    QString refreshToken;  // for an access token: the refresh token issued with it
  };
  struct Issued {
    QString accessToken;
    QString refreshToken;
    qint64 expiresInSeconds = 0;
  };

  explicit FakeCloud(Clock& clock, std::optional<FakeHttpServer::Tls> tls = std::nullopt);

  FakeHttpServer& server() { return server_; }
  const FakeHttpServer& server() const { return server_; }
  QString origin() const { return server_.origin(); }
  Clock& clock() const { return *clock_; }

  // Server time: the test's clock moved by the skew.
  qint64 serverNowMs() const { return clock_->nowMs() + skewMs_; }
  void setClockSkew(qint64 ms) { skewMs_ = ms; }

  // Identity tokens that "/v1/auth/google" accepts (the fake Google adds its own).
  void acceptIdToken(const QString& idToken, const GoogleIdentity& who) { idTokens_.insert(idToken, who); }
  // Without it, sign-in answers 503 "google_not_configured".
  bool googleConfigured = true;
  qint64 accessLifetimeSeconds = 3600;

  // A user and a session for them, as if they had signed in on `deviceId`.
  User& addUser(const QString& id, const QString& email, const QString& displayName = {});
  Issued issueSession(const QString& userId, const QString& deviceId);
  void addDevice(const Device& device) { devices_.append(device); }
  // Every access token now counts as expired.
  void expireAccessTokens();

  // The user of the request's bearer token, or the 401 reply to give.
  struct Authorized {
    std::optional<QString> userId;
    QString deviceId;
    FakeReply refusal;
  };
  Authorized authorize(const FakeRequest& request) const;

  const QHash<QString, User>& users() const { return users_; }
  QList<Device> devicesOf(const QString& userId) const;
  const QHash<QString, Grant>& refreshTokens() const { return refreshTokens_; }
  const QHash<QString, Grant>& accessTokens() const { return accessTokens_; }
  QStringList deletionConfirmations;  // in order of the deletions asked

 private:
  void installAccountRoutes();
  FakeReply signInWithGoogle(const FakeRequest& request);
  FakeReply refresh(const FakeRequest& request);
  FakeReply logout(const FakeRequest& request);
  FakeReply listDevices(const FakeRequest& request);
  FakeReply revokeDevice(const FakeRequest& request);
  FakeReply deleteAccount(const FakeRequest& request);
  void endSessionsOf(const QString& userId, const std::optional<QString>& deviceId);

  Clock* clock_;
  FakeHttpServer server_;
  qint64 skewMs_ = 0;
  int counter_ = 0;
  QHash<QString, GoogleIdentity> idTokens_;
  QHash<QString, User> users_;
  QList<Device> devices_;
  QHash<QString, Grant> accessTokens_;
  QHash<QString, Grant> refreshTokens_;
};

}  // namespace velodia::testing
