/*
 * Converts cloud replies and the stored session from JSON into typed records, and the session back
 * into JSON. Failure takes two forms: AccountUser and StoredSession give none on a wrong shape,
 * while the grants and devices throw CloudReplyShapeError through the required helpers.
 * SignInGrant uses both sides and turns a missing user into that error.
 */
#include "app/cloud/account/account_records.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

namespace velodia {

// 3600 and 3600.0 pass; 3600.5 and the string "3600" do not. The result comes from toInteger
// rather than the double, which keeps the digits of integers above 2^53.
std::optional<qint64> jsonWholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  if (std::floor(d) != d) return std::nullopt;
  return value.toInteger();
}

namespace {

// A missing key reads as undefined and counts like null; a number or an object is refused.
bool textOrNull(const QJsonValue& v) {
  return v.isString() || v.isNull() || v.isUndefined();
}

// Gives none for a wrong type too, so callers that must refuse one test textOrNull first.
std::optional<QString> optionalText(const QJsonValue& v) {
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// An absent text is written as an explicit null, which optionalText reads back as none.
QJsonValue textOrJsonNull(const std::optional<QString>& text) {
  return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// A missing key gives undefined, which is not a string, so it throws just as a wrong type does.
QString requiredText(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isString()) throw CloudReplyShapeError();
  return v.toString();
}

qint64 requiredWholeNumber(const QJsonObject& o, const char* key) {
  const std::optional<qint64> n = jsonWholeNumber(o.value(QLatin1String(key)));
  if (!n) throw CloudReplyShapeError();
  return *n;
}

// Accepts ISO times with or without milliseconds: "1970-01-01T00:00:01.500Z" gives 1500.
qint64 requiredDateTime(const QJsonObject& o, const char* key) {
  const QDateTime t = QDateTime::fromString(requiredText(o, key), Qt::ISODateWithMs);
  if (!t.isValid()) throw CloudReplyShapeError();
  return t.toMSecsSinceEpoch();
}

}  // namespace

std::optional<AccountUser> AccountUser::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  const QJsonValue id = o.value(QStringLiteral("id"));
  const QJsonValue name = o.value(QStringLiteral("display_name"));
  const QJsonValue email = o.value(QStringLiteral("email"));
  if (!id.isString() || !textOrNull(name) || !textOrNull(email)) return std::nullopt;
  return AccountUser{id.toString(), optionalText(name), optionalText(email)};
}

JsonObjectWriter AccountUser::toJson() const {
  JsonObjectWriter w;
  w.add(QStringLiteral("id"), id)
      .add(QStringLiteral("display_name"), textOrJsonNull(displayName))
      .add(QStringLiteral("email"), textOrJsonNull(email));
  return w;
}

std::optional<StoredSession> StoredSession::fromJson(const QJsonObject& o) {
  const QJsonValue access = o.value(QStringLiteral("access_token"));
  const std::optional<qint64> expires = jsonWholeNumber(o.value(QStringLiteral("access_expires_at")));
  const QJsonValue refresh = o.value(QStringLiteral("refresh_token"));
  const std::optional<AccountUser> user = AccountUser::fromJson(o.value(QStringLiteral("user")));
  const QJsonValue provider = o.value(QStringLiteral("provider"));
  // These five fields are required together; one missing or of the wrong type discards the whole
  // session. The photo fields below are optional.
  if (!access.isString() || !expires || !refresh.isString() || !user || !provider.isString())
    return std::nullopt;
  StoredSession s;
  s.accessToken = access.toString();
  s.accessExpiresAtMs = *expires;
  s.refreshToken = refresh.toString();
  s.user = *user;
  s.provider = provider.toString();
  const QJsonValue photo = o.value(QStringLiteral("photo_url"));
  // An empty address is read as none, so code that tests photoUrl need not also test for empty
  // text.
  if (photo.isString() && !photo.toString().isEmpty()) s.photoUrl = photo.toString();
  // Only a JSON true counts. A missing key, null or the string "true" gives false, so a session
  // stored without the photo flags still loads.
  s.photoResolved = o.value(QStringLiteral("photo_resolved")) == QJsonValue(true);
  s.photoHidden = o.value(QStringLiteral("photo_hidden")) == QJsonValue(true);
  return s;
}

// The key names must match those in fromJson, or a saved session would be refused or lose its
// photo state when read back.
QByteArray StoredSession::toJson() const {
  return JsonObjectWriter()
      .add(QStringLiteral("access_token"), accessToken)
      .add(QStringLiteral("access_expires_at"), accessExpiresAtMs)
      .add(QStringLiteral("refresh_token"), refreshToken)
      .add(QStringLiteral("user"), user.toJson())
      .add(QStringLiteral("provider"), provider)
      .add(QStringLiteral("photo_url"), textOrJsonNull(photoUrl))
      .add(QStringLiteral("photo_resolved"), photoResolved)
      .add(QStringLiteral("photo_hidden"), photoHidden)
      .toJson();
}

// expires_in is kept as received; it is not yet the point in time that StoredSession holds in
// accessExpiresAtMs.
TokenGrant TokenGrant::fromJson(const QJsonObject& o) {
  return {requiredText(o, "access_token"), requiredText(o, "refresh_token"),
          requiredWholeNumber(o, "expires_in")};
}

SignInGrant SignInGrant::fromJson(const QJsonObject& o) {
  const TokenGrant tokens = TokenGrant::fromJson(o);
  const std::optional<AccountUser> user = AccountUser::fromJson(o.value(QStringLiteral("user")));
  if (!user) throw CloudReplyShapeError();
  return {tokens, *user};
}

AccountDevice AccountDevice::fromJson(const QJsonValue& value) {
  if (!value.isObject()) throw CloudReplyShapeError();
  const QJsonObject o = value.toObject();
  AccountDevice d;
  d.id = requiredText(o, "id");
  d.appId = requiredText(o, "app_id");
  d.platform = requiredText(o, "platform");
  d.name = requiredText(o, "name");
  // This and created_at are read only for their checks. The values are dropped, but a reply
  // without them is refused.
  requiredText(o, "app_version");
  requiredDateTime(o, "created_at");
  d.lastSeenAtMs = requiredDateTime(o, "last_seen_at");
  const QJsonValue current = o.value(QStringLiteral("current"));
  if (!current.isBool()) throw CloudReplyShapeError();
  d.current = current.toBool();
  return d;
}

QList<AccountDevice> accountDevicesFromReply(const QJsonObject& reply) {
  const QJsonValue list = reply.value(QStringLiteral("devices"));
  if (!list.isArray()) throw CloudReplyShapeError();
  QList<AccountDevice> devices;
  // One malformed device throws and fails the whole list, so callers never get a partial one. An
  // empty array gives an empty list.
  for (const QJsonValue& device : list.toArray()) devices.append(AccountDevice::fromJson(device));
  return devices;
}

}  // namespace velodia
