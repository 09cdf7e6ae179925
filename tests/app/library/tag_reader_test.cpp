/*
 * Runs the tag reader on real audio fixtures, on small MP3 files built from ID3 frames and on
 * damaged files, and checks what it extracts or that it gives up quietly. The fixture table ties
 * each file's expected tags to its track number, so one loop can check them all. Further tests
 * cover which embedded picture is chosen, that reading and hashing cause no write events in a
 * watched folder, and that parallel reads answer in the order of the paths. The last two tests
 * check how titles are made from file names and how raw tags are tidied.
 */
#include "app/library/tag_reader.h"
#include "app/library/media_hasher.h"
#include "tests/app/library/id3_builder.h"
#include "tests/app/library/qt_printers.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

using velodia::TagRecord;

namespace {

// Built on the source folder fixed at compile time, so the tests find the fixtures from whatever
// folder they are started in.
QString tagFixture(const QString& name) {
  return QStringLiteral(VELODIA_SOURCE_DIR "/tests/fixtures/audio/") + name;
}

// One fixture with what it should yield. Both duration bounds are inclusive; they are 1 ms either
// side of 200 for some formats and much wider for others.
struct FormatCase {
  const char* file;
  int track;
  bool full;   // album artist and disc number too
  bool cover;  // the fixture carries a cover
  int minMs, maxMs;
};

// Every format of the fixtures: tone.<ext>, track n of disc 2, year 2000 + n.
const FormatCase kTagFormats[] = {
    {"tone.mp3", 1, true, true, 150, 450},    {"tone.m4a", 2, true, true, 150, 450},
    {"tone.aac", 3, true, false, 150, 450},   {"tone.flac", 4, true, true, 199, 201},
    {"tone.wav", 5, true, true, 199, 201},    {"tone.ogg", 6, true, true, 150, 450},
    {"tone.oga", 7, true, true, 199, 201},    {"tone.opus", 8, true, true, 150, 450},
    {"tone.aif", 9, true, true, 199, 201},    {"tone.aiff", 10, true, true, 199, 201},
    {"tone.caf", 11, false, false, 199, 201},
};

TEST(ReadFileTags, EveryFixtureFormat) {
  for (const FormatCase& c : kTagFormats) {
    SCOPED_TRACE(c.file);
    const std::optional<TagRecord> tags = velodia::readFileTags(tagFixture(c.file));
    ASSERT_TRUE(tags.has_value());
    // For "tone.mp3" the part after the dot gives "MP3", so the title should be "MP3 Tone"; as
    // track 1 its year should be 2001.
    const QString ext = QString(c.file).section('.', 1).toUpper();
    EXPECT_EQ(tags->title, ext + " Tone");
    EXPECT_EQ(tags->artist, "Fixture Artist");
    EXPECT_EQ(tags->album, "Fixture Album");
    EXPECT_EQ(tags->albumArtist, c.full ? std::optional<QString>("Fixture Band") : std::nullopt);
    EXPECT_EQ(tags->trackNumber, c.track);
    EXPECT_EQ(tags->discNumber, c.full ? std::optional<qint64>(2) : std::nullopt);
    EXPECT_EQ(tags->year, 2000 + c.track);
    EXPECT_EQ(tags->genre, "Rock");
    EXPECT_GE(tags->durationMs, c.minMs);
    EXPECT_LE(tags->durationMs, c.maxMs);
    EXPECT_EQ(tags->pictureBytes.has_value(), c.cover);
    if (c.cover) {
      // The front cover (red PNG) wins over the back cover listed before it.
      EXPECT_EQ(tags->pictureMime, "image/png");
      const QImage image = QImage::fromData(*tags->pictureBytes);
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.size(), QSize(16, 16));
      // Looks at a pixel near the centre and asks for clearly red, not for one exact colour, which
      // is enough to tell this picture from another.
      EXPECT_GT(qRed(image.pixel(8, 8)), 200);
      EXPECT_LT(qBlue(image.pixel(8, 8)), 50);
    }
  }
}

