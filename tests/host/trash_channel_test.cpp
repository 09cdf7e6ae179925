/*
 * Moves real files to the Trash and back through the trash channel, inside a temporary home. A
 * test usually writes a song, passes it to trashPaths, and hands the place it gets back to
 * restoreItems together with the original path. Both methods answer with a list in the order of
 * the request, so one bad entry shows up in its own position, while a malformed request fails as a
 * whole with the code "args". HOME and XDG_DATA_HOME belong to the whole process, so SetUp
 * replaces them and TearDown puts them back for the tests that follow.
 */
#include "host/channels/trash_channel.h"
#include "host/platform/freedesktop_trash.h"
#include "tests/host/channel_harness.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace host = velodia::host;
namespace seam = velodia::seam;
namespace vt = velodia::testing;
using seam::MethodReply;
using seam::Value;
using seam::ValueList;
using seam::ValueMap;
using vt::args;

namespace {

const QString kTrashChannel = QStringLiteral("velodia/trash");

// The Trash lives in a temporary XDG_DATA_HOME. QFile::moveToTrash finds it
// through QStandardPaths, whose test mode would point elsewhere, and only uses
// the home Trash for files on the home volume, so HOME moves there too.
struct TrashChannelTest : ::testing::Test {
  QTemporaryDir dir;
  vt::ChannelHarness harness;
  // Read while the fixture is constructed, which comes before SetUp changes the variables.
  QByteArray savedHome = qgetenv("HOME");
  QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
  QString trash;
  QString music;

  void SetUp() override {
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    QStandardPaths::setTestModeEnabled(false);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data")));
    // Only the path is worked out here; the folder itself appears with the first file that is
    // trashed.
    trash = dir.filePath("data/Trash");
    music = dir.filePath("music");
    ASSERT_TRUE(QDir().mkpath(music));
    harness.install(kTrashChannel, std::make_shared<host::TrashChannel>());
  }
  void TearDown() override {
    // Test mode goes back on for whatever runs later in the same process.
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", savedHome);
    // A null value means the variable was not set at all, which differs from being set to nothing,
    // so it is removed again.
    if (savedDataHome.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", savedDataHome);
  }

  // Opening for writing empties an existing file, so a second call on the same path replaces its
  // content. The path is returned so a test can create and name a file in one line.
  QString write(const QString& path, const QByteArray& content) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }
  // The marker keeps a file that cannot be opened apart from one that is empty.
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // The Trash keeps each file in files/ and a note of its origin in info/ under the same name:
  // files/song.flac goes with info/song.flac.trashinfo.
  QString infoOf(const QString& inTrash) const {
    return trash + "/info/" + QFileInfo(inTrash).fileName() + ".trashinfo";
  }

