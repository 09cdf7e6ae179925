/*
 * Moves media bytes over HTTP and settles each transfer as one task, which yields an HTTP status,
 * error statuses included, or throws for a network or file failure. GETs, HEADs and PUTs from
 * memory go through Qt's network manager, each watched by an object that belongs to its reply.
 * PUTs from a file speak HTTP/1.1 on a socket of their own. Both paths are driven by signals and a
 * restartable timer, fill the same outcome type and use the same error codes, so callers need not
 * know which one ran.
 */
#include "app/cloud/media/transfer_http_client.h"

#include "app/cloud/cloud_errors.h"
#include "app/library/media_hasher.h"

#include <QFile>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslSocket>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace velodia {

// The text is built from this->code because the parameter of the same name has already been moved
// into the field.
TransferNetworkException::TransferNetworkException(QString code) : code(std::move(code)) {
  text_ = QStringLiteral("TransferNetworkException(%1)").arg(this->code).toStdString();
}

namespace {

// Reports failures as errno values, with 0 for success. The destructor closes the descriptor when
// a transfer is dropped halfway.
class PosixTransferFileWriter : public TransferFileWriter {
 public:
  ~PosixTransferFileWriter() override { close(); }
  int openAppend(const QString& path) override {
    // O_APPEND without O_TRUNC keeps the bytes an earlier attempt left and puts new ones behind
    // them. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    return fd_ < 0 ? errno : 0;
  }
  int write(const char* data, qint64 size) override {
    // One call may take only part of the data: if 60 of 100 bytes are written, the next round
    // starts at byte 60 with 40 left. EINTR means nothing was written, so the same bytes are tried
    // again.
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
    // Forgotten even when closing failed, because the number may soon belong to another file. A
    // second close() then returns 0.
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

enum class TransferMode { put, get, head, stream };

struct TransferOutcome {
  int status = 0;
  QByteArray body;
  bool tooLarge = false;
  QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
  // Gives the first match, and an empty value when there is none; hasHeader() tells an absent
  // header from an empty one. Names must be passed in lower case.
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
  // Qt numbers its proxy errors in one run, so the range covers them all. Whatever is left, such
  // as TLS or protocol errors, becomes "client".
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
    // The most bytes this answer may add to the file; unset means no limit.
    std::optional<qint64> limit;
    // Takes the place of limit when the store answers 200, that is, with the whole body instead of
    // the range.
    std::optional<qint64> wholeLimit;
    std::shared_ptr<StreamSha256> digest;
  };

  // As a child of the reply it is destroyed along with it. The time limit starts before the
  // signals are connected, so it also covers the wait for a connection.
  PendingTransfer(QNetworkReply* reply, Clock& clock, TransferMode mode, qint64 limitMs,
                  std::optional<Stream> stream, std::optional<qint64> maxBody = std::nullopt)
      : QObject(reply),
        reply_(reply),
        clock_(&clock),
        mode_(mode),
        limitMs_(limitMs),
        stream_(std::move(stream)),
        maxBody_(maxBody) {
    arm();
    connect(reply, &QNetworkReply::metaDataChanged, this, &PendingTransfer::headersArrived);
    connect(reply, &QNetworkReply::readyRead, this, &PendingTransfer::bodyArrived);
    connect(reply, &QNetworkReply::finished, this, &PendingTransfer::finish);
  }

  ~PendingTransfer() override {
    // A reply deleted before it finished still ends its task, so the waiting caller gets an
    // answer.
    if (!result_.isDone()) result_.setException(TransferNetworkException(QStringLiteral("canceled")));
  }

  Task<TransferOutcome> task() const { return result_.task(); }

 private:
  void arm() {
    timer_ = clock_->startTimer(limitMs_, [this] {
      // Set before abort(), which makes the reply finish as canceled; the flag is how finish()
      // knows it was the time limit.
      timedOut_ = true;
      reply_->abort();
    });
  }

  int statusNow() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

  void headersArrived() {
    // bodyArrived() may get here before the signal does, and the signal can come more than once.
    // The file must be opened only once.
    if (headersSeen_) return;
    headersSeen_ = true;
    // A whole-body GET keeps one limit for the exchange; the others start anew
    // once the answer begins.
    if (mode_ != TransferMode::get) arm();
    // A declared length over the cap ends the transfer before the body is read: with a cap of
    // 1000, 1001 stops here and 1000 goes on. An answer without a length is measured as it
    // arrives.
    if (maxBody_) {
      bool ok = false;
      const qint64 declared = reply_->rawHeader("content-length").trimmed().toLongLong(&ok);
      if (ok && declared > *maxBody_) stopTooLarge();
    }
    if (mode_ == TransferMode::stream) {
      const int status = statusNow();
      // The file is opened for a 2xx answer only, so an error document never ends up in a partial
      // download.
      if (status >= 200 && status < 300) {
        fileError_ = stream_->writer->openAppend(stream_->path);
        if (fileError_ != 0) {
          fileFailed_ = true;
          reply_->abort();
        } else {
          fileOpen_ = true;
          // With a limit of 100 and a whole limit of 900, a 206 stays at 100 while a 200 may bring
          // 900.
          if (status == 200 && stream_->wholeLimit) stream_->limit = stream_->wholeLimit;
        }
      }
    }
  }

  void stopTooLarge() {
    if (tooLarge_) return;
    // The flag goes up before abort() so that finish() reports an outcome marked tooLarge and not
    // a cancellation.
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
    // Read even when the bytes are about to be dropped: the reply's buffer is capped, and one that
    // nobody empties would hold up the rest of the answer.
    const QByteArray chunk = reply_->readAll();
    if (!fileOpen_ || chunk.isEmpty() || overLimit_) return;
    qint64 take = chunk.size();
    // A store that sends more than was asked must not fill the disk.
    if (stream_->limit && total_ + take > *stream_->limit) {
      // With a limit of 100, 90 bytes written and a chunk of 30, only 10 are taken and the
      // transfer stops. A body that ends exactly at the limit does not count as over it.
      take = std::max<qint64>(0, *stream_->limit - total_);
      overLimit_ = true;
    }
    fileError_ = stream_->writer->write(chunk.constData(), take);
    if (fileError_ != 0) {
      fileFailed_ = true;
      reply_->abort();
      return;
    }
    // Fed only what was written, after the write succeeded, so the digest describes the same bytes
    // the file received.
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

  // A streamed body that ended before the length its headers declared. Qt can
  // finish such a reply without an error when the store closes the connection
  // at the wrong moment; it was cut all the same.
  bool endedShort() const {
    // With a content encoding the declared length counts encoded bytes, which cannot be compared
    // with the bytes read here.
    if (!reply_->rawHeader("content-encoding").isEmpty()) return false;
    bool ok = false;
    const qint64 declared = reply_->rawHeader("content-length").trimmed().toLongLong(&ok);
    return ok && total_ < declared;
  }

  // Every ending comes through here, including this class's own aborts. The file is closed before
  // the task is settled, so a caller that resumes finds it complete on disk.
  void finish() {
    timer_.reset();
    // The last bytes may still be in the reply's buffer, and they have to be written before the
    // file is closed.
    if (mode_ == TransferMode::stream && reply_->error() == QNetworkReply::NoError) bodyArrived();
    const bool streamed = fileOpen_;
    if (fileOpen_) {
      fileOpen_ = false;
      const int closed = stream_->writer->close();
      // An error on closing counts as a failed write, but does not replace an earlier error, which
      // is nearer to the cause.
      if (closed != 0 && !fileFailed_) {
        fileError_ = closed;
        fileFailed_ = true;
      }
    }
    const QNetworkReply::NetworkError code = reply_->error();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The flags are tested before Qt's error code, because after an abort that code says only
    // canceled. A timeout wins over a body that was too large, and a file error over a limit that
    // was reached.
    if (tooLarge_ && !timedOut_) {
      TransferOutcome outcome;
      outcome.status = status.isValid() ? status.toInt() : 200;
      outcome.tooLarge = true;
      result_.setValue(std::move(outcome));
    } else if (timedOut_) {
      result_.setException(TransferNetworkException(QStringLiteral("timeout")));
    } else if (fileFailed_) {
      result_.setException(TransferFileFailure(fileError_));
    } else if (overLimit_ && status.isValid()) {
      TransferOutcome outcome;
      outcome.status = status.toInt();
      result_.setValue(std::move(outcome));
    } else if ((code != QNetworkReply::NoError && !isHttpStatusError(code)) || !status.isValid()) {
      result_.setException(TransferNetworkException(
          transferCodeOf(code == QNetworkReply::NoError ? QNetworkReply::ProtocolFailure : code)));
    } else if (streamed && code == QNetworkReply::NoError && endedShort()) {
      result_.setException(TransferNetworkException(transferCodeOf(QNetworkReply::RemoteHostClosedError)));
    } else {
      TransferOutcome outcome;
      outcome.status = status.toInt();
      for (const auto& [name, value] : reply_->rawHeaderPairs())
        outcome.headers.append({name.toLower(), value});
      if (maxBody_ && mode_ == TransferMode::get) {
        collected_ += reply_->readAll();
        // Checked again, because the bytes just read did not pass through bodyArrived().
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
    // Deletes this object too, as the reply's child. It has to be deferred because the reply is
    // still emitting the signal that led here.
    reply_->deleteLater();
  }

  QNetworkReply* reply_;
  Clock* clock_;
  TransferMode mode_;
  qint64 limitMs_;
  std::optional<Stream> stream_;
  bool fileOpen_ = false;
  int fileError_ = 0;
  bool overLimit_ = false;
  // Bytes written by this transfer alone. What the file held before is not included, so progress
  // starts from zero on a resumed download as well.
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

// A PUT of a file range written straight to a socket of its own in large
// blocks. The network manager hands an upload to its own thread 16 KiB at a
// time, one round trip between the threads each, which held uploads to about
// two thirds of what the store takes. One request per connection.
class TransferDirectPut : public QObject {
 public:
  TransferDirectPut(const QUrl& url, QByteArray head, const QString& path, qint64 offset, qint64 length,
                    Clock& clock, qint64 limitMs, const std::optional<QSslConfiguration>& ssl,
                    QObject* parent)
      : QObject(parent), socket_(new QSslSocket(this)), file_(path), length_(length), head_(std::move(head)) {
    clock_ = &clock;
    limitMs_ = limitMs;
    arm();
    // On failure the socket is never connected, and the error waits in fileFailed_ until task() is
    // called.
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !file_.seek(offset)) {
      fileFailed_ = true;
      return;
    }
    // Both signals are needed: under TLS, data moves from the plain queue to the encrypted one
    // before it leaves, and pump() counts the two together.
    connect(socket_, &QSslSocket::bytesWritten, this, &TransferDirectPut::pump);
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, &TransferDirectPut::pump);
    connect(socket_, &QSslSocket::readyRead, this, &TransferDirectPut::readable);
    connect(socket_, &QSslSocket::disconnected, this, &TransferDirectPut::closed);
    connect(socket_, &QSslSocket::errorOccurred, this, &TransferDirectPut::socketFailed);
    const bool tls = url.scheme() == QLatin1String("https");
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls) {
      if (ssl) socket_->setSslConfiguration(*ssl);
      // Under TLS the request waits for the end of the handshake, not just for the connection.
      connect(socket_, &QSslSocket::encrypted, this, &TransferDirectPut::begin);
      socket_->connectToHostEncrypted(url.host(), port);
    } else {
      connect(socket_, &QSslSocket::connected, this, &TransferDirectPut::begin);
      socket_->connectToHost(url.host(), port);
    }
  }

  ~TransferDirectPut() override {
    if (!result_.isDone()) result_.setException(TransferNetworkException(QStringLiteral("canceled")));
  }

  Task<TransferOutcome> task() {
    // A file that would not open fails once the caller waits.
    if (fileFailed_) fail(TransferFileFailure());
    return result_.task();
  }
  void cancel() { fail(TransferNetworkException(QStringLiteral("canceled"))); }

 private:
  static constexpr qint64 kBlock = 256 * 1024;
  // From an empty queue pump() adds four blocks of 256 KiB and stops. The level is tested before a
  // block is added, so the queue can pass this mark by up to one block.
  static constexpr qint64 kWindow = 1 << 20;

  // One limit spans connecting, sending the whole range and waiting for the answer, since pump()
  // does not restart it. It must be long enough for the full upload; parseHead() starts it anew.
  void arm() {
    timer_ =
        clock_->startTimer(limitMs_, [this] { fail(TransferNetworkException(QStringLiteral("timeout"))); });
  }

  void begin() {
    socket_->write(head_);
    head_.clear();
    // Keeps pump() from sending body bytes ahead of the head. For an empty range the head is the
    // whole request.
    started_ = true;
    pump();
  }

  // Keeps about a megabyte queued on the socket until the body is out.
  void pump() {
    // Once the head of a final answer is in, no more of the body is sent, even if the store
    // answered early.
    if (!started_ || result_.isDone() || headSeen_) return;
    QByteArray block;
    while (sent_ < length_ && socket_->bytesToWrite() + socket_->encryptedBytesToWrite() < kWindow) {
      block.resize(qsizetype(std::min(kBlock, length_ - sent_)));
      const qint64 got = file_.read(block.data(), block.size());
      // A file that shrank under us ends the body early: that is a failure too.
      if (got <= 0) {
        fail(TransferFileFailure());
        return;
      }
      socket_->write(block.constData(), got);
      // Advances by what was really read, which may be less than the block asked for, so the body
      // stays without gaps.
      sent_ += got;
    }
  }

  void readable() {
    if (result_.isDone()) return;
    received_ += socket_->readAll();
    if (!headSeen_ && !parseHead()) return;
    if (headSeen_) takeBody(false);
  }

  // False until the whole head of a final answer is in.
  bool parseHead() {
    for (;;) {
      const qsizetype end = received_.indexOf("\r\n\r\n");
      if (end < 0) {
        // Bounds what is buffered while waiting for the blank line that ends the head.
        if (received_.size() > 64 * 1024) fail(TransferNetworkException(QStringLiteral("client")));
        return false;
      }
      const QList<QByteArray> lines = received_.left(end).split('\n');
      const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
      bool ok = statusLine.size() >= 2 && statusLine.first().startsWith("HTTP/1.");
      const int status = ok ? statusLine.at(1).toInt(&ok) : 0;
      if (!ok || status < 100 || status > 999) {
        fail(TransferNetworkException(QStringLiteral("client")));
        return false;
      }
      // Removed before the status is judged, so after an interim 100 the next round starts at the
      // head that follows it.
      received_.remove(0, end + 4);
      if (status < 200) continue;  // 100 Continue and the like come before the answer
      outcome_.status = status;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon <= 0) continue;
        outcome_.headers.append(
            {lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed()});
      }
      // Chunked framing overrides a declared length. With neither, bodyLength_ stays unset and the
      // body runs until the connection closes.
      chunked_ = outcome_.header("transfer-encoding").toLower().contains("chunked");
      bool lengthOk = false;
      const qint64 declared = outcome_.header("content-length").toLongLong(&lengthOk);
      if (!chunked_ && lengthOk) bodyLength_ = declared;
      headSeen_ = true;
      arm();  // a new limit once the answer begins
      return true;
    }
  }

