/*
 * Plays the account API in memory: Google sign-in, token refresh, logout, the device list and
 * account deletion. Sign-in turns an id token registered through acceptIdToken() into a user, a
 * device and a session; a session is an access token and a refresh token, held as grants in two
 * hashes. The routes for logout, devices and deletion first pass through authorize() and return
 * its refusal unless it names a user. Expiry is judged by serverNowMs(), so moving the test's
 * clock or the skew ages access tokens without waiting.
 */
#include "tests/support/fakecloud/fake_cloud.h"

#include <QDateTime>
#include <QJsonArray>

namespace velodia::testing {

namespace {

// UTC keeps the text free of the machine's time zone: 0 gives "1970-01-01T00:00:00.000Z".
QString isoTime(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

FakeReply unauthorized(const QString& message) {
  return FakeReply::error(401, QStringLiteral("unauthorized"), message);
}

// An empty name or address goes out as JSON null, not as "", so clients meet the absent case.
QJsonObject userJson(const FakeCloud::User& user) {
  return {{"id", user.id},
          {"display_name", user.displayName.isEmpty() ? QJsonValue() : QJsonValue(user.displayName)},
          {"email", user.email.isEmpty() ? QJsonValue() : QJsonValue(user.email)}};
}

}  // namespace

// The server listens as soon as server_ is built, but requests are handled from the event loop, so
// the routes are in place before the first one is read.
FakeCloud::FakeCloud(Clock& clock, std::optional<FakeHttpServer::Tls> tls)
    : clock_(&clock), server_(clock, std::move(tls)) {
  installAccountRoutes();
}

// The reference points into users_, so use it before another user is added or removed. The user
// has no googleSubject; unless the test sets one, a Google sign-in will not find this user and
// creates another.
FakeCloud::User& FakeCloud::addUser(const QString& id, const QString& email, const QString& displayName) {
  users_.insert(id, User{id, displayName, email, {}});
  return users_[id];
}

// The counter makes token texts unique even for the same user and device: the first session of
// "u1" gets "access-u1-1" and "refresh-u1-1". Neither the user nor the device needs to exist.
FakeCloud::Issued FakeCloud::issueSession(const QString& userId, const QString& deviceId) {
  ++counter_;
  Issued issued{QStringLiteral("access-%1-%2").arg(userId).arg(counter_),
                QStringLiteral("refresh-%1-%2").arg(userId).arg(counter_), accessLifetimeSeconds};
  // Seconds become milliseconds here: issued at 10000 with a lifetime of 3600, the token expires
  // at 3610000.
  const qint64 expires = serverNowMs() + accessLifetimeSeconds * 1000;
  accessTokens_.insert(issued.accessToken, Grant{userId, deviceId, expires, issued.refreshToken});
  // The 0 is no expiry date: refresh() does not look at it, so a refresh token lasts until it is
  // used or its session is ended.
  refreshTokens_.insert(issued.refreshToken, Grant{userId, deviceId, 0, {}});
  return issued;
}

// Zero is past for a server time of 0 or later, so authorize() then answers "token_expired". The
// grants stay, and refresh tokens still work.
void FakeCloud::expireAccessTokens() {
  for (Grant& grant : accessTokens_) grant.expiresAtMs = 0;
}

FakeCloud::Authorized FakeCloud::authorize(const FakeRequest& request) const {
  const QString token = request.bearerToken();
  if (token.isEmpty()) return {std::nullopt, {}, unauthorized(QStringLiteral("token_missing"))};
  const auto grant = accessTokens_.find(token);
  if (grant == accessTokens_.end()) return {std::nullopt, {}, unauthorized(QStringLiteral("token_invalid"))};
  // The expiry moment itself already counts as expired: a token that ends at 3610000 is refused at
  // 3610000 and accepted at 3609999.
  if (serverNowMs() >= grant->expiresAtMs)
    return {std::nullopt, {}, unauthorized(QStringLiteral("token_expired"))};
  return {grant->userId, grant->deviceId, {}};
}

// Keeps the order of devices_; a device that signs in again moves to the end.
QList<FakeCloud::Device> FakeCloud::devicesOf(const QString& userId) const {
  QList<Device> result;
  for (const Device& d : devices_)
    if (d.userId == userId) result.append(d);
  return result;
}

void FakeCloud::installAccountRoutes() {
  server_.route("POST", QStringLiteral("/v1/auth/google"),
                [this](const FakeRequest& r) { return signInWithGoogle(r); });
  server_.route("POST", QStringLiteral("/v1/auth/refresh"),
                [this](const FakeRequest& r) { return refresh(r); });
  server_.route("POST", QStringLiteral("/v1/auth/logout"),
                [this](const FakeRequest& r) { return logout(r); });
  server_.route("GET", QStringLiteral("/v1/me/devices"),
                [this](const FakeRequest& r) { return listDevices(r); });
  server_.route("DELETE", QStringLiteral("/v1/me/devices/{id}"),
                [this](const FakeRequest& r) { return revokeDevice(r); });
  server_.route("DELETE", QStringLiteral("/v1/me"),
                [this](const FakeRequest& r) { return deleteAccount(r); });
}

FakeReply FakeCloud::signInWithGoogle(const FakeRequest& r) {
  if (!googleConfigured)
    return FakeReply::error(503, QStringLiteral("unavailable"), QStringLiteral("google_not_configured"));
  const QJsonObject body = r.json();
  const auto who = idTokens_.find(body.value("id_token").toString());
  if (who == idTokens_.end()) return unauthorized(QStringLiteral("invalid_id_token"));
  const QJsonObject device = body.value("device").toObject();
  // These keys must be present as strings, though an empty string passes. The check comes before
  // any change, so a refused sign-in leaves no user or device behind.
  for (const char* key : {"id", "app_id", "platform", "name", "app_version"})
    if (!device.value(QLatin1String(key)).isString())
      return FakeReply::error(400, QStringLiteral("bad_request"), QStringLiteral("invalid_device"));

  QString userId;
  // Matching by subject rather than address lets a returning person keep their user even if the
  // email has changed; the stored name and email are not updated.
  for (const User& u : users_)
    if (u.googleSubject == who->subject) userId = u.id;
  if (userId.isEmpty()) {
    // The id follows from the subject, so tests can predict it: subject "g-ada" gives
    // "user-g-ada".
    userId = QStringLiteral("user-") + who->subject;
    users_.insert(userId, User{userId, who->name, who->email, who->subject});
  }
  const QString deviceId = device.value("id").toString();
  // Signing in again on a device replaces its entry, with new times, instead of listing it twice.
  // The same device id under another user is left alone.
  devices_.removeIf([&](const Device& d) { return d.id == deviceId && d.userId == userId; });
  devices_.append(Device{deviceId, userId, device.value("app_id").toString(),
                         device.value("platform").toString(), device.value("name").toString(),
                         device.value("app_version").toString(), serverNowMs(), serverNowMs()});
  const Issued issued = issueSession(userId, deviceId);
  return FakeReply::json(200, {{"access_token", issued.accessToken},
                               {"refresh_token", issued.refreshToken},
                               {"expires_in", issued.expiresInSeconds},
                               {"user", userJson(users_[userId])}});
}

FakeReply FakeCloud::refresh(const FakeRequest& r) {
  const QString token = r.json().value("refresh_token").toString();
  const auto grant = refreshTokens_.find(token);
  if (grant == refreshTokens_.end()) return unauthorized(QStringLiteral("refresh_invalid"));
  // Copied because the erase below ends the life of the entry, while its user and device are
  // needed for the new session.
  const Grant used = *grant;
  // Refresh tokens rotate: the one used is spent, and so is its access token.
  refreshTokens_.erase(grant);
  // The access token is found through the refresh token stored with it in issueSession(); other
  // sessions of the same device keep theirs.
  accessTokens_.removeIf([&](const auto& it) { return it.value().refreshToken == token; });
  const Issued issued = issueSession(used.userId, used.deviceId);
  return FakeReply::json(200, {{"access_token", issued.accessToken},
                               {"refresh_token", issued.refreshToken},
                               {"expires_in", issued.expiresInSeconds}});
}

// Without a device id, the user's sessions on every device end. Both hashes must be cleared, or a
// remaining refresh token could bring the session back.
void FakeCloud::endSessionsOf(const QString& userId, const std::optional<QString>& deviceId) {
  const auto matches = [&](const Grant& g) {
    return g.userId == userId && (!deviceId || g.deviceId == *deviceId);
  };
  accessTokens_.removeIf([&](const auto& it) { return matches(it.value()); });
  refreshTokens_.removeIf([&](const auto& it) { return matches(it.value()); });
}

FakeReply FakeCloud::logout(const FakeRequest& r) {
  const Authorized who = authorize(r);
  if (!who.userId) return who.refusal;
  // Ends the sessions of the device the token was issued for; its entry in devices_ stays, so
  // other devices still list it.
  endSessionsOf(*who.userId, who.deviceId);
  return FakeReply::empty(204);
}

FakeReply FakeCloud::listDevices(const FakeRequest& r) {
  const Authorized who = authorize(r);
  if (!who.userId) return who.refusal;
  QJsonArray list;
  for (const Device& d : devicesOf(*who.userId)) {
    list.append(QJsonObject{{"id", d.id},
                            {"app_id", d.appId},
                            {"platform", d.platform},
                            {"name", d.name},
                            {"app_version", d.appVersion},
                            {"created_at", isoTime(d.createdAtMs)},
                            {"last_seen_at", isoTime(d.lastSeenAtMs)},
                            {"current", d.id == who.deviceId}});
  }
  return FakeReply::json(200, {{"devices", list}});
}

FakeReply FakeCloud::revokeDevice(const FakeRequest& r) {
  const Authorized who = authorize(r);
  if (!who.userId) return who.refusal;
  const QString id = r.param(QStringLiteral("id"));
  // Matching the owner too means that another user's device gets the same 404 as an unknown one.
  const qsizetype removed =
      devices_.removeIf([&](const Device& d) { return d.userId == *who.userId && d.id == id; });
  if (removed == 0)
    return FakeReply::error(404, QStringLiteral("not_found"), QStringLiteral("device_not_found"));
  // A user may revoke the device they are calling from; the token used for this request then stops
  // working as well.
  endSessionsOf(*who.userId, id);
  return FakeReply::empty(204);
}

FakeReply FakeCloud::deleteAccount(const FakeRequest& r) {
  const Authorized who = authorize(r);
  if (!who.userId) return who.refusal;
  const QString confirm = r.json().value("confirm").toString();
  // Recorded before the check, so tests also see confirmations that were refused.
  deletionConfirmations.append(confirm);
  // A copy, since its id is still needed while the entry in users_ is removed. For a session whose
  // user was never added it is blank, and any confirmation is then refused.
  const User user = users_.value(*who.userId);
  // Email, display name or the first 16 characters of the id will do; a shorter id such as
  // "user-g-ada" is compared whole. The empty text is refused first, as it would equal a missing
  // name or email.
  if (confirm.isEmpty() ||
      (confirm != user.email && confirm != user.displayName && confirm != user.id.left(16)))
    return FakeReply::error(400, QStringLiteral("bad_request"), QStringLiteral("confirmation_mismatch"));
  endSessionsOf(user.id, std::nullopt);
  devices_.removeIf([&](const Device& d) { return d.userId == user.id; });
  users_.remove(user.id);
  // Job numbers share the counter with sessions: after a single session the first job is "job-2".
  return FakeReply::json(202, {{"job_id", QStringLiteral("job-%1").arg(++counter_)}});
}

}  // namespace velodia::testing
