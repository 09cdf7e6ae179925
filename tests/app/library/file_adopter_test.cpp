/*
 * Turns audio files into songs through the real hasher, tag reader and artwork store, and checks
 * what ends up in an in-memory adoption store. There are two ways in: adoptRoot() walks the folder
 * and also yields file rows, while adopt() hands chosen paths straight to the adopter and returns
 * a result for each. Content is recognised by its SHA-1 or SHA-256 digest, which decides whether a
 * file becomes a new song, matches a known one, gives an account song its file back or is skipped.
 * The fixture's tag reader records the paths it is given, so the tests can tell what was read.
 */
#include "app/library/file_adopter.h"
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/library/artwork_store.h"
#include "app/library/folder_batch.h"
#include "host/channels/hash_channel.h"
#include "seam/messenger.h"
#include "tests/app/library/id3_builder.h"
#include "tests/app/library/memory_adoption_store.h"
#include "tests/app/library/qt_printers.h"
#include "tests/support/await.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vt = velodia::testing;
using velodia::AdoptedFile;
using velodia::AdoptionResult;
using velodia::FileCandidate;
using velodia::SkippedFile;
using velodia::SongModelData;

namespace {

using vt::bareMp3Audio;
using vt::id3;
using vt::pictureFrame;
using vt::readAll;
using vt::textFrame;

QString adopterFixture(const QString& name) {
  return vt::audioFixture(name);
}

// Gives lower-case hex, the form in which songs keep their digests: SHA-1 in fileHash and SHA-256
// in contentId.
QString hex(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

// The fixtures' front cover.
QString coverKeyOfFixtures() {
  // An artwork key is the SHA-1 of the raw picture bytes in the tags. The fixtures share one
  // cover, so the mp3 can speak for the others.
  const auto tags = velodia::readFileTags(adopterFixture("tone.mp3"));
  return tags && tags->pictureBytes ? hex(*tags->pictureBytes, QCryptographicHash::Sha1) : QString();
}

// --- The adopter over the real hash channel and an in-memory store ------

struct AdopterTest : ::testing::Test {
  QTemporaryDir dir;
  QString root = dir.filePath("music");
  QString artworkFolder = dir.filePath("support/artwork");
  velodia::seam::MessageHub hub;
  velodia::MediaHasher hasher{hub.app()};
  velodia::ArtworkStore artwork{artworkFolder};
  vt::MemoryAdoptionStore store;
  velodia::ManualClock clock{1'750'000'000'000};
  // Holds the paths in the order they were asked for. Tests clear it between adoptions to see what
  // the second one reads.
  QStringList tagPathsRead;
  // The path is noted before the real reader runs, so a file whose tags can't be read is recorded
  // as well.
  velodia::FileAdopter adopter{&hasher, &artwork, &store, [this](QStringList paths) {
                                 tagPathsRead += paths;
                                 return velodia::readTagsOnWorkers(paths);
                               }};
  velodia::FolderAdoption deps{&adopter, &hasher, &store, &clock};

  void SetUp() override {
    velodia::host::installChannel(hub.host(), "velodia/hash", std::make_shared<velodia::host::HashChannel>());
    QDir().mkpath(root);
  }
  void TearDown() override { velodia::setLogSink({}); }

  // Creates missing parent folders, so a relative name may contain subfolders. The file is closed
  // on return, so its full size is on disk before a walk sees it.
  QString put(const QString& rel, const QByteArray& bytes) const {
    const QString path = root + "/" + rel;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QString copyFixture(const QString& name, const QString& rel) const {
    return put(rel, readAll(adopterFixture(name)));
  }

  // Walks the folder anew on each call, so files added since the last call are included.
  velodia::FolderBatchResult adoptRoot() {
    const velodia::FolderWalkResult walk = velodia::walkFolder(root, {});
    EXPECT_TRUE(walk.ok);
    return vt::await(velodia::adoptFolderBatch(deps, "root-1", root, walk.files, clock.nowMs()));
  }
  // Results come in the order of the paths, one for each, so tests pick them out by index.
  QList<AdoptionResult> adopt(const QStringList& paths, bool explicitImport = false) {
    QList<FileCandidate> candidates;
    for (const QString& p : paths) candidates.append({p, QFileInfo(p).fileName(), std::nullopt});
    return vt::await(adopter.adopt(candidates, clock.now(), explicitImport));
  }
  // Returns null when no song was made from that name, so callers check it first. The pointer
  // leads into the store's map and shouldn't be kept across another adoption.
  const SongModelData* songWithSource(const QString& name) const {
    for (const SongModelData& s : store.songs)
      if (s.sourceName == name) return &s;
    return nullptr;
  }
};

// The order is part of the test data: the fixture at index n is tagged with track n + 1 and year
// 2001 + n. For example, flac at index 3 has track 4 and year 2004, so a new format belongs at the
// end with matching tags.
const QStringList kAdopterFormats{"mp3", "m4a",  "aac", "flac", "wav", "ogg",
                                  "oga", "opus", "aif", "aiff", "caf"};

TEST_F(AdopterTest, FixtureFolderBecomesSongsWithTagsDigestsAndArtworkOnce) {
  // The flac, opus and aiff files, whose extensions have four letters, go into a subfolder, so the
  // walk has to descend to find them.
  for (const QString& ext : kAdopterFormats)
    copyFixture("tone." + ext, (ext.size() > 3 ? "Long/" : "") + ("tone." + ext));
  const velodia::FolderBatchResult first = adoptRoot();
  ASSERT_EQ(store.songs.size(), kAdopterFormats.size());
  ASSERT_EQ(first.rows.size(), kAdopterFormats.size());
  EXPECT_FALSE(first.sizeChanged);

  const QString coverKey = coverKeyOfFixtures();
  // Songs get a file name of 32 hex digits plus the lower-case extension, whatever the source was
  // called.
  const QRegularExpression fileName("^[0-9a-f]{32}\\.([a-z0-9]+)$");
  for (qsizetype n = 0; n < kAdopterFormats.size(); ++n) {
    const QString ext = kAdopterFormats[n];
    SCOPED_TRACE(ext.toStdString());
    const SongModelData* song = songWithSource("tone." + ext);
    ASSERT_NE(song, nullptr);
    const QByteArray bytes = readAll(adopterFixture("tone." + ext));
    EXPECT_EQ(song->contentId, hex(bytes, QCryptographicHash::Sha256));
    EXPECT_EQ(song->fileHash, hex(bytes, QCryptographicHash::Sha1));
    EXPECT_EQ(song->sizeBytes, bytes.size());
    EXPECT_EQ(song->format, ext);
    const auto match = fileName.match(song->fileName);
    ASSERT_TRUE(match.hasMatch()) << song->fileName.toStdString();
    EXPECT_EQ(match.captured(1), ext);
    EXPECT_EQ(song->title, ext.toUpper() + " Tone");
    EXPECT_EQ(song->artist, "Fixture Artist");
    EXPECT_EQ(song->album, "Fixture Album");
    EXPECT_EQ(song->trackNumber, n + 1);
    EXPECT_EQ(song->year, 2001 + n);
    EXPECT_EQ(song->genre, "Rock");
    // The caf fixture is left out here because no album artist or disc number is expected from it.
    if (ext != "caf") {
      EXPECT_EQ(song->albumArtist, "Fixture Band");
      EXPECT_EQ(song->discNumber, 2);
    }
    // Formats can report a slightly different length for a short tone, so a range is accepted.
    EXPECT_GE(song->durationMs, 150);
    EXPECT_LE(song->durationMs, 450);
    // No cover is expected from the aac and caf fixtures, so nine of the eleven songs share one
    // key.
    const bool cover = ext != "aac" && ext != "caf";
    EXPECT_EQ(song->artworkKey, cover ? std::optional(coverKey) : std::nullopt);
    EXPECT_EQ(song->addedAt, clock.now());
    EXPECT_TRUE(song->hasFile);
    EXPECT_FALSE(song->fromAccount);
    EXPECT_FALSE(song->tagsEdited);
    EXPECT_EQ(song->playCount, 0);
  }
  // One set of artwork files for the shared cover.
  QStringList art = QDir(artworkFolder).entryList(QDir::Files);
  // Sorted by character code, the plain .png comes first because the dot sorts before the
  // underscore.
  art.sort();
  EXPECT_EQ(art, (QStringList{coverKey + ".png", coverKey + "_256.png", coverKey + "_512.png"}));

  for (const velodia::FileRowRecord& row : first.rows) {
    // Songs remember the bare file name, so the folder part of "Long/tone.flac" is dropped for the
    // lookup.
    const SongModelData* song = songWithSource(QFileInfo(row.relativePath).fileName());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(row.fileKey, song->fileName);
    EXPECT_EQ(row.sha1, song->fileHash);
    EXPECT_EQ(row.origin, "folder");
    EXPECT_EQ(row.rootId, "root-1");
    EXPECT_EQ(row.seenAt, clock.nowMs());
  }
  EXPECT_EQ(store.fileRows.size(), kAdopterFormats.size());
  // At most ten songs go into one write, so the eleven fixtures need at least two.
  for (int size : store.insertBatchSizes) EXPECT_LE(size, 10);

  // Adopting the folder again writes no song and reads no tags.
  const QMap<qint64, SongModelData> before = store.songs;
  const int writes = int(store.insertBatchSizes.size());
  tagPathsRead.clear();
  const velodia::FolderBatchResult again = adoptRoot();
  EXPECT_EQ(store.songs, before);
  EXPECT_EQ(int(store.insertBatchSizes.size()), writes);
  EXPECT_TRUE(tagPathsRead.isEmpty());
  // Known files still yield their rows on the second pass, but the store's count stays the same,
  // so rows are replaced and not added.
  EXPECT_EQ(again.rows.size(), kAdopterFormats.size());
  EXPECT_EQ(store.fileRows.size(), kAdopterFormats.size());
}

// The tags of later chunks are read ahead while one is adopted: each new file
// is still read once, and known files, at the start or among new ones, not at all.
TEST_F(AdopterTest, ReadingAheadReadsEachNewFileOnceAndKnownFilesNever) {
  const QByteArray tone = readAll(adopterFixture("tone.wav"));
  // The number appended to the bytes gives each file its own digests; without it they would all be
  // adopted as one song. The zero-padded names keep name order and number order the same.
  const auto putTones = [&](const QString& prefix, int from, int count) {
    QStringList paths;
    for (int i = from; i < from + count; ++i)
      paths.append(put(QStringLiteral("%1-%2.wav").arg(prefix).arg(i, 3, 10, QChar('0')), tone + QByteArray::number(i)));
    return paths;
  };
  // With at most ten songs in a write, 35 files span at least four writes, which leaves later
  // chunks to read ahead.
  QStringList fresh = putTones("a", 0, 35);
  adoptRoot();
  fresh.sort();
  // Reading ahead makes the order of the reads uncertain, so both lists are sorted before they are
  // compared. A file read twice would still show up as an extra entry.
  tagPathsRead.sort();
  EXPECT_EQ(tagPathsRead, fresh);
  EXPECT_EQ(store.songs.size(), 35);

  // Known files come first in the walk ("a" before "b"), new ones after.
  tagPathsRead.clear();
  // Counting starts at 100 so that the contents differ from the first set, which used 0 to 34.
  // Starting at 0 would repeat known content under new names, and no tags would be read.
  QStringList later = putTones("b", 100, 25);
  adoptRoot();
  later.sort();
  tagPathsRead.sort();
  EXPECT_EQ(tagPathsRead, later);
  EXPECT_EQ(store.songs.size(), 60);
}

TEST_F(AdopterTest, SameContentTwiceInOneBatchIsOneSongReadOnce) {
  const QString a = copyFixture("tone.flac", "a.flac");
  const QString b = copyFixture("tone.flac", "b.flac");
  const QString c = copyFixture("tone.ogg", "c.ogg");
  const QList<AdoptionResult> results = adopt({a, b, c});
  ASSERT_EQ(results.size(), 3);
  const AdoptedFile* first = velodia::adoptedFile(results[0]);
  const AdoptedFile* second = velodia::adoptedFile(results[1]);
  ASSERT_TRUE(first && second && velodia::adoptedFile(results[2]));
  // Both paths answer with the same song, and since b.flac is missing from the tag reads below,
  // its digest alone was enough to match it.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(store.songs.size(), 2);
  EXPECT_EQ(tagPathsRead, (QStringList{a, c}));
}

// A file is turned away for an unsupported extension or for being missing, but not for unreadable
// content: voice.amr holds no real audio and is still adopted, titled from its name and with
// duration 0.
TEST_F(AdopterTest, ExtensionsNamesAndMissingFiles) {
  const QString mkv = put("clip.mkv", "x");
  const QString amr = put("voice.amr", "#!AMR\n not really");
  const QString live = copyFixture("tone.flac", "Live.FLAC");
  const QString song = copyFixture("tone.mp3", "song.MP3");
  const QList<AdoptionResult> results = adopt({mkv, amr, live, song, root + "/gone.mp3"});
  EXPECT_EQ(results[0], AdoptionResult(SkippedFile{}));
  EXPECT_EQ(results[4], AdoptionResult(SkippedFile{}));
  ASSERT_TRUE(velodia::adoptedFile(results[1]) && velodia::adoptedFile(results[2]) &&
              velodia::adoptedFile(results[3]));
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}\\.flac$")
                  .match(velodia::adoptedFile(results[2])->fileName)
                  .hasMatch());
  const SongModelData* voice = songWithSource("voice.amr");
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->title, "voice");
  EXPECT_EQ(voice->durationMs, 0);
  EXPECT_EQ(songWithSource("song.MP3")->format, "mp3");
  EXPECT_EQ(velodia::supportedAudioExtensions().size(), 18);
}

