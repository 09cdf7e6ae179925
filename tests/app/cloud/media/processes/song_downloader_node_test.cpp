/*
 * Downloads songs from an object store shared by the whole suite and compares the outcome, the
 * bytes written, the partial file left and the placed file with a table. Each case builds its own
 * rig, stores an object under the song's key through a presigned PUT, lays down a partial file if
 * it has one, arms a fault if it has one and then downloads. The store outlives the rigs, so the
 * cases stay apart through their content ids, which come from bytes that depend on the case
 * number.
 */
#include "app/cloud/media/song_downloader.h"
#include "tests/app/cloud/media/download_rig.h"
#include "tests/support/fakecloud/node_object_store.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::DownloadRig;
using velodia::testing::downloadRigBytes;
using velodia::testing::downloadRigSha256;

namespace {

constexpr qint64 kNodeDownloadMiB = 1024 * 1024;

// The downloader against the node store: s3rver's own ranges and answers.
class SongDownloaderNodeStoreTest : public ::testing::Test {
 protected:
  // One store serves the suite; whether it came up is asserted in the test itself, where its error
  // text can be shown.
  static void SetUpTestSuite() { downloadNodeStore = new velodia::testing::NodeObjectStore; }
  static void TearDownTestSuite() {
    delete downloadNodeStore;
    downloadNodeStore = nullptr;
  }
  static velodia::testing::NodeObjectStore* downloadNodeStore;
};

velodia::testing::NodeObjectStore* SongDownloaderNodeStoreTest::downloadNodeStore = nullptr;

TEST_F(SongDownloaderNodeStoreTest, OutcomesAgainstTheNodeStore) {
  ASSERT_TRUE(downloadNodeStore->started()) << downloadNodeStore->error().toStdString();
  // The defaults describe a plain ranged download of a good object with no partial file, so an
  // entry names only what differs from that.
  struct Case {
    const char* name;
    qint64 size;
    qint64 partialBytes = 0;  // of the song's own bytes; above its size: other bytes
    bool ranged = true;
    bool badObject = false;
    bool noObject = false;
    QJsonObject fault;
    DownloadOutcome outcome;
    qint64 written;                      // bytes the download wrote
    std::optional<qint64> partialAfter;  // none: no partial file afterwards
  };
  const qint64 big = 17 * kNodeDownloadMiB;
  // Written counts this run alone: resuming 17 MiB from 3 MiB writes 14 MiB, or 14680064 bytes. A
  // partial file of 1500 bytes for a 1000-byte song is of no use, so all 1000 are written. Wrong
  // bytes are fetched twice, 2 x 1000, before the song counts as corrupt.
  const Case cases[] = {
      {.name = "fresh", .size = 1000, .outcome = DownloadOutcome::done, .written = 1000},
      {.name = "two ranges resumed from 3 MiB",
       .size = big,
       .partialBytes = 3 * kNodeDownloadMiB,
       .outcome = DownloadOutcome::done,
       .written = big - 3 * kNodeDownloadMiB},
      {.name = "partial longer than the song",
       .size = 1000,
       .partialBytes = 1500,
       .outcome = DownloadOutcome::done,
       .written = 1000},
      {.name = "open range", .size = big, .ranged = false, .outcome = DownloadOutcome::done, .written = big},
      {.name = "bytes of another song, twice",
       .size = 1000,
       .badObject = true,
       .outcome = DownloadOutcome::corrupt,
       .written = 2000},
      {.name = "no such object",
       .size = 1000,
       .noObject = true,
       .outcome = DownloadOutcome::missing,
       .written = 0},
      {.name = "store error",
       .size = 1000,
       .partialBytes = 400,
       .fault = {{"method", "GET"}, {"status", 503}, {"code", "SlowDown"}},
       .outcome = DownloadOutcome::failed,
       .written = 0,
       .partialAfter = 400},
      {.name = "connection cut",
       .size = 1000,
       .fault = {{"method", "GET"}, {"mode", "cut"}},
       .outcome = DownloadOutcome::offline,
       .written = 500,
       .partialAfter = 500},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadRig rig;
    velodia::testing::NodeObjectStore& node = *downloadNodeStore;
    // Presigned addresses hold for a limited time, so the store is set to the rig's time before it
    // signs one.
    node.setClock(rig.media.clock().nowMs());
    velodia::testing::readFromNodeStore(rig.media.media, node, QString("DOWNKEY%1").arg(++n),
                                        rig.media.clock().nowMs());
    // The counter was raised just above, so the first case uses 'b' and the eighth 'i'; none meets
    // the 'B' of the bad object.
    const QByteArray bytes = downloadRigBytes(c.size, char('a' + n));
    const QString id = downloadRigSha256(bytes);
    if (!c.noObject) {
      // The bad object has the right size under the right key, so the size cannot give it away,
      // only the hash.
      const QByteArray stored = c.badObject ? downloadRigBytes(c.size, 'B') : bytes;
      const PutResult put =
          await(rig.media.transfer->putBytes(MediaPut{node.presignPut(rig.objectKey(id)), {}}, stored));
      ASSERT_EQ(putOutcome(put), MediaStorageOutcome::stored);
    }
    // A partial file within the song's size is a true prefix, without which the finished file
    // could not match its id.
    if (c.partialBytes > c.size)
      rig.writePartial(id, QByteArray(c.partialBytes, 'z'));
    else if (c.partialBytes > 0)
      rig.writePartial(id, bytes.left(c.partialBytes));
    if (!c.fault.isEmpty()) node.fault(c.fault);
    const qint64 songId = rig.addSong({id, c.size});

    DownloadOptions options;
    options.ranged = c.ranged;
    EXPECT_EQ(await(rig.downloader->downloadSong(songId, options)), c.outcome);
    EXPECT_EQ(rig.writes->written, c.written);
    // An empty optional here means the partial file is gone, as after a done, corrupt or missing
    // outcome.
    EXPECT_EQ(rig.partialSize(id), c.partialAfter);
    const bool done = c.outcome == DownloadOutcome::done;
    EXPECT_EQ(rig.hasFile(songId), done);
    if (done) {
      // The song was added without a file name, so it is looked up under the first twelve
      // characters of its content id.
      QFile placed(rig.library.placed.value(id.left(12) + ".mp3"));
      ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
      EXPECT_EQ(downloadRigSha256(placed.readAll()), id);
    }
  }
  EXPECT_TRUE(downloadNodeStore->refusals().isEmpty());
}

}  // namespace
