/*
 * An in-memory object store that checks AWS Signature Version 4 by recomputing it. PUT is accepted
 * through a presigned address, GET and HEAD through an Authorization header signed with a
 * registered temporary key. Signing and checking both go through canonicalRequest() and
 * signature(), so the two sides cannot drift apart. handle() checks the signature first, then the
 * bucket, then works on the objects map; refuse() records a code for tests to read back.
 */
#include "tests/support/fakecloud/fake_object_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <algorithm>

namespace velodia::testing {

namespace storesig {

namespace {

// Escapes all but letters, digits, "-", ".", "_" and "~", so a slash inside a segment becomes %2F.
QByteArray storeEncode(const QByteArray& decoded) {
  return QUrl::toPercentEncoding(QString::fromUtf8(decoded));
}

// A "+" stays a plus and is not read as a space, so it is encoded as %2B afterwards.
QByteArray storeDecode(const QString& raw) {
  return QByteArray::fromPercentEncoding(raw.toUtf8());
}

// Qt takes the message first and the key second; this wrapper puts the key first, as the key chain
// in signature() reads.
QByteArray storeHmac(const QByteArray& key, const QByteArray& data) {
  return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

}  // namespace

// Builds the text that gets hashed and signed. Header names are used as given, so callers must
// pass them in lower case.
QByteArray canonicalRequest(const QByteArray& method, const QString& rawPath, const QString& rawQuery,
                            const QList<std::pair<QByteArray, QByteArray>>& signedHeaders,
                            const QByteArray& payloadHash) {
  // An empty path becomes two empty segments, which join to "/". Splitting before decoding keeps
  // an encoded slash from turning into a separator.
  QStringList segments = rawPath.isEmpty() ? QStringList{QString(), QString()} : rawPath.split(u'/');
  QByteArrayList uri;
  // Decoding and encoding again brings different spellings to one form: "%7e" and "~" both end as
  // "~".
  for (const QString& segment : segments) uri.append(storeEncode(storeDecode(segment)));
  QByteArrayList query;
  for (const QString& part : rawQuery.split(u'&', Qt::SkipEmptyParts)) {
    // A parameter without "=" still gets one, so "acl" becomes "acl=". Only the first "=" splits;
    // later ones belong to the value.
    const qsizetype eq = part.indexOf(u'=');
    query.append(storeEncode(storeDecode(part.left(eq < 0 ? part.size() : eq))) + '=' +
                 storeEncode(storeDecode(eq < 0 ? QString() : part.mid(eq + 1))));
  }
  // Sorted after encoding, so the order in which the client wrote the parameters does not matter.
  std::sort(query.begin(), query.end());
  auto headers = signedHeaders;
  std::sort(headers.begin(), headers.end());
  QByteArray text = method + '\n' + uri.join('/') + '\n' + query.join('&') + '\n';
  QByteArrayList names;
  for (const auto& [name, value] : headers) {
    // Trims the value and folds runs of whitespace, so "a   b " counts as "a b".
    text += name + ':' + QString::fromUtf8(value).simplified().toUtf8() + '\n';
    names.append(name);
  }
  return text + '\n' + names.join(';') + '\n' + payloadHash;
}

// Derives the key in steps from secret, date, region and service, then signs the hash of the
// canonical text. date must be the first eight characters of amzDate. The steps pass raw bytes on;
// just the final result is hex, in lower case.
QByteArray signature(const QString& secret, const QByteArray& date, const QString& region,
                     const QByteArray& amzDate, const QByteArray& canonical) {
  const QByteArray scope = date + '/' + region.toUtf8() + "/s3/aws4_request";
  const QByteArray toSign = "AWS4-HMAC-SHA256\n" + amzDate + '\n' + scope + '\n' +
                            QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex();
  QByteArray key = storeHmac("AWS4" + secret.toUtf8(), date);
  key = storeHmac(key, region.toUtf8());
  key = storeHmac(key, "s3");
  key = storeHmac(key, "aws4_request");
  return storeHmac(key, toSign).toHex();
}

}  // namespace storesig

namespace {

// Gives milliseconds since the epoch, or -1 for text that does not parse; callers treat a negative
// result as malformed.
qint64 storeParseAmzDate(const QByteArray& text) {
  const QDateTime time =
      QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  if (!time.isValid()) return -1;
  QDateTime utc = time;
  // Parsing yields local time. This relabels the same clock reading as UTC without shifting it, so
  // the result does not depend on the machine's time zone.
  utc.setTimeSpec(Qt::UTC);
  return utc.toMSecsSinceEpoch();
}

// Milliseconds are cut off, so a signing time is up to 999 ms earlier than the clock.
QByteArray storeAmzDate(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
      .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
      .toLatin1();
}

// Applies in both directions, to header-signed requests; a presigned address goes by its own
// X-Amz-Expires.
constexpr qint64 kStoreSkewMs = 15 * 60 * 1000;

}  // namespace

FakeObjectStore::FakeObjectStore(Clock& clock, std::optional<FakeHttpServer::Tls> tls)
    : clock_(&clock), server_(clock, std::move(tls)) {
  for (const QByteArray method : {"GET", "HEAD", "PUT"})
    server_.route(method, objectRoute(), [this](const FakeRequest& r) { return handle(r); });
}

QByteArray FakeObjectStore::errorDocument(const QString& code) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code.toUtf8() +
         "</Code><Message>refused</Message><RequestId>fake</RequestId></Error>";
}

FakeReply FakeObjectStore::refuse(int status, const QString& code) {
  refusals.append(code);
  return FakeReply::raw(status, errorDocument(code), "application/xml");
}

// Signs a PUT for one key. Host is the one signed header and the payload is left unsigned, so the
// client can choose the body and add headers such as content-md5 without needing a new address.
QUrl FakeObjectStore::presignPut(const QString& key, qint64 seconds) const {
  const QByteArray amzDate = storeAmzDate(clock_->nowMs());
  const QByteArray date = amzDate.left(8);
  QString path = u'/' + bucket;
  for (const QString& segment : key.split(u'/'))
    path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
  const QByteArray credential =
      presignKeyId_.toUtf8() + '/' + date + '/' + region.toUtf8() + "/s3/aws4_request";
  QString query = QStringLiteral("X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(credential))) +
                  QStringLiteral("&X-Amz-Date=") + QString::fromLatin1(amzDate) +
                  QStringLiteral("&X-Amz-Expires=") + QString::number(seconds) +
                  QStringLiteral("&X-Amz-SignedHeaders=host");
  const QUrl base(origin());
  // The port is part of the signed host, so the client must send the same "host:port" in its Host
  // header.
  const QByteArray host = base.host().toUtf8() + ':' + QByteArray::number(base.port());
  const QByteArray canonical =
      storesig::canonicalRequest("PUT", path, query, {{"host", host}}, "UNSIGNED-PAYLOAD");
  // The signature is appended after signing, since it cannot cover itself; checkPresigned() takes
  // it out again.
  query += QStringLiteral("&X-Amz-Signature=") +
           QString::fromLatin1(storesig::signature(presignSecret_, date, region, amzDate, canonical));
  QUrl url(origin());
  // The path is already percent-encoded. The default mode would read it as decoded text and turn
  // "%" into "%25", which breaks the signature.
  url.setPath(path, QUrl::StrictMode);
  url.setQuery(query, QUrl::StrictMode);
  return url;
}

// Returns the error code of the first check that fails, or nullopt when the request may proceed.
// The order decides which code a test sees: a stale key with a wrong token reports InvalidToken,
// not ExpiredToken.
std::optional<QString> FakeObjectStore::checkHeaderSignature(const FakeRequest& r) const {
  static const QRegularExpression pattern(QStringLiteral(
      "^AWS4-HMAC-SHA256 Credential=([^/]+)/(\\d{8})/([^/]+)/s3/aws4_request, SignedHeaders=([a-z0-9;-]+), "
      "Signature=([0-9a-f]{64})$"));
  const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(r.header("authorization")));
  if (!m.hasMatch()) return QStringLiteral("AccessDenied");
  const auto key = keys_.find(m.captured(1));
  if (key == keys_.end()) return QStringLiteral("InvalidAccessKeyId");
  if (QString::fromUtf8(r.header("x-amz-security-token")) != key->sessionToken)
    return QStringLiteral("InvalidToken");
  // A key is already refused at the exact millisecond of its expiry.
  if (clock_->nowMs() >= key->expiresAtMs) return QStringLiteral("ExpiredToken");
  const QByteArray amzDate = r.header("x-amz-date");
  const qint64 when = storeParseAmzDate(amzDate);
  if (when < 0 || std::abs(clock_->nowMs() - when) > kStoreSkewMs)
    return QStringLiteral("RequestTimeTooSkewed");
  // The day and region in the credential must agree with x-amz-date and the store, as the signing
  // key is derived from both.
  if (amzDate.left(8) != m.captured(2).toLatin1() || m.captured(3) != region)
    return QStringLiteral("AuthorizationHeaderMalformed");
  const QStringList names = m.captured(4).split(u';');
  if (!names.contains(QLatin1String("host")) || !names.contains(QLatin1String("x-amz-date")))
    return QStringLiteral("AccessDenied");
  // Every x-amz- header that came must be signed.
  for (const auto& [name, value] : r.headers)
    if (name.startsWith("x-amz-") && !names.contains(QString::fromLatin1(name)))
      return QStringLiteral("AccessDenied");
  QList<std::pair<QByteArray, QByteArray>> signedHeaders;
  for (const QString& name : names) {
    bool found = false;
    // Takes the first header of that name. One that is listed as signed but did not arrive is
    // refused.
    for (const auto& [n, v] : r.headers)
      if (n == name.toLatin1()) {
        signedHeaders.append({n, v});
        found = true;
        break;
      }
    if (!found) return QStringLiteral("AccessDenied");
  }
  // The hash enters the canonical text as the client sent it.
  const QByteArray payload = r.header("x-amz-content-sha256");
  if (payload.isEmpty()) return QStringLiteral("InvalidRequest");
  const QByteArray canonical = storesig::canonicalRequest(
      r.method, r.rawPath, r.query.toString(QUrl::FullyEncoded), signedHeaders, payload);
  const QByteArray expected = storesig::signature(key->secret, amzDate.left(8), region, amzDate, canonical);
  if (expected != m.captured(5).toLatin1()) return QStringLiteral("SignatureDoesNotMatch");
  return std::nullopt;
}

// Checks an address of the kind presignPut() makes, with the same contract as
// checkHeaderSignature().
std::optional<QString> FakeObjectStore::checkPresigned(const FakeRequest& r) const {
  const QString rawQuery = r.query.toString(QUrl::FullyEncoded);
  QStringList unsignedParts;
  QString signatureText;
  for (const QString& part : rawQuery.split(u'&', Qt::SkipEmptyParts)) {
    if (part.startsWith(QLatin1String("X-Amz-Signature=")))
      signatureText = part.mid(16);
    else
      unsignedParts.append(part);
  }
  if (signatureText.isEmpty()) return QStringLiteral("AccessDenied");
  // Full decoding is needed because the slashes in the credential arrive as %2F. The slash in the
  // comparison below keeps a longer id with the same beginning from matching.
  const QString credential = r.query.queryItemValue(QStringLiteral("X-Amz-Credential"), QUrl::FullyDecoded);
  if (!credential.startsWith(presignKeyId_ + u'/')) return QStringLiteral("InvalidAccessKeyId");
  const QByteArray amzDate = r.query.queryItemValue(QStringLiteral("X-Amz-Date")).toLatin1();
  const qint64 when = storeParseAmzDate(amzDate);
  const qint64 expires = r.query.queryItemValue(QStringLiteral("X-Amz-Expires")).toLongLong();
  // Life counts from the whole second in X-Amz-Date: signed at 10.7 s for 5 s, it ends at 15.0 s.
  // That last moment is still accepted.
  if (when < 0 || clock_->nowMs() > when + expires * 1000) return QStringLiteral("AccessDenied");
  const QByteArray canonical = storesig::canonicalRequest(r.method, r.rawPath, unsignedParts.join(u'&'),
                                                          {{"host", r.header("host")}}, "UNSIGNED-PAYLOAD");
  if (storesig::signature(presignSecret_, amzDate.left(8), region, amzDate, canonical) !=
      signatureText.toLatin1())
    return QStringLiteral("SignatureDoesNotMatch");
  return std::nullopt;
}

FakeReply FakeObjectStore::handle(const FakeRequest& r) {
  const bool put = r.method == "PUT";
  // refuse() runs for HEAD as well, so that the code is recorded, and its XML reply is then
  // replaced because HEAD carries no body.
  if (const std::optional<QString> refused = put ? checkPresigned(r) : checkHeaderSignature(r)) {
    FakeReply reply = refuse(403, *refused);
    if (r.method == "HEAD") reply = FakeReply{403, {}, {}, true};
    return reply;
  }
  if (r.param(QStringLiteral("bucket")) != bucket) return refuse(404, QStringLiteral("NoSuchBucket"));
  // The key arrives percent-encoded; decoding gives the plain form under which tests and FakeMedia
  // look up objects.
  QStringList segments;
  for (const QString& raw : r.param(QStringLiteral("key")).split(u'/'))
    segments.append(QUrl::fromPercentEncoding(raw.toUtf8()));
  const QString key = segments.join(u'/');

  // The digests are compared in base64, not hex. All checks come before the insert, so a refused
  // PUT leaves an existing object as it was. With "if-none-match: *" a key is written once;
  // without it a PUT replaces the object.
  if (put) {
    const QByteArray md5 = r.header("content-md5");
    if (!md5.isEmpty() && md5 != QCryptographicHash::hash(r.body, QCryptographicHash::Md5).toBase64())
      return refuse(400, QStringLiteral("BadDigest"));
    const QByteArray sha = r.header("x-amz-checksum-sha256");
    if (!sha.isEmpty() && sha != QCryptographicHash::hash(r.body, QCryptographicHash::Sha256).toBase64())
      return refuse(400, QStringLiteral("BadDigest"));
    if (r.header("if-none-match") == "*" && objects.contains(key))
      return refuse(412, QStringLiteral("PreconditionFailed"));
    objects.insert(key, r.body);
    return FakeReply::empty(200).withHeader(
        "etag", '"' + QCryptographicHash::hash(r.body, QCryptographicHash::Md5).toHex() + '"');
  }

  const auto object = objects.find(key);
  if (r.method == "HEAD") {
    // Does not go through refuse(), so a missing object asked for by HEAD leaves no entry in
    // refusals.
    if (object == objects.end()) return FakeReply{404, {}, {}, true};
    return FakeReply{200, {{"content-length", QByteArray::number(object->size())}}, {}, true};
  }
  if (object == objects.end()) return refuse(404, QStringLiteral("NoSuchKey"));
  const QByteArray range = r.header("range");
  if (range.isEmpty()) return FakeReply::raw(200, *object, "application/octet-stream");
  // Accepts "bytes=4-" and "bytes=4-9"; a suffix such as "bytes=-5" or a list of ranges gets
  // InvalidArgument.
  static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
  const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(range));
  if (!m.hasMatch()) return refuse(400, QStringLiteral("InvalidArgument"));
  const qint64 size = object->size();
  const qint64 start = m.captured(1).toLongLong();
  // The end is inclusive and clamped. For 10 bytes, "bytes=4-99" ends at 9 and returns 6 bytes as
  // "bytes 4-9/10", while "bytes=10-" gives 416. An empty object refuses any range, as start 0 is
  // not below size 0.
  const qint64 end = m.captured(2).isEmpty() ? size - 1 : std::min(m.captured(2).toLongLong(), size - 1);
  if (start >= size || end < start) return refuse(416, QStringLiteral("InvalidRange"));
  return FakeReply::raw(206, object->mid(start, end - start + 1), "application/octet-stream")
      .withHeader("content-range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) +
                                       '/' + QByteArray::number(size));
}

}  // namespace velodia::testing