TEST_F(AdopterTest, BadFilesAreSkippedOrAdoptedWithWhatCanBeRead) {
  const QByteArray audio = bareMp3Audio();
  QByteArray noise;
  // The unsigned product wraps around, giving bytes that look random but are the same on each run,
  // so a failure can be repeated.
  for (int i = 0; i < 20'000; ++i) noise.append(char((i * 2654435761u) >> 11));
  const QByteArray flac = readAll(adopterFixture("tone.flac"));
  // The positions matter, as the checks below use index 8 for good.opus and index 9 for
  // locked.wav. The genre values pass their lengths, 7 and 8, because a plain literal would end at
  // the zero byte and lose "Rock".
  QStringList paths{
      put("empty.mp3", {}),
      put("cut.flac", flac.left(flac.size() / 3)),
      put("noise.ogg", noise),
      put("big_field.mp3",
          id3({textFrame("TIT2", "Big"), textFrame("TALB", QByteArray(1 << 20, 'a'))}) + audio),
      put("broken_picture.mp3",
          id3({textFrame("TIT2", "Broken Picture"), pictureFrame("image/jpeg", 3, "\xff\xd8 not a jpeg")}) +
              audio),
      put("genres.mp3", id3({textFrame("TIT2", "  "), textFrame("TCON", QByteArray("  \0Rock", 7))}) + audio),
      put("two_genres.mp3", id3({textFrame("TCON", QByteArray("Pop\0Rock", 8))}) + audio),
      put("cut_tag.mp3", id3({textFrame("TIT2", "Cut"), textFrame("TALB", QByteArray(5000, 'b'))}).left(300)),
      copyFixture("tone.opus", "good.opus"),
  };
  // Root can read a file whatever its permissions, so the locked file would prove nothing there.
  // This local hides the fixture's root path for the rest of the test; copyFixture() still uses
  // the path.
  const bool root = ::geteuid() == 0;
  if (!root) {
    const QString locked = copyFixture("tone.wav", "locked.wav");
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    paths.append(locked);
  }
  const QList<AdoptionResult> results = adopt(paths);
  ASSERT_EQ(results.size(), paths.size());
  ASSERT_TRUE(velodia::adoptedFile(results[8]));  // the good file is never lost
  EXPECT_EQ(songWithSource("good.opus")->title, "OPUS Tone");
  if (!root) {
    EXPECT_EQ(results[9], AdoptionResult(SkippedFile{}));
  }

  const SongModelData* big = songWithSource("big_field.mp3");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->title, "Big");
  // All 1,048,576 characters of the album survive, so a very long field is neither cut nor a
  // reason to drop the other tags.
  EXPECT_EQ(big->album->size(), 1 << 20);
  const SongModelData* broken = songWithSource("broken_picture.mp3");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->title, "Broken Picture");
  // The picture bytes can't be decoded as an image, so the song has no artwork key but keeps its
  // title.
  EXPECT_FALSE(broken->artworkKey.has_value());
  const SongModelData* genres = songWithSource("genres.mp3");
  ASSERT_NE(genres, nullptr);
  EXPECT_EQ(genres->title, "genres");  // a blank title counts as none
  // Only the first genre counts, even when it is blank.
  EXPECT_FALSE(genres->genre.has_value()) << genres->genre->toStdString();
  EXPECT_EQ(songWithSource("two_genres.mp3")->genre, "Pop");
  // Whatever was adopted of the rest is titled from its name at worst.
  for (const char* name : {"empty.mp3", "cut.flac", "noise.ogg", "cut_tag.mp3"})
    if (const SongModelData* s = songWithSource(name)) {
      // It is left open which of these four are adopted; a title is required just for those that
      // are.
      EXPECT_FALSE(s->title.isEmpty()) << name;
    }
}

