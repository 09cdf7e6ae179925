/*
 * Supplies the fakes and fixtures that upload tests run on: a catalogue in memory or read from a
 * device's client, song files in a folder, and an engine wired over them. UploadRig owns the
 * database, clock, catalogue and files and hands the engine plain pointers, so a test can change
 * them directly between calls. Database work runs as jobs on the database and is awaited, which
 * lets the helpers be used like ordinary synchronous functions.
 */
#pragma once

#include "app/cloud/media/upload_engine.h"
#include "app/cloud/media/upload_engine_pass.h"
#include "app/core/clock.h"
#include "app/library/media_hasher.h"
#include "app/playback/playback_ports.h"
#include "app/storage/app_database.h"
#include "tests/app/cloud/media/catalog_net_rig.h"
#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace velodia::testing {

// The account catalogue in memory; records each media step it is asked for.
class FakeBackupCatalog : public BackupCatalogAccess {
 public:
  Catalog catalog;
  QList<QStringList> appliedScopes;

  Catalog currentCatalog() const override { return catalog; }
  // Nothing is written to the library; the finished task lets the caller go straight on.
  Task<void> applyCatalogMedia(QStringList contentIds) override {
    appliedScopes.append(contentIds);
    return readyTask();
  }
  // Entries are folded into the present catalogue instead of replacing it, so repeated calls build
  // it up.
  void add(const QList<CatalogEntry>& entries) { catalog = foldCatalogEntries(catalog, entries).catalog; }
};

// The engine's catalogue side over a device's catalogue client.
class DeviceBackupCatalog : public BackupCatalogAccess {
 public:
  // The client is borrowed and has to outlive this object.
  explicit DeviceBackupCatalog(CatalogClient* client) : client_(client) {}
  QList<QStringList> applied;
  Catalog currentCatalog() const override { return client_->catalog(); }
  Task<void> applyCatalogMedia(QStringList contentIds) override {
    // Sorted so that comparisons do not depend on the order in which the ids were asked for.
    contentIds.sort();
    applied.append(contentIds);
    return readyTask();
  }

 private:
  CatalogClient* client_;
};

// The device's upload pass over a song folder, where thumbnails lie by artwork key.
inline std::unique_ptr<UploadPass> makeDeviceUploadPass(UploadEngine& engine, CatalogNetDevice& device,
                                                        QString dir) {
  // The pass gets plain pointers to the engine and to parts of the device, so both must outlive
  // it.
  UploadPassServices services;
  services.api = device.api.get();
  services.transfer = device.transfer.get();
  services.catalog = device.catalog.get();
  // The folder is captured by value because the callback outlives this function. The disk is not
  // looked at: a missing thumbnail still gets a path.
  services.thumbnailPath = [dir](QString key) -> Task<QString> {
    return readyTask(QString(dir + "/" + key + "_256.png"));
  };
  return std::make_unique<UploadPass>(&engine, services);
}

// A song of this computer with its file, as the engine finds it.
struct BackupSong {
  QString fileName;
  qint64 size = 0;
  QString sha1;
  QString contentId;
  std::optional<QString> artworkKey;
};
// Makes the database row alone and marks it as having a file; the caller has to write that file
// under the same name.
inline void insertBackupSong(AppDatabase& database, const BackupSong& song) {
  await(database.run([song](SqliteConnection& c) {
    c.execute(
        "INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, duration_ms, title, "
        "added_at, content_id, has_file, artwork_key) VALUES (?, ?, ?, 'mp3', ?, 1000, ?, 1600000000, ?, 1, "
        "?)",
        {song.fileName, song.sha1, song.fileName, song.size, song.fileName, song.contentId,
         SqlValue(song.artworkKey)});
  }));
}

// Song files in one folder, by file name; records what was asked for.
class FolderSongFiles : public SongFiles {
 public:
  QString folder;
  QStringList asked;

  bool isOnDisk(const QString& fileName) const override { return QFile::exists(folder + "/" + fileName); }
  Task<QStringList> resolvePaths(QStringList fileNames) override {
    QStringList paths;
    for (const QString& name : fileNames) {
      // Recorded before the check, so missing files are listed too.
      asked.append(name);
      // One path for each name in the same order, with an empty string for a missing file, so
      // callers can match by position.
      paths.append(isOnDisk(name) ? folder + "/" + name : QString());
    }
    return readyTask(paths);
  }
};