  MethodReply trashPaths(const ValueList& paths) {
    return harness.call(kTrashChannel, "trash", args({{"paths", paths}}));
  }
  MethodReply restoreItems(const ValueList& items) {
    return harness.call(kTrashChannel, "restore", args({{"items", items}}));
  }
  // "from" is the place inside the Trash and "to" the path the file should return to.
  static Value item(const QString& from, const QString& to) { return ValueMap{{"from", from}, {"to", to}}; }
};

TEST_F(TrashChannelTest, TrashAnswersOnePlacePerPathInOrder) {
  const QString song = write(music + "/song.flac", "tune");
  QDir(music).mkdir("album");
  // Only the first of the five can be trashed. The missing files, the relative path and the folder
  // each leave a null in their position, and the call still succeeds.
  const MethodReply reply = trashPaths({song, QString(music + "/missing.flac"), "relative.flac",
                                        QString(music + "/album"), QString(music + "/a\nb.flac")});
  ASSERT_TRUE(reply.isSuccess());
  const ValueList answer = reply.value.toList();
  ASSERT_EQ(answer.size(), 5);
  EXPECT_EQ(answer[0], Value(trash + "/files/song.flac"));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(answer[i].isNull()) << i;
  EXPECT_FALSE(QFile::exists(song));
  EXPECT_EQ(read(answer[0].toText()), "tune");
  EXPECT_TRUE(QFile::exists(infoOf(answer[0].toText())));
  // Folders are never trashed through here.
  EXPECT_TRUE(QDir(music + "/album").exists());

  // An empty request is valid and gets an empty list, not an error.
  EXPECT_EQ(trashPaths({}).value, Value(ValueList{}));
}

TEST_F(TrashChannelTest, RestorePutsTheFileBackAndDropsItsInfo) {
  // A line break is legal in a Linux file name, so such a song has to survive the way there and
  // back.
  const QString song = write(music + "/two\nlines.flac", "tune");
  const QString inTrash = trashPaths({song}).value.toList().value(0).toText();
  ASSERT_FALSE(inTrash.isEmpty());
  ASSERT_TRUE(QFile::exists(infoOf(inTrash)));

  EXPECT_EQ(restoreItems({item(inTrash, song)}).value, Value(ValueList{true}));
  EXPECT_EQ(read(song), "tune");
  EXPECT_FALSE(QFile::exists(inTrash));
  // An info file left without its file would be a dead entry in the Trash, so it has to go along
  // with the restore.
  EXPECT_FALSE(QFile::exists(infoOf(inTrash)));
}

TEST_F(TrashChannelTest, RestoreRecreatesAFolderThatWasDeleted) {
  QDir(music).mkpath("artist/album");
  const QString song = write(music + "/artist/album/song.flac", "tune");
  const QString inTrash = trashPaths({song}).value.toList().value(0).toText();
  // Removes both levels, artist and album, so the restore has to rebuild the whole chain of
  // folders and not just the last one.
  ASSERT_TRUE(QDir(music + "/artist").removeRecursively());
  EXPECT_EQ(restoreItems({item(inTrash, song)}).value, Value(ValueList{true}));
  EXPECT_EQ(read(song), "tune");
}

TEST_F(TrashChannelTest, RestoreNeverReplacesAnExistingFile) {
  const QString song = write(music + "/song.flac", "old");
  const QString inTrash = trashPaths({song}).value.toList().value(0).toText();
  // A new file takes the old path while the first one is in the Trash, as when a song is
  // downloaded again.
  write(song, "new");
  EXPECT_EQ(restoreItems({item(inTrash, song)}).value, Value(ValueList{false}));
  EXPECT_EQ(read(song), "new");
  // A refused restore leaves the file and its info in the Trash, so it can be tried again once the
  // path is free.
  EXPECT_EQ(read(inTrash), "old");
  EXPECT_TRUE(QFile::exists(infoOf(inTrash)));
}

TEST_F(TrashChannelTest, TheMoveItselfRefusesATargetThatAppearedAfterTheCheck) {
  // The check before the move cannot see a file made in between; the rename
  // must refuse it on its own.
  const QString from = write(dir.filePath("from"), "trashed");
  const QString to = write(dir.filePath("to"), "made in between");
  EXPECT_FALSE(host::trash::renameWithoutReplacing(QFile::encodeName(from), QFile::encodeName(to)));
  EXPECT_EQ(read(from), "trashed");
  EXPECT_EQ(read(to), "made in between");
  // The same source moves without trouble to a free name, which shows that the refusal above came
  // from the existing target.
  EXPECT_TRUE(
      host::trash::renameWithoutReplacing(QFile::encodeName(from), QFile::encodeName(dir.filePath("free"))));
  EXPECT_EQ(read(dir.filePath("free")), "trashed");
}

TEST_F(TrashChannelTest, RestoreAnswersFalsePerBadItem) {
  const QString a = write(music + "/a.flac", "a");
  const QString b = write(music + "/b.flac", "b");
  // The first place is used by the bad items and the second by the good one, so the test can tell
  // that only b.flac moved.
  const ValueList inTrash = trashPaths({a, b}).value.toList();
  QDir(music).mkdir("folder");
  const MethodReply reply = restoreItems({
      item("", a),                                   // empty "from"
      ValueMap{{"from", inTrash[0]}},                // no "to"
      ValueMap{{"from", 1}, {"to", a}},              // "from" not a text
      item(inTrash[0].toText(), "relative/a.flac"),  // relative "to"
      item(trash + "/files/none.flac", a),           // nothing to restore
      item(music + "/folder", music + "/moved"),     // a folder
      item(inTrash[1].toText(), b),                  // fine
  });
  // The good item comes last on purpose: six failures before it must not end the loop.
  EXPECT_EQ(reply.value, Value(ValueList{false, false, false, false, false, false, true}));
  EXPECT_TRUE(QFile::exists(inTrash[0].toText()));
  EXPECT_TRUE(QDir(music + "/folder").exists());
  EXPECT_EQ(read(b), "b");
}

TEST_F(TrashChannelTest, MalformedArgumentsAnswerArgsAndMoveNothing) {
  const QString song = write(music + "/song.flac", "tune");
  // One wrong element spoils the whole list: a number among the paths, or a bare text among the
  // items, rejects the call even though the entry before it is valid. That differs from an item
  // map with bad fields, which only answers false in its position.
  const struct {
    QString method;
    Value argument;
  } cases[] = {
      {"trash", {}},
      {"trash", args({{"paths", song}})},
      {"trash", args({{"paths", ValueList{song, 3}}})},
      {"restore", {}},
      {"restore", args({{"items", ValueMap{{"from", song}, {"to", QString(song + "2")}}}})},
      {"restore", args({{"items", ValueList{item(song, song + "2"), song}}})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(harness.call(kTrashChannel, c.method, c.argument).code, "args") << c.method.toStdString();
  // The song is named in several of the rejected calls, so finding it intact shows that the
  // arguments are checked before anything moves.
  EXPECT_EQ(read(song), "tune");
  EXPECT_TRUE(harness.call(kTrashChannel, "empty", {}).isNotImplemented());
}

}  // namespace
