/*
 * Runs the reader, the request signing and the presigned puts against an object store in a
 * separate process. One store is started for the whole suite, while each test has its own rig,
 * whose clock and key id are handed to the store before the test body runs. Signed requests carry
 * the rig's time, so the two clocks must agree except where a test moves one on purpose.
 */
#include "app/cloud/media/object_store_reader.h"
#include "tests/support/fakecloud/failure_of.h"
#include "tests/support/fakecloud/media_rig.h"
#include "tests/support/fakecloud/node_object_store.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::failureOf;
using velodia::testing::FakeMedia;
using velodia::testing::MediaRig;
using velodia::testing::NodeObjectStore;

namespace {

// The same store process serves every test here; each test uses keys of its own.
class NodeStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { nodeStore = new NodeObjectStore; }
  static void TearDownTestSuite() {
    delete nodeStore;
    nodeStore = nullptr;
  }

  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test talks to a store that
    // did not start.
    ASSERT_TRUE(nodeStore->started()) << nodeStore->error().toStdString();
    NodeObjectStore& node = *nodeStore;
    // The store outlives the rig, so its clock is set again for each test.
    node.setClock(rig.clock().nowMs());
    // Static, so the ids run NODEKEY1, NODEKEY2 and so on, and no two tests share one in the
    // long-lived store.
    static int counter = 0;
    keyId = QStringLiteral("NODEKEY%1").arg(++counter);
    velodia::testing::readFromNodeStore(rig.media, node, keyId, rig.clock().nowMs());
  }

  // Stores bytes under the original's key with a presigned PUT of ours.
  QString putOriginal(const QByteArray& bytes) {
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QUrl url = nodeStore->presignPut(rig.media.prefixOf("ada") + "o/" + sha);
    const PutResult put = await(rig.transfer->putBytes(
        MediaPut{url, singlePutHeaders(UploadObject{bytes.size(), "audio/flac", sha})}, bytes));
    // A failed put is recorded but the hash is still returned, because the fatal ASSERT form
    // cannot be used in a function that returns a value.
    EXPECT_EQ(putOutcome(put), MediaStorageOutcome::stored) << put.status;
    return sha;
  }
  int credentialFetches() {
    return rig.cloudServer().requestCount("POST", FakeMedia::route("/read-credential"));
  }
  QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  static NodeObjectStore* nodeStore;
  MediaRig rig;
  QTemporaryDir dir;
  QString keyId;
};

NodeObjectStore* NodeStoreTest::nodeStore = nullptr;

TEST_F(NodeStoreTest, OurSignedReadsAndPresignedPutsPassAwsChecks) {
  const QByteArray bytes = "0123456789abcdefghij";
  const QString id = putOriginal(bytes);
  EXPECT_EQ(await(rig.reader->headCloudObjectSize(id)), bytes.size());
  const QString ranged = dir.filePath("ranged");
  // Offsets are inclusive and count from zero: 2 to 5 gives "2345", and 16 to the end of these 20
  // bytes gives "ghij".
  EXPECT_EQ(await(rig.reader->downloadObjectRange(id, ranged, 2, 5, {})), 206);
  EXPECT_EQ(fileBytes(ranged), "2345");
  const QString tail = dir.filePath("tail");
  EXPECT_EQ(await(rig.reader->downloadObjectRange(id, tail, 16, std::nullopt, {})), 206);
  EXPECT_EQ(fileBytes(tail), "ghij");
  // Catalog reads take a key relative to the prefix, so the original can be fetched this way too.
  EXPECT_EQ(await(rig.reader->getCatalogObject("o/" + id)), bytes);
  EXPECT_EQ(await(rig.reader->getCatalogObject("c/d/none.json.gz")), std::nullopt);
  EXPECT_EQ(await(rig.reader->headCloudObjectSize(QString(64, 'f'))), std::nullopt);
  // The two lookups of absent objects above do not count as refusals.
  EXPECT_TRUE(nodeStore->refusals().isEmpty()) << nodeStore->refusals().join(',').toStdString();
  EXPECT_EQ(credentialFetches(), 1);
}

