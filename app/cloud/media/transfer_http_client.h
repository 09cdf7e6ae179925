#pragma once

#include "app/cloud/cloud_url_policy.h"
#include "app/core/clock.h"
#include "app/core/task.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QNetworkAccessManager;
class QNetworkRequest;

namespace velodia {

class StreamSha256;

// Header names and values in the order they are sent.
using TransferHeaders = QList<std::pair<QByteArray, QByteArray>>;

// An upload target: a presigned address and the headers to send with it.
// Its text form never shows the address, which carries the signature.
struct MediaPut {
  QUrl url;
  TransferHeaders headers;
  QString toString() const { return QStringLiteral("MediaPut(<url>)"); }
  bool operator==(const MediaPut&) const = default;
};

// A transfer failed before a status arrived: "timeout", "client", "canceled",
// "socket", an operating system error number ("111"), or a code of the
// callers ("head_404", "put_500" ...).
class TransferNetworkException : public std::exception {
 public:
  explicit TransferNetworkException(QString code);
  QString code;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// The local side of a transfer failed: the source of an upload could not be
// read, or the destination of a download not written.
class TransferFileFailure : public std::exception {
 public:
  explicit TransferFileFailure(int osError = 0) : osError(osError) {}
  int osError;  // errno of the failing call, 0 when there was none
  const char* what() const noexcept override { return "TransferFileFailure"; }
};

// Where a download's body goes. Each call answers 0 or the errno of the
// failure; tests put in one that fails the way a full disk does.
class TransferFileWriter {
 public:
  virtual ~TransferFileWriter() = default;
  virtual int openAppend(const QString& path) = 0;
  virtual int write(const char* data, qint64 size) = 0;
  virtual int close() = 0;
};
std::unique_ptr<TransferFileWriter> makePosixTransferFileWriter();

struct PutResult {
  int status = 0;
  QString body;  // the store's error document; empty below 300
  std::optional<QByteArray> etag;
};

struct GetResult {
  int status = 0;
  QByteArray bytes;
  bool tooLarge = false;  // the body passed the caller's limit; reading stopped there
};

struct HeadResult {
  int status = 0;
  std::optional<qint64> contentLength;
};

struct TransferTaskOptions {
  std::optional<qint64> waitLimitMs;  // replaces the step limit of a download
  // A download writes at most this many bytes; a longer body stops there.
  std::optional<qint64> bodyLimit;
  std::optional<qint64> wholeBodyLimit;  // the same for a 200, which is the whole object
  // Takes every byte that reaches the file, as it is written.
  std::shared_ptr<StreamSha256> digest;
  QString label;
  bool flag = false;
};

struct TransferHttpClientOptions {
  CloudUrlPolicy urlPolicy;
  std::optional<QSslConfiguration> ssl;
  qint64 stepLimitMs = 10 * 60 * 1000;
  std::function<std::unique_ptr<TransferFileWriter>()> makeWriter = makePosixTransferFileWriter;
};

// Moves object bytes to and from the store on a network manager of its own
// (file PUTs on sockets of their own), so cancelAll() can fail every running
// transfer at once without touching the API calls. Bodies are streamed both
// ways; no redirect is followed; a status is an answer, never a failure.
class TransferHttpClient : public QObject {
 public:
  TransferHttpClient(TransferHttpClientOptions options, Clock& clock, QObject* parent = nullptr);
  ~TransferHttpClient() override;

  // Sends bytes [offset, offset + length) of the file; without a length, to
  // its end.
  Task<PutResult> putFile(MediaPut target, QString path, qint64 offset = 0,
                          std::optional<qint64> length = std::nullopt);
  Task<PutResult> putBytes(MediaPut target, QByteArray bytes);
  // Without a limit the whole body is held; with one, a longer body stops
  // the transfer and answers tooLarge with no bytes.
  Task<GetResult> getBytes(QUrl url, TransferHeaders headers, std::optional<qint64> maxBytes = std::nullopt);
  // Appends a 2xx body to `path` chunk by chunk, reporting the running total;
  // any other status leaves the file untouched. A failed write throws
  // TransferFileFailure with its errno.
  Task<int> streamDownload(QUrl url, TransferHeaders headers, QString path,
                           std::function<void(qint64)> onProgress, TransferTaskOptions options = {});
  Task<HeadResult> headRequest(QUrl url, TransferHeaders headers);

  // Every running transfer fails with "canceled"; later calls use a new manager.
  void cancelAll();

  // The transfer engine's hooks; nothing here needs them.
  Task<void> prepareCycle() { return readyTask(); }
  Task<void> prepareBatch() { return readyTask(); }
  Task<void> preparePartGroup() { return readyTask(); }
  Task<void> resume() { return readyTask(); }

 private:
  void prepare(QNetworkRequest& request, const TransferHeaders& headers, bool forPut) const;
  Task<PutResult> sendPut(QNetworkRequest request, QByteArray bytes);

  TransferHttpClientOptions options_;
  Clock* clock_;
  QNetworkAccessManager* network_;
  QObject* directPuts_;  // the file PUTs running, each on a socket of its own
};

}  // namespace velodia
