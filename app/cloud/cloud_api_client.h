#pragma once

#include "app/cloud/cloud_errors.h"
#include "app/cloud/cloud_url_policy.h"
#include "app/cloud/ordered_json.h"
#include "app/core/clock.h"
#include "app/core/task.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace velodia {

// The decoded reply of a cloud call (an empty object for an empty reply).
struct CloudApiResponse {
  QJsonObject json;
};

// Query parameters in order; a value is one text or a list of texts.
using CloudQuery = QList<std::pair<QString, QStringList>>;

struct CloudRequest {
  QByteArray method = "GET";
  QString path;                    // starts with "/"
  std::optional<QByteArray> json;  // JSON text of the body
  CloudQuery query;
  std::optional<qint64> timeoutMs;
  std::optional<QString> token;
};

// A whole reply as it arrived; header names in lower case.
struct HttpReply {
  int status = 0;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;

  QByteArray header(const QByteArray& lowerName) const;
};

// A reply body read as a JSON object, its entries in the order written.
struct DecodedBody {
  QJsonObject object;
  JsonEntries entries;
};

struct CloudApiClientOptions {
  QString baseUrl;  // an https origin; one trailing "/" is removed
  qint64 defaultTimeoutMs = 30'000;
  CloudUrlPolicy urlPolicy;
  // The TLS setup of every call; tests give one that trusts their own
  // certificate. Unset: the system's.
  std::optional<QSslConfiguration> ssl;
};

// The one HTTP client of the cloud API: sends JSON, reads the whole reply and
// turns every failure into SyncApiException or SyncNetworkException. It knows
// nothing of sessions; callers pass the token. No call is retried here and no
// redirect is followed.
class CloudApiClient : public QObject {
  Q_OBJECT

 public:
  CloudApiClient(CloudApiClientOptions options, Clock& clock, QObject* parent = nullptr);
  ~CloudApiClient() override;

  const QString& baseUrl() const { return baseUrl_; }
  const CloudUrlPolicy& urlPolicy() const { return options_.urlPolicy; }
  const CloudApiClientOptions& options() const { return options_; }

  QUrl buildApiUri(const QString& path, const CloudQuery& query = {}) const;

  Task<CloudApiResponse> request(CloudRequest request);

  // The largest reply body read; a larger one fails as "bad_response".
  static constexpr qint64 kMaxReplyBytes = 4 << 20;

  // Sends one prepared request and reads the whole reply: the time-out (the
  // default when none) limits the wait for the headers and then, anew, the
  // body. Failures come as SyncNetworkException.
  Task<HttpReply> sendAndRead(QNetworkRequest request, QByteArray method, QByteArray body,
                              std::optional<qint64> timeoutMs);

 private:
  CloudApiClientOptions options_;
  QString baseUrl_;
  Clock* clock_;
  QNetworkAccessManager* network_;
};

// An empty body is an empty object. A body that is not a UTF-8 JSON object
// reads, for an error status, as {"error": "internal", "message":
// "bad_response"}, and otherwise fails with kind "bad_response".
DecodedBody decodeApiBody(int status, const QByteArray& body);

SyncApiException apiExceptionFromResponse(int status, const DecodedBody& body,
                                          const QList<std::pair<QByteArray, QByteArray>>& headers);

// A "retry-after" value as whole seconds: a decimal number, blanks and a sign
// allowed; none for anything else (a date included).
std::optional<qint64> parseRetryAfter(const QByteArray& value);

}  // namespace velodia