TEST_F(AdopterTest, KnownContentIsMatchedAndAccountSongsGetTheirFileBack) {
  const QString flac = copyFixture("tone.flac", "a.flac");
  const QString wav = copyFixture("tone.wav", "b.wav");
  const QString ogg = copyFixture("tone.ogg", "c.ogg");
  const QByteArray flacBytes = readAll(flac);
  const QByteArray oggBytes = readAll(ogg);

  SongModelData accountOnly;
  accountOnly.id = 40;
  accountOnly.fileName = "0123456789abcdef0123456789abcdef.flac";
  accountOnly.fileHash = "cid:x";
  // This song's fileHash isn't a SHA-1, so the file can be recognised by the SHA-256 content id
  // alone.
  accountOnly.contentId = hex(flacBytes, QCryptographicHash::Sha256);
  accountOnly.hasFile = false;
  accountOnly.fromAccount = true;
  // The old key must give way to the cover found in the returning file.
  accountOnly.artworkKey = "old-key";
  store.put(accountOnly);
  SongModelData present;
  present.id = 41;
  present.fileName = "ffffffffffffffffffffffffffffffff.wav";
  // This song has a file and no content id, so it is matched by SHA-1 and must stay exactly as it
  // is.
  present.fileHash = hex(readAll(wav), QCryptographicHash::Sha1);
  present.hasFile = true;
  store.put(present);
  // A song without a file whose content id names other content: not this file.
  SongModelData other;
  other.id = 42;
  other.fileName = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.ogg";
  // The SHA-1 matches the ogg but the content id doesn't. The contradiction makes the adopter skip
  // the file; it neither attaches it nor creates a second song with the same hash.
  other.fileHash = hex(oggBytes, QCryptographicHash::Sha1);
  other.contentId = QString(64, u'0');
  other.hasFile = false;
  store.put(other);
  const QMap<qint64, SongModelData> before = store.songs;

  const QList<AdoptionResult> results = adopt({flac, wav, ogg});
  EXPECT_EQ(results[0],
            AdoptionResult(AdoptedFile{40, accountOnly.fileName, hex(flacBytes, QCryptographicHash::Sha1)}));
  EXPECT_EQ(results[1], AdoptionResult(AdoptedFile{41, present.fileName, present.fileHash}));
  EXPECT_EQ(results[2], AdoptionResult(SkippedFile{}));
  EXPECT_EQ(store.songs.size(), 3);
  const SongModelData& back = store.songs[40];
  EXPECT_TRUE(back.hasFile);
  EXPECT_EQ(back.sizeBytes, flacBytes.size());
  EXPECT_EQ(back.artworkKey, coverKeyOfFixtures());
  EXPECT_EQ(store.songs[41], before[41]);
  EXPECT_EQ(store.songs[42], before[42]);
  // The ogg is in the list although it ends up skipped, while the wav isn't, because its song
  // already has its file.
  EXPECT_EQ(tagPathsRead, (QStringList{flac, ogg}));  // only songs getting a file back
}