  // Consumes what received_ holds so far and settles the task once the body is complete. With
  // atClose nothing more can come, so a body still unfinished by its own framing is an error.
  void takeBody(bool atClose) {
    if (chunked_) {
      for (;;) {
        const qsizetype line = received_.indexOf("\r\n");
        if (line < 0) break;
        bool ok = false;
        const qint64 size = received_.left(line).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
          fail(TransferNetworkException(QStringLiteral("client")));
          return;
        }
        if (size == 0) {
          succeed();
          return;
        }
        // A chunk is taken only when complete. For "5\r\nhello\r\n" line is 1, so 1 + 2 + 5 + 2 =
        // 10 bytes must be there; then "hello" is kept and all 10 are removed.
        if (received_.size() < line + 2 + size + 2) break;
        keep(received_.mid(line + 2, size));
        received_.remove(0, line + 2 + size + 2);
      }
      if (atClose) fail(TransferNetworkException(QStringLiteral("socket")));
      return;
    }
    if (bodyLength_) {
      // Bytes past the declared length are dropped: with 10 declared and 6 taken, a further 7 add
      // only 4. A declared length of 0 succeeds at once.
      const qint64 take = std::min<qint64>(received_.size(), *bodyLength_ - bodyTaken_);
      keep(received_.left(take));
      // Counts every byte of the body, also those keep() throws away, so a long error document
      // still reaches its end.
      bodyTaken_ += take;
      received_.clear();
      if (bodyTaken_ == *bodyLength_)
        succeed();
      else if (atClose)
        fail(TransferNetworkException(QStringLiteral("socket")));
      return;
    }
    keep(received_);
    received_.clear();
    if (atClose) succeed();
  }

