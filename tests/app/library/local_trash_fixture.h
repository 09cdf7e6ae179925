/*
 * Runs LocalTrash against throwaway folders, so a test can check the disk, the database and the
 * host's state after each step. addSong() puts one song in three places: files on disk, rows in
 * library_file_model and an entry in the fake host's map. A move goes through the client and the
 * hub to the scripted channel, which moves real files or fails as told, while the receipts land in
 * the same database as the rows. A move with receipts stays open to undo until the test advances
 * the manual clock.
 */
#pragma once

// The Trash over the real freedesktop Trash (in a temporary XDG_DATA_HOME),
// the real host handler behind a message hub, a real library-index database
// and songs held in memory.

#include "app/core/clock.h"
#include "app/library/local_trash.h"
#include "app/library/local_trash_client.h"
#include "app/library/trash_receipt_store.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "host/channels/trash_channel.h"
#include "host/platform/freedesktop_trash.h"
#include "seam/messenger.h"
#include "tests/support/await.h"
#include "tests/support/rows_song_lookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velodia::testing {

// The host's handler, with faults on request.
class ScriptedTrashChannel : public host::ChannelHandler {
 public:
  // refuse answers an error before any file is moved; shortReply moves the files and then leaves
  // out the last answer. Both touch only the trash method, so a restore still reaches the real
  // handler while a fault is set.
  enum class Fault { none, refuse, shortReply };
  Fault fault = Fault::none;
  int trashCalls = 0;

  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override {
    if (call.method == QLatin1String("trash")) ++trashCalls;
    if (call.method == QLatin1String("trash") && fault == Fault::refuse) {
      // The message holds a path, which lets a test see that the log line carries the code alone.
      result.error(QStringLiteral("busy"), QStringLiteral("/secret/path"));
      return;
    }
    if (call.method == QLatin1String("trash") && fault == Fault::shortReply) {
      // Moves every file but answers one entry short.
      seam::ValueList answer;
      // Held here: toList() answers into the value it is called on.
      const seam::Value paths = call.argument.toMap().value(QStringLiteral("paths"));
      for (const seam::Value& path : paths.toList()) {
        const auto inTrash = host::trash::moveToTrash(path.toText());
        answer.append(inTrash ? seam::Value(*inTrash) : seam::Value());
      }
      // Two paths give one entry. With no paths the answer is already empty, and removeLast() must
      // not be called on an empty list.
      if (!answer.isEmpty()) answer.removeLast();
      result.success(answer);
      return;
    }
    real_.handle(call, result);
  }

 private:
  host::TrashChannel real_;
};

// Keeps the songs in memory but reads the library roots from the real table, so LocalTrash sees
// what addRoot() wrote. The store is not owned and must outlive this host.
class FakeTrashHost : public LocalTrashHost {
 public:
  explicit FakeTrashHost(TrashReceiptStore* store) : store_(store) {}
  QMap<qint64, SongModelData> songs;
  QSet<qint64> trashing;
  // One entry per call, so a test can tell one batch of two songs from two batches of one.
  QList<QSet<qint64>> dequeued;
  QList<QSet<qint64>> removed;
  int refreshes = 0;
  bool queueFails = false;

  Task<QList<LibraryRootRow>> libraryRoots() override { return store_->libraryRootRows(); }
  RowsSongLookup lookup{[this] { return songs.values(); }};
  const SongLookup& songLookup() override { return lookup; }
  Task<void> refreshImportState() override {
    ++refreshes;
    return readyTask();
  }
  void publishTrashingSongs(QSet<qint64> ids) override { trashing = ids; }
  Task<void> songsRemoved(QSet<qint64> ids) override {
    removed.append(ids);
    for (qint64 id : ids) songs.remove(id);
    return readyTask();
  }
  Task<void> removeSongsFromQueueCommand(QSet<qint64> ids) override {
    dequeued.append(ids);
    // The ids are recorded before the failure, and the error travels in the returned task instead
    // of being thrown by the call.
    if (queueFails) return Task<void>::fromException(std::runtime_error("player"));
    return readyTask();
  }

 private:
  TrashReceiptStore* store_;
};

// Member order matters: dir comes first and is destroyed last, after the database inside it, and
// hub comes before the client that is built from it.
struct LocalTrashFixture : ::testing::Test {
  QTemporaryDir dir;
  QByteArray savedHome = qgetenv("HOME");
  QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
  QString music;
  QString appFolder;
  seam::MessageHub hub;
  std::shared_ptr<ScriptedTrashChannel> channel = std::make_shared<ScriptedTrashChannel>();
  std::unique_ptr<LibraryIndexDatabase> database;
  std::unique_ptr<TrashReceiptStore> store;
  std::unique_ptr<FakeTrashHost> host;
  LocalTrashClient client{hub.app()};
  ManualClock clock{1'750'000'000'000};
  std::unique_ptr<LocalTrash> trash;
  qint64 nextSong = 1;

