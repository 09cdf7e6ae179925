#pragma once

#include "app/cloud/cloud_url_policy.h"
#include "app/cloud/media/media_records.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace velodia {

// Strict readers of reply fields: a field that is absent, null (unless
// allowed) or of another type fails with SyncNetworkException "bad_response".
[[noreturn]] void throwBadMediaResponse();
qint64 requireJsonInt(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalJsonInt(const QJsonObject& object, const QString& key);
QString requireJsonString(const QJsonObject& object, const QString& key);
bool requireJsonBool(const QJsonObject& object, const QString& key);
QJsonObject requireJsonMap(const QJsonObject& object, const QString& key);
QJsonArray requireJsonList(const QJsonObject& object, const QString& key);
QStringList requireJsonStringList(const QJsonObject& object, const QString& key);
QDateTime requireJsonTime(const QJsonObject& object, const QString& key);
// An absolute address that the cloud rules allow: a reply can never point a
// transfer at a local file or a plain-http host.
QUrl requireJsonUrl(const QJsonObject& object, const QString& key, const CloudUrlPolicy& policy);
QUrl requireUrlValue(const QJsonValue& value, const CloudUrlPolicy& policy);
bool isJsonInteger(const QJsonValue& value);
ChangesBatch readChangesBatch(const QJsonObject& object, const CloudUrlPolicy& policy);
std::optional<AccountQuota> decodeAccountQuota(const QJsonValue& value);

}  // namespace velodia
