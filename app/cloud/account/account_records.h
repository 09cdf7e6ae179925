#pragma once

#include "app/cloud/ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace velodia {

// A reply lacks a field or holds one of the wrong type; nothing of it is kept.
class CloudReplyShapeError : public std::exception {
 public:
  const char* what() const noexcept override { return "CloudReplyShapeError"; }
};

struct AccountUser {
  QString id;
  std::optional<QString> displayName;
  std::optional<QString> email;

  // "id" must be text; the other two text or null (a missing key reads as null).
  static std::optional<AccountUser> fromJson(const QJsonValue& value);
  JsonObjectWriter toJson() const;
  bool operator==(const AccountUser&) const = default;
};

// The persisted session. Its JSON form has exactly these eight keys in this order.
struct StoredSession {
  QString accessToken;
  qint64 accessExpiresAtMs = 0;  // UTC
  QString refreshToken;
  AccountUser user;
  QString provider;
  std::optional<QString> photoUrl;
  bool photoResolved = false;
  bool photoHidden = false;

  // None when a required part is missing or of the wrong type.
  static std::optional<StoredSession> fromJson(const QJsonObject& object);
  QByteArray toJson() const;
  bool operator==(const StoredSession&) const = default;
};

// The reply of "/v1/auth/refresh"; every field is required.
struct TokenGrant {
  QString accessToken;
  QString refreshToken;
  qint64 expiresInSeconds = 0;

  static TokenGrant fromJson(const QJsonObject& object);  // CloudReplyShapeError
};

// The reply of "/v1/auth/google"; every field is required.
struct SignInGrant {
  TokenGrant tokens;
  AccountUser user;

  static SignInGrant fromJson(const QJsonObject& object);  // CloudReplyShapeError
};

// One device of the account as the device list gives it.
struct AccountDevice {
  QString id;
  QString appId;
  QString platform;
  QString name;
  qint64 lastSeenAtMs = 0;
  bool current = false;

  // Also checks "app_version" (text) and "created_at" (a date-time), which are
  // not kept. CloudReplyShapeError for any field amiss.
  static AccountDevice fromJson(const QJsonValue& value);
  bool operator==(const AccountDevice&) const = default;
};

// The whole list fails when one device does.
QList<AccountDevice> accountDevicesFromReply(const QJsonObject& reply);

// A whole number that JSON holds as a number without a fraction.
std::optional<qint64> jsonWholeNumber(const QJsonValue& value);

}  // namespace velodia
