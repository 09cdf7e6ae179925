#include "app/cloud/media/transfer_http_client.h"

#include "app/cloud/cloud_errors.h"
#include "app/library/media_hasher.h"

#include <QFile>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace velodia {

TransferNetworkException::TransferNetworkException(QString code) : code(std::move(code)) {
  text_ = QStringLiteral("TransferNetworkException(%1)").arg(this->code).toStdString();
}

namespace {

class PosixTransferFileWriter : public TransferFileWriter {
 public:
  ~PosixTransferFileWriter() override { close(); }
  int openAppend(const QString& path) override {
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    return fd_ < 0 ? errno : 0;
  }
  int write(const char* data, qint64 size) override {
    while (size > 0) {
      const ssize_t wrote = ::write(fd_, data, size_t(size));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      data += wrote;
      size -= wrote;
    }
    return 0;
  }
  int close() override {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return result;
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<TransferFileWriter> makePosixTransferFileWriter() {
  return std::make_unique<PosixTransferFileWriter>();
}

namespace {

// A byte range of a file as a seekable device, so Qt streams the body from
// disk instead of buffering it.
class TransferFileRangeDevice : public QIODevice {
 public:
  TransferFileRangeDevice(const QString& path, qint64 offset, qint64 length, QObject* parent)
      : QIODevice(parent), file_(path), offset_(offset), length_(length) {}

  bool openRange() { return file_.open(QIODevice::ReadOnly) && open(QIODevice::ReadOnly); }
  bool failed() const { return failed_; }
  bool isSequential() const override { return false; }
  qint64 size() const override { return length_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 left = length_ - pos();
    if (left <= 0) return 0;
    const qint64 want = std::min(maxSize, left);
    if (!file_.seek(offset_ + pos())) return fail();
    const qint64 got = file_.read(data, want);
    // A file that shrank under us ends the body early: that is a failure too.
    if (got <= 0) return fail();
    return got;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  qint64 fail() {
    failed_ = true;
    return -1;
  }
  QFile file_;
  qint64 offset_;
  qint64 length_;
  bool failed_ = false;
};

enum class TransferMode { put, get, head, stream };

struct TransferOutcome {
  int status = 0;
  QByteArray body;
  bool tooLarge = false;
  QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
  QByteArray header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return {};
  }
  bool hasHeader(const QByteArray& name) const {
    for (const auto& entry : headers)
      if (entry.first == name) return true;
    return false;
  }
};

QString transferCodeOf(QNetworkReply::NetworkError code) {
  switch (code) {
    // Qt hands out no errno; this is the one it names.
    case QNetworkReply::ConnectionRefusedError: return QString::number(ECONNREFUSED);
    case QNetworkReply::TimeoutError: return QStringLiteral("timeout");
    case QNetworkReply::OperationCanceledError: return QStringLiteral("canceled");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: return QStringLiteral("socket");
    default: break;
  }
  if (code >= QNetworkReply::ProxyConnectionRefusedError && code <= QNetworkReply::UnknownProxyError)
    return QStringLiteral("socket");
  return QStringLiteral("client");
}

// One transfer in flight: its reply, its time limit and the task it ends.
class PendingTransfer : public QObject {
 public:
  struct Stream {
    QString path;
    std::function<void(qint64)> onProgress;
    std::unique_ptr<TransferFileWriter> writer;
    std::optional<qint64> limit;
    std::optional<qint64> wholeLimit;
    std::shared_ptr<StreamSha256> digest;
  };

  PendingTransfer(QNetworkReply* reply, Clock& clock, TransferMode mode, qint64 limitMs,
                  TransferFileRangeDevice* source, std::optional<Stream> stream,
                  std::optional<qint64> maxBody = std::nullopt)
      : QObject(reply),
        reply_(reply),
        clock_(&clock),
        mode_(mode),
        limitMs_(limitMs),
        source_(source),
        stream_(std::move(stream)),
        maxBody_(maxBody) {
    arm();
    connect(reply, &QNetworkReply::metaDataChanged, this, &PendingTransfer::headersArrived);
    connect(reply, &QNetworkReply::readyRead, this, &PendingTransfer::bodyArrived);
    connect(reply, &QNetworkReply::finished, this, &PendingTransfer::finish);
  }

  ~PendingTransfer() override {
    if (!result_.isDone()) result_.setException(TransferNetworkException(QStringLiteral("canceled")));
  }

  Task<TransferOutcome> task() const { return result_.task(); }

 private:
  void arm() {
    timer_ = clock_->startTimer(limitMs_, [this] {
      timedOut_ = true;
      reply_->abort();
    });
  }

  int statusNow() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

  void headersArrived() {
    if (headersSeen_) return;
    headersSeen_ = true;
    // A whole-body GET keeps one limit for the exchange; the others start anew
    // once the answer begins.
    if (mode_ != TransferMode::get) arm();
    if (maxBody_) {
      bool ok = false;
      const qint64 declared = reply_->rawHeader("content-length").trimmed().toLongLong(&ok);
      if (ok && declared > *maxBody_) stopTooLarge();
    }
    if (mode_ == TransferMode::stream) {
      const int status = statusNow();
      if (status >= 200 && status < 300) {
        fileError_ = stream_->writer->openAppend(stream_->path);
        if (fileError_ != 0) {
          fileFailed_ = true;
          reply_->abort();
        } else {
          fileOpen_ = true;
          if (status == 200 && stream_->wholeLimit) stream_->limit = stream_->wholeLimit;
        }
      }
    }
  }

  void stopTooLarge() {
    if (tooLarge_) return;
    tooLarge_ = true;
    collected_.clear();
    reply_->abort();
  }

  void bodyArrived() {
    if (maxBody_ && mode_ == TransferMode::get) {
      if (!headersSeen_) headersArrived();
      if (tooLarge_) return;
      collected_ += reply_->readAll();
      if (collected_.size() > *maxBody_) stopTooLarge();
      return;
    }
    if (mode_ != TransferMode::stream) return;
    if (!headersSeen_) headersArrived();
    const QByteArray chunk = reply_->readAll();
    if (!fileOpen_ || chunk.isEmpty() || overLimit_) return;
    qint64 take = chunk.size();
    // A store that sends more than was asked must not fill the disk.
    if (stream_->limit && total_ + take > *stream_->limit) {
      take = std::max<qint64>(0, *stream_->limit - total_);
      overLimit_ = true;
    }
    fileError_ = stream_->writer->write(chunk.constData(), take);
    if (fileError_ != 0) {
      fileFailed_ = true;
      reply_->abort();
      return;
    }
    if (stream_->digest) stream_->digest->add(chunk.constData(), take);
    total_ += take;
    if (overLimit_) {
      if (stream_->onProgress) stream_->onProgress(total_);
      reply_->abort();
      return;
    }
    arm();  // the limit is the gap before the next chunk
    if (stream_->onProgress) stream_->onProgress(total_);
  }

  void finish() {
    timer_.reset();
    if (mode_ == TransferMode::stream && reply_->error() == QNetworkReply::NoError) bodyArrived();
    if (fileOpen_) {
      fileOpen_ = false;
      const int closed = stream_->writer->close();
      if (closed != 0 && !fileFailed_) {
        fileError_ = closed;
        fileFailed_ = true;
      }
    }
    const QNetworkReply::NetworkError code = reply_->error();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (tooLarge_ && !timedOut_) {
      TransferOutcome outcome;
      outcome.status = status.isValid() ? status.toInt() : 200;
      outcome.tooLarge = true;
      result_.setValue(std::move(outcome));
    } else if (timedOut_) {
      result_.setException(TransferNetworkException(QStringLiteral("timeout")));
    } else if (fileFailed_ || (source_ && source_->failed())) {
      result_.setException(TransferFileFailure(fileError_));
    } else if (overLimit_ && status.isValid()) {
      TransferOutcome outcome;
      outcome.status = status.toInt();
      result_.setValue(std::move(outcome));
    } else if ((code != QNetworkReply::NoError && !isHttpStatusError(code)) || !status.isValid()) {
      result_.setException(TransferNetworkException(
          transferCodeOf(code == QNetworkReply::NoError ? QNetworkReply::ProtocolFailure : code)));
    } else {
      TransferOutcome outcome;
      outcome.status = status.toInt();
      for (const auto& [name, value] : reply_->rawHeaderPairs())
        outcome.headers.append({name.toLower(), value});
      if (maxBody_ && mode_ == TransferMode::get) {
        collected_ += reply_->readAll();
        if (collected_.size() > *maxBody_) {
          outcome.tooLarge = true;
          collected_.clear();
        }
        outcome.body = std::move(collected_);
      } else if (mode_ != TransferMode::stream) {
        outcome.body = reply_->readAll();
      }
      result_.setValue(std::move(outcome));
    }
    reply_->deleteLater();
  }

  QNetworkReply* reply_;
  Clock* clock_;
  TransferMode mode_;
  qint64 limitMs_;
  TransferFileRangeDevice* source_;
  std::optional<Stream> stream_;
  bool fileOpen_ = false;
  int fileError_ = 0;
  bool overLimit_ = false;
  qint64 total_ = 0;
  bool headersSeen_ = false;
  bool timedOut_ = false;
  bool fileFailed_ = false;
  std::optional<qint64> maxBody_;
  bool tooLarge_ = false;
  QByteArray collected_;
  std::unique_ptr<Timer> timer_;
  TaskSource<TransferOutcome> result_;
};

// Downloads are read a megabyte at a time, so a large body never sits in memory.
constexpr qint64 kTransferReadBuffer = 1 << 20;

}  // namespace

TransferHttpClient::TransferHttpClient(TransferHttpClientOptions options, Clock& clock, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(&clock),
      network_(new QNetworkAccessManager(this)) {
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

TransferHttpClient::~TransferHttpClient() = default;

void TransferHttpClient::prepare(QNetworkRequest& request, const TransferHeaders& headers,
                                 bool forPut) const {
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (options_.ssl) request.setSslConfiguration(*options_.ssl);
  for (const auto& [name, value] : headers) {
    // The length comes from the body, so it can never contradict it.
    if (forPut && name.compare("content-length", Qt::CaseInsensitive) == 0) continue;
    request.setRawHeader(name, value);
  }
}

void TransferHttpClient::cancelAll() {
  QNetworkAccessManager* old = network_;
  network_ = new QNetworkAccessManager(this);
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  for (QNetworkReply* reply : old->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
    if (reply->isRunning()) reply->abort();
  old->deleteLater();
}

Task<PutResult> TransferHttpClient::putFile(MediaPut target, QString path, qint64 offset,
                                            std::optional<qint64> length) {
  if (!options_.urlPolicy.allows(target.url))
    return Task<PutResult>::fromException(TransferNetworkException(QStringLiteral("client")));
  QFile probe(path);
  if (!probe.exists() || offset < 0) return Task<PutResult>::fromException(TransferFileFailure());
  const qint64 size = length.value_or(probe.size() - offset);
  if (size < 0 || offset + size > probe.size()) return Task<PutResult>::fromException(TransferFileFailure());
  QNetworkRequest request(target.url);
  prepare(request, target.headers, true);
  return sendPut(request, std::nullopt, path, offset, size);
}

Task<PutResult> TransferHttpClient::putBytes(MediaPut target, QByteArray bytes) {
  if (!options_.urlPolicy.allows(target.url))
    return Task<PutResult>::fromException(TransferNetworkException(QStringLiteral("client")));
  QNetworkRequest request(target.url);
  prepare(request, target.headers, true);
  return sendPut(request, std::move(bytes), {}, 0, 0);
}

Task<PutResult> TransferHttpClient::sendPut(QNetworkRequest request, std::optional<QByteArray> bytes,
                                            QString path, qint64 offset, qint64 length) {
  QNetworkReply* reply = nullptr;
  TransferFileRangeDevice* source = nullptr;
  if (bytes) {
    request.setHeader(QNetworkRequest::ContentLengthHeader, bytes->size());
    reply = network_->sendCustomRequest(request, "PUT", *bytes);
  } else {
    source = new TransferFileRangeDevice(path, offset, length, nullptr);
    if (!source->openRange()) {
      delete source;
      throw TransferFileFailure();
    }
    request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    reply = network_->sendCustomRequest(request, "PUT", source);
    source->setParent(reply);
  }
  auto* pending = new PendingTransfer(reply, *clock_, TransferMode::put, options_.stepLimitMs, source, {});
  Task<TransferOutcome> sent = pending->task();
  const TransferOutcome outcome = co_await sent;
  PutResult result;
  result.status = outcome.status;
  if (outcome.status >= 300) result.body = QString::fromUtf8(outcome.body);
  if (outcome.hasHeader("etag")) result.etag = outcome.header("etag");
  co_return result;
}

Task<GetResult> TransferHttpClient::getBytes(QUrl url, TransferHeaders headers,
                                             std::optional<qint64> maxBytes) {
  if (!options_.urlPolicy.allows(url)) throw TransferNetworkException(QStringLiteral("client"));
  QNetworkRequest request(url);
  prepare(request, headers, false);
  QNetworkReply* reply = network_->get(request);
  if (maxBytes) reply->setReadBufferSize(kTransferReadBuffer);
  auto* pending =
      new PendingTransfer(reply, *clock_, TransferMode::get, options_.stepLimitMs, nullptr, {}, maxBytes);
  Task<TransferOutcome> sent = pending->task();
  const TransferOutcome outcome = co_await sent;
  co_return GetResult{outcome.status, outcome.body, outcome.tooLarge};
}

Task<HeadResult> TransferHttpClient::headRequest(QUrl url, TransferHeaders headers) {
  if (!options_.urlPolicy.allows(url)) throw TransferNetworkException(QStringLiteral("client"));
  QNetworkRequest request(url);
  prepare(request, headers, false);
  auto* pending = new PendingTransfer(network_->head(request), *clock_, TransferMode::head,
                                      options_.stepLimitMs, nullptr, {});
  Task<TransferOutcome> sent = pending->task();
  const TransferOutcome outcome = co_await sent;
  HeadResult result{outcome.status, std::nullopt};
  const QByteArray length = outcome.header("content-length").trimmed();
  bool digits = !length.isEmpty();
  for (char c : length) digits = digits && c >= '0' && c <= '9';
  bool ok = false;
  const qint64 value = length.toLongLong(&ok);
  if (digits && ok) result.contentLength = value;
  co_return result;
}

Task<int> TransferHttpClient::streamDownload(QUrl url, TransferHeaders headers, QString path,
                                             std::function<void(qint64)> onProgress,
                                             TransferTaskOptions options) {
  if (!options_.urlPolicy.allows(url)) throw TransferNetworkException(QStringLiteral("client"));
  QNetworkRequest request(url);
  prepare(request, headers, false);
  QNetworkReply* reply = network_->get(request);
  reply->setReadBufferSize(kTransferReadBuffer);
  PendingTransfer::Stream stream{path,
                                 std::move(onProgress),
                                 options_.makeWriter(),
                                 options.bodyLimit,
                                 options.wholeBodyLimit,
                                 std::move(options.digest)};
  auto* pending =
      new PendingTransfer(reply, *clock_, TransferMode::stream,
                          options.waitLimitMs.value_or(options_.stepLimitMs), nullptr, std::move(stream));
  Task<TransferOutcome> sent = pending->task();
  const TransferOutcome outcome = co_await sent;
  co_return outcome.status;
}

}  // namespace velodia
