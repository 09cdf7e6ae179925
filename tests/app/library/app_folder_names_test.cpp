/*
 * Checks how file names are cleaned, shortened and numbered, and how a name is claimed and filled
 * in the app folder. The pure string functions are tested by tables and limits. The file tests
 * follow the order of real use: uniqueNameInAppFolder claims a name by creating an empty file,
 * then copyIntoAppFolder fills it, or removes it on failure.
 */
#include "app/library/app_folder_names.h"
#include "tests/app/library/qt_printers.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vt = velodia::testing;

namespace {

TEST(CleanFileName, ReservedNamesCharactersDotsAndLength) {
  const QString long300(300, u'a');
  // The part before the first dot decides whether a name is reserved, so aux.tar gets an
  // underscore and CONSOLE does not. A base with nothing left becomes Velodia. The limit of 200
  // bytes includes the extension: 195 letters and the 5 of .flac. The control character case is
  // split into two literals because the hex escape would otherwise swallow the c of ctl.
  const struct {
    QString base;
    QString extension;
    QString expected;
  } cases[] = {
      {"CON", ".mp3", "_CON.mp3"},
      {"aux.tar", ".mp3", "_aux.tar.mp3"},
      {"..", ".mp3", "Velodia.mp3"},
      {"com¹", ".flac", "_com¹.flac"},
      {"CONSOLE", ".mp3", "CONSOLE.mp3"},
      {"a:b\\c", ".mp3", "a_b_c.mp3"},
      {"what? <yes> | \"no\" *", ".ogg", "what_ _yes_ _ _no_ _.ogg"},
      {QString("tab\tand\x01"
               "ctl  x"),
       ".wav", "tab_and_ctl x.wav"},
      {"  many   spaces  ", ".mp3", "many spaces.mp3"},
      {". . .", ".mp3", "Velodia.mp3"},
      {"..hidden..", ".mp3", "hidden.mp3"},
      {"song", ".M-P3!", "song.mp3"},
      {"song", "", "song"},
      {"song", ".", "song"},
      {long300, ".flac", QString(195, u'a') + ".flac"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(velodia::cleanFileName(c.base, c.extension), c.expected) << c.base.toStdString();
  EXPECT_EQ(velodia::sanitizeFileName(std::nullopt, "fallback"), "fallback");
  EXPECT_EQ(velodia::sanitizeFileName(QString(" . "), "fallback"), "fallback");
}

TEST(TruncateUtf8, NeverCutsACodePoint) {
  const QString ascii199(199, u'x');
  // The accented letter takes two bytes: 199 + 2 is over 200, so it goes whole, while 198 + 2 just
  // fits.
  EXPECT_EQ(velodia::truncateUtf8(ascii199 + "é"), ascii199);
  EXPECT_EQ(velodia::truncateUtf8(QString(198, u'x') + "é"), QString(198, u'x') + "é");
  // A four-byte code point (two UTF-16 units) goes whole or not at all.
  const QString clef = QString::fromUcs4(U"\U0001D11E");
  // 197 + 4 is one byte too many, 196 + 4 is exactly 200.
  EXPECT_EQ(velodia::truncateUtf8(QString(197, u'x') + clef), QString(197, u'x'));
  EXPECT_EQ(velodia::truncateUtf8(QString(196, u'x') + clef), QString(196, u'x') + clef);
  EXPECT_EQ(velodia::truncateUtf8("abc. . ", 100), "abc");
  // Three bytes leave a space at the end, which is trimmed after the cut.
  EXPECT_EQ(velodia::truncateUtf8("ab cd", 3), "ab");
}

TEST(NumberedName, BeforeTheLastDot) {
  EXPECT_EQ(velodia::numberedName("song.mp3", 2), "song (2).mp3");
  EXPECT_EQ(velodia::numberedName("a.b.mp3", 3), "a.b (3).mp3");
  EXPECT_EQ(velodia::numberedName("noext", 2), "noext (2)");
  // A leading dot does not start an extension, so the number goes to the end.
  EXPECT_EQ(velodia::numberedName(".mp3", 2), ".mp3 (2)");
}

struct AppFolderTest : ::testing::Test {
  QTemporaryDir dir;
  // Initialised from the member above, so the order of the two matters.
  QString folder = dir.filePath("app");
  void SetUp() override { QDir().mkpath(folder); }
};

TEST_F(AppFolderTest, TakenNamesAreNumberedUntilNoneIsLeft) {
  const QString first = vt::await(velodia::uniqueNameInAppFolder(folder, "/elsewhere/song.mp3"));
  EXPECT_EQ(first, folder + "/song.mp3");
  EXPECT_TRUE(QFileInfo(first).isFile());
  // The empty file holds the name, so the next call finds it taken.
  EXPECT_EQ(QFileInfo(first).size(), 0);
  // The extension is put in lower case before the search, so this name collides with the first
  // one.
  EXPECT_EQ(vt::await(velodia::uniqueNameInAppFolder(folder, "/x/song.MP3")), folder + "/song (2).mp3");
  // With the two names above taken, this fills every number up to 999, the last one tried.
  for (int n = 3; n <= 999; ++n)
    QFile(folder + QStringLiteral("/song (%1).mp3").arg(n)).open(QIODevice::WriteOnly);
  try {
    vt::await(velodia::uniqueNameInAppFolder(folder, "/x/song.mp3"));
    FAIL() << "a name was found";
  } catch (const velodia::AppFolderFileException& e) {
    EXPECT_STREQ(e.what(), "sem nome livre na pasta do Velodia");
    // Running out of names concerns no single file, so the error carries no path.
    EXPECT_TRUE(e.path().isEmpty());
  }
}

TEST_F(AppFolderTest, AMissingFolderFailsAtOnceWithItsOwnError) {
  try {
    vt::await(velodia::uniqueNameInAppFolder(folder + "/gone", "/x/song.mp3"));
    FAIL() << "a name was made";
  } catch (const velodia::AppFolderFileException& e) {
    // The system's own error must come through. Taking it for a taken name would end in the
    // message about no free name.
    EXPECT_EQ(e.osCode(), ENOENT);
    EXPECT_STRNE(e.what(), "sem nome livre na pasta do Velodia");
  }
}

TEST_F(AppFolderTest, CopyStreamsTheBytesAndLeavesNoPartialTarget) {
  QFile source(dir.filePath("source.flac"));
  ASSERT_TRUE(source.open(QIODevice::WriteOnly));
  const QByteArray bytes(3 << 20, 'z');
  source.write(bytes);
  // Closing flushes the buffered bytes, so the copy sees the whole file.
  source.close();
  const QString target = vt::await(velodia::uniqueNameInAppFolder(folder, source.fileName()));
  vt::await(velodia::copyIntoAppFolder(source.fileName(), target));
  QFile copied(target);
  ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
  EXPECT_EQ(copied.readAll(), bytes);

  const QString second = vt::await(velodia::uniqueNameInAppFolder(folder, source.fileName()));
  // The claimed name is an empty file at this point. The failed copy has to remove it, or it would
  // stay as a song without content.
  EXPECT_TRUE(QFileInfo::exists(second));
  EXPECT_THROW(vt::await(velodia::copyIntoAppFolder(dir.filePath("missing.flac"), second)),
               velodia::AppFolderFileException);
  EXPECT_FALSE(QFileInfo::exists(second));
}

TEST_F(AppFolderTest, DeleteLeftoverFileNeverThrows) {
  QFile f(folder + "/left.tmp");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  velodia::deleteLeftoverFile(f.fileName());
  EXPECT_FALSE(f.exists());
  velodia::deleteLeftoverFile(f.fileName());  // already gone
  QDir(folder).mkdir("a-folder");
  velodia::deleteLeftoverFile(folder + "/a-folder");  // logged, left alone
  EXPECT_TRUE(QDir(folder + "/a-folder").exists());
}

}  // namespace
