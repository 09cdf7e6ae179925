/*
 * Builds the exceptions of the cloud calls and sorts transport failures into the few kinds their
 * callers test. A call's raw failure enters networkExceptionKind, which finds its type by
 * rethrowing it, and Qt's codes are mapped by kindOfNetworkError. isHttpStatusError separates the
 * codes that stand for a server's answer, which must not be treated as lost connections.
 */
#include "app/cloud/cloud_errors.h"

namespace velodia {

std::optional<QJsonValue> jsonEntry(const JsonEntries& entries, const QString& key) {
  // With a repeated key the first entry wins.
  for (const auto& [k, v] : entries)
    if (k == key) return v;
  return std::nullopt;
}

SyncApiException::SyncApiException(int status, QString error, QString message, JsonEntries details,
                                   std::optional<qint64> retryAfterSeconds)
    : status(status),
      error(std::move(error)),
      message(std::move(message)),
      details(std::move(details)),
      retryAfterSeconds(retryAfterSeconds) {
  text_ =
      QStringLiteral("SyncApiException(%1 %2: %3)").arg(status).arg(this->error, this->message).toStdString();
}

SyncNetworkException::SyncNetworkException(QString kind, std::exception_ptr cause)
    : kind(std::move(kind)), cause(std::move(cause)) {
  text_ = QStringLiteral("SyncNetworkException(%1)").arg(this->kind).toStdString();
}

SyncSessionLostException::SyncSessionLostException(QString reason) : reason(std::move(reason)) {
  text_ = QStringLiteral("SyncSessionLostException(%1)").arg(this->reason).toStdString();
}

bool isHttpStatusError(QNetworkReply::NetworkError code) {
  // Qt gives 400 as an invalid protocol operation and 407 as a proxy's refusal.
  return code == QNetworkReply::ProtocolInvalidOperationError ||
         code == QNetworkReply::ProxyAuthenticationRequiredError ||
         (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError) ||
         (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

namespace {

QString kindOfNetworkError(QNetworkReply::NetworkError code) {
  switch (code) {
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("tls");
    case QNetworkReply::TimeoutError: return QStringLiteral("timeout");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: return QStringLiteral("socket");
    default: break;
  }
  // Failures reaching or speaking to a proxy are socket failures too.
  if (code >= QNetworkReply::ProxyConnectionRefusedError && code <= QNetworkReply::UnknownProxyError)
    return QStringLiteral("socket");
  // What remains, such as a canceled operation, is a client failure.
  return QStringLiteral("client");
}

}  // namespace

SyncNetworkException networkExceptionKind(std::exception_ptr failure) {
  try {
    // The pointer must not be null, as rethrowing a null one is undefined. The wrapped failure
    // stays available as the new exception's cause.
    std::rethrow_exception(failure);
  } catch (const SyncNetworkException& e) {
    return e;
  } catch (const HttpClientFailure& e) {
    return SyncNetworkException(kindOfNetworkError(e.code), failure);
  } catch (const HttpTimeoutFailure&) {
    return SyncNetworkException(QStringLiteral("timeout"), failure);
  } catch (const CloudAddressRefused&) {
    return SyncNetworkException(QStringLiteral("client"), failure);
  }
}

}  // namespace velodia