  // An error document is all a PUT answers with; more than this is not kept.
  void keep(const QByteArray& bytes) {
    if (outcome_.body.size() < (1 << 20)) outcome_.body += bytes.left((1 << 20) - outcome_.body.size());
  }

  void closed() {
    if (result_.isDone()) return;
    // The last part of the answer may arrive together with the close, so it is read before
    // deciding whether the answer was complete.
    received_ += socket_->readAll();
    if (!headSeen_ && !parseHead()) {
      // parseHead() may already have failed the task with a code of its own, which then stands.
      if (!result_.isDone()) fail(TransferNetworkException(QStringLiteral("socket")));
      return;
    }
    takeBody(true);
  }

  void socketFailed(QAbstractSocket::SocketError error) {
    if (result_.isDone()) return;
    // Often the normal end, since the request asks for the connection to be closed; closed()
    // judges whether the answer was whole.
    if (error == QAbstractSocket::RemoteHostClosedError) {
      closed();
      return;
    }
    switch (error) {
      case QAbstractSocket::ConnectionRefusedError:
        fail(TransferNetworkException(QString::number(ECONNREFUSED)));
        return;
      // TLS and setup errors become "client" and other socket errors "socket", the same codes that
      // transferCodeOf() gives.
      case QAbstractSocket::SslHandshakeFailedError:
      case QAbstractSocket::SslInternalError:
      case QAbstractSocket::SslInvalidUserDataError:
      case QAbstractSocket::UnsupportedSocketOperationError:
        fail(TransferNetworkException(QStringLiteral("client")));
        return;
      default: fail(TransferNetworkException(QStringLiteral("socket"))); return;
    }
  }

