/*
 * Signs GET and HEAD requests with AWS Signature Version 4, reads the account's objects from the
 * store with them, and sorts the answers to PUTs into outcomes. A read checks the id or key, gets
 * a credential, builds the address with objectUrl, signs with signRequest and sends through the
 * transfer client. sigV4Sign signs just the headers it is handed, so signRequest gathers them
 * first. The three readers share credential_ and clear it after a first 403, so the next turn of
 * the loop fetches another.
 */
#include "app/cloud/media/object_store_reader.h"

#include "app/cloud/cloud_errors.h"

#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>

namespace velodia {

namespace {

// Returns the raw 32 bytes, not hexadecimal, because sigV4Sign feeds each result back in as the
// key of the next step.
QByteArray sigV4Hmac(const QByteArray& key, const QByteArray& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.constData(), int(key.size()),
       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), out, &length);
  return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

QByteArray sigV4Sha256Hex(const QByteArray& data) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), out);
  return QByteArray(reinterpret_cast<const char*>(out), SHA256_DIGEST_LENGTH).toHex();
}

// QUrl gives an IPv6 address without its brackets, so they are put back. The scheme's usual port
// is left out: https with port 443 gives the bare host, while http with port 9000 gives host:9000.
QByteArray sigV4HostOf(const QUrl& url) {
  QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  if (host.contains(':')) host = '[' + host + ']';
  const int port = url.port(-1);
  const int standard = url.scheme() == QLatin1String("https")  ? 443
                       : url.scheme() == QLatin1String("http") ? 80
                                                               : -1;
  if (port != -1 && port != standard) host += ':' + QByteArray::number(port);
  return host;
}

}  // namespace

// Works byte by byte, so "é" (C3 A9) becomes "%C3%A9". A slash is escaped too, as "%2F", which is
// why callers split a path into segments first.
QByteArray sigV4Encode(const QByteArray& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
        u == '_' || u == '~') {
      out += c;
    } else {
      out += '%';
      out += digits[u >> 4];
      out += digits[u & 15];
    }
  }
  return out;
}

// Each segment is decoded and encoded again, so an escape already in the address is not escaped
// twice: "a%20b" stays "a%20b" instead of "a%2520b". Splitting comes first, so a "%2F" inside a
// segment does not turn into a separator.
QByteArray sigV4CanonicalUri(const QUrl& url) {
  const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
  if (path.isEmpty()) return "/";
  QList<QByteArray> segments = path.split('/');
  for (QByteArray& segment : segments) segment = sigV4Encode(QByteArray::fromPercentEncoding(segment));
  return segments.join('/');
}