TEST_F(NodeStoreTest, AChangedHeaderAStaleDateOrAnUnknownKeyIsRefused) {
  const QString id = putOriginal("abcdef");
  const MediaReadCredential credential = await(rig.reader->credential());
  const QUrl url = ObjectStoreReader::objectUrl(credential, credential.prefix + "o/" + id);
  TransferHeaders headers = signRequest(credential, {{"range", "bytes=0-1"}}, "GET", rig.clock().now(), url);
  EXPECT_EQ(await(rig.transfer->getBytes(url, headers)).bytes, "ab");
  // Asks for six bytes under a signature made for two.
  for (auto& [name, value] : headers)
    if (name == "range") value = "bytes=0-5";
  EXPECT_EQ(await(rig.transfer->getBytes(url, headers)).status, 403);
  EXPECT_EQ(nodeStore->refusals().last(), "SignatureDoesNotMatch");

  // A HEAD reply carries no body, so the reason is read from the store's own list of refusals.
  const auto stale = signRequest(credential, {}, "HEAD", rig.clock().now().addSecs(-16 * 60), url);
  EXPECT_EQ(await(rig.transfer->headRequest(url, stale)).status, 403);
  EXPECT_EQ(nodeStore->refusals().last(), "RequestTimeTooSkewed");

  // Keeps the valid secret and token and changes only the id; the store reports the unknown id
  // rather than a bad signature.
  MediaReadCredential unknown = credential;
  unknown.accessKeyId = QStringLiteral("NOSUCHKEY");
  EXPECT_EQ(
      await(rig.transfer->getBytes(url, signRequest(unknown, {}, "GET", rig.clock().now(), url))).status,
      403);
  EXPECT_EQ(nodeStore->refusals().last(), "InvalidAccessKeyId");
}

TEST_F(NodeStoreTest, PutOutcomesAndReadFaults) {
  const QByteArray bytes = "song";
  const QString sha =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  const QString key = rig.media.prefixOf("ada") + "o/" + sha;
  const TransferHeaders good = singlePutHeaders(UploadObject{bytes.size(), "audio/flac", sha});
  const QUrl url = nodeStore->presignPut(key);

  // Nothing is stored yet, and the rejected puts must leave it so: the put with the replaced ETag
  // further down is the one that creates the object read at the end.
  const PutResult digest = await(rig.transfer->putBytes(
      MediaPut{url, singlePutHeaders(UploadObject{bytes.size(), "audio/flac", QString(64, 'a')})}, bytes));
  EXPECT_EQ(putOutcome(digest), MediaStorageOutcome::badDigest);
  QUrl tampered = url;
  // Taking the path fully encoded and setting it in strict mode keeps existing escapes as they
  // are, so the extra x is the only change.
  tampered.setPath(url.path(QUrl::FullyEncoded) + "x", QUrl::StrictMode);
  EXPECT_EQ(putOutcome(await(rig.transfer->putBytes(MediaPut{tampered, good}, bytes))),
            MediaStorageOutcome::urlRejected);
  nodeStore->fault({{"method", "PUT"}, {"status", 503}, {"code", "SlowDown"}});
  EXPECT_EQ(putOutcome(await(rig.transfer->putBytes(MediaPut{url, good}, bytes))),
            MediaStorageOutcome::retryLater);
  // Replaces just the ETag in the reply; the bytes are still stored, as the size check below
  // confirms.
  nodeStore->fault({{"method", "PUT"}, {"etag", "\"other\""}});
  const PutResult other = await(rig.transfer->putBytes(MediaPut{url, good}, bytes));
  EXPECT_TRUE(isPutStored(other));
  EXPECT_EQ(other.etag, QByteArray("\"other\""));
  // Only the store's clock moves, which expires the URL while the rig's time stays put.
  nodeStore->setClock(rig.clock().nowMs() + 901'000);
  EXPECT_EQ(putOutcome(await(rig.transfer->putBytes(MediaPut{url, good}, bytes))),
            MediaStorageOutcome::urlRejected);
  // The signed reads that follow are dated by the rig and would otherwise be 901 seconds behind
  // the store.
  nodeStore->setClock(rig.clock().nowMs());

  nodeStore->fault({{"method", "HEAD"}, {"status", 403}});
  EXPECT_EQ(await(rig.reader->headCloudObjectSize(sha)), bytes.size());
  // Presigned puts use no read credential, so the first fetch belongs to this HEAD and the second
  // to its retry after the 403.
  EXPECT_EQ(credentialFetches(), 2);
  // The object exists, so a retry would have returned its bytes; the failure shows that a 500 is
  // not retried.
  nodeStore->fault({{"method", "GET"}, {"status", 500}, {"code", "InternalError"}});
  EXPECT_EQ(failureOf<TransferNetworkException>(rig.reader->getCatalogObject("o/" + sha)).code, "get_500");
  nodeStore->fault({{"method", "GET"}, {"mode", "cut"}});
  EXPECT_EQ(failureOf<TransferNetworkException>(rig.reader->getCatalogObject("o/" + sha)).code, "socket");
}

}  // namespace