  void succeed() {
    if (result_.isDone()) return;
    timer_.reset();
    result_.setValue(std::move(outcome_));
    done();
  }

  // The first ending wins: once the task is settled, later errors, a late timer or cancel() have
  // no effect.
  template <typename E>
  void fail(E error) {
    if (result_.isDone()) return;
    timer_.reset();
    result_.setException(std::move(error));
    done();
  }

  void done() {
    // Disconnected first, so that abort() cannot call back into closed() or socketFailed().
    // Deletion is deferred because this often runs inside one of the socket's own signals.
    socket_->disconnect(this);
    socket_->abort();
    deleteLater();
  }

  QSslSocket* socket_;
  QFile file_;
  qint64 length_;
  QByteArray head_;
  Clock* clock_ = nullptr;
  qint64 limitMs_ = 0;
  qint64 sent_ = 0;
  bool started_ = false;
  bool fileFailed_ = false;
  bool headSeen_ = false;
  bool chunked_ = false;
  std::optional<qint64> bodyLength_;
  qint64 bodyTaken_ = 0;
  QByteArray received_;
  TransferOutcome outcome_;
  std::unique_ptr<Timer> timer_;
  TaskSource<TransferOutcome> result_;
};

// The request line and headers of a direct PUT; the length comes from the body.
QByteArray transferDirectPutHead(const QUrl& url, const TransferHeaders& headers, qint64 length) {
  // Leaves the path and query, still percent-encoded: path /a with query b=1 gives "/a?b=1". The
  // fragment is never sent to a server.
  QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (target.isEmpty()) target = "/";
  QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  // An IPv6 address comes from QUrl without its brackets, and the Host header needs them to set
  // the address apart from the port.
  if (host.contains(':')) host = '[' + host + ']';
  if (url.port() != -1) host += ':' + QByteArray::number(url.port());
  QByteArray head = "PUT " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& [name, value] : headers) {
    // These three are written by this function, and a second copy from the caller could contradict
    // them.
    if (name.compare("content-length", Qt::CaseInsensitive) == 0 ||
        name.compare("host", Qt::CaseInsensitive) == 0 ||
        name.compare("connection", Qt::CaseInsensitive) == 0)
      continue;
    head += name + ": " + value + "\r\n";
  }
  head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
  return head;
}

