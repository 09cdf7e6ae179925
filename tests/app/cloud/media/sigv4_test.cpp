#include "app/cloud/media/object_store_reader.h"

#include <gtest/gtest.h>

using namespace velodia;

namespace {

const QByteArray kAwsEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const SigV4Scope kAwsExampleScope{QStringLiteral("AKIAIOSFODNN7EXAMPLE"),
                                  QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
                                  QStringLiteral("us-east-1")};

MediaReadCredential sigTestCredential(const QString& endpoint) {
  MediaReadCredential c;
  c.accessKeyId = QStringLiteral("AKIDEXAMPLE");
  c.secretAccessKey = QStringLiteral("secret");
  c.sessionToken = QStringLiteral("session");
  c.bucket = QStringLiteral("bucket");
  c.endpoint = QUrl(endpoint);
  c.region = QStringLiteral("eu-test-1");
  c.prefix = QStringLiteral("lib/");
  return c;
}

QByteArray sigTestHeader(const TransferHeaders& headers, const QByteArray& name) {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

// The canonical request behind headers that signRequest made.
QByteArray sigTestCanonical(const TransferHeaders& signedHeaders, const QUrl& url,
                       const QByteArray& method = "GET") {
  TransferHeaders withoutAuth = signedHeaders;
  withoutAuth.removeLast();
  return sigV4Sign(method, url, withoutAuth, "UNSIGNED-PAYLOAD", sigTestHeader(signedHeaders, "x-amz-date"),
                   kAwsExampleScope)
      .canonicalRequest;
}

}  // namespace

// AWS's published examples for S3 with header signing.
TEST(SigV4, ReproducesAwsExamples) {
  struct Case {
    const char* name;
    QUrl url;
    TransferHeaders headers;
    QByteArray signedHeaders;
    QByteArray signature;
  } cases[] = {
      {"GET Object with a range",
       QUrl(QStringLiteral("https://examplebucket.s3.amazonaws.com/test.txt")),
       {{"host", "examplebucket.s3.amazonaws.com"},
        {"range", "bytes=0-9"},
        {"x-amz-content-sha256", kAwsEmptyHash},
        {"x-amz-date", "20130524T000000Z"}},
       "host;range;x-amz-content-sha256;x-amz-date",
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"List Objects with a query",
       QUrl(QStringLiteral("https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J")),
       {{"host", "examplebucket.s3.amazonaws.com"},
        {"x-amz-content-sha256", kAwsEmptyHash},
        {"x-amz-date", "20130524T000000Z"}},
       "host;x-amz-content-sha256;x-amz-date",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const Case& c : cases) {
    const SigV4Signature s =
        sigV4Sign("GET", c.url, c.headers, kAwsEmptyHash, "20130524T000000Z", kAwsExampleScope);
    EXPECT_EQ(s.signedHeaders, c.signedHeaders) << c.name;
    EXPECT_EQ(s.signature, c.signature) << c.name << "\n" << s.canonicalRequest.toStdString();
    EXPECT_EQ(s.authorization,
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
              "SignedHeaders=" +
                  c.signedHeaders + ", Signature=" + c.signature)
        << c.name;
  }
}

TEST(SigV4, SignRequestEdgeCases) {
  const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
  struct Case {
    const char* name;
    QString endpoint;
    QString key;
    TransferHeaders extra;
    QByteArray host;
    QByteArray canonicalHolds;
  } cases[] = {
      {"https on 443 names no port",
       "https://store.example:443",
       "o/a",
       {},
       "store.example",
       "\n/bucket/lib/o/a\n"},
      {"another port is named",
       "https://store.example:9000",
       "o/a",
       {},
       "store.example:9000",
       "host:store.example:9000\n"},
      {"http on 80 names no port", "http://127.0.0.1:80", "o/a", {}, "127.0.0.1", "host:127.0.0.1\n"},
      {"inner runs of spaces sign as one",
       "https://s.example",
       "o/a",
       {{"X-Custom", "  two   words  "}},
       "s.example",
       "x-custom:two words\n"},
      {"a space in a key is %20", "https://s.example", "o/a b", {}, "s.example", "\n/bucket/lib/o/a%20b\n"},
      {"other bytes are upper-case escapes",
       "https://s.example",
       "o/é~_-.",
       {},
       "s.example",
       "\n/bucket/lib/o/%C3%A9~_-.\n"},
      {"an extra header replaces a base one",
       "https://s.example",
       "o/a",
       {{"X-Amz-Date", "20200101T000000Z"}},
       "s.example",
       "x-amz-date:20200101T000000Z\n"},
  };
  for (const Case& c : cases) {
    const MediaReadCredential credential = sigTestCredential(c.endpoint);
    const QUrl url = ObjectStoreReader::objectUrl(credential, credential.prefix + c.key);
    const TransferHeaders headers = signRequest(credential, c.extra, "GET", time, url);
    EXPECT_EQ(sigTestHeader(headers, "host"), c.host) << c.name;
    EXPECT_TRUE(sigTestCanonical(headers, url).contains(c.canonicalHolds))
        << c.name << "\n"
        << sigTestCanonical(headers, url).toStdString();
  }
}

TEST(SigV4, HeaderMapOrderDateAndAuthorization) {
  const MediaReadCredential credential = sigTestCredential(QStringLiteral("https://s.example"));
  const QUrl url = ObjectStoreReader::objectUrl(credential, QStringLiteral("lib/o/a"));
  const QDateTime local = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC).toOffsetFromUtc(3600);
  const TransferHeaders headers = signRequest(credential, {{"Range", " bytes=0- "}}, "get", local, url);
  QByteArrayList names;
  for (const auto& h : headers) names.append(h.first);
  EXPECT_EQ(names.join(','), "host,x-amz-content-sha256,x-amz-date,x-amz-security-token,range,authorization");
  EXPECT_EQ(sigTestHeader(headers, "x-amz-date"), "20260102T030405Z");
  EXPECT_EQ(sigTestHeader(headers, "x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
  EXPECT_EQ(sigTestHeader(headers, "range"), "bytes=0-");
  const QByteArray auth = sigTestHeader(headers, "authorization");
  EXPECT_TRUE(
      auth.startsWith("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20260102/eu-test-1/s3/aws4_request, "
                      "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date;x-amz-security-token, "
                      "Signature="))
      << auth.toStdString();
  EXPECT_TRUE(sigTestCanonical(headers, url).startsWith("GET\n"));
}

TEST(SigV4, CanonicalQueryIsDecodedEncodedAndSorted) {
  EXPECT_EQ(sigV4CanonicalQuery(QUrl(QStringLiteral("https://h/?b=2&a=x%20y&a=1&c"))), "a=1&a=x%20y&b=2&c=");
  EXPECT_EQ(sigV4CanonicalQuery(QUrl(QStringLiteral("https://h/"))), "");
  EXPECT_EQ(sigV4CanonicalUri(QUrl(QStringLiteral("https://h"))), "/");
}

TEST(PutOutcome, ClassifiesStatusAndBody) {
  struct Case {
    int status;
    QString body;
    MediaStorageOutcome outcome;
  } cases[] = {
      {200, {}, MediaStorageOutcome::stored},
      {204, {}, MediaStorageOutcome::stored},
      {403, {}, MediaStorageOutcome::urlRejected},
      {412, {}, MediaStorageOutcome::alreadyExists},
      {429, {}, MediaStorageOutcome::retryLater},
      {503, {}, MediaStorageOutcome::retryLater},
      {400, QStringLiteral("<Error><Code>BadDigest</Code></Error>"), MediaStorageOutcome::badDigest},
      {400, QStringLiteral("<Error><Code>InvalidDigest</Code><Code>BadDigest</Code></Error>"),
       MediaStorageOutcome::failed},
      {400, {}, MediaStorageOutcome::failed},
      {404, QStringLiteral("<Error><Code>BadDigest</Code></Error>"), MediaStorageOutcome::failed},
      {301, {}, MediaStorageOutcome::failed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyPutResult(c.status, c.body), c.outcome) << c.status << " " << c.body.toStdString();
    EXPECT_EQ(isPutStored(PutResult{c.status, c.body, {}}), c.outcome == MediaStorageOutcome::stored);
  }
}

TEST(ReadCredential, GenerationOfThePrefix) {
  EXPECT_EQ(prefixGeneration(QStringLiteral("lib/u/g12/")), 12);
  EXPECT_EQ(prefixGeneration(QStringLiteral("lib/u/")), std::nullopt);
  EXPECT_EQ(prefixGeneration(QStringLiteral("lib/u/g12")), std::nullopt);
  EXPECT_EQ(sigTestCredential(QStringLiteral("https://s")).toString().contains(QStringLiteral("lib/")),
            false);
}
