/*
 * Sends calls to the cloud API and turns their replies into JSON objects or typed exceptions.
 * request builds the address and headers, sendAndRead checks the address and hands the Qt reply to
 * a PendingHttpCall, and that object completes the task with the whole reply or a network failure.
 * Back in request, the body is decoded before the status is judged, because an error reply carries
 * its reason codes in the body.
 */
#include "app/cloud/cloud_api_client.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

namespace velodia {

QByteArray HttpReply::header(const QByteArray& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return {};
}

CloudApiClient::CloudApiClient(CloudApiClientOptions options, Clock& clock, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(&clock),
      network_(new QNetworkAccessManager(this)) {
  // A cloud on this machine or its network (the test cloud) may name such
  // hosts in its replies.
  if (CloudUrlPolicy::isPrivateHost(QUrl(options_.baseUrl).host())) options_.urlPolicy.privateHostsAllowed = true;
  baseUrl_ = options_.baseUrl;
  // Paths start with "/", so a slash kept here would double it where the two are joined.
  if (baseUrl_.endsWith(u'/')) baseUrl_.chop(1);
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

CloudApiClient::~CloudApiClient() = default;

QUrl CloudApiClient::buildApiUri(const QString& path, const CloudQuery& query) const {
  QUrl url(baseUrl_ + path);
  // Without a map the address stays as written, the path's own query included, and is not encoded
  // again.
  if (query.isEmpty()) return url;

  // The address's own parameters first, each name at its first place; a
  // parameter of the map replaces one of the same name where it stood.
  CloudQuery merged;
  const auto own = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  // No structured bindings here: Clang 14 cannot capture them in the lambdas.
  for (const auto& item : own) {
    const QString& key = item.first;
    auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& e) { return e.first == key; });
    if (it == merged.end())
      merged.append({key, {item.second}});
    else
      it->second.append(item.second);
  }
  for (const auto& item : query) {
    const QString& key = item.first;
    auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& e) { return e.first == key; });
    if (it == merged.end())
      merged.append({key, item.second});
    else
      it->second = item.second;
  }
  QByteArray encoded;
  for (const auto& [key, values] : merged) {
    for (const QString& value : values) {
      if (!encoded.isEmpty()) encoded += '&';
      // Names and values are encoded on their own, so a "&" or "=" inside a value becomes %26 or
      // %3D and cannot split the query; a "+" becomes %2B.
      encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
  }
  url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
  return url;
}

namespace {

// One call in flight: its reply, its phase timer and the task it completes.
class PendingHttpCall : public QObject {
 public:
  // The call is a child of its reply, so the reply's deleteLater also frees the call, its timer
  // and its buffer. Nothing else has to own it.
  PendingHttpCall(QNetworkReply* reply, Clock& clock, qint64 timeoutMs)
      : QObject(reply), reply_(reply), clock_(&clock), timeoutMs_(timeoutMs) {
    armTimer();
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
      // The signal can come more than once for a reply; without this guard a repeat would start
      // the body's time-out again.
      if (headersSeen_) return;
      headersSeen_ = true;
      const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
      // A declared length past the limit ends the call before its body is read. The length may be
      // missing, so readyRead and finish count the received bytes as well.
      if (length.isValid() && length.toLongLong() > CloudApiClient::kMaxReplyBytes) {
        tooLarge();
        return;
      }
      armTimer();
    });
    // Read as it comes, so a reply past the limit stops there and is never
    // held whole.
    connect(reply, &QNetworkReply::readyRead, this, [this] {
      if (tooLarge_) return;
      readSome();
      if (body_.size() > CloudApiClient::kMaxReplyBytes) tooLarge();
    });
    connect(reply, &QNetworkReply::finished, this, &PendingHttpCall::finish);
  }

  // A call whose client went away fails rather than leaving its waiter hanging.
  ~PendingHttpCall() override {
    if (!source_.isDone()) source_.setException(SyncNetworkException(QStringLiteral("client")));
  }

  Task<HttpReply> task() const { return source_.task(); }

 private:
  void armTimer() {
    // Replacing timer_ drops the former wait. With 30,000 ms, headers that arrive after 29 s still
    // leave the body a full 30 s.
    timer_ = clock_->startTimer(timeoutMs_, [this] {
      timedOut_ = true;
      reply_->abort();
    });
  }

  // What has arrived, up to one byte past the limit.
  void readSome() {
    // The limit is 4,194,304 bytes, and the one extra byte tells a body of exactly that size,
    // which passes, from a longer one. Once that byte is held, room is 0.
    const qint64 room = CloudApiClient::kMaxReplyBytes + 1 - body_.size();
    body_ += reply_->read(std::min(room, reply_->bytesAvailable()));
  }

  void tooLarge() {
    // The flag must be set before abort, which makes the reply emit finished: finish then has to
    // see why the call ended.
    tooLarge_ = true;
    body_.clear();
    reply_->abort();
  }

  void finish() {
    timer_.reset();
    const QNetworkReply::NetworkError code = reply_->error();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An aborted reply also carries an error code of its own, so the two flags are tested before
    // the code; otherwise both cases would be reported as a plain client failure.
    if (tooLarge_) {
      source_.setException(SyncNetworkException(QStringLiteral("bad_response")));
    } else if (timedOut_) {
      source_.setException(
          SyncNetworkException(QStringLiteral("timeout"), std::make_exception_ptr(HttpTimeoutFailure())));
    } else if ((code != QNetworkReply::NoError && !isHttpStatusError(code)) || !status.isValid()) {
      const auto failure = std::make_exception_ptr(
          HttpClientFailure(code == QNetworkReply::NoError ? QNetworkReply::ProtocolFailure : code));
      source_.setException(networkExceptionKind(failure));
    } else {
      HttpReply reply;
      reply.status = status.toInt();
      for (const auto& [name, value] : reply_->rawHeaderPairs())
        reply.headers.append({name.toLower(), value});
      // Bytes may still wait in the reply when it finishes, so the rest is read here and the limit
      // checked once more before the body is handed over.
      readSome();
      if (body_.size() > CloudApiClient::kMaxReplyBytes) {
        source_.setException(SyncNetworkException(QStringLiteral("bad_response")));
        reply_->deleteLater();
        return;
      }
      reply.body = std::move(body_);
      source_.setValue(std::move(reply));
    }
    reply_->deleteLater();
  }

  QNetworkReply* reply_;
  Clock* clock_;
  qint64 timeoutMs_;
  bool headersSeen_ = false;
  bool timedOut_ = false;
  bool tooLarge_ = false;
  QByteArray body_;
  std::unique_ptr<Timer> timer_;
  TaskSource<HttpReply> source_;
};

}  // namespace