// The same files go through adopt() as before; the flag for an explicit import is what adds the
// cloud work.
TEST_F(AdopterTest, ExplicitImportsAskForUploadsAndClearTheCloudTrash) {
  const QString fresh = copyFixture("tone.flac", "new.flac");
  const QString trashed = copyFixture("tone.wav", "trashed.wav");
  SongModelData inTrash;
  inTrash.id = 7;
  inTrash.fileName = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.wav";
  inTrash.fileHash = hex(readAll(trashed), QCryptographicHash::Sha1);
  inTrash.contentId = hex(readAll(trashed), QCryptographicHash::Sha256);
  inTrash.cloudTrashedAt = QDateTime::fromSecsSinceEpoch(1);
  inTrash.hasFile = true;
  store.put(inTrash);

  adopt({fresh, trashed}, true);
  EXPECT_EQ(store.clearedTrash, QList<qint64>{7});
  // The known song is queued before the new one even though its path was passed second.
  EXPECT_EQ(store.queuedTransfers,
            (QList<QString>{*inTrash.contentId, hex(readAll(fresh), QCryptographicHash::Sha256)}));
  store.queuedTransfers.clear();
  store.clearedTrash.clear();
  // An ordinary adoption of a new file queues no upload.
  adopt({copyFixture("tone.ogg", "plain.ogg")}, false);
  EXPECT_TRUE(store.queuedTransfers.isEmpty());
}

