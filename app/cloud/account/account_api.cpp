/*
 * Turns each account operation into one CloudRequest of method, path, optional JSON body and
 * optional token, and hands back the client's task for it unchanged. Nothing here awaits, retries
 * or reads a reply, so callers judge the response themselves.
 */
#include "app/cloud/account/account_api.h"

#include <QUrl>

namespace velodia {

namespace {

CloudRequest accountCall(QByteArray method, QString path, std::optional<QByteArray> json = std::nullopt,
                         std::optional<QString> token = std::nullopt) {
  CloudRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.json = std::move(json);
  r.token = std::move(token);
  return r;
}

}  // namespace

Task<CloudApiResponse> AccountApi::googleSignIn(QString idToken, JsonObjectWriter device) {
  const QByteArray body = JsonObjectWriter()
                              .add(QStringLiteral("id_token"), idToken)
                              .add(QStringLiteral("device"), device)
                              .toJson();
  // No token is passed, here or in refresh: the credential travels in the body instead.
  return client_->request(accountCall("POST", QStringLiteral("/v1/auth/google"), body));
}

Task<CloudApiResponse> AccountApi::refresh(QString refreshToken) {
  return client_->request(
      accountCall("POST", QStringLiteral("/v1/auth/refresh"),
                  JsonObjectWriter().add(QStringLiteral("refresh_token"), refreshToken).toJson()));
}

Task<CloudApiResponse> AccountApi::logout(QString token) {
  return client_->request(accountCall("POST", QStringLiteral("/v1/auth/logout"), std::nullopt, token));
}

Task<CloudApiResponse> AccountApi::getDevices(QString token) {
  return client_->request(accountCall("GET", QStringLiteral("/v1/me/devices"), std::nullopt, token));
}

// toPercentEncoding escapes the slash as well, so an id of "a/b" becomes "a%2Fb" and cannot reach
// another path. The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
Task<CloudApiResponse> AccountApi::revokeDevice(QString token, QString deviceId) {
  // The id is one path segment, whatever it holds.
  const QString path =
      QStringLiteral("/v1/me/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(deviceId));
  return client_->request(accountCall("DELETE", path, std::nullopt, token));
}

// Unlike revokeDevice, this DELETE carries a body: the confirmation goes out as "confirm" next to
// the token.
Task<CloudApiResponse> AccountApi::deleteAccountRequest(QString token, QString confirmation) {
  return client_->request(
      accountCall("DELETE", QStringLiteral("/v1/me"),
                  JsonObjectWriter().add(QStringLiteral("confirm"), confirmation).toJson(), token));
}

}  // namespace velodia