Task<HttpReply> CloudApiClient::sendAndRead(QNetworkRequest request, QByteArray method, QByteArray body,
                                            std::optional<qint64> timeoutMs) {
  // The refusal comes back as a failed task rather than a throw, so a caller meets it where it
  // awaits, like the other network failures.
  if (!options_.urlPolicy.allows(request.url()))
    return Task<HttpReply>::fromException(
        SyncNetworkException(QStringLiteral("client"), std::make_exception_ptr(CloudAddressRefused())));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (options_.ssl) request.setSslConfiguration(*options_.ssl);
  // A POST is sent with a body even when that is empty; other methods use the form without a body
  // if there is nothing to send.
  QNetworkReply* reply = body.isEmpty() && method != "POST"
                             ? network_->sendCustomRequest(request, method)
                             : network_->sendCustomRequest(request, method, body);
  auto* call = new PendingHttpCall(reply, *clock_, timeoutMs.value_or(options_.defaultTimeoutMs));
  return call->task();
}

Task<CloudApiResponse> CloudApiClient::request(CloudRequest call) {
  QNetworkRequest request(buildApiUri(call.path, call.query));
  request.setRawHeader("Accept", "application/json");
  if (call.token) request.setRawHeader("Authorization", "Bearer " + call.token->toUtf8());
  QByteArray body;
  if (call.json) {
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    body = *call.json;
  }
  Task<HttpReply> sent = sendAndRead(request, call.method, body, call.timeoutMs);
  const HttpReply reply = co_await sent;
  const DecodedBody decoded = decodeApiBody(reply.status, reply.body);
  // A status below 400 returns the decoded object, which is empty for an empty body. From 400 on,
  // the same decoded body supplies the exception's texts and details.
  if (reply.status >= 400) throw apiExceptionFromResponse(reply.status, decoded, reply.headers);
  co_return CloudApiResponse{decoded.object};
}

DecodedBody decodeApiBody(int status, const QByteArray& body) {
  if (body.isEmpty()) return {};
  if (std::optional<JsonEntries> entries = readJsonObjectEntries(body)) {
    QJsonObject object;
    for (const auto& [key, value] : *entries) object.insert(key, value);
    return {object, *entries};
  }
  // An error page that is not JSON, say with status 502, still becomes a SyncApiException that
  // keeps its status. With a status below 400 the same body is a network failure.
  if (status >= 400) {
    const JsonEntries entries{{QStringLiteral("error"), QStringLiteral("internal")},
                              {QStringLiteral("message"), QStringLiteral("bad_response")}};
    return {QJsonObject{{entries[0].first, entries[0].second}, {entries[1].first, entries[1].second}},
            entries};
  }
  throw SyncNetworkException(QStringLiteral("bad_response"));
}

SyncApiException apiExceptionFromResponse(int status, const DecodedBody& body,
                                          const QList<std::pair<QByteArray, QByteArray>>& headers) {
  const QJsonValue error = body.object.value(QStringLiteral("error"));
  const QJsonValue message = body.object.value(QStringLiteral("message"));
  JsonEntries details;
  // The remaining entries keep the server's order and go along as details for callers that need
  // more than the two texts.
  for (const auto& entry : body.entries)
    if (entry.first != QLatin1String("error") && entry.first != QLatin1String("message"))
      details.append(entry);
  std::optional<qint64> retryAfter;
  // If the header comes twice, the last one counts, even when its value cannot be read and leaves
  // none.
  for (const auto& [name, value] : headers)
    if (name.toLower() == "retry-after") retryAfter = parseRetryAfter(value);
  return SyncApiException(status, error.isString() ? error.toString() : QStringLiteral("internal"),
                          message.isString() ? message.toString() : QStringLiteral("bad_response"),
                          std::move(details), retryAfter);
}

std::optional<qint64> parseRetryAfter(const QByteArray& value) {
  const QByteArray text = value.trimmed();
  // One leading sign is skipped for the digit check: "+120" gives 120 and "-5" gives -5, while a
  // sign alone, "1.5" or an empty value gives none.
  qsizetype start = (text.startsWith('+') || text.startsWith('-')) ? 1 : 0;
  if (start >= text.size()) return std::nullopt;
  for (qsizetype i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  bool ok = false;
  const qint64 seconds = text.toLongLong(&ok);
  // Digits alone do not ensure a fit: a number beyond 64 bits fails here and gives none.
  if (!ok) return std::nullopt;
  return seconds;
}

}  // namespace velodia
