#pragma once

#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/core/clock.h"
#include "app/core/task.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velodia {

// What Signature Version 4 needs beyond the request itself.
struct SigV4Scope {
  QString accessKeyId;
  QString secretAccessKey;
  QString region;
  QString service = QStringLiteral("s3");
};

// The signature of one request: the canonical request of method, address and
// headers (names in lower case) with the given payload hash, signed for the
// scope at `amzDate` ("YYYYMMDDTHHMMSSZ"). Apart from signRequest so AWS's
// published examples, which sign real payload hashes, run through it.
struct SigV4Signature {
  QByteArray canonicalRequest;
  QByteArray stringToSign;
  QByteArray signedHeaders;
  QByteArray signature;  // lower-case hexadecimal
  QByteArray authorization;
};
SigV4Signature sigV4Sign(const QByteArray& method, const QUrl& url, const TransferHeaders& headers,
                         const QByteArray& payloadHash, const QByteArray& amzDate, const SigV4Scope& scope);
// RFC 3986 unreserved characters as they are, every other UTF-8 byte as %XX.
QByteArray sigV4Encode(const QByteArray& bytes);
QByteArray sigV4CanonicalUri(const QUrl& url);
QByteArray sigV4CanonicalQuery(const QUrl& url);

// The headers of a GET or HEAD under a read credential, unsigned payload,
// "authorization" last.
TransferHeaders signRequest(const MediaReadCredential& credential, const TransferHeaders& extraHeaders,
                            const QByteArray& method, const QDateTime& time, const QUrl& url);

// A catalogue object longer than the reader takes; the caller treats it as a
// damaged slice.
class CatalogObjectTooLarge : public std::exception {
 public:
  const char* what() const noexcept override { return "CatalogObjectTooLarge"; }
};
inline constexpr qint64 kCatalogObjectReadLimit = qint64(64) * 1024 * 1024;

enum class MediaStorageOutcome { stored, urlRejected, alreadyExists, retryLater, badDigest, failed };

MediaStorageOutcome classifyPutResult(int status, const QString& body);
MediaStorageOutcome putOutcome(const PutResult& result);
bool isPutStored(const PutResult& result);

// Reads objects of the account's library from the store with signed GET and
// HEAD requests, under a short-lived credential kept while it has 10 minutes
// left. A first 403 drops the credential and tries once more with a new one.
class ObjectStoreReader {
 public:
  ObjectStoreReader(CloudMediaApi& api, TransferHttpClient& transfer, Clock& clock);

  Task<MediaReadCredential> credential();
  // The status of a signed ranged GET of a song's original appended to `path`.
  Task<int> downloadObjectRange(QString contentId, QString path, qint64 start, std::optional<qint64> end,
                                std::function<void(qint64)> onProgress, TransferTaskOptions options = {});
  // The original's size; none when there is no such object.
  Task<std::optional<qint64>> headCloudObjectSize(QString contentId);
  // A catalogue object by key under the prefix; none when there is none.
  // A body over `maxBytes` throws CatalogObjectTooLarge.
  Task<std::optional<QByteArray>> getCatalogObject(QString key, qint64 maxBytes = kCatalogObjectReadLimit);

  const std::optional<MediaReadCredential>& cachedCredential() const { return credential_; }
  void dropCredential() { credential_.reset(); }
  // Drops the credential when its prefix names another library generation.
  void dropCredentialUnlessGeneration(qint64 generation);

  static QUrl objectUrl(const MediaReadCredential& credential, const QString& key);

 private:
  CloudMediaApi* api_;
  TransferHttpClient* transfer_;
  Clock* clock_;
  std::optional<MediaReadCredential> credential_;
};

// The generation a prefix ends with ("…/g12/"), or none.
std::optional<qint64> prefixGeneration(const QString& prefix);

}  // namespace velodia
