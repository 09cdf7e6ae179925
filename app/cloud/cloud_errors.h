#pragma once

#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace velodia {

// The entries of a JSON object in the order the server wrote them.
using JsonEntries = QList<std::pair<QString, QJsonValue>>;

std::optional<QJsonValue> jsonEntry(const JsonEntries& entries, const QString& key);

// The server answered with an error status. Callers branch on `message`: the
// reason codes ("token_expired", "quota_exceeded" ...) arrive there.
class SyncApiException : public std::exception {
 public:
  SyncApiException(int status, QString error, QString message, JsonEntries details,
                   std::optional<qint64> retryAfterSeconds);

  int status;
  QString error;
  QString message;
  JsonEntries details;
  std::optional<qint64> retryAfterSeconds;

  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// No usable answer arrived: "socket", "tls", "timeout", "client" or
// "bad_response" (the notification socket adds "websocket").
class SyncNetworkException : public std::exception {
 public:
  explicit SyncNetworkException(QString kind, std::exception_ptr cause = nullptr);

  QString kind;
  std::exception_ptr cause;

  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// The server refused the session's token; the session is gone.
class SyncSessionLostException : public std::exception {
 public:
  explicit SyncSessionLostException(QString reason);

  QString reason;

  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// An operation needed a session and none is held.
class SyncSignedOutException : public std::exception {
 public:
  const char* what() const noexcept override { return "SyncSignedOutException"; }
};

// A failure reported by Qt's network stack, by its error code only.
class HttpClientFailure : public std::exception {
 public:
  explicit HttpClientFailure(QNetworkReply::NetworkError code) : code(code) {}
  QNetworkReply::NetworkError code;
  const char* what() const noexcept override { return "HttpClientFailure"; }
};

// A phase of a call ran past its time-out.
class HttpTimeoutFailure : public std::exception {
 public:
  const char* what() const noexcept override { return "HttpTimeoutFailure"; }
};

// An address that the cloud rules refuse (not https, or plain http beyond
// loopback without the test setting).
class CloudAddressRefused : public std::exception {
 public:
  const char* what() const noexcept override { return "CloudAddressRefused"; }
};

// Qt reports 4xx and 5xx statuses as errors; for those the status itself is
// the answer.
bool isHttpStatusError(QNetworkReply::NetworkError code);

// The failure of a transport as the cloud callers see it: a SyncNetworkException
// passes unchanged, Qt's network failures and time-outs become one; anything
// else is rethrown.
SyncNetworkException networkExceptionKind(std::exception_ptr failure);

}  // namespace velodia