// Keeps the body only from status 300 up, where it explains the refusal. The etag is set only when
// the store sent one, and network or file errors pass through to the caller.
Task<PutResult> transferPutResult(Task<TransferOutcome> sent) {
  const TransferOutcome outcome = co_await sent;
  PutResult result;
  result.status = outcome.status;
  if (outcome.status >= 300) result.body = QString::fromUtf8(outcome.body);
  if (outcome.hasHeader("etag")) result.etag = outcome.header("etag");
  co_return result;
}

// Downloads are read a megabyte at a time, so a large body never sits in memory.
constexpr qint64 kTransferReadBuffer = 1 << 20;

}  // namespace

TransferHttpClient::TransferHttpClient(TransferHttpClientOptions options, Clock& clock, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(&clock),
      network_(new QNetworkAccessManager(this)),
      directPuts_(new QObject(this)) {
  // A redirect comes back as its 3xx status. Following it would reach an address that urlPolicy
  // has not checked.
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
  // The new manager is in place before anything is aborted, so a request started in reaction to a
  // cancellation uses it and is not canceled as well.
  network_ = new QNetworkAccessManager(this);
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  for (QNetworkReply* reply : old->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
    if (reply->isRunning()) reply->abort();
  old->deleteLater();
  // Only direct PUTs live under this one.
  for (QObject* put : directPuts_->children()) static_cast<TransferDirectPut*>(put)->cancel();
}

Task<PutResult> TransferHttpClient::putFile(MediaPut target, QString path, qint64 offset,
                                            std::optional<qint64> length) {
  if (!options_.urlPolicy.allows(target.url))
    return Task<PutResult>::fromException(TransferNetworkException(QStringLiteral("client")));
  QFile probe(path);
  if (!probe.exists() || offset < 0) return Task<PutResult>::fromException(TransferFileFailure());
  // Without a length the range runs to the end of the file: size 100 and offset 40 send 60 bytes.
  // A given length of 70 would end at 110 and is refused before any connection is made.
  const qint64 size = length.value_or(probe.size() - offset);
  if (size < 0 || offset + size > probe.size()) return Task<PutResult>::fromException(TransferFileFailure());
  // The upload deletes itself once it is settled; directPuts_ owns it until then, which lets
  // cancelAll() find it.
  auto* put = new TransferDirectPut(target.url, transferDirectPutHead(target.url, target.headers, size), path,
                                    offset, size, *clock_, options_.stepLimitMs, options_.ssl, directPuts_);
  return transferPutResult(put->task());
}

Task<PutResult> TransferHttpClient::putBytes(MediaPut target, QByteArray bytes) {
  if (!options_.urlPolicy.allows(target.url))
    return Task<PutResult>::fromException(TransferNetworkException(QStringLiteral("client")));
  QNetworkRequest request(target.url);
  prepare(request, target.headers, true);
  return sendPut(request, std::move(bytes));
}

Task<PutResult> TransferHttpClient::sendPut(QNetworkRequest request, QByteArray bytes) {
  request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
  QNetworkReply* reply = network_->sendCustomRequest(request, "PUT", bytes);
  auto* pending = new PendingTransfer(reply, *clock_, TransferMode::put, options_.stepLimitMs, {});
  return transferPutResult(pending->task());
}

Task<GetResult> TransferHttpClient::getBytes(QUrl url, TransferHeaders headers,
                                             std::optional<qint64> maxBytes) {
  if (!options_.urlPolicy.allows(url)) throw TransferNetworkException(QStringLiteral("client"));
  QNetworkRequest request(url);
  prepare(request, headers, false);
  QNetworkReply* reply = network_->get(request);
  // Only with a cap is the body read as it arrives. Without one nothing is read until the end, and
  // a bounded buffer would fill up and stall the transfer.
  if (maxBytes) reply->setReadBufferSize(kTransferReadBuffer);
  auto* pending = new PendingTransfer(reply, *clock_, TransferMode::get, options_.stepLimitMs, {}, maxBytes);
  Task<TransferOutcome> sent = pending->task();
  const TransferOutcome outcome = co_await sent;
  co_return GetResult{outcome.status, outcome.body, outcome.tooLarge};
}

Task<HeadResult> TransferHttpClient::headRequest(QUrl url, TransferHeaders headers) {
  if (!options_.urlPolicy.allows(url)) throw TransferNetworkException(QStringLiteral("client"));
  QNetworkRequest request(url);
  prepare(request, headers, false);
  auto* pending =
      new PendingTransfer(network_->head(request), *clock_, TransferMode::head, options_.stepLimitMs, {});
  Task<TransferOutcome> sent = pending->task();
  const TransferOutcome outcome = co_await sent;
  HeadResult result{outcome.status, std::nullopt};
  const QByteArray length = outcome.header("content-length").trimmed();
  bool digits = !length.isEmpty();
  // toLongLong() would accept a sign, so "-5" or "+5" is ruled out here; ok rules out numbers too
  // large for 64 bits. Either way the length stays unset and the status is still returned.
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
  // A given wait limit replaces the usual one for the whole transfer: for the first answer and for
  // each gap between chunks.
  auto* pending = new PendingTransfer(reply, *clock_, TransferMode::stream,
                                      options.waitLimitMs.value_or(options_.stepLimitMs), std::move(stream));
  Task<TransferOutcome> sent = pending->task();
  const TransferOutcome outcome = co_await sent;
  // A body cut off at its limit returns the same status as a full one, and an error status returns
  // normally with the file untouched, so the caller has to check both status and length.
  co_return outcome.status;
}

}  // namespace velodia