class RigFileRoots : public FileRootIndex {
 public:
  QHash<QString, QStringList> roots;
  // A key that is not listed has no roots, since value() then answers an empty list.
  QStringList rootIdsOf(const QString& fileKey) const override { return roots.value(fileKey); }
};

// This computer's options over preferences in memory, with roots excluded.
struct RigComputerOptions {
  std::shared_ptr<MemoryPreferences> backend = std::make_shared<MemoryPreferences>();
  PreferencesStore preferences{backend};
  std::unique_ptr<ComputerBackupOptionsStore> store;

  explicit RigComputerOptions(const QStringList& excluded) {
    // Stored as the text of a JSON array, such as ["r1"], and put in place before the store is
    // built over it.
    backend->content.insert("desktop_backup_excluded_roots",
                            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(excluded)).toJson()));
    store = std::make_unique<ComputerBackupOptionsStore>(SettingsStore(preferences));
  }
};

// Padding to five digits keeps text order equal to number order from 0 to 99999. Stamp 1 begins
// with 1700000000001, a millisecond after the start of the UploadRig clock.
inline QString uploadRigStamp(int n) {
  return QStringLiteral("17000000%1-0000-").arg(n, 5, 10, QLatin1Char('0')) + QString(32, QLatin1Char('a'));
}

// Has the 64 hex digits of a SHA-256: 1 gives 63 times c followed by 1.
inline QString uploadRigContentId(int n) {
  return QString::number(n).rightJustified(64, QLatin1Char('c'));
}

struct UploadRig {
  // Member order matters. The engine points to the members above it, so it is built last and
  // destroyed first, and the folder outlives the database opened in it.
  QTemporaryDir dir;
  AppDatabase database{dir.path()};
  ManualClock clock{1'700'000'000'000};
  FakeBackupCatalog catalog;
  MediaHasher hasher{nullptr};
  FolderSongFiles files;
  UploadEngine engine{{&database, &clock, &catalog, &hasher, &files}};

  UploadRig() {
    QDir(dir.path()).mkpath("songs");
    files.folder = dir.path() + "/songs";
    // A throwaway file: commits need not reach the disk.
    exec("PRAGMA synchronous = OFF");
  }

  template <typename F>
  auto sql(F work) {
    return await(database.run(std::move(work)));
  }
  // The query must yield a row, as count(*) does, because the result is read without a check.
  qint64 scalar(const QString& query) {
    return sql([query](SqliteConnection& c) { return c.selectOne(query)->at(0).toInt(); });
  }
  void exec(const QString& statement) {
    sql([statement](SqliteConnection& c) { c.executeScript(statement); });
  }

  // Tests fill these fields by position, so a field inserted in the middle would shift their
  // values.
  struct Song {
    QString fileName;
    std::optional<QString> contentId;
    qint64 size = 100;
    qint64 addedAtSecs = 1'600'000'000;
    bool favourite = false;
    bool hasFile = true;
    QString fileHash;  // the file name's own when empty
  };
  // Puts no file on disk: hasFile sets just the column. A favourite is dated with the song's added
  // time.
  qint64 addSong(const Song& song) {
    return sql([song](SqliteConnection& c) {
      c.execute(
          "INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, duration_ms, "
          "title, "
          "added_at, favorited_at, content_id, has_file) VALUES (?, ?, ?, 'mp3', ?, 1000, ?, ?, ?, ?, ?)",
          {song.fileName, song.fileHash.isEmpty() ? QString("h-" + song.fileName) : song.fileHash,
           song.fileName, song.size, song.fileName, song.addedAtSecs,
           song.favourite ? SqlValue(song.addedAtSecs) : SqlValue(), SqlValue(song.contentId), song.hasFile});
      // Read in the same job as the insert, so the id is that of this song.
      return c.lastInsertRowId();
    });
  }
  // Writes a song file and answers its SHA-1 and SHA-256.
  std::pair<QString, QString> writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(files.folder + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Closing flushes the data, so a reader that opens the path next sees all of it.
    file.close();
    return {QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())};
  }
};

}  // namespace velodia::testing