TEST_F(AdopterTest, AFailedBatchIsRetriedFileByFile) {
  QStringList lines;
  velodia::setLogSink([&](const QString& line) { lines.append(line); });
  // Each title is different, which gives the twelve files different bytes and so twelve songs.
  for (int i = 0; i < 12; ++i)
    put(QStringLiteral("f%1.mp3").arg(i, 2, 10, QChar('0')),
        id3({textFrame("TIT2", QByteArray::number(i))}) + bareMp3Audio());
  // One failing write hits the first batch of ten. Those ten are then written singly and the
  // remaining two go in together, giving ten ones and a two; the failed attempt itself isn't
  // recorded.
  store.failWritesLeft = 1;
  const velodia::FolderBatchResult result = adoptRoot();
  EXPECT_EQ(store.songs.size(), 12);
  EXPECT_EQ(result.rows.size(), 12);
  EXPECT_EQ(store.insertBatchSizes, (QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}));
  // The fallback is logged once for the batch, not once for each file.
  EXPECT_EQ(lines, QStringList{"biblioteca: um lote não entrou inteiro (UniqueConstraintFailed); um a um"});
}

TEST_F(AdopterTest, LookupsGoInSlicesOf500) {
  QStringList hashes;
  for (int i = 0; i < 1200; ++i) hashes.append(QString::number(i));
  vt::await(velodia::songsByFileHash(&store, hashes));
  vt::await(velodia::songsByContentIds(&store, hashes.mid(0, 500)));
  // 1200 hashes split into 500, 500 and a rest of 200.
  EXPECT_EQ(store.hashQuerySizes, (QList<int>{500, 500, 200}));
  // Exactly 500 ids make one query, with no empty second one.
  EXPECT_EQ(store.contentQuerySizes, QList<int>{500});
}

