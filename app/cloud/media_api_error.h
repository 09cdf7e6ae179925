#pragma once

#include "app/cloud/cloud_errors.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace velodia {

// The media API's failures, typed by the reason the server put in "message".
class MediaApiError : public std::exception {
 public:
  MediaApiError(int status, QString code, const char* className = "MediaApiError");
  int status;
  QString code;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

class MediaQuotaExceeded : public MediaApiError {
 public:
  MediaQuotaExceeded(QString code, qint64 usedBytes, qint64 reservedBytes, qint64 quotaBytes);
  qint64 usedBytes, reservedBytes, quotaBytes;
};

class MediaBudgetExhausted : public MediaApiError {
 public:
  MediaBudgetExhausted(QString code, qint64 resumeAtMs);
  qint64 resumeAtMs;  // UTC
};

class MediaRateLimited : public MediaApiError {
 public:
  MediaRateLimited(QString code, qint64 retryAfterSeconds);
  qint64 retryAfterSeconds;
};

class MediaObjectTooLarge : public MediaApiError {
 public:
  MediaObjectTooLarge(QString code, std::optional<qint64> index);
  std::optional<qint64> index;
};

#define VELODIA_MEDIA_ERROR(Name)                                          \
  class Name : public MediaApiError {                                      \
   public:                                                                 \
    Name(int status, QString code) : MediaApiError(status, code, #Name) {} \
  };
VELODIA_MEDIA_ERROR(MediaBaseChanged)
VELODIA_MEDIA_ERROR(MediaBatchNotFound)
VELODIA_MEDIA_ERROR(MediaBatchConflict)
VELODIA_MEDIA_ERROR(MediaDeltaRejected)
VELODIA_MEDIA_ERROR(MediaBaseMissing)
VELODIA_MEDIA_ERROR(MediaUnavailable)
VELODIA_MEDIA_ERROR(MediaAppRejected)
VELODIA_MEDIA_ERROR(MediaServerFailed)
#undef VELODIA_MEDIA_ERROR

class MediaRequestFailed : public MediaApiError {
 public:
  MediaRequestFailed(int status, QString code, QString errorText);
  QString errorText;
};

// A detail that should be a whole number holds something else.
class MediaDetailTypeError : public std::exception {
 public:
  const char* what() const noexcept override { return "MediaDetailTypeError"; }
};

// The account's storage as the quota error reports it.
struct AccountUsage {
  QList<std::pair<QString, qint64>> apps;
  qint64 quotaBytes = 0;
  qint64 usedBytes = 0;
};

// None for an absent value; a value of another shape fails with
// SyncNetworkException of kind "bad_response".
std::optional<AccountUsage> readAccountUsage(const std::optional<QJsonValue>& value);

// The typed media error for an API failure, as an error to throw. `nowMs` dates
// a budget error that names no resume time (the next UTC midnight).
std::exception_ptr decodeMediaApiError(const SyncApiException& error, qint64 nowMs);

}  // namespace velodia
