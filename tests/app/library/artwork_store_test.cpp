/*
 * Checks the store that keeps cover pictures as files named after the SHA-1 of their bytes.
 * Writing an original returns that key and also makes the small thumbnail; the large one is made
 * from the stored original when asked for. Lookup and pruning then work from the key at the start
 * of each file name. The tests paint their pictures in memory and compare the folder's listing
 * with the names they expect.
 */
#include "app/library/artwork_store.h"
#include "tests/app/library/qt_printers.h"
#include "tests/support/await.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt = velodia::testing;
using velodia::ArtworkStore;

namespace {

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// The size is what tells pictures apart: one colour throughout, so two sizes give different bytes
// and therefore different keys, and the same size gives the same key again.
QByteArray picture(int w, int h, const char* format = "PNG") {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::green);
  return encoded(image, format);
}

// Worked out here from the bytes, so the store's key is compared with an independent value.
QString sha1(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Lists files only, so subfolders do not show, and a folder that does not exist gives an empty
// list. Expected lists have to be in the same sorted order.
QStringList filesIn(const QString& folder) {
  QStringList names = QDir(folder).entryList(QDir::Files);
  names.sort();
  return names;
}

struct ArtworkStoreTest : ::testing::Test {
  QTemporaryDir dir;
  // Two levels that nobody has made yet, so the store has to create them itself.
  QString folder = dir.filePath("support/artwork");
  ArtworkStore store{folder};
};

TEST_F(ArtworkStoreTest, OriginalAndThumbnailsUnderTheSha1Key) {
  const QByteArray bytes = picture(100, 50);
  const QString key = vt::await(store.writeArtworkOriginal(bytes, "image/png"));
  EXPECT_EQ(key, sha1(bytes));
  const QString thumb512 = vt::await(store.writeArtworkThumbnail512(key));
  EXPECT_EQ(thumb512, folder + "/" + key + "_512.png");
  EXPECT_EQ(filesIn(folder), (QStringList{key + ".png", key + "_256.png", key + "_512.png"}));
  // The longer side is scaled to the thumbnail's size and the ratio is kept: 100 by 50 becomes 256
  // by 128, and 512 by 256 in the large one.
  EXPECT_EQ(QImage(folder + "/" + key + "_256.png").size(), QSize(256, 128));
  EXPECT_EQ(QImage(thumb512).size(), QSize(512, 256));
  QFile original(folder + "/" + key + ".png");
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  EXPECT_EQ(original.readAll(), bytes);
  EXPECT_EQ(vt::await(store.thumbnailPath256(key)), folder + "/" + key + "_256.png");
}

TEST_F(ArtworkStoreTest, SameBytesUnderTwoMimeTypesShareTheThumbnails) {
  const QByteArray bytes = picture(16, 16);
  const QString a = vt::await(store.writeArtworkOriginal(bytes, "image/png"));
  // The type is read without regard to case and decides only the extension, so these PNG bytes are
  // stored again as jpg. The key comes from the bytes alone, hence one shared thumbnail.
  const QString b = vt::await(store.writeArtworkOriginal(bytes, "IMAGE/JPEG"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(filesIn(folder), (QStringList{a + ".jpg", a + ".png", a + "_256.png"}));
  // The jpg original is found first.
  EXPECT_EQ(vt::await(store.findArtworkFile(a)), folder + "/" + a + ".jpg");
  // An unknown key is no error: the answer is the path a jpg original would have, though no such
  // file exists.
  EXPECT_EQ(vt::await(store.findArtworkFile("none")), folder + "/none.jpg");
  EXPECT_EQ(vt::await(store.thumbnailPath256("none")), folder + "/none_256.png");
}

TEST_F(ArtworkStoreTest, JpegCoversAreScaledUpToo) {
  const QByteArray bytes = picture(16, 16, "JPG");
  const QString key = vt::await(store.writeArtworkOriginal(bytes, "image/jpeg"));
  EXPECT_EQ(QImage(vt::await(store.writeArtworkThumbnail512(key))).size(), QSize(512, 512));
}

TEST_F(ArtworkStoreTest, UndecodableBytesFailAndAMissingSourceFailsTheLargeThumbnail) {
  EXPECT_THROW(vt::await(store.writeArtworkOriginal("not a picture", "image/jpeg")),
               velodia::ArtworkException);
  EXPECT_TRUE(filesIn(folder).isEmpty());  // nothing that cannot be shown is kept
  // No original was ever stored under this key, so there is nothing to scale.
  EXPECT_THROW(vt::await(store.writeArtworkThumbnail512("0000")), velodia::ArtworkException);
}

// A batch stores each picture as the two single steps would and answers in
// order; one picture that fails costs the others nothing.
TEST_F(ArtworkStoreTest, ABatchOfCoversAnswersEachInOrder) {
  const QByteArray first = picture(40, 20);
  const QByteArray second = picture(10, 10, "JPG");
  // The first picture is sent twice and gives the same key twice, so three successes leave six
  // files, not nine.
  const QList<velodia::ArtworkWritten> written = vt::await(store.writeArtworkCovers(
      {{first, "image/png"}, {"not a picture", "image/jpeg"}, {second, "image/jpeg"}, {first, "image/png"}}));
  ASSERT_EQ(written.size(), 4);
  EXPECT_EQ(written[0].key, sha1(first));
  EXPECT_FALSE(written[1].key);
  // A failed entry has no key and carries its exception, while the batch itself succeeds.
  EXPECT_THROW(std::rethrow_exception(written[1].error), velodia::ArtworkException);
  EXPECT_EQ(written[2].key, sha1(second));
  EXPECT_EQ(written[3].key, sha1(first));
  for (int i : {0, 2, 3}) EXPECT_FALSE(written[i].error) << i;
  const QString a = sha1(first), b = sha1(second);
  QStringList expected{a + ".png", a + "_256.png", a + "_512.png",
                       b + ".jpg", b + "_256.png", b + "_512.png"};
  expected.sort();
  EXPECT_EQ(filesIn(folder), expected);
}

TEST(ArtworkExtensionForMime, Table) {
  // Types without an entry of their own, the empty one included, fall back to jpg.
  const struct {
    const char* mime;
    const char* extension;
  } cases[] = {{"image/png", "png"},  {"IMAGE/PNG", "png"}, {"image/webp", "webp"},
               {"image/jpeg", "jpg"}, {"image/gif", "jpg"}, {"", "jpg"}};
  for (const auto& c : cases) EXPECT_EQ(velodia::artworkExtensionForMime(c.mime), c.extension) << c.mime;
}

TEST_F(ArtworkStoreTest, PruningKeepsOnlyTheFilesOfKeysInUse) {
  const QString kept = vt::await(store.writeArtworkOriginal(picture(20, 10), "image/png"));
  vt::await(store.writeArtworkThumbnail512(kept));
  const QString dropped = vt::await(store.writeArtworkOriginal(picture(30, 10), "image/jpeg"));
  // Without an extension the whole name is the key: abc is in the set passed below and stays,
  // notes is not and goes.
  for (const char* stray : {"notes", "abc"}) {
    QFile f(folder + "/" + stray);
    f.open(QIODevice::WriteOnly);
  }
  QDir(folder).mkdir("sub");
  vt::await(store.pruneArtworkFiles({kept, "abc"}));
  QStringList expected{"abc", kept + ".png", kept + "_256.png", kept + "_512.png"};
  expected.sort();
  EXPECT_EQ(filesIn(folder), expected);
  EXPECT_TRUE(QDir(folder + "/sub").exists());
  // An empty set means that no key is in use, so every file goes.
  vt::await(store.pruneArtworkFiles({}));
  EXPECT_TRUE(filesIn(folder).isEmpty());
  Q_UNUSED(dropped);
}

TEST(ArtworkKeyOfFileName, Table) {
  // Only the last extension and a size suffix are cut off. A name with no dot, or with just a
  // leading one, is its own key.
  const struct {
    const char* name;
    const char* key;
  } cases[] = {{"k_256.png", "k"}, {"k_512.png", "k"}, {"k.jpg", "k"},
               {"a.b.png", "a.b"}, {"notes", "notes"}, {".hidden", ".hidden"}};
  for (const auto& c : cases) EXPECT_EQ(velodia::artworkKeyOfFileName(c.name), c.key) << c.name;
}

}  // namespace