  void SetUp() override {
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    // In test mode QStandardPaths ignores XDG_DATA_HOME, so the mode has to be off for the Trash
    // to land in the temporary folder.
    QStandardPaths::setTestModeEnabled(false);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data")));
    music = dir.filePath("music");
    appFolder = dir.filePath("Velodia");
    QDir().mkpath(music);
    QDir().mkpath(appFolder);
    host::installChannel(hub.host(), QStringLiteral("velodia/trash"), channel);
    database = std::make_unique<LibraryIndexDatabase>(dir.filePath("db"));
    store = std::make_unique<TrashReceiptStore>(database.get());
    host = std::make_unique<FakeTrashHost>(store.get());
    // adopter() is virtual and is called here rather than in a constructor, so the override of a
    // derived fixture runs with its own members already built.
    trash = std::make_unique<LocalTrash>(host.get(), store.get(), &client, adopter(), &clock);
    addRoot("r1", music, LibraryRootKind::folder, true);
    addRoot("app", appFolder, LibraryRootKind::velodia, true);
  }
  void TearDown() override {
    // Goes first, while the host, the store and whatever adopter() returned still exist.
    trash.reset();
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", savedHome);
    // qgetenv() gives a null array for a variable that was not set; such a variable is removed
    // again instead of being left empty.
    if (savedDataHome.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", savedDataHome);
  }
  virtual FileAdopter* adopter() { return nullptr; }

  void sql(const QString& statement, SqlArgs args = {}) {
    await(database->run([statement, args](SqliteConnection& c) { c.execute(statement, args); }));
  }
  void addRoot(const QString& id, const QString& path, LibraryRootKind kind, bool available) {
    sql("INSERT INTO library_root_model (id, kind, path, display_name, available, added_at) VALUES (?, ?, ?, "
        "?, ?, ?)",
        {id, libraryRootKindName(kind), path, QFileInfo(path).fileName(), available, qint64(1)});
  }
  // A song with one file per relative path under the root.
  qint64 addSong(const QString& rootId, const QStringList& relativePaths, const QString& origin = "folder",
                 const QString& fileHash = {}) {
    SongModelData song;
    song.id = nextSong++;
    song.fileName = QString("%1.mp3").arg(song.id, 32, 10, QChar('0'));
    // Song 1 gets forty times the letter b, while its file rows get forty times the digit 1 as
    // sha1. Both are made up and match no bytes on disk; the link between a row and its song is
    // file_key, which holds song.fileName.
    song.fileHash = fileHash.isEmpty() ? QString(40, QChar(char16_t(u'a' + song.id))) : fileHash;
    song.sourceName = relativePaths.value(0);
    song.title = song.sourceName;
    song.hasFile = true;
    host->songs.insert(song.id, song);
    const QString rootPath = rootId == "app" ? appFolder : music;
    for (const QString& rel : relativePaths) {
      const QString path = rootPath + "/" + rel;
      QDir().mkpath(QFileInfo(path).path());
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("tune of " + rel.toUtf8());
      f.close();
      // Read after the file is closed, so the row agrees with the disk: a.mp3 holds 13 bytes, 8 of
      // "tune of " and 5 of its name.
      const QFileInfo info(path);
      sql("INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, file_key, "
          "origin, seen_at)"
          " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          {rootId, rel, info.size(), info.lastModified().toMSecsSinceEpoch(),
           QString(40, QChar('0' + int(song.id % 10))), song.fileName, origin, qint64(5)});
    }
    return song.id;
  }
  QList<LibraryTrashReceiptRow> receipts() { return await(store->trashReceipts()); }
  QList<LibraryFileRow> fileRows() {
    return await(database->run([](SqliteConnection& c) {
      return selectRows<LibraryFileRow>(c, "SELECT * FROM library_file_model ORDER BY id");
    }));
  }
  QStringList trashedFiles() const { return QDir(dir.filePath("data/Trash/files")).entryList(QDir::Files); }
  // Lets the five seconds pass and waits for the settle to finish.
  void passSettleDelay() {
    clock.advance(LocalTrash::kSettleDelayMs);
    // The timer only starts the settle, which goes on in tasks. The wait looks at the published
    // set of trashing songs and ends at once if that is already empty.
    EXPECT_TRUE(waitUntil([&] { return host->trashing.isEmpty(); }));
    drainEvents();
  }
};

}  // namespace velodia::testing
