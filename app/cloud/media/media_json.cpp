/*
 * Reads fields out of JSON replies and turns a wrong shape into one exception, so callers never
 * work with half-read values. The composite readers for a changes batch and an account quota are
 * built from the single-field ones. Addresses also pass through a CloudUrlPolicy before they are
 * returned.
 */
#include "app/cloud/media/media_json.h"

#include "app/cloud/cloud_errors.h"

#include <cmath>

namespace velodia {

void throwBadMediaResponse() {
  throw SyncNetworkException(QStringLiteral("bad_response"));
}

// Numbers are judged by value, not spelling: 3.0 passes, 3.5 doesn't.
bool isJsonInteger(const QJsonValue& value) {
  if (!value.isDouble()) return false;
  const double d = value.toDouble();
  // Beyond 2^53 a double no longer holds every integer.
  return std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= 9007199254740992.0;
}

qint64 requireJsonInt(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!isJsonInteger(value)) throwBadMediaResponse();
  return value.toInteger();
}

std::optional<qint64> optionalJsonInt(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  // Only a null or absent field gives an empty result; a value of the wrong type still throws.
  if (value.isNull() || value.isUndefined()) return std::nullopt;
  return requireJsonInt(object, key);
}

QString requireJsonString(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isString()) throwBadMediaResponse();
  return value.toString();
}

bool requireJsonBool(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isBool()) throwBadMediaResponse();
  return value.toBool();
}

QJsonObject requireJsonMap(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isObject()) throwBadMediaResponse();
  return value.toObject();
}

QJsonArray requireJsonList(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isArray()) throwBadMediaResponse();
  return value.toArray();
}

QStringList requireJsonStringList(const QJsonObject& object, const QString& key) {
  QStringList texts;
  // One element that isn't a string fails the whole list, so no shortened list is returned.
  for (const QJsonValue& element : requireJsonList(object, key)) {
    if (!element.isString()) throwBadMediaResponse();
    texts.append(element.toString());
  }
  return texts;
}

QDateTime requireJsonTime(const QJsonObject& object, const QString& key) {
  // The number is taken as milliseconds since the epoch, in UTC.
  return QDateTime::fromMSecsSinceEpoch(requireJsonInt(object, key), Qt::UTC);
}

QUrl requireUrlValue(const QJsonValue& value, const CloudUrlPolicy& policy) {
  if (!value.isString()) throwBadMediaResponse();
  // Strict mode rejects malformed addresses, which Qt's default tolerant mode would try to repair.
  const QUrl url(value.toString(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || !policy.allowsServerGiven(url)) throwBadMediaResponse();
  return url;
}

QUrl requireJsonUrl(const QJsonObject& object, const QString& key, const CloudUrlPolicy& policy) {
  return requireUrlValue(object.value(key), policy);
}

ChangesBatch readChangesBatch(const QJsonObject& object, const CloudUrlPolicy& policy) {
  ChangesBatch batch;
  batch.batchId = requireJsonString(object, QStringLiteral("batch_id"));
  // The value isn't kept, but a reply without a whole number here is refused.
  requireJsonInt(object, QStringLiteral("expires_at"));
  batch.delta = MediaPut{requireJsonUrl(object, QStringLiteral("delta_url"), policy), slicePutHeaders()};
  return batch;
}

std::optional<AccountQuota> decodeAccountQuota(const QJsonValue& value) {
  // Only an explicit null means no quota. An absent field arrives as undefined, which is no
  // object, and throws below.
  if (value.isNull()) return std::nullopt;
  if (!value.isObject()) throwBadMediaResponse();
  const QJsonObject object = value.toObject();
  // The per-app numbers are checked though only the two totals are returned, so one bad entry
  // fails the whole reply.
  for (const QJsonValue& app : requireJsonMap(object, QStringLiteral("apps")))
    if (!isJsonInteger(app)) throwBadMediaResponse();
  return AccountQuota{requireJsonInt(object, QStringLiteral("quota_bytes")),
                      requireJsonInt(object, QStringLiteral("used_bytes"))};
}

}  // namespace velodia