TEST_F(AdopterTest, AFileThatChangesSizeAfterTheWalkWaitsForTheNextRead) {
  const QString path = copyFixture("tone.flac", "growing.flac");
  velodia::FolderWalkResult walk = velodia::walkFolder(root, {});
  ASSERT_EQ(walk.files.size(), 1);
  // Making the recorded size one byte smaller has the effect of a file that grew after the walk.
  // Its digests could belong to a half-written file, so no song or row may be made from it.
  walk.files[0].size -= 1;
  const auto result = vt::await(velodia::adoptFolderBatch(deps, "r", root, walk.files, clock.nowMs()));
  EXPECT_TRUE(result.sizeChanged);
  EXPECT_TRUE(result.rows.isEmpty());
  EXPECT_TRUE(store.songs.isEmpty());
  Q_UNUSED(path);
}

TEST_F(AdopterTest, RefreshFollowsTheNewContentButKeepsEditedTags) {
  const QString path = copyFixture("tone.mp3", "song.mp3");
  const AdoptedFile adopted = *velodia::adoptedFile(adopt({path}).front());
  const QString wav = copyFixture("tone.wav", "other.wav");
  const QByteArray wavBytes = readAll(wav);

  // The edited flag protects the tags alone: digests, size and duration still follow the new file.
  store.songs[adopted.songId].tagsEdited = true;
  store.songs[adopted.songId].title = "Edited";
  const auto refreshed =
      vt::await(adopter.refreshSongFromFile(adopted.songId, {wav, "other.wav", std::nullopt}));
  ASSERT_TRUE(refreshed.has_value());
  // The song keeps its file name, so references to it stay valid even though the content now comes
  // from another file.
  EXPECT_EQ(refreshed->fileName, adopted.fileName);
  const SongModelData& song = store.songs[adopted.songId];
  EXPECT_EQ(song.fileHash, hex(wavBytes, QCryptographicHash::Sha1));
  EXPECT_EQ(song.contentId, hex(wavBytes, QCryptographicHash::Sha256));
  EXPECT_EQ(song.sizeBytes, wavBytes.size());
  EXPECT_EQ(song.title, "Edited");
  // This is the length of the wav, which shows that the duration isn't treated as an editable tag.
  EXPECT_EQ(song.durationMs, 200);

  // Unedited tags follow the file; content held by another song answers none.
  store.songs[adopted.songId].tagsEdited = false;
  const QString flac = copyFixture("tone.flac", "third.flac");
  ASSERT_TRUE(vt::await(adopter.refreshSongFromFile(adopted.songId, {flac, "third.flac", std::nullopt})));
  EXPECT_EQ(store.songs[adopted.songId].title, "FLAC Tone");
  const QString mine = copyFixture("tone.ogg", "mine.ogg");
  adopt({mine});
  // The ogg now belongs to the song adopted from it just above. Letting this song take it over
  // would leave two songs with the same content.
  EXPECT_FALSE(vt::await(adopter.refreshSongFromFile(adopted.songId, {mine, "mine.ogg", std::nullopt})));
  // An id without a song answers none as well and doesn't throw.
  EXPECT_FALSE(vt::await(adopter.refreshSongFromFile(999, {mine, "mine.ogg", std::nullopt})));
}

}  // namespace