TEST(ReadFileTags, BadFilesAnswerNoneOrWhatCanBeRead) {
  QTemporaryDir dir;
  // The file is closed when f goes out of scope on return, so the bytes are on disk by the time
  // the returned path is read.
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
  };
  QFile mp3(tagFixture("tone.mp3"));
  ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
  const QByteArray whole = mp3.readAll();
  QByteArray random;
  // Noise that is the same in every run: the product wraps as an unsigned number, and the low 8
  // bits after the shift are kept. For i = 1 that is 324027, which leaves 187.
  for (int i = 0; i < 4096; ++i) random.append(char((i * 2654435761u) >> 13));

  EXPECT_FALSE(velodia::readFileTags(dir.filePath("missing.mp3")).has_value());
  for (const char* ext : {"mp3", "aac", "caf", "flac", "m4a", "ogg", "wav", "opus", "aiff"}) {
    const auto empty = velodia::readFileTags(write(QStringLiteral("empty.") + ext, {}));
    // No answer and an empty record are both accepted, as long as no title or duration is made up.
    if (empty) {
      EXPECT_TRUE(empty->title.isEmpty() && empty->durationMs == 0) << ext;
    }
    const auto noise = velodia::readFileTags(write(QStringLiteral("noise.") + ext, random));
    // The duration is left unchecked here; only a title read out of noise would be wrong.
    if (noise) {
      EXPECT_TRUE(noise->title.isEmpty()) << ext;
    }
  }
  // Cut inside the ID3 tag and inside the audio: never a crash.
  velodia::readFileTags(write("cut1.mp3", whole.left(200)));
  velodia::readFileTags(write("cut2.mp3", whole.left(whole.size() / 2)));
  QFile flac(tagFixture("tone.flac"));
  ASSERT_TRUE(flac.open(QIODevice::ReadOnly));
  velodia::readFileTags(write("cut.flac", flac.readAll().left(3000)));
  for (const char* name : {"tone.caf", "tone.aac", "tone.m4a"}) {
    QFile f(tagFixture(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Cuts after 4 and 40 bytes and in the middle. The casts give all three the type of
    // bytes.size(), which the braced list needs. The answers are dropped, since it is enough that
    // each call returns.
    for (qsizetype cut : {qsizetype(4), qsizetype(40), bytes.size() / 2})
      velodia::readFileTags(write(QStringLiteral("cut%1.").arg(cut) + name, bytes.left(cut)));
  }
}

TEST(ReadFileTags, APictureThatIsNoFrontCoverStillCounts) {
  namespace vt = velodia::testing;
  QTemporaryDir dir;
  const QString path = dir.filePath("back.mp3");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // In ID3 picture type 4 is the back cover and 0 is "other". With no front cover (type 3) the
  // first of the two listed is expected.
  f.write(
      vt::id3({vt::pictureFrame("image/png", 4, "back-bytes"), vt::pictureFrame("image/jpeg", 0, "other")}) +
      vt::bareMp3Audio());
  f.close();
  const auto tags = velodia::readFileTags(path);
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(tags->pictureBytes, QByteArray("back-bytes"));
  EXPECT_EQ(tags->pictureMime, "image/png");
}

TEST(ReadFileTags, APictureAboveTheCapIsLeftOutAndTheNextOneTaken) {
  namespace vt = velodia::testing;
  QTemporaryDir dir;
  const QString path = dir.filePath("huge.mp3");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // One byte above the limit. As a front cover it would otherwise win, so getting "small" shows
  // that its size ruled it out.
  const QByteArray huge(velodia::kMaxPictureBytes + 1, 'x');
  f.write(vt::id3({vt::pictureFrame("image/jpeg", 3, huge), vt::pictureFrame("image/png", 4, "small")}) +
          vt::bareMp3Audio());
  f.close();
  const auto tags = velodia::readFileTags(path);
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(tags->pictureBytes, QByteArray("small"));
}

// The program's own reads of a file in a watched folder raise no
// close-after-write: otherwise the watcher would queue the folder again and
// the import would feed itself.
TEST(ReadFileTags, ReadingWakesNoWatcher) {
  QTemporaryDir dir;
  QStringList paths;
  for (const char* name : {"tone.mp3", "tone.flac", "tone.m4a", "tone.ogg", "tone.aac", "tone.caf"}) {
    paths.append(dir.filePath(name));
    // Copied before the watch is set up, so the writes made by copying are not counted.
    ASSERT_TRUE(QFile::copy(tagFixture(name), paths.last()));
  }
  // Left in blocking mode, so the read below waits for events instead of failing when none are
  // there yet.
  const int fd = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, QFile::encodeName(dir.path()).constData(), IN_CLOSE_WRITE | IN_CREATE), 0);
  for (const QString& path : paths) {
    EXPECT_TRUE(velodia::readFileTags(path).has_value()) << path.toStdString();
    // Hashing is the other way the import reads a file, so it is held to the same rule.
    velodia::hashFile(path, {"sha256", "sha1"});
  }
  QFile sentinel(dir.filePath("sentinel"));
  // Creating this file raises an event after all those the reads could have caused. Events arrive
  // in order, so once its name shows up nothing earlier is outstanding, and no timeout is needed.
  ASSERT_TRUE(sentinel.open(QIODevice::WriteOnly));  // an event that ends the check
  QStringList closedAfterWrite;
  bool done = false;
  while (!done) {
    // Aligned for inotify_event because the bytes are read in place through a pointer of that
    // type.
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in length: a fixed header, then len bytes of padded name. Stepping by the
      // header alone would land inside the name.
      at += ssize_t(sizeof(inotify_event) + event->len);
      const QString name = QFile::decodeName(event->name);
      if (name == "sentinel")
        done = true;
      else if (event->mask & IN_CLOSE_WRITE)
        closedAfterWrite.append(name);
    }
  }
  ::close(fd);
  EXPECT_TRUE(closedAfterWrite.isEmpty()) << closedAfterWrite.join(", ").toStdString();
}

