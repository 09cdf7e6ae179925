/*
 * Places finished downloads in a temporary app folder and checks the result on disk and in the
 * database. The database file and the hash channel are real, while the root is a fake whose state
 * a test can change. A test adds a song to the fixture's list, writes a temporary file with
 * download(), and passes its path and the song's key to placeDownloadedCopy(). The song has to be
 * in the list by then, because the key is looked up there.
 */
#include "app/library/downloaded_copies.h"
#include "app/core/clock.h"
#include "app/library/app_folder.h"
#include "app/library/media_hasher.h"
#include "app/library/trash_receipt_store.h"
#include "app/messages/app_localizations.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "host/channels/hash_channel.h"
#include "seam/messenger.h"
#include "tests/support/await.h"
#include "tests/support/rows_song_lookup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt = velodia::testing;
using velodia::LibraryRootRow;
using velodia::SongModelData;
using velodia::Task;

namespace {

class OneRoot : public velodia::AppFolderRoots {
 public:
  std::optional<LibraryRootRow> root;
  Task<std::optional<LibraryRootRow>> appFolderRoot() override { return velodia::readyTask(root); }
  Task<velodia::RootAddAnswer> addRoot(QString, velodia::LibraryRootKind) override {
    return velodia::readyTask(velodia::RootAddAnswer{});
  }
  Task<void> rereadRoot(QString) override { return velodia::readyTask(); }
  QSet<QString> availableFileKeys() const override { return {}; }
};

struct DownloadedCopiesTest : ::testing::Test {
  // The folder comes first because the paths below are built from it, and objects whose addresses
  // are handed on stand above their users. Destruction runs the other way, so the folder goes
  // last.
  QTemporaryDir dir;
  QString appPath = dir.filePath("Velodia");
  velodia::seam::MessageHub hub;
  velodia::MediaHasher hasher{hub.app()};
  velodia::LibraryIndexDatabase database{dir.filePath("db")};
  velodia::TrashReceiptStore store{&database};
  velodia::ManualClock clock{1'750'000'000'000};
  OneRoot roots;
  velodia::AppFolder appFolder{&roots, nullptr};
  QList<SongModelData> songs;
  velodia::RowsSongLookup lookup{[this] { return songs; }};
  // The roots callback dereferences roots.root without a check, so SetUp must have set it before a
  // copy is placed.
  velodia::DownloadedCopies copies{velodia::DownloadedCopies::Services{
      &lookup, [this] { return velodia::readyTask(QList<LibraryRootRow>{*roots.root}); },
      [] {
        return std::shared_ptr<const velodia::AppLocalizations>(velodia::lookupAppLocalizations({"en"}));
      },
      &appFolder, &store, &hasher, &clock}};

  void SetUp() override {
    velodia::host::installChannel(hub.host(), "velodia/hash", std::make_shared<velodia::host::HashChannel>());
    QDir().mkpath(appPath);
    LibraryRootRow root;
    root.id = "app";
    root.path = appPath;
    root.kind = velodia::LibraryRootKind::velodia;
    root.available = true;
    roots.root = root;
  }
  // The returned reference points into the list and may dangle after the next call, so fill in a
  // song's fields before adding another.
  SongModelData& song(const QString& key, const QString& sourceName) {
    SongModelData s;
    s.id = songs.size() + 1;
    s.fileName = key;
    s.sourceName = sourceName;
    s.fileHash = "cid:" + key;
    s.hasFile = true;
    songs.append(s);
    return songs.last();
  }
  // The counter gives tmp1, tmp2 and so on, so downloads don't overwrite one another. Leaving the
  // function closes the file, which flushes the bytes before the path is used.
  QString download(const QByteArray& bytes) {
    const QString path = dir.filePath(QString("tmp%1").arg(++downloads));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QList<velodia::LibraryFileRow> rows() {
    return vt::await(database.run([](velodia::SqliteConnection& c) {
      return velodia::selectRows<velodia::LibraryFileRow>(c, "SELECT * FROM library_file_model ORDER BY id");
    }));
  }
  int downloads = 0;
};

// The album artist wins over the artist, a missing album becomes "Unknown", and "Track" takes its
// extension from the key k1.flac.
TEST_F(DownloadedCopiesTest, ADownloadLandsUnderArtistAndAlbumWithItsOwnSha1) {
  SongModelData& s = song("k1.flac", "Track");
  s.albumArtist = "Band";
  s.artist = "Singer";
  const QString tmp = download("flac bytes");
  vt::await(copies.placeDownloadedCopy(tmp, "k1.flac"));
  const QString placed = appPath + "/Band/Unknown/Track.flac";
  EXPECT_TRUE(QFile::exists(placed));
  EXPECT_FALSE(QFile::exists(tmp));
  const auto written = rows();
  ASSERT_EQ(written.size(), 1);
  EXPECT_EQ(written[0].relativePath, "Band/Unknown/Track.flac");
  EXPECT_EQ(written[0].origin, "downloaded");
  EXPECT_EQ(written[0].fileKey, "k1.flac");
  // The song's own fileHash is "cid:k1.flac", so this digest can only come from the file's bytes.
  EXPECT_EQ(written[0].sha1, QCryptographicHash::hash("flac bytes", QCryptographicHash::Sha1).toHex());
  EXPECT_EQ(vt::await(copies.localPathOf("k1.flac")), placed);
  EXPECT_EQ(vt::await(copies.localPathOf("other")), "");

  // The same name in the same album gets a number.
  song("k2.mp3", "Track.flac").albumArtist = "Band";
  // "Track.flac" keeps its own extension although the key ends in mp3, which is why the two names
  // collide.
  vt::await(copies.placeDownloadedCopy(download("other"), "k2.mp3"));
  EXPECT_TRUE(QFile::exists(appPath + "/Band/Unknown/Track (2).flac"));
}

// Both refusals leave the temporary file where it was, so the same one serves twice.
TEST_F(DownloadedCopiesTest, ADownloadOfNoSongStaysWithTheDownloader) {
  const QString tmp = download("bytes");
  EXPECT_THROW(vt::await(copies.placeDownloadedCopy(tmp, "nobody")), velodia::DownloadedSongMissing);
  EXPECT_TRUE(QFile::exists(tmp));
  EXPECT_TRUE(rows().isEmpty());
  song("k.mp3", "x.mp3");
  roots.root->available = false;
  EXPECT_THROW(vt::await(copies.placeDownloadedCopy(tmp, "k.mp3")), velodia::VelodiaFolderUnavailable);
  EXPECT_TRUE(QFile::exists(tmp));
}

TEST(DownloadedFileName, TakesTheKeysExtensionWhenItsOwnIsNotAudio) {
  EXPECT_EQ(velodia::downloadedFileName("Song.MP3", "k.flac"), "Song.MP3");
  EXPECT_EQ(velodia::downloadedFileName("Song", "k.flac"), "Song.flac");
  EXPECT_EQ(velodia::downloadedFileName("Song.txt", "k.ogg"), "Song.txt.ogg");
  EXPECT_EQ(velodia::downloadedFileName("Song", "k.wma"), "Song");
}

}  // namespace
