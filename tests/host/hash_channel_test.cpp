/*
 * Checks the file digests both through the hash channel and by calling the digest function
 * directly. The fixture writes files into a temporary directory, and the expected values are
 * either published digests or computed over the same bytes in memory. The tests cover sizes around
 * the read piece, digests left out on request, calls made in sequence and in parallel, and the
 * replies for paths or messages that cannot be used. Three error codes are kept apart: "args" for
 * a badly formed call, "not_found" for a path that gives no readable file, and "bad_message" for
 * bytes that do not decode.
 */
#include "host/channels/hash_channel.h"
#include "host/platform/file_digest.h"
#include "tests/host/channel_harness.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host = velodia::host;
namespace seam = velodia::seam;
namespace vt = velodia::testing;
using seam::MethodReply;
using seam::Value;
using vt::args;

namespace {

const QString kHashChannel = QStringLiteral("velodia/hash");

struct HashChannelTest : ::testing::Test {
  QTemporaryDir dir;
  vt::ChannelHarness harness;

  void SetUp() override { harness.install(kHashChannel, std::make_shared<host::HashChannel>()); }

  // Writes the file and returns its path. An existing file of that name is replaced, and the QFile
  // closes on return, so the content is complete before anything reads it.
  QString write(const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }

  MethodReply digests(const Value& argument) {
    return harness.call(kHashChannel, QStringLiteral("digests"), argument);
  }
  // Names neither digest, which asks for both.
  MethodReply digests(const QString& path) { return digests(args({{"path", path}})); }
};

// The expected digest in lower-case hex, taken over the whole content at once and so without any
// piece boundaries.
QString hex(const QByteArray& content, QCryptographicHash::Algorithm algorithm) {
  return QString::fromLatin1(QCryptographicHash::hash(content, algorithm).toHex());
}

TEST_F(HashChannelTest, KnownDigestsOfEmptyInputAndAbc) {
  // The digests are written out, so this test does not lean on a second computation being right.
  struct Case {
    QByteArray content;
    QString sha1;
    QString sha256;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : cases) {
    const MethodReply reply = digests(write(QStringLiteral("f"), c.content));
    ASSERT_TRUE(reply.isSuccess()) << c.content.constData();
    EXPECT_EQ(reply.value, Value(seam::ValueMap{{"sha1", c.sha1}, {"sha256", c.sha256}}));
  }
}

TEST_F(HashChannelTest, PieceBoundariesGiveTheDigestsOfTheWholeFile) {
  // Exactly one piece, one byte over, and several pieces.
  for (qsizetype size : {qsizetype(1) << 20, (qsizetype(1) << 20) + 1, qsizetype(3) * (1 << 20) + 12345}) {
    // Left unfilled because the loop sets each byte. The shift changes the pattern every 512
    // bytes: byte 0 is 0 and byte 512 is 1, so the blocks are not plain repeats of the first.
    QByteArray content(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) content[i] = char((i * 131) ^ (i >> 9));
    const MethodReply reply = digests(write(QStringLiteral("big"), content));
    ASSERT_TRUE(reply.isSuccess()) << size;
    EXPECT_EQ(reply.value.toMap().value("sha1"), Value(hex(content, QCryptographicHash::Sha1))) << size;
    EXPECT_EQ(reply.value.toMap().value("sha256"), Value(hex(content, QCryptographicHash::Sha256))) << size;
  }
}

TEST_F(HashChannelTest, FilesDigestedOneAfterAnotherOnOneThreadEachGetTheirOwnDigests) {
  // The read buffer stays with the thread: a short file after a long one must
  // not see the long one's bytes, nor a long one after a short one.
  const auto content = [](qsizetype size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed) ^ (i >> 9));
    return bytes;
  };
  // Long, short, empty, long, short: the sizes go both down and up, and the seeds keep the
  // generated contents different.
  const QByteArray files[] = {content(3 * (1 << 20) + 12345, 1), QByteArray("abc"), QByteArray(),
                              content((1 << 20) + 1, 2), content(4096, 3)};
  for (int i = 0; i < int(std::size(files)); ++i) {
    const QString path = write(QStringLiteral("f%1").arg(i), files[i]);
    // Called directly and not through the channel, so all the files are read on this one thread.
    const host::FileDigests d = host::digestFile(QFile::encodeName(path), true, true);
    ASSERT_FALSE(d.failure) << i;
    EXPECT_EQ(d.sha1, hex(files[i], QCryptographicHash::Sha1)) << i;
    EXPECT_EQ(d.sha256, hex(files[i], QCryptographicHash::Sha256)) << i;
  }
}

TEST_F(HashChannelTest, AnswersOnlyTheDigestsAsked) {
  const QString path = write(QStringLiteral("abc"), "abc");
  // A null Value stands for a key left out of the call, as the inserts below show. The last case
  // therefore covers both a text and a missing key, and each counts as asked.
  struct Case {
    Value sha1;
    Value sha256;
    QStringList keys;
  } cases[] = {
      {Value(false), Value(true), {"sha256"}},
      {Value(true), Value(false), {"sha1"}},
      {Value(false), Value(false), {}},
      // Anything but a boolean counts as asked.
      {Value("no"), Value(), {"sha1", "sha256"}},
  };
  for (const Case& c : cases) {
    seam::ValueMap argument{{"path", path}};
    if (!c.sha1.isNull()) argument.insert("sha1", c.sha1);
    if (!c.sha256.isNull()) argument.insert("sha256", c.sha256);
    const MethodReply reply = digests(argument);
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value.toMap().keys(), c.keys);
    // Asking for neither digest must still answer a map, an empty one, and not null.
    EXPECT_TRUE(reply.value.isMap());
  }
}