// Decoding after the split keeps an escaped "&" or "=" inside its value. A name without "=" still
// gets one, and the pairs are sorted once encoded: "b=2&a" gives "a=&b=2".
QByteArray sigV4CanonicalQuery(const QUrl& url) {
  const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
  QList<QByteArray> pairs;
  for (const QByteArray& part : query.split('&')) {
    if (part.isEmpty()) continue;
    const qsizetype eq = part.indexOf('=');
    const QByteArray name = eq < 0 ? part : part.left(eq);
    const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
    pairs.append(sigV4Encode(QByteArray::fromPercentEncoding(name)) + '=' +
                 sigV4Encode(QByteArray::fromPercentEncoding(value)));
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs.join('&');
}

SigV4Signature sigV4Sign(const QByteArray& method, const QUrl& url, const TransferHeaders& headers,
                         const QByteArray& payloadHash, const QByteArray& amzDate, const SigV4Scope& scope) {
  TransferHeaders sorted = headers;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QByteArray canonicalHeaders;
  QList<QByteArray> names;
  for (const auto& [name, value] : sorted) {
    canonicalHeaders += name + ':' + value.simplified() + '\n';
    names.append(name);
  }
  SigV4Signature result;
  result.signedHeaders = names.join(';');
  // canonicalHeaders already ends in a line break, so the one added after it makes the empty line
  // the format requires before the signed names.
  result.canonicalRequest = method.toUpper() + '\n' + sigV4CanonicalUri(url) + '\n' +
                            sigV4CanonicalQuery(url) + '\n' + canonicalHeaders + '\n' + result.signedHeaders +
                            '\n' + payloadHash;
  const QByteArray date = amzDate.left(8);
  const QByteArray scopeText =
      date + '/' + scope.region.toUtf8() + '/' + scope.service.toUtf8() + "/aws4_request";
  result.stringToSign =
      "AWS4-HMAC-SHA256\n" + amzDate + '\n' + scopeText + '\n' + sigV4Sha256Hex(result.canonicalRequest);
  // Four HMAC steps tie the secret to the day, region, service and a fixed ending, in that order,
  // and the last result signs stringToSign. The same values stand in scopeText; if the two
  // differed, the store would compute another signature.
  QByteArray key = "AWS4" + scope.secretAccessKey.toUtf8();
  for (const QByteArray& step :
       {date, scope.region.toUtf8(), scope.service.toUtf8(), QByteArray("aws4_request")})
    key = sigV4Hmac(key, step);
  result.signature = sigV4Hmac(key, result.stringToSign).toHex();
  result.authorization = "AWS4-HMAC-SHA256 Credential=" + scope.accessKeyId.toUtf8() + '/' + scopeText +
                         ", SignedHeaders=" + result.signedHeaders + ", Signature=" + result.signature;
  return result;
}

// One amzDate serves as both the header and the signing time, so the two cannot differ. An extra
// header whose name is already present replaces that value rather than adding a second line.
TransferHeaders signRequest(const MediaReadCredential& credential, const TransferHeaders& extraHeaders,
                            const QByteArray& method, const QDateTime& time, const QUrl& url) {
  const QByteArray amzDate = time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
  TransferHeaders headers{{"host", sigV4HostOf(url)},
                          {"x-amz-content-sha256", "UNSIGNED-PAYLOAD"},
                          {"x-amz-date", amzDate},
                          {"x-amz-security-token", credential.sessionToken.toUtf8()}};
  for (const auto& [rawName, rawValue] : extraHeaders) {
    const QByteArray name = rawName.toLower();
    const QByteArray value = rawValue.trimmed();
    auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
    if (same != headers.end())
      same->second = value;
    else
      headers.append({name, value});
  }
  const SigV4Signature signature =
      sigV4Sign(method, url, headers, "UNSIGNED-PAYLOAD", amzDate,
                SigV4Scope{credential.accessKeyId, credential.secretAccessKey, credential.region});
  headers.append({"authorization", signature.authorization});
  return headers;
}

// A 400 is badDigest when the first matching Code element in the body says BadDigest; any other
// 400, and statuses such as 404, end as failed.
MediaStorageOutcome classifyPutResult(int status, const QString& body) {
  if (status >= 200 && status <= 299) return MediaStorageOutcome::stored;
  if (status == 403) return MediaStorageOutcome::urlRejected;
  if (status == 412) return MediaStorageOutcome::alreadyExists;
  if (status == 429 || status >= 500) return MediaStorageOutcome::retryLater;
  if (status == 400) {
    static const QRegularExpression code(QStringLiteral("<Code>([^<]{1,64})</Code>"));
    const QRegularExpressionMatch match = code.match(body);
    if (match.hasMatch() && match.captured(1) == QLatin1String("BadDigest"))
      return MediaStorageOutcome::badDigest;
  }
  return MediaStorageOutcome::failed;
}

MediaStorageOutcome putOutcome(const PutResult& result) {
  return classifyPutResult(result.status, result.body);
}

bool isPutStored(const PutResult& result) {
  return putOutcome(result) == MediaStorageOutcome::stored;
}

// Needs "/g", digits and a closing slash at the end: "u/g12/" gives 12, "u/g12" gives none. Digits
// too large for qint64 also give none, not a wrong number.
std::optional<qint64> prefixGeneration(const QString& prefix) {
  static const QRegularExpression pattern(QStringLiteral("/g(\\d+)/$"));
  const QRegularExpressionMatch match = pattern.match(prefix);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 generation = match.captured(1).toLongLong(&ok);
  return ok ? std::optional<qint64>(generation) : std::nullopt;
}

ObjectStoreReader::ObjectStoreReader(CloudMediaApi& api, TransferHttpClient& transfer, Clock& clock)
    : api_(&api), transfer_(&transfer), clock_(&clock) {}

// A prefix without a readable generation keeps its credential, since there is nothing to compare.
void ObjectStoreReader::dropCredentialUnlessGeneration(qint64 generation) {
  if (!credential_) return;
  const std::optional<qint64> held = prefixGeneration(credential_->prefix);
  if (held && *held != generation) credential_.reset();
}

// A credential expiring in 15 minutes is reused, one expiring in exactly 10 is not. If the fetch
// throws, credential_ keeps what it held.
Task<MediaReadCredential> ObjectStoreReader::credential() {
  constexpr qint64 kFreshForMs = 10 * 60 * 1000;
  if (credential_ && clock_->nowMs() + kFreshForMs < credential_->expiresAt.toMSecsSinceEpoch())
    co_return *credential_;
  Task<MediaReadCredential> fetching = api_->readCredential();
  MediaReadCredential fresh = co_await fetching;
  credential_ = fresh;
  co_return fresh;
}

// The bucket goes into the path, and any path, query or fragment of the endpoint is replaced:
// bucket "media" with key "o/a b" gives "/media/o/a%20b".
QUrl ObjectStoreReader::objectUrl(const MediaReadCredential& credential, const QString& key) {
  QUrl url = credential.endpoint;
  QByteArray path = '/' + sigV4Encode(credential.bucket.toUtf8());
  for (const QString& segment : key.split(u'/')) path += '/' + sigV4Encode(segment.toUtf8());
  // The path is already escaped; StrictMode makes QUrl read the escapes as such, where the default
  // mode would turn "%20" into "%2520".
  url.setPath(QString::fromLatin1(path), QUrl::StrictMode);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

namespace {

// Keys are built from ids the account sends: one that would climb out of the
// prefix, or hold an empty segment, is refused.
void checkObjectStoreKey(const QString& key) {
  // Splitting keeps empty parts, so an empty key, a leading or trailing slash and "a//b" are
  // refused as well.
  const QStringList segments = key.split(u'/');
  for (const QString& segment : segments)
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
      throw SyncNetworkException(QStringLiteral("bad_response"));
}

QString objectStoreOriginalKey(const QString& contentId) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
  if (!pattern.match(contentId).hasMatch())
    throw MediaInvalidArgument(QStringLiteral("contentId"),
                               QStringLiteral("o SHA-256 em 64 hexadecimais minúsculos"),
                               QStringLiteral("…"));
  return QStringLiteral("o/") + contentId;
}

}  // namespace

Task<int> ObjectStoreReader::downloadObjectRange(QString contentId, QString path, qint64 start,
                                                 std::optional<qint64> end,
                                                 std::function<void(qint64)> onProgress,
                                                 TransferTaskOptions options) {
  const QString key = objectStoreOriginalKey(contentId);
  // Both ends are inclusive: start 500 and end 999 ask for 500 bytes. Without an end, "bytes=500-"
  // asks for the rest of the object.
  QByteArray range = "bytes=" + QByteArray::number(start) + '-';
  if (end) range += QByteArray::number(*end);
  // On the second turn the address, date and signature are made anew, as the new credential may
  // carry another prefix. A second 403 is returned to the caller like any other status.
  for (int attempt = 0;; ++attempt) {
    Task<MediaReadCredential> getting = credential();
    // This is a copy, because credential_ may be dropped or replaced by other calls while this one
    // waits.
    const MediaReadCredential held = co_await getting;
    const QUrl url = objectUrl(held, held.prefix + key);
    const TransferHeaders headers = signRequest(held, {{"range", range}}, "GET", clock_->now(), url);
    Task<int> sent = transfer_->streamDownload(url, headers, path, onProgress, options);
    const int status = co_await sent;
    if (status == 403 && attempt == 0) {
      credential_.reset();
      continue;
    }
    co_return status;
  }
}

// None stands for a 404; other failures throw, such as "head_503", or "head_403" when the retry is
// refused too. That lets a caller tell a missing object from one it could not check.
Task<std::optional<qint64>> ObjectStoreReader::headCloudObjectSize(QString contentId) {
  const QString key = objectStoreOriginalKey(contentId);
  for (int attempt = 0;; ++attempt) {
    Task<MediaReadCredential> getting = credential();
    const MediaReadCredential held = co_await getting;
    const QUrl url = objectUrl(held, held.prefix + key);
    Task<HeadResult> sent = transfer_->headRequest(url, signRequest(held, {}, "HEAD", clock_->now(), url));
    const HeadResult result = co_await sent;
    if (result.status == 403 && attempt == 0) {
      credential_.reset();
      continue;
    }
    if (result.status >= 200 && result.status <= 299) {
      // An empty length must not be returned here, as the caller would read it as a missing
      // object.
      if (!result.contentLength) throw TransferNetworkException(QStringLiteral("head_no_length"));
      co_return result.contentLength;
    }
    if (result.status == 404) co_return std::nullopt;
    throw TransferNetworkException(QStringLiteral("head_") + QString::number(result.status));
  }
}

// The key is checked before a credential is asked for, so a bad key sends nothing.
Task<std::optional<QByteArray>> ObjectStoreReader::getCatalogObject(QString key, qint64 maxBytes) {
  checkObjectStoreKey(key);
  for (int attempt = 0;; ++attempt) {
    Task<MediaReadCredential> getting = credential();
    const MediaReadCredential held = co_await getting;
    const QUrl url = objectUrl(held, held.prefix + key);
    Task<GetResult> sent =
        transfer_->getBytes(url, signRequest(held, {}, "GET", clock_->now(), url), maxBytes);
    const GetResult result = co_await sent;
    if (result.status == 403 && attempt == 0) {
      credential_.reset();
      continue;
    }
    if (result.status >= 200 && result.status <= 299) {
      // Size is judged after the status, so an error with a long body is still reported by its
      // status.
      if (result.tooLarge) throw CatalogObjectTooLarge();
      co_return result.bytes;
    }
    if (result.status == 404) co_return std::nullopt;
    throw TransferNetworkException(QStringLiteral("get_") + QString::number(result.status));
  }
}

}  // namespace velodia
