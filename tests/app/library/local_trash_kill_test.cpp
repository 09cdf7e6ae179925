// A Trash move and its undo killed around each of their steps while another
// program holds the write lock of the library index: the next start finishes
// or rolls back what was under way, and a song that came back keeps its id.

#include "tests/app/library/local_trash_fixture.h"
#include "tests/support/test_child.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>

namespace vt = velodia::testing;
using velodia::LibraryTrashReceiptRow;

namespace {

// The host's handler that stops at one point of one method and says so on
// its output, then waits for a line on its input (which never comes before
// the kill).
class PausingTrashChannel : public velodia::host::ChannelHandler {
 public:
  explicit PausingTrashChannel(QString stopAt) : stopAt_(std::move(stopAt)) {}
  void handle(const velodia::seam::MethodCall& call, const velodia::seam::MethodResult& result) override {
    pause(call.method + "-asked");
    real_.handle(call, result);
    pause(call.method + "-done");
  }

 private:
  void pause(const QString& point) {
    if (point != stopAt_) return;
    std::printf("%s\n", qPrintable(point));
    std::fflush(stdout);
    char line[16];
    [[maybe_unused]] char* read = std::fgets(line, sizeof line, stdin);
  }
  QString stopAt_;
  velodia::host::TrashChannel real_;
};

// Moves the song to the Trash and, when asked, undoes the move at once.
int trashChild(const QJsonObject& args) {
  const QString dir = args["dir"].toString();
  qputenv("HOME", QFile::encodeName(dir));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir + "/data"));
  QStandardPaths::setTestModeEnabled(false);
  velodia::seam::MessageHub hub;
  velodia::host::installChannel(hub.host(), QStringLiteral("velodia/trash"),
                                std::make_shared<PausingTrashChannel>(args["stopAt"].toString()));
  velodia::LibraryIndexDatabase database(dir + "/db");
  velodia::TrashReceiptStore store(&database);
  vt::FakeTrashHost host(&store);
  velodia::SongModelData song;
  song.id = args["songId"].toInteger();
  song.fileName = args["fileName"].toString();
  song.fileHash = args["fileHash"].toString();
  song.hasFile = true;
  host.songs.insert(song.id, song);
  velodia::LocalTrashClient client(hub.app());
  velodia::ManualClock clock(1'750'000'000'000);
  velodia::LocalTrash trash(&host, &store, &client, nullptr, &clock);
  const velodia::TrashOutcome outcome = vt::await(trash.moveSongsToSystemTrash({song.id}), 60000);
  if (args["undo"].toBool()) vt::await(trash.undoTrashMove(outcome), 60000);
  return 0;
}
const bool kTrashChildRegistered = vt::registerTestChild("trash-step", trashChild);

struct KillCase {
  const char* stopAt;
  bool undo;
  bool fileBack;  // in its folder after the next start, else in the Trash
  const char* receipt;  // the receipt's state after the next start; none when dropped
};

struct LocalTrashKill : vt::LocalTrashFixture {};

TEST_F(LocalTrashKill, TheNextStartFinishesOrRollsBackWhatAKillCutShort) {
  const KillCase cases[] = {
      {"trash-asked", false, true, nullptr},
      {"trash-done", false, false, "settled"},
      {"restore-asked", true, false, "settled"},
      {"restore-done", true, true, "restored"},
  };
  int round = 0;
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.stopAt);
    const QString name = QString("song%1.mp3").arg(round++);
    const qint64 id = addSong("r1", {name});
    const velodia::SongModelData song = host->songs.value(id);
    std::unique_ptr<QProcess> child = vt::startTestChild(
        "trash-step",
        {{"dir", dir.path()},
         {"stopAt", c.stopAt},
         {"undo", c.undo},
         {"songId", id},
         {"fileName", song.fileName},
         {"fileHash", song.fileHash}},
        QProcess::ForwardedErrorChannel);
    ASSERT_TRUE(vt::waitUntilQuietly([&] { return child->canReadLine() || child->state() == QProcess::NotRunning; }));
    ASSERT_EQ(child->readLine().trimmed(), QByteArray(c.stopAt));

    // Another program takes the write lock. Stopped before a file moves, the
    // child is killed there; stopped after, it goes on into its next write,
    // waits for the lock and is killed there (or just before it).
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dir.filePath("db/library.sqlite")).constData(), &other,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(other, 5000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    if (QByteArray(c.stopAt).endsWith("-done")) {
      child->write("go\n");
      child->waitForBytesWritten();
    }
    child->kill();
    child->waitForFinished();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // The next start.
    trash = std::make_unique<velodia::LocalTrash>(host.get(), store.get(), &client, nullptr, &clock);
    vt::await(trash->settleLeftoverReceipts());

    EXPECT_EQ(QFile::exists(music + "/" + name), c.fileBack);
    EXPECT_EQ(trashedFiles().contains(name), !c.fileBack);
    EXPECT_EQ(host->songs.contains(id), c.fileBack);
    bool indexed = false;
    for (const velodia::LibraryFileRow& row : fileRows())
      if (row.relativePath == name) {
        indexed = true;
        EXPECT_EQ(row.fileKey, song.fileName);
      }
    EXPECT_EQ(indexed, c.fileBack);
    QStringList states;
    for (const LibraryTrashReceiptRow& r : receipts())
      if (r.originalPath == music + "/" + name) states.append(r.state);
    EXPECT_EQ(states, c.receipt ? QStringList{c.receipt} : QStringList{});
  }
}

}  // namespace