TEST_F(HashChannelTest, MalformedCallsAnswerArgsNotNotImplemented) {
  for (const Value& argument : {Value(), Value("/tmp/x"), Value(seam::ValueList{}), args({{"path", 12}}),
                                args({{"file", "/tmp/x"}})}) {
    const MethodReply reply = digests(argument);
    EXPECT_TRUE(reply.isError());
    EXPECT_EQ(reply.code, "args");
  }
  // "digest" is no method of this channel, and its well-formed argument does not change that.
  EXPECT_TRUE(harness.call(kHashChannel, "digest", args({{"path", "/tmp/x"}})).isNotImplemented());
}

TEST_F(HashChannelTest, PathsThatNameNoReadableFileAnswerNotFound) {
  // Only the FIFO itself is made, with no writer, so opening it for a plain read would wait.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
  QDir(dir.path()).mkdir("folder");
  // The whole string is "abc", a NUL and "x", while the file written next is just "abc".
  const QString nul = dir.filePath("abc") + QChar(u'\0') + QStringLiteral("x");
  write(QStringLiteral("abc"), "abc");
  const QString cases[] = {
      dir.filePath("missing"),
      dir.filePath("line\nbreak"),
      QStringLiteral("relative/abc"),
      QStringLiteral("abc"),
      QString(),
      dir.filePath("folder"),
      // A FIFO would block a reader for ever; a device would never end.
      dir.filePath("fifo"),
      QStringLiteral("/dev/zero"),
      // Cut at the NUL this would name an existing file.
      nul,
  };
  for (const QString& path : cases) {
    // A handler that blocks on one of these ends in the harness's time limit, which throws, so the
    // test fails instead of hanging.
    const MethodReply reply = digests(path);
    EXPECT_TRUE(reply.isError()) << path.toStdString();
    EXPECT_EQ(reply.code, "not_found") << path.toStdString();
  }
}

TEST_F(HashChannelTest, UnreadableFileAnswersNotFound) {
  // Permission bits do not stop root from reading, so the case cannot be set up there.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const QString path = write(QStringLiteral("locked"), "abc");
  QFile::setPermissions(path, {});
  EXPECT_EQ(digests(path).code, "not_found");
}

TEST_F(HashChannelTest, NamesWithNewlinesAndOddBytesAreHashedOrRefusedExactly) {
  // A name with a newline is a valid name and is hashed.
  const MethodReply withNewline = digests(write(QStringLiteral("two\nlines"), "abc"));
  ASSERT_TRUE(withNewline.isSuccess());
  EXPECT_EQ(withNewline.value.toMap().value("sha1"), Value("a9993e364706816aba3e25717850c26c9cd0d89d"));

  // A name that is not UTF-8 cannot be spelled in a channel text; its nearest
  // spelling names no file.
  const QByteArray raw = QFile::encodeName(dir.path()) + "/odd\xff.mp3";
  // Created with the system call, as the name has to reach the file system byte for byte and a
  // QString cannot hold it.
  const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(digests(QFile::decodeName(raw)).code, "not_found");
  ::unlink(raw.constData());  // QTemporaryDir cannot spell the name to remove it

  // Bytes that are not UTF-8 inside the call never reach the handler.
  QByteArray call = seam::codec::encodeCall({"digests", args({{"path", "/tmp/PLACEHOLDER"}})});
  // Replaced after encoding, because the encoder takes text only. Both strings are 11 bytes long
  // (3 letters and 8 bytes for the new one), so any length stored in the message stays right.
  call.replace("PLACEHOLDER", "odd\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8");
  std::optional<MethodReply> got;
  // Sent as raw bytes on the hub, since a MethodChannel would encode the call itself.
  harness.hub.app()->send(kHashChannel, call,
                          [&](const QByteArray& bytes) { got = seam::codec::decodeReply(bytes); });
  ASSERT_TRUE(vt::runUntil([&] { return got.has_value(); }));
  EXPECT_EQ(got->code, "bad_message");
}

TEST_F(HashChannelTest, OverlappingCallsEachGetTheirOwnAnswer) {
  // Sized before the calls go out, since each callback writes to its own index through a reference
  // to this vector.
  std::vector<std::optional<MethodReply>> replies(8);
  for (int i = 0; i < 8; ++i) {
    // Both length and letter differ per call: file 0 is 100000 times 'a', file 1 is 100001 times
    // 'b'. A reply that went to the wrong call would show a different digest.
    const QString path = write(QStringLiteral("f%1").arg(i), QByteArray(100000 + i, char('a' + i)));
    seam::MethodChannel(harness.hub.app(), kHashChannel)
        .invoke("digests", args({{"path", path}, {"sha1", false}}),
                [&replies, i](const MethodReply& r) { replies[i] = r; });
  }
  // The event loop is first run here, after all eight calls have been sent, so their answers are
  // awaited together.
  ASSERT_TRUE(vt::runUntil([&] {
    return std::all_of(replies.begin(), replies.end(), [](const auto& r) { return r.has_value(); });
  }));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(replies[i]->value.toMap().value("sha256"),
              Value(hex(QByteArray(100000 + i, char('a' + i)), QCryptographicHash::Sha256)));
}

}  // namespace
