/*
 * Turns a failed API call into a typed media exception, chosen first by the server's message and
 * only then by the HTTP status. The numbers some errors carry are read from the response details
 * with strict type checks. The decoder hands its result back as an exception pointer for the
 * caller to throw, but malformed details make it throw on its own. Constructors fix the status
 * where a type has just one.
 */
#include "app/cloud/media_api_error.h"

#include <QDateTime>
#include <QJsonObject>

#include <cmath>

namespace velodia {

MediaApiError::MediaApiError(int status, QString code, const char* className)
    : status(status), code(std::move(code)) {
  // Reads this->code because the parameter of the same name has already been moved from. The text
  // is built once and stored, so what() can return a pointer that lives as long as the exception,
  // such as "MediaQuotaExceeded(413 quota_exceeded)".
  text_ = QStringLiteral("%1(%2 %3)").arg(QLatin1String(className)).arg(status).arg(this->code).toStdString();
}

MediaQuotaExceeded::MediaQuotaExceeded(QString code, qint64 usedBytes, qint64 reservedBytes,
                                       qint64 quotaBytes)
    : MediaApiError(413, std::move(code), "MediaQuotaExceeded"),
      usedBytes(usedBytes),
      reservedBytes(reservedBytes),
      quotaBytes(quotaBytes) {}

// Shares status 429 with MediaRateLimited, as MediaQuotaExceeded shares 413 with
// MediaObjectTooLarge, so handlers must tell them apart by type or code.
MediaBudgetExhausted::MediaBudgetExhausted(QString code, qint64 resumeAtMs)
    : MediaApiError(429, std::move(code), "MediaBudgetExhausted"), resumeAtMs(resumeAtMs) {}

MediaRateLimited::MediaRateLimited(QString code, qint64 retryAfterSeconds)
    : MediaApiError(429, std::move(code), "MediaRateLimited"), retryAfterSeconds(retryAfterSeconds) {}

MediaObjectTooLarge::MediaObjectTooLarge(QString code, std::optional<qint64> index)
    : MediaApiError(413, std::move(code), "MediaObjectTooLarge"), index(index) {}

MediaRequestFailed::MediaRequestFailed(int status, QString code, QString errorText)
    : MediaApiError(status, std::move(code), "MediaRequestFailed"), errorText(std::move(errorText)) {}

namespace {

// JSON numbers are tested as doubles: 5 and 5.0 pass, while 5.5, strings, booleans and null fail.
bool isWholeJsonNumber(const QJsonValue& value) {
  return value.isDouble() && std::floor(value.toDouble()) == value.toDouble();
}

// An absent value is acceptable and gives none, but a present value of the wrong type throws
// instead of being treated as absent.
std::optional<qint64> mediaDetailNumber(const std::optional<QJsonValue>& value) {
  if (!value) return std::nullopt;
  if (!isWholeJsonNumber(*value)) throw MediaDetailTypeError();
  return value->toInteger();
}

qint64 mediaDetailOrZero(const JsonEntries& details, const QString& key) {
  return mediaDetailNumber(jsonEntry(details, key)).value_or(0);
}

// Works on the UTC date, so the local time zone has no effect. The result is always later than
// now: 86,400,000, itself a midnight, gives 172,800,000.
qint64 nextUtcMidnight(qint64 nowMs) {
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).date();
  return QDateTime(today.addDays(1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
}

}  // namespace

std::optional<AccountUsage> readAccountUsage(const std::optional<QJsonValue>& value) {
  if (!value) return std::nullopt;
  const auto bad = [] { return SyncNetworkException(QStringLiteral("bad_response")); };
  // A present JSON null also ends here, since only an absent value counts as no usage.
  if (!value->isObject()) throw bad();
  const QJsonObject object = value->toObject();
  const QJsonValue apps = object.value(QStringLiteral("apps"));
  const QJsonValue quota = object.value(QStringLiteral("quota_bytes"));
  const QJsonValue used = object.value(QStringLiteral("used_bytes"));
  if (!apps.isObject() || !isWholeJsonNumber(quota) || !isWholeJsonNumber(used)) throw bad();
  AccountUsage usage;
  const QJsonObject appObject = apps.toObject();
  for (auto it = appObject.begin(); it != appObject.end(); ++it) {
    // One bad app figure rejects the whole value; no partial list is returned.
    if (!isWholeJsonNumber(it.value())) throw bad();
    usage.apps.append({it.key(), it.value().toInteger()});
  }
  usage.quotaBytes = quota.toInteger();
  usage.usedBytes = used.toInteger();
  return usage;
}

// May throw instead of returning: MediaDetailTypeError for a number detail of the wrong type,
// SyncNetworkException for a malformed account in a quota error.
std::exception_ptr decodeMediaApiError(const SyncApiException& e, qint64 nowMs) {
  const QString& m = e.message;
  const auto is = [&](std::initializer_list<const char*> codes) {
    for (const char* c : codes)
      if (m == QLatin1String(c)) return true;
    return false;
  };
  // Taking the value as auto keeps its concrete class in the exception pointer, so a handler can
  // catch the derived type after rethrowing.
  const auto error = [](auto value) { return std::make_exception_ptr(std::move(value)); };

  if (is({"media_not_allowed"})) return error(MediaApiError(403, m));
  if (is({"quota_exceeded"})) {
    const qint64 used = mediaDetailOrZero(e.details, QStringLiteral("used_bytes"));
    const qint64 reserved = mediaDetailOrZero(e.details, QStringLiteral("reserved_bytes"));
    const qint64 quota = mediaDetailOrZero(e.details, QStringLiteral("quota_bytes"));
    readAccountUsage(jsonEntry(e.details, QStringLiteral("account")));
    return error(MediaQuotaExceeded(m, used, reserved, quota));
  }
  if (is({"media_budget_exhausted"})) {
    // The next midnight stands in only when resume_at is absent; a value that is not a whole
    // number throws.
    const std::optional<qint64> resumeAt =
        mediaDetailNumber(jsonEntry(e.details, QStringLiteral("resume_at")));
    return error(MediaBudgetExhausted(m, resumeAt.value_or(nextUtcMidnight(nowMs))));
  }
  // Waits 60 seconds when the server named no delay; an explicit 0 stays 0.
  if (is({"too_many_requests"})) return error(MediaRateLimited(m, e.retryAfterSeconds.value_or(60)));
  if (is({"object_too_large"}))
    return error(MediaObjectTooLarge(m, mediaDetailNumber(jsonEntry(e.details, QStringLiteral("index")))));
  // From here to the unavailable codes the status is set by the code: base_changed reports 409
  // whatever status the response had.
  if (is({"base_changed"})) return error(MediaBaseChanged(409, m));
  if (is({"batch_not_found"})) return error(MediaBatchNotFound(404, m));
  if (is({"batch_closed", "batch_kind"})) return error(MediaBatchConflict(409, m));
  if (is({"delta_required", "delta_missing", "delta_size_mismatch"}))
    return error(MediaDeltaRejected(400, m));
  if (is({"base_missing"})) return error(MediaBaseMissing(400, m));
  if (is({"media_unavailable", "credential_unavailable"})) return error(MediaUnavailable(503, m));
  // These codes keep the status the server sent.
  if (is({"app_mismatch", "device_required", "media_unsupported", "app_unknown"}))
    return error(MediaAppRejected(e.status, m));
  // Reached only by messages not matched above, so a 503 with media_unavailable has already become
  // MediaUnavailable. What is left below 500 keeps the server's error text as well.
  if (e.status >= 500) return error(MediaServerFailed(e.status, m));
  return error(MediaRequestFailed(e.status, m, e.error));
}

}  // namespace velodia
