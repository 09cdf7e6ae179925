/*
 * Checks reads and uploads of media objects against a fake cloud API and a fake object store. A
 * read asks the API for a short-lived credential, signs the request with it and sends it to the
 * store, while uploads go straight to presigned URLs through the transfer. Each test gets a new
 * rig, so request counts, stored objects and the clock start over. Within a test they accumulate,
 * so the order of steps matters: a fault is armed just before the call that should meet it, and
 * credential counts are running totals.
 */
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media_api_error.h"
#include "tests/support/fakecloud/failure_of.h"
#include "tests/support/fakecloud/media_rig.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::failureOf;
using velodia::testing::FakeFault;
using velodia::testing::FakeMedia;
using velodia::testing::FakeObjectStore;
using velodia::testing::FakeReply;
using velodia::testing::MediaRig;

namespace {

// Sixty-four characters, the length of a SHA-256 in hex, which is what the upload tests put in the
// same place in the key.
const QString kStoreTestId = QString(64, QLatin1Char('c'));

class ObjectStoreTest : public ::testing::Test {
 protected:
  MediaRig rig;
  // Bound from the rig, so it must stay declared after it; members are initialised in declaration
  // order.
  ObjectStoreReader& reader = *rig.reader;
  QTemporaryDir dir;

  // Spells out the full key under which the store must hold an object for the reader to find it by
  // its id alone.
  QString originalKey() const { return rig.media.prefixOf("ada") + "o/" + kStoreTestId; }
  // Counts from the start of the test, failed fetches included, so a check on a single step needs
  // the difference between two calls.
  int credentialFetches() {
    return rig.cloudServer().requestCount("POST", FakeMedia::route("/read-credential"));
  }
  // Needs at least one earlier request to the store, since back() on an empty list is undefined.
  const velodia::testing::FakeRequest& lastStoreRequest() { return rig.store.server().requests().back(); }
  // A missing file and an empty one both give an empty array, so only a comparison with non-empty
  // bytes proves that a download happened.
  QByteArray fileBytes(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

// Pins the reuse limit from both sides: with 9 or exactly 10 minutes left the second call fetches
// again, with 11 it returns the held credential.
TEST_F(ObjectStoreTest, CredentialIsKeptWhileTenMinutesRemain) {
  struct Case {
    qint64 leftMs;
    bool reused;
  } cases[] = {{9 * 60'000, false}, {10 * 60'000, false}, {11 * 60'000, true}};
  for (const Case& c : cases) {
    // Makes the first call below fetch with this case's lifetime, whatever the previous case left
    // behind.
    reader.dropCredential();
    rig.media.credentialLifetimeMs = c.leftMs;
    const MediaReadCredential first = await(reader.credential());
    // Taken after the first fetch, so the difference counts the second call alone.
    const int before = credentialFetches();
    const MediaReadCredential second = await(reader.credential());
    EXPECT_EQ(credentialFetches() - before, c.reused ? 0 : 1) << c.leftMs;
    EXPECT_EQ(second.accessKeyId == first.accessKeyId, c.reused) << c.leftMs;
  }
  // A failed fetch leaves the cache as it was.
  const MediaReadCredential held = *reader.cachedCredential();
  // The last case left a credential with 11 minutes to live. Two minutes later 9 remain, which is
  // under the limit, so the next call has to fetch and meets the 503.
  rig.clock().advance(2 * 60'000);
  rig.cloudServer().fault("POST", FakeMedia::route("/read-credential"),
                          FakeFault::error(503, "x", "credential_unavailable"));
  failureOf<MediaUnavailable>(reader.credential());
  EXPECT_EQ(reader.cachedCredential()->accessKeyId, held.accessKeyId);
  // The text form of a credential must leave out its prefix and session token, so that printing
  // one does not reveal them.
  EXPECT_FALSE(held.toString().contains(held.prefix));
  EXPECT_FALSE(held.toString().contains(held.sessionToken));
}

TEST_F(ObjectStoreTest, SignedReadsPassTheStoresChecks) {
  QByteArray bytes;
  // The letters repeat only every 26 bytes, so a range that starts a few bytes off yields
  // different content and fails the comparison.
  for (int i = 0; i < 300; ++i) bytes += char('a' + i % 26);
  rig.store.objects.insert(originalKey(), bytes);
  rig.store.objects.insert(rig.media.prefixOf("ada") + "c/d/d5.json.gz", "slice");

  EXPECT_EQ(await(reader.headCloudObjectSize(kStoreTestId)), 300);
  EXPECT_EQ(lastStoreRequest().method, "HEAD");
  EXPECT_EQ(await(reader.getCatalogObject("c/d/d5.json.gz")), QByteArray("slice"));
  const QString whole = dir.filePath("whole");
  // A download from 0 with no end fetches the whole object yet reports 206, not 200.
  EXPECT_EQ(await(reader.downloadObjectRange(kStoreTestId, whole, 0, std::nullopt, {})), 206);
  EXPECT_EQ(fileBytes(whole), bytes);
  const QString ranged = dir.filePath("ranged");
  // Both ends are inclusive: 10 to 19 is ten bytes, matching mid(10, 10).
  EXPECT_EQ(await(reader.downloadObjectRange(kStoreTestId, ranged, 10, 19, {})), 206);
  EXPECT_EQ(lastStoreRequest().header("range"), "bytes=10-19");
  EXPECT_EQ(fileBytes(ranged), bytes.mid(10, 10));
  EXPECT_TRUE(rig.store.refusals.isEmpty()) << rig.store.refusals.join(",").toStdString();
  // The four reads above share a single credential.
  EXPECT_EQ(credentialFetches(), 1);

  // A start beyond the 300 stored bytes returns 416 as an ordinary result, and the absent objects
  // below give nullopt. Neither is thrown as a failure.
  EXPECT_EQ(await(reader.downloadObjectRange(kStoreTestId, dir.filePath("far"), 16777216, std::nullopt, {})),
            416);
  EXPECT_EQ(lastStoreRequest().header("range"), "bytes=16777216-");
  EXPECT_EQ(await(reader.headCloudObjectSize(QString(64, 'd'))), std::nullopt);
  EXPECT_EQ(await(reader.getCatalogObject("c/d/none.json.gz")), std::nullopt);
}

TEST_F(ObjectStoreTest, TheStoreRefusesAChangedHeaderAndAStaleDate) {
  rig.store.objects.insert(originalKey(), "0123456789");
  const MediaReadCredential credential = await(reader.credential());
  const QUrl url = ObjectStoreReader::objectUrl(credential, originalKey());
  // Signs by hand rather than through the reader, so that a header can be altered after the
  // signature is made.
  TransferHeaders headers = signRequest(credential, {{"range", "bytes=0-3"}}, "GET", rig.clock().now(), url);
  EXPECT_EQ(await(rig.transfer->getBytes(url, headers)).status, 206);
  // The signature still covers bytes=0-3. If no header matched this name, nothing would change and
  // the store would answer 206 again.
  for (auto& [name, value] : headers)
    if (name == "range") value = "bytes=0-9";
  EXPECT_EQ(await(rig.transfer->getBytes(url, headers)).status, 403);
  EXPECT_EQ(rig.store.refusals.last(), "SignatureDoesNotMatch");

  // This signature is correct for its own date, 16 minutes behind the clock, so the refusal names
  // the time and not the signature.
  const TransferHeaders old = signRequest(credential, {}, "GET", rig.clock().now().addSecs(-16 * 60), url);
  EXPECT_EQ(await(rig.transfer->getBytes(url, old)).status, 403);
  EXPECT_EQ(rig.store.refusals.last(), "RequestTimeTooSkewed");
}

// A 403 makes the reader fetch a new credential and try once more; a second 403 is passed to the
// caller. The running fetch total shows it: 2 after the first read, 4 after the failed one, 5
// after the download.
TEST_F(ObjectStoreTest, AFirst403FetchesANewCredentialOnce) {
  rig.store.objects.insert(originalKey(), QByteArray(1234, 'x'));
  const QString route = FakeObjectStore::objectRoute();
  const auto refused = FakeFault::reply(FakeReply{403, {}, {}, true});

  rig.store.server().fault("HEAD", route, refused);
  EXPECT_EQ(await(reader.headCloudObjectSize(kStoreTestId)), 1234);
  EXPECT_EQ(credentialFetches(), 2);

  // Without this the next read would start on the held credential and the total would reach 3, not
  // 4.
  reader.dropCredential();
  // Two refusals cover the attempt and its retry; with one, the retry would succeed as it did
  // above.
  rig.store.server().fault("HEAD", route, FakeFault(refused).times(2));
  EXPECT_EQ(failureOf<TransferNetworkException>(reader.headCloudObjectSize(kStoreTestId)).code, "head_403");
  EXPECT_EQ(credentialFetches(), 4);

  // The download starts on the credential from the failed read, so only the refusal causes a
  // fetch.
  rig.store.server().fault("GET", route,
                           FakeFault::reply(FakeReply::raw(
                               403, FakeObjectStore::errorDocument("ExpiredToken"), "application/xml")));
  EXPECT_EQ(await(reader.downloadObjectRange(kStoreTestId, dir.filePath("d"), 0, 3, {})), 206);
  EXPECT_EQ(credentialFetches(), 5);
}

// Nothing is stored in this test, so a second attempt would find no object and return nullopt.
// Getting a failure shows that these answers are reported at once, without a retry.
TEST_F(ObjectStoreTest, ReadStatusesBecomeTheirCodes) {
  const QString route = FakeObjectStore::objectRoute();
  struct Case {
    FakeReply head;
    QString code;
  } heads[] = {
      {FakeReply{200, {}, {}, true}, "head_no_length"},
      {FakeReply{200, {{"content-length", "abc"}}, {}, true}, "head_no_length"},
      {FakeReply{500, {}, {}, true}, "head_500"},
      {FakeReply{301, {{"location", "https://elsewhere.example/"}}, {}, true}, "head_301"},
  };
  // A length that is absent or not a number gets its own code. Other statuses are appended to the
  // prefix, and a 301 is reported instead of being followed.
  for (const Case& c : heads) {
    rig.store.server().fault("HEAD", route, FakeFault::reply(c.head));
    EXPECT_EQ(failureOf<TransferNetworkException>(reader.headCloudObjectSize(kStoreTestId)).code, c.code);
  }
  for (int status : {500, 503}) {
    rig.store.server().fault("GET", route,
                             FakeFault::reply(FakeReply::raw(
                                 status, FakeObjectStore::errorDocument("SlowDown"), "application/xml")));
    EXPECT_EQ(failureOf<TransferNetworkException>(reader.getCatalogObject("c/d/x.json.gz")).code,
              "get_" + QString::number(status));
  }
  // A broken connection has no status to report, so it gets a fixed code.
  rig.store.server().fault("GET", route, FakeFault::cut());
  EXPECT_EQ(failureOf<TransferNetworkException>(reader.getCatalogObject("c/d/x.json.gz")).code, "socket");
}

// The second key would resolve to x, still inside the prefix, and is refused all the same; an
// empty segment and an empty key are refused too.
TEST_F(ObjectStoreTest, KeysThatLeaveThePrefixAreRefused) {
  for (const char* key : {"../other/o/x", "c/d/../../x", "c//x", ""})
    EXPECT_EQ(failureOf<SyncNetworkException>(reader.getCatalogObject(QString::fromLatin1(key))).kind,
              "bad_response")
        << key;
  // A malformed object id fails with a different type from a malformed catalog key.
  failureOf<MediaInvalidArgument>(reader.headCloudObjectSize("../x"));
  // The refusals come before any request is sent.
  EXPECT_EQ(rig.store.server().requests().size(), 0u);
}

TEST_F(ObjectStoreTest, BadCredentialEndpointsReadNothing) {
  for (const char* endpoint : {"file:///etc", "http://example.org", "store.example", ""}) {
    reader.dropCredential();
    // Rewrites the endpoint in the API's reply, so the reader receives an otherwise normal
    // credential.
    rig.media.replyEdits.insert("POST /read-credential", [endpoint](QJsonObject& o) {
      o.insert("endpoint", QString::fromLatin1(endpoint));
    });
    const QString path = dir.filePath("never");
    EXPECT_EQ(failureOf<SyncNetworkException>(reader.downloadObjectRange(kStoreTestId, path, 0, {}, {})).kind,
              "bad_response")
        << endpoint;
    // The endpoint is rejected before the target file is created, so no empty file is left behind.
    EXPECT_FALSE(QFile::exists(path));
  }
  EXPECT_EQ(rig.store.server().requests().size(), 0u);
}

// The steps build on each other: the first put creates the object that the conditional put then
// collides with, and the clock moves only after the checks that need a live URL.
TEST_F(ObjectStoreTest, PresignedPutsByOutcome) {
  const QByteArray bytes = "song bytes";
  const QString sha =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  const QString key = rig.media.prefixOf("ada") + "o/" + sha;
  const QUrl url = rig.store.presignPut(key);
  const TransferHeaders good = singlePutHeaders(UploadObject{bytes.size(), "audio/flac", sha});
  // Declares the right size and type but another checksum, so only the digest can be at fault.
  const TransferHeaders wrongSum =
      singlePutHeaders(UploadObject{bytes.size(), "audio/flac", QString(64, 'a')});

  const PutResult stored = await(rig.transfer->putBytes(MediaPut{url, good}, bytes));
  EXPECT_EQ(putOutcome(stored), MediaStorageOutcome::stored);
  EXPECT_EQ(stored.etag, '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() + '"');
  EXPECT_EQ(rig.store.objects.value(key), bytes);

  TransferHeaders once = good;
  once.append({QByteArray("If-None-Match"), QByteArray("*")});
  EXPECT_EQ(putOutcome(await(rig.transfer->putBytes(MediaPut{url, once}, bytes))),
            MediaStorageOutcome::alreadyExists);
  const PutResult digest = await(rig.transfer->putBytes(MediaPut{url, wrongSum}, bytes));
  EXPECT_EQ(putOutcome(digest), MediaStorageOutcome::badDigest);
  EXPECT_TRUE(digest.body.contains("<Code>BadDigest</Code>"));

  QUrl tampered = url;
  tampered.setPath(url.path() + "x");
  EXPECT_EQ(putOutcome(await(rig.transfer->putBytes(MediaPut{tampered, good}, bytes))),
            MediaStorageOutcome::urlRejected);
  // Same URL and headers as the put that succeeded; only the 901 seconds make the difference.
  rig.clock().advance(901'000);
  EXPECT_EQ(putOutcome(await(rig.transfer->putBytes(MediaPut{url, good}, bytes))),
            MediaStorageOutcome::urlRejected);

  // The first URL has expired by now, so the remaining puts need a new one.
  const QUrl fresh = rig.store.presignPut(key);
  rig.store.server().fault(
      "PUT", FakeObjectStore::objectRoute(),
      FakeFault::reply(FakeReply::raw(503, FakeObjectStore::errorDocument("SlowDown"), "application/xml")));
  EXPECT_EQ(putOutcome(await(rig.transfer->putBytes(MediaPut{fresh, good}, bytes))),
            MediaStorageOutcome::retryLater);
  rig.store.server().fault("PUT", FakeObjectStore::objectRoute(),
                           FakeFault::reply(FakeReply::empty(200).withHeader("etag", "\"not-the-md5\"")));
  // A 200 counts as stored even when the ETag is not the MD5 of the bytes, and the ETag is handed
  // on unchanged.
  const PutResult odd = await(rig.transfer->putBytes(MediaPut{fresh, good}, bytes));
  EXPECT_TRUE(isPutStored(odd));
  EXPECT_EQ(odd.etag, QByteArray("\"not-the-md5\""));
}

TEST_F(ObjectStoreTest, UploadTargetsFromTheApiStoreTheirBytes) {
  QTemporaryDir files;
  const QByteArray bytes(5000, 'q');
  const QString sha =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  QFile f(files.filePath("song.flac"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  // Closing flushes the 5000 bytes, which matters because putFile is given only the name.
  f.close();
  const UploadBatch batch =
      await(rig.api->openUploadBatch({UploadItem{sha, UploadObject{bytes.size(), "audio/flac", {}}, {}}}));
  // Throws, and so fails the test, if the API offers this file anything other than a single put.
  const MediaPut target = std::get<MediaPut>(batch.targets[sha].original);
  EXPECT_TRUE(isPutStored(await(rig.transfer->putFile(target, f.fileName()))));
  EXPECT_EQ(rig.store.objects.value(rig.media.prefixOf("ada") + "o/" + sha), bytes);
  EXPECT_TRUE(isPutStored(await(rig.transfer->putBytes(batch.delta, "gz"))));
}

}  // namespace
