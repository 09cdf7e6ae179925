/*
 * Checks that file names, which are plain bytes on Linux, survive the way into a QString and back
 * even when they are not valid UTF-8, and that files with such names can be measured and opened
 * through the decoded path.
 */
#include "app/core/file_name_bytes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace velodia;

TEST(FileNameBytes, AnyNameComesBackAsTheSameBytes) {
  struct Case {
    QByteArray bytes;
    bool raw;  // holds bytes that are not UTF-8
  };
  const Case cases[] = {
      {"plain.mp3", false},
      {"Can\xc3\xa7\xc3\xa3o.flac", false},          // UTF-8
      {"\xf0\x9f\x8e\xb5 note.ogg", false},          // a pair of surrogates in UTF-16
      {"\xef\xbf\xbd real replacement.mp3", false},  // U+FFFD itself
      {"Can\xe7\xe3o.mp3", true},                    // Latin-1
      {"\xff\xfe", true},
      {"cut \xe2\x82", true},            // a sequence cut short
      {"\xc0\xaf overlong", true},       // an overlong "/"
      {"\xed\xa0\x80 surrogate", true},  // an encoded surrogate
      {"\xf4\x90\x80\x80 too high", true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.toHex().toStdString());
    // For "Can\xe7\xe3o.mp3", \xe7 would open a three-byte sequence but \xe3 is no continuation
    // byte, so the name counts as raw and must still encode to the same bytes. Valid names must
    // also equal Qt's own decoding.
    const QString name = decodeFileNameBytes(c.bytes);
    EXPECT_EQ(encodeFileNameBytes(name), c.bytes);
    EXPECT_EQ(holdsRawFileNameBytes(name), c.raw);
    if (!c.raw) {
      EXPECT_EQ(name, QString::fromUtf8(c.bytes));
    }
  }
  // Distinct names stay distinct (QFile::decodeName maps both to U+FFFD).
  EXPECT_NE(decodeFileNameBytes("a\xe7"), decodeFileNameBytes("a\xe3"));
}

TEST(FileNameBytes, FilesWithRawNamesAreReachable) {
  QTemporaryDir dir;
  const QByteArray native = QFile::encodeName(dir.path()) + "/Can\xe7\xe3o.mp3";
  // Created through the system call, so the raw bytes reach the file system without passing
  // through the functions under test.
  const int fd = ::open(native.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  const QString path = decodeFileNameBytes(native);
  EXPECT_EQ(regularFileSize(path), 3);
  QFile file;
  ASSERT_TRUE(openForReading(file, path));
  EXPECT_EQ(file.readAll(), "abc");
  // A directory exists but is not a regular file, so it gives no size, just as a missing path
  // does.
  EXPECT_FALSE(regularFileSize(dir.path()).has_value());
  EXPECT_FALSE(regularFileSize(dir.filePath("missing")).has_value());
}
