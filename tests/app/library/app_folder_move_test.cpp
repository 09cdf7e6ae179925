/*
 * Moves files into an app folder made of real temporary folders and looks at what is on disk
 * afterwards: the name chosen, the bytes, the source and any hidden remains. It also covers the
 * sweep that clears half-finished copies, which are known by their name prefix.
 */
#include "app/library/app_folder.h"
#include "app/library/app_folder_names.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

namespace vt = velodia::testing;
using velodia::AppFolder;

// Makes the parent folders first, so a test can name a nested path at once, and returns the path
// for use as a source.
QString appMoveWrite(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return path;
}

// A missing file reads as empty, so comparing with real bytes also proves that the file is there.
QByteArray appMoveRead(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names in a folder, hidden ones included.
QStringList appMoveNames(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

TEST(AppFolderMoveTest, MovesUnderAFreeNameWithinAndAcrossFileSystems) {
  QTemporaryDir app;
  QTemporaryDir sameDisk;
  // /dev/shm is another file system than the temporary folder here, so the
  // rename fails there and the copy runs.
  QTemporaryDir otherDisk(QStringLiteral("/dev/shm/velodia-move-XXXXXX"));
  struct Case {
    const char* name;
    // A pointer, since QTemporaryDir cannot be copied into the table.
    QTemporaryDir* source;
  } cases[] = {{"same file system", &sameDisk}, {"other file system", &otherDisk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.source->isValid()) GTEST_SKIP() << "no second file system";
    // Each case gets its own folder, so 2 is the first free number in both.
    const QString folder = app.filePath(c.name);
    appMoveWrite(folder + "/Song.mp3", "already here");
    const QString from = appMoveWrite(c.source->filePath("dl.part"), "new bytes");
    const QString placed = vt::await(AppFolder::moveIntoAppFolder(from, folder, "Song.mp3"));
    EXPECT_EQ(placed, folder + "/Song (2).mp3");
    EXPECT_EQ(appMoveRead(placed), "new bytes");
    EXPECT_EQ(appMoveRead(folder + "/Song.mp3"), "already here");
    EXPECT_FALSE(QFile::exists(from));
    // No hidden copy stays behind.
    EXPECT_EQ(appMoveNames(folder), (QStringList{"Song (2).mp3", "Song.mp3"}));
  }
}

TEST(AppFolderMoveTest, AFailedMoveLeavesTheSourceAndNoFile) {
  QTemporaryDir app;
  QTemporaryDir source;
  const QString from = appMoveWrite(source.filePath("dl.part"), "bytes");
  // Never created: the move reports the missing folder instead of making it. The source survives
  // and serves for the second move.
  const QString missingFolder = app.filePath("not/made");
  EXPECT_THROW(vt::await(AppFolder::moveIntoAppFolder(from, missingFolder, "Song.mp3")),
               velodia::AppFolderFileException);
  EXPECT_EQ(appMoveRead(from), "bytes");
  // A name that tries to climb out is cleaned into one of the folder.
  const QString placed = vt::await(AppFolder::moveIntoAppFolder(from, app.path(), "../Song.mp3"));
  // Had the dots been kept, the parent path would end in them and differ from the folder's.
  EXPECT_EQ(QFileInfo(placed).path(), app.path());
}

TEST(AppFolderMoveTest, LeftoversOfInterruptedMovesGoAndNothingElse) {
  QTemporaryDir app;
  // Two leftovers at different depths give the count of 2. The other hidden file lacks the prefix
  // and stays.
  appMoveWrite(app.filePath("A/B/.velodia-move-1f"), "half");
  appMoveWrite(app.filePath(".velodia-move-2"), "half");
  appMoveWrite(app.filePath("A/B/Song.mp3"), "song");
  appMoveWrite(app.filePath("A/.hidden"), "other");
  EXPECT_EQ(vt::await(AppFolder::removeMoveLeftovers(app.path())), 2);
  EXPECT_EQ(appMoveNames(app.filePath("A/B")), QStringList{"Song.mp3"});
  EXPECT_EQ(appMoveNames(app.filePath("A")), QStringList{".hidden"});
  // A folder that does not exist has nothing to remove and is no error.
  EXPECT_EQ(vt::await(AppFolder::removeMoveLeftovers(app.filePath("gone"))), 0);
}

}  // namespace
