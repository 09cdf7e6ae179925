#include "app/cloud/media/upload_engine_pass.h"
#include "tests/app/cloud/media/upload_engine_rig.h"
#include "tests/support/fakecloud/node_object_store.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::uploadTestBytes;
using velodia::testing::UploadTestRig;

namespace {

// The same rig with every upload address presigned by the node store, whose
// front checks signatures, Content-MD5 and checksums as the real store does.
class UploadNodeStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uploadNodeStore = new velodia::testing::NodeObjectStore; }
  static void TearDownTestSuite() {
    delete uploadNodeStore;
    uploadNodeStore = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(uploadNodeStore->started()) << uploadNodeStore->error().toStdString();
    uploadNodeStore->setClock(rig.account.clock.nowMs());
    rig.account.media.liveCatalogue = false;
    rig.account.media.assembleParts = false;
    velodia::testing::NodeObjectStore* node = uploadNodeStore;
    rig.account.media.presignWith = [node](const QString& key) { return node->presignPut(key); };
  }

  static velodia::testing::NodeObjectStore* uploadNodeStore;
  UploadTestRig rig;
};

velodia::testing::NodeObjectStore* UploadNodeStoreTest::uploadNodeStore = nullptr;

TEST_F(UploadNodeStoreTest, SingleAndMultipartUploadsPassTheStoreChecks) {
  const QString small = rig.addSong({"node-small.mp3", uploadTestBytes(2000, 'n'), QByteArray(50, 'p'), 2});
  const QString big = rig.addSong({"node-big.mp3", uploadTestBytes(kSinglePutLimit + 1, 'o'), {}, 1});
  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::completed);
  EXPECT_TRUE(rig.rows().isEmpty());
  EXPECT_TRUE(uploadNodeStore->refusals().isEmpty());
  const QJsonArray parts =
      rig.lastCompletion().value("parts").toObject().value(big).toObject().value("o").toArray();
  ASSERT_EQ(parts.size(), 3);
  for (const QJsonValue& p : parts) EXPECT_EQ(p.toObject().value("etag").toString().size(), 34);
  EXPECT_TRUE(mediaEntryOf(rig.device.catalog->catalog(), small));
}

// The store's ETag of a part is the MD5 of what it received: another one
// means other bytes, so the part is not recorded and the song gives up.
TEST_F(UploadNodeStoreTest, APartUnderAnotherEtagIsNotRecorded) {
  const QString big = rig.addSong({"node-etag.mp3", uploadTestBytes(kSinglePutLimit + 1, 'q')});
  uploadNodeStore->fault({{"method", "PUT"}, {"etag", "\"0123456789abcdef0123456789abcdef\""}});
  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::completed);
  const std::optional<TransferRow> row = rig.row(big);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->state, TransferState::failed);
  for (const UploadedPart& p : row->parts) EXPECT_NE(p.etag, "\"0123456789abcdef0123456789abcdef\"");
}

// The store breaks off its answer to a PUT before it took the body: nothing
// is recorded as stored, and the next pass stores the song.
TEST_F(UploadNodeStoreTest, APutCutByTheStoreIsNotClaimed) {
  velodia::testing::readFromNodeStore(rig.account.media, *uploadNodeStore, "UPLOADCUTKEY",
                                      rig.account.clock.nowMs());
  struct Case {
    const char* name;
    qint64 size;
  };
  // One song after the other on the same device.
  for (const Case& c : {Case{"a single PUT", 3000}, Case{"a part", kSinglePutLimit + 1}}) {
    UploadTestRig& r = rig;
    const QString cid = r.addSong({QString("node-cut-%1.mp3").arg(c.size), uploadTestBytes(c.size, 'c')});
    uploadNodeStore->fault({{"method", "PUT"}, {"mode", "cut"}});
    EXPECT_ANY_THROW(await(r.pass->runUploadPass(), 60000)) << c.name;
    const std::optional<TransferRow> row = r.row(cid);
    ASSERT_TRUE(row) << c.name;
    EXPECT_FALSE(row->uploaded.contains("o")) << c.name;
    EXPECT_LE(row->parts.size(), 2) << c.name;
    for (const UploadedPart& p : row->parts) EXPECT_EQ(p.etag.size(), 34) << c.name;

    EXPECT_EQ(r.runPass(), UploadBatchOutcome::completed) << c.name;
    EXPECT_TRUE(r.rows().isEmpty()) << c.name;
    if (c.size <= kSinglePutLimit) {
      EXPECT_EQ(await(r.device.reader->headCloudObjectSize(cid)), c.size) << c.name;
    }
  }
}

}  // namespace
