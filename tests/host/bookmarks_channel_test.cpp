/*
 * Drives the bookmark channel from the App end of a hub against real folders in a temporary
 * directory. The bytes that create answers go back into resolve, which gives the path and whether
 * it is stale, or a map describing the error. Access can start only for a path that resolve has
 * answered before, so the order of calls matters in the access test. The fixture installs a new
 * handler for each test, and no resolved path carries over.
 */
#include "host/channels/bookmarks_channel.h"
#include "tests/host/channel_harness.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace host = velodia::host;
namespace seam = velodia::seam;
namespace vt = velodia::testing;
using seam::MethodReply;
using seam::Value;
using vt::args;

namespace {

const QString kBookmarksChannel = QStringLiteral("velodia/bookmarks");

struct BookmarksChannelTest : ::testing::Test {
  QTemporaryDir dir;
  vt::ChannelHarness harness;
  QString folder;

  void SetUp() override {
    harness.install(kBookmarksChannel, std::make_shared<host::BookmarksChannel>());
    // The accented name takes every test that uses the folder through the path's text encoding.
    folder = dir.filePath("Música");
    ASSERT_TRUE(QDir().mkdir(folder));
  }

  MethodReply call(const QString& method, const Value& argument = {}) {
    return harness.call(kBookmarksChannel, method, argument);
  }
  QByteArray create(const QString& path) {
    const MethodReply reply = call("create", args({{"path", path}}));
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(reply.isSuccess());
    EXPECT_TRUE(reply.value.isBytes());
    return reply.value.toBytes();
  }
  MethodReply resolve(const QByteArray& bytes) { return call("resolve", args({{"bytes", bytes}})); }
  Value startAccess(const QString& path) { return call("startAccess", args({{"path", path}})).value; }
};

TEST_F(BookmarksChannelTest, ResolvesItsOwnBookmarkFresh) {
  const MethodReply reply = resolve(create(folder));
  ASSERT_TRUE(reply.isSuccess());
  EXPECT_EQ(reply.value, Value(seam::ValueMap{{"path", folder}, {"stale", false}}));
}

TEST_F(BookmarksChannelTest, ReplacedFolderIsStaleAndGoneFolderIsAnErrorMap) {
  const QByteArray bytes = create(folder);
  // Keep the old folder so that the new one cannot take its inode.
  ASSERT_TRUE(QDir().rename(folder, dir.filePath("old")));
  // Same path, different folder: the bookmark still resolves, but says that it is stale.
  ASSERT_TRUE(QDir().mkdir(folder));
  EXPECT_EQ(resolve(bytes).value, Value(seam::ValueMap{{"path", folder}, {"stale", true}}));

  ASSERT_TRUE(QDir(folder).removeRecursively());
  const MethodReply gone = resolve(bytes);
  // A folder that is gone is a successful reply whose value carries the error; code 2 is ENOENT.
  ASSERT_TRUE(gone.isSuccess());
  EXPECT_EQ(gone.value, Value(seam::ValueMap{{"error", "posix"}, {"code", 2}}));
}

TEST_F(BookmarksChannelTest, DamagedBytesAnswerAnErrorMap) {
  QByteArray truncated = create(folder);
  // Chopping all but ten bytes from the end leaves the first ten.
  truncated.chop(truncated.size() - 10);
  QByteArray bent = create(folder);
  bent[0] = 'x';
  QByteArray relative = create(folder);
  // The first 20 bytes stay as create wrote them, and a path without a leading slash follows.
  relative.truncate(20);
  relative.append("rel/path");
  QByteArray notUtf8 = create(folder);
  // The byte 0xff occurs nowhere in valid UTF-8.
  notUtf8.append("\xff");
  for (const QByteArray& bytes : {QByteArray(), QByteArray("garbage"), truncated, bent, relative, notUtf8}) {
    const MethodReply reply = resolve(bytes);
    ASSERT_TRUE(reply.isSuccess());
    // Map keys come sorted, hence "code" before "error"; the comparison also rules out a path
    // beside the error.
    EXPECT_EQ(reply.value.toMap().keys(), (QStringList{"code", "error"})) << bytes.toHex().constData();
    EXPECT_EQ(reply.value.toMap().value("error"), Value("bookmark"));
  }
}

TEST_F(BookmarksChannelTest, ArgumentErrors) {
  for (const Value& argument : {Value(), Value("/x"), args({{"path", ""}}), args({{"path", 3}})})
    EXPECT_EQ(call("create", argument).code, "args");
  for (const Value& argument : {Value(), args({{"bytes", "text"}})})
    EXPECT_EQ(call("resolve", argument).code, "args");
  EXPECT_TRUE(call("renew", args({{"path", folder}})).isNotImplemented());
}

TEST_F(BookmarksChannelTest, CreateOfAPathThatNamesNothingAnswersCreate) {
  // The number in the message is the errno: 2 (ENOENT) for absolute paths that name nothing, 22
  // (EINVAL) for a relative path or one holding a NUL. Cut at its NUL, the last path would name
  // the existing folder.
  struct Case {
    QString path;
    QString message;
  } cases[] = {
      {dir.filePath("missing"), "posix 2"},
      {dir.filePath("line\nbreak"), "posix 2"},
      {"relative/folder", "posix 22"},
      {folder + QChar(u'\0'), "posix 22"},
  };
  for (const Case& c : cases) {
    const MethodReply reply = call("create", args({{"path", c.path}}));
    EXPECT_EQ(reply.code, "create") << c.path.toStdString();
    EXPECT_EQ(reply.message, c.message) << c.path.toStdString();
  }
}

TEST_F(BookmarksChannelTest, FolderNamesWithNewlinesRoundTrip) {
  const QString odd = dir.filePath("a\nb ☂");
  ASSERT_TRUE(QDir().mkdir(odd));
  EXPECT_EQ(resolve(create(odd)).value.toMap().value("path"), Value(odd));
}

TEST_F(BookmarksChannelTest, AccessStartsOnlyForResolvedPathsAndStopsAtOnce) {
  // The folder exists, but nothing has been resolved yet, so access is refused.
  EXPECT_EQ(startAccess(folder), Value(false));
  EXPECT_EQ(call("startAccess").value, Value(false));
  // Called for its effect on the handler, which from here on knows the path.
  resolve(create(folder));
  EXPECT_EQ(startAccess(folder + "/"), Value(false));  // spelled as resolve answered it only
  EXPECT_EQ(startAccess(folder), Value(true));
  EXPECT_EQ(startAccess(folder), Value(true));
  const MethodReply stop = call("stopAccess", args({{"path", folder}}));
  EXPECT_TRUE(stop.isSuccess());
  EXPECT_TRUE(stop.value.isNull());
  // Starts are not paired with stops: after two starts and one stop, a further stop also answers
  // null.
  EXPECT_TRUE(call("stopAccess", args({{"path", folder}})).value.isNull());
  EXPECT_TRUE(call("stopAccess").isSuccess());
  // Stopping ends the access but does not forget that the path was resolved.
  EXPECT_EQ(startAccess(folder), Value(true));
}

}  // namespace
