/*
 * Checks the folder walk against real files and links in a temporary directory. A test lays out
 * its files through Tree, calls walkFolder with a root and a list of excluded paths, and compares
 * the relative paths that come back. Two flags are told apart: ok stays true when a subfolder
 * can't be read, while complete turns false. One-byte files are enough, because listing goes by
 * name and not by content.
 */
#include "app/library/folder_walk.h"
#include "tests/app/library/qt_printers.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using velodia::FolderWalkResult;
using velodia::walkFolder;

namespace {

struct Tree {
  QTemporaryDir dir;
  QString root() const { return dir.path(); }
  QString path(const QString& rel) const { return dir.filePath(rel); }
  // A failed ASSERT here ends this helper, not the test that called it. Parent folders are made
  // first, so rel may be nested.
  void file(const QString& rel, const QByteArray& bytes = "x") const {
    QDir().mkpath(QFileInfo(path(rel)).path());
    QFile f(path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  void folder(const QString& rel) const { QDir().mkpath(path(rel)); }
};

QStringList relativePaths(const FolderWalkResult& result) {
  QStringList out;
  for (const auto& f : result.files) out.append(f.relativePath);
  return out;
}

TEST(FolderWalk, ListsAudioByExtensionAndSkipsHiddenBundlesAndOtherFiles) {
  Tree t;
  // Song.MP3 shows that the extension matches in any case, and Keep.part.d that .part counts
  // against a folder only at the end of its name.
  const QStringList listed{"Song.MP3", "a.m4a",  "b.aac", "c.flac", "d.wav", "e.ogg",
                           "f.oga",    "g.opus", "h.aif", "i.aiff", "j.caf", "Keep.part.d/k.mp3"};
  // A skipped folder takes good audio names with it: Tool.APP/x.mp3 is left out because of the
  // folder, not because of the file.
  const QStringList unlisted{".Song.mp3",
                             ".Hidden/x.mp3",
                             "Photos Library.photoslibrary/x.mp3",
                             "Tool.APP/x.mp3",
                             "Album.part/x.mp3",
                             "track.part",
                             "notes.txt",
                             "voice.amr",
                             "x.bundle/y.flac",
                             "z.crdownload/y.wav",
                             "Lib.musiclibrary/a.mp3",
                             "noext"};
  for (const QString& rel : listed + unlisted) t.file(rel);
  const FolderWalkResult result = walkFolder(t.root(), {});
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.complete);
  QStringList found = relativePaths(result);
  // Which files are listed matters here, not their order, so both sides are sorted.
  found.sort();
  QStringList expected = listed;
  expected.sort();
  EXPECT_EQ(found, expected);
}

TEST(FolderWalk, BreadthFirstWithSizesAndSlashJoinedRelativePaths) {
  Tree t;
  // The deepest file is made first, so the expected order has to come from the walk: depth 0, then
  // 1, then 2. One file per level leaves the order among siblings open.
  t.file("A/B/c.flac", "12345");
  t.file("top.mp3", "1");
  t.file("A/mid.mp3", "12");
  const FolderWalkResult result = walkFolder(t.root(), {});
  ASSERT_EQ(result.files.size(), 3);
  EXPECT_EQ(relativePaths(result), (QStringList{"top.mp3", "A/mid.mp3", "A/B/c.flac"}));
  EXPECT_EQ(result.files[2].size, 5);
  // The root given with a trailing slash answers the same relative paths.
  EXPECT_EQ(relativePaths(walkFolder(t.root() + "/", {})), relativePaths(result));
}

TEST(FolderWalk, ModificationTimeIsFlooredToMilliseconds) {
  Tree t;
  t.file("song.mp3");
  // Entry 0 is the access time and entry 1 the modification time. 123'999'000 ns is 123.999 ms,
  // which must become 123; rounding would give 124.
  struct timespec times[2] = {{1'700'000'000, 123'999'000}, {1'700'000'000, 123'999'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(t.path("song.mp3")).constData(), times, 0), 0);
  const FolderWalkResult result = walkFolder(t.root(), {});
  ASSERT_EQ(result.files.size(), 1);
  EXPECT_EQ(result.files[0].modifiedMs, 1'700'000'000'123);
  // Negative times are floored too: -1 gives -1, where plain integer division would give 0, and
  // -1001 gives -2.
  EXPECT_EQ(velodia::microsToMillis(-1), -1);
  EXPECT_EQ(velodia::microsToMillis(-1000), -1);
  EXPECT_EQ(velodia::microsToMillis(-1001), -2);
}

TEST(FolderWalk, RootsThatAreMissingOrFilesAnswerNotOk) {
  Tree t;
  t.file("file.mp3");
  for (const QString& root : {t.path("missing"), t.path("file.mp3")}) {
    const FolderWalkResult result = walkFolder(root, {});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(result.files.isEmpty());
  }
}

TEST(FolderWalk, RootLinkIsWalkedButLinksInsideAreNotFollowed) {
  Tree t;
  t.file("real/in.mp3");
  t.file("elsewhere/target.mp3");
  ASSERT_EQ(::symlink(QFile::encodeName(t.path("elsewhere/target.mp3")).constData(),
                      QFile::encodeName(t.path("real/link.mp3")).constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(t.path("elsewhere")).constData(),
                      QFile::encodeName(t.path("real/linkdir")).constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(t.path("real")).constData(),
                      QFile::encodeName(t.path("rootlink")).constData()),
            0);
  // Paths are relative to the link given as root. Following link.mp3 or linkdir would add a second
  // entry to the list.
  const FolderWalkResult result = walkFolder(t.path("rootlink"), {});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(relativePaths(result), QStringList{"in.mp3"});
}

TEST(FolderWalk, ExcludedSubtreesAndTheRootsOwnNameAreNotTested) {
  Tree t;
  t.file(".Root.app/Sub/inner.mp3");
  t.file(".Root.app/outer.mp3");
  const QString root = t.path(".Root.app");
  // The exclusion is spelled with /./ and a trailing slash, so it matches Sub only if paths are
  // normalised before they are compared.
  const FolderWalkResult result = walkFolder(root, {root + "/./Sub/"});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(relativePaths(result), QStringList{"outer.mp3"});
}

TEST(FolderWalk, UnreadableSubfolderMakesTheListingIncomplete) {
  // Permission bits don't stop the superuser, so the folder would be read and the listing would be
  // complete.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  Tree t;
  t.file("ok.mp3");
  t.file("locked/hidden.mp3");
  ASSERT_TRUE(QFile::setPermissions(t.path("locked"), QFileDevice::WriteOwner));
  const FolderWalkResult result = walkFolder(t.root(), {});
  // Permissions come back before the expectations run, so QTemporaryDir can empty and delete the
  // folder at the end.
  QFile::setPermissions(t.path("locked"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(result.ok);
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(relativePaths(result), QStringList{"ok.mp3"});
}

TEST(FolderWalk, RunsOnAWorker) {
  Tree t;
  t.file("x/y.ogg");
  const FolderWalkResult result = velodia::testing::await(velodia::walkFolderOnWorker(t.root(), {}));
  EXPECT_EQ(relativePaths(result), QStringList{"x/y.ogg"});
}

TEST(RelativeToRoot, PrefixOrPathArithmetic) {
  const struct {
    const char* root;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/music", "/music/A/b.mp3", "A/b.mp3"},
      {"/music/", "/music/A/b.mp3", "A/b.mp3"},
      {"/music/sub", "/music/other/b.mp3", "../other/b.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(velodia::relativeToRoot(c.root, c.path), c.expected) << c.path;
}

}  // namespace