TEST(ReadTagsOnWorkers, OneAnswerPerPathInOrderAcrossChunks) {
  QStringList paths;
  // Missing and real files take turns: even places expect nothing and odd ones a record, so
  // answers shifted by one place would show.
  for (int i = 0; i < 23; ++i) paths.append(tagFixture(i % 2 ? "tone.flac" : "missing.mp3"));
  const auto answers = velodia::testing::await(velodia::readTagsOnWorkers(paths));
  ASSERT_EQ(answers.size(), 23);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(answers[i].has_value(), i % 2 == 1) << i;
  EXPECT_TRUE(velodia::testing::await(velodia::readTagsOnWorkers({})).isEmpty());
}

TEST(TitleFromFileName, Table) {
  // Only the last extension goes, and a leading dot does not start one. Underscores become spaces
  // and the ends are trimmed: "_x_.wav" gives "x". Where nothing would be left, as with "__.mp3",
  // the whole name is kept.
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"01_My_Song.flac", "01 My Song"},
      {".mp3", ".mp3"},
      {"__.mp3", "__.mp3"},
      {"a.b.c.mp3", "a.b.c"},
      {"  Spaced  .ogg", "Spaced"},
      {"NoDot", "NoDot"},
      {".hidden.mp3", ".hidden"},
      {"_x_.wav", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(velodia::titleFromFileName(c.name), c.title) << c.name;
}

TEST(NormalizeTags, TrimsDropsBlanksAndFallsBackToTheFileName) {
  TagRecord tags;
  tags.title = "   ";
  tags.artist = "  Ana  ";
  tags.album = " ";
  tags.genre = "";
  tags.trackNumber = 3;
  tags.durationMs = 1234;
  tags.pictureBytes = QByteArray("x");
  tags.pictureMime = "image/png";
  // A blank title is replaced by one made from the file name, while a blank album or genre becomes
  // absent. Numbers pass through unchanged, and the picture is dropped together with its type.
  const TagRecord n = velodia::normalizeTags(tags, "My_Song.mp3");
  EXPECT_EQ(n.title, "My Song");
  EXPECT_EQ(n.artist, "Ana");
  EXPECT_FALSE(n.album.has_value());
  EXPECT_FALSE(n.genre.has_value());
  EXPECT_EQ(n.trackNumber, 3);
  EXPECT_EQ(n.durationMs, 1234);
  EXPECT_FALSE(n.pictureBytes.has_value());
  EXPECT_FALSE(n.pictureMime.has_value());
}

}  // namespace
