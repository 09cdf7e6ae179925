/*
 * Runs song downloads against a fake object store with real temporary files, so that tests can
 * look at the bytes, the database rows and what is left on disk. DownloadRig wires the chain: the
 * downloader asks the object store reader, the reader fetches through the HTTP client, and the
 * client writes through a logging writer. A finished file is renamed into the folder library. The
 * writer log is shared by the rig and the writers its client makes, so the byte counts and the
 * room limit span the transfers of one rig. The rig takes the chain down in the reverse order of
 * building it.
 */
#pragma once

#include "app/cloud/media/song_downloader.h"
#include "app/library/media_hasher.h"
#include "app/storage/app_database.h"
#include "tests/support/await.h"
#include "tests/support/fakecloud/media_rig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <cerrno>

namespace velodia {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the enum's own
// namespace. Failed expectations and PrintToString then show the outcome's name.
inline void PrintTo(DownloadOutcome outcome, std::ostream* os) {
  *os << downloadOutcomeName(outcome).toStdString();
}
}  // namespace velodia

namespace velodia::testing {

// The app folder as a plain folder: a finished download is renamed into it
// under its file key.
class FolderDownloadLibrary : public DownloadLibrary {
 public:
  QString folder;
  QHash<QString, QString> placed;  // file key -> path
  // Counts attempts, so a take whose rename fails is counted too.
  int takes = 0;

  Task<QString> pathForFileKey(QString fileKey) override {
    const QString path = placed.value(fileKey);
    // A key that was placed but whose file has since been deleted answers with an empty path, just
    // like an unknown key.
    return readyTask(!path.isEmpty() && QFile::exists(path) ? path : QString());
  }
  Task<void> takeDownloadedFile(QString path, QString fileKey) override {
    ++takes;
    const QString target = folder + u'/' + fileKey;
    // QFile::rename does not overwrite, so an older file under the same key has to go first.
    QFile::remove(target);
    // The failure travels inside the returned task, and `placed` gets no entry for this take.
    if (!QFile::rename(path, target)) return Task<void>::fromException(std::runtime_error("rename"));
    placed.insert(fileKey, target);
    return readyTask();
  }
};

// Counts what a download writes and fails like a full disk once `roomBytes`
// are used up.
struct DownloadWriterLog {
  qint64 written = 0;
  qint64 largestWrite = 0;
  // Empty means no limit. The limit is on the total in `written`, not on one file.
  std::optional<qint64> roomBytes;
};

// Checks the room and counts the bytes, then hands the call to the POSIX writer, so the files on
// disk are real.
class LoggingDownloadWriter : public TransferFileWriter {
 public:
  explicit LoggingDownloadWriter(std::shared_ptr<DownloadWriterLog> log)
      : log_(std::move(log)), inner_(makePosixTransferFileWriter()) {}
  int openAppend(const QString& path) override { return inner_->openAppend(path); }
  int write(const char* data, qint64 size) override {
    // A write that does not fit is refused whole: with 100 bytes of room and 80 written, 30 more
    // fail and leave both counts alone, while 20 more still fit.
    if (log_->roomBytes && log_->written + size > *log_->roomBytes) return ENOSPC;
    log_->written += size;
    log_->largestWrite = std::max(log_->largestWrite, size);
    return inner_->write(data, size);
  }
  int close() override { return inner_->close(); }

 private:
  std::shared_ptr<DownloadWriterLog> log_;
  std::unique_ptr<TransferFileWriter> inner_;
};

// The bytes depend on size and seed alone, so a test can build the same content again. They start
// 'a', 'h', 'o', 'v', 'f' for the default seed. The `i / 251` term shifts the pattern after each
// 251 bytes, so that data put together at a wrong offset is likely to differ.
inline QByteArray downloadRigBytes(qint64 size, char seed = 'a') {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = char(seed + (i * 7 + i / 251) % 23);
  return bytes;
}

inline QString downloadRigSha256(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A downloader into `library` that reads no tags.
inline std::unique_ptr<SongDownloader> makeFolderDownloader(AppDatabase& database, ObjectStoreReader& reader,
                                                            MediaHasher& hasher,
                                                            FolderDownloadLibrary& library,
                                                            QString dataFolder) {
  // These are plain pointers, so the database, reader, hasher and library must outlive the
  // downloader.
  SongDownloader::Services services;
  services.database = &database;
  services.reader = &reader;
  services.hasher = &hasher;
  services.library = &library;
  services.readTags = [](QStringList paths) {
    // One empty result for each path keeps the answer the same length as the question.
    return readyTask(QList<std::optional<TagRecord>>(paths.size(), std::nullopt));
  };
  services.dataFolder = std::move(dataFolder);
  return std::make_unique<SongDownloader>(services);
}

// A song of the account's library on this computer, as a download finds it.
struct DownloadSong {
  QString contentId;
  qint64 size = 0;
  QString fileName;
  QString format = "mp3";
  bool hasFile = false;
  bool trashed = false;
  bool offloaded = false;
  qint64 addedAtSecs = 1'600'000'000;
  bool favourite = false;
};
inline qint64 insertDownloadSong(AppDatabase& database, const DownloadSong& song) {
  // The default name ends in ".mp3" whatever `format` says; a test that cares about the ending
  // sets `fileName`.
  const QString name = song.fileName.isEmpty() ? song.contentId.left(12) + ".mp3" : song.fileName;
  return await(database.run([song, name](SqliteConnection& c) {
    c.execute(
        "INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, duration_ms, "
        "title, "
        "added_at, favorited_at, content_id, has_file, offloaded_at, cloud_trashed_at) "
        "VALUES (?, ?, ?, ?, ?, 1000, ?, ?, ?, ?, ?, ?, ?)",
        {name, QString("cid:" + song.contentId), name, song.format, song.size, name, song.addedAtSecs,
         song.favourite ? SqlValue(song.addedAtSecs) : SqlValue(), song.contentId, song.hasFile,
         song.offloaded ? SqlValue(qint64(1'650'000'000)) : SqlValue(),
         song.trashed ? SqlValue(qint64(1'650'000'000)) : SqlValue()});
    return c.lastInsertRowId();
  }));
}

// A signed-in account over the fake store, a main database and a downloader
// whose transfers write through a logging writer.
struct DownloadRig {
  MediaRig media;
  QTemporaryDir dir;
  // Members are built in the order written, so `dir` has to stand above the database that uses its
  // path.
  AppDatabase database{dir.path() + "/data"};
  MediaHasher hasher{nullptr};
  FolderDownloadLibrary library;
  std::shared_ptr<DownloadWriterLog> writes = std::make_shared<DownloadWriterLog>();
  std::unique_ptr<TransferHttpClient> transfer;
  std::unique_ptr<ObjectStoreReader> reader;
  std::unique_ptr<SongDownloader> downloader;

  DownloadRig() {
    // A rename does not create folders, so the library's folder must exist before the first
    // download ends.
    QDir(dir.path()).mkpath("app");
    library.folder = dir.path() + "/app";
    TransferHttpClientOptions options;
    options.urlPolicy.allowLoopbackHttp = true;
    // The factory holds its own share of the log instead of `this`, so the log lives as long as
    // the client can make writers.
    auto log = writes;
    options.makeWriter = [log] { return std::make_unique<LoggingDownloadWriter>(log); };
    transfer = std::make_unique<TransferHttpClient>(options, media.clock());
    reader = std::make_unique<ObjectStoreReader>(*media.api, *transfer, media.clock());
    downloader = makeFolderDownloader(database, *reader, hasher, library, dir.path() + "/data");
    // Test data need not survive a power cut, so SQLite may skip its waits for the disk.
    await(database.run([](SqliteConnection& c) { c.executeScript("PRAGMA synchronous = OFF"); }));
  }
  // Each object goes before the one it uses. The events are drained here, in the body, because the
  // database, library and fake store are still alive until it ends.
  ~DownloadRig() {
    downloader.reset();
    reader.reset();
    transfer.reset();
    drainEvents();
  }

  template <typename F>
  auto sql(F work) {
    return await(database.run(std::move(work)));
  }

  QString objectKey(const QString& contentId) const { return media.media.prefixOf("ada") + "o/" + contentId; }
  // Stores the bytes under `contentId` (their own hash unless given).
  QString storeObject(const QByteArray& bytes, QString contentId = {}) {
    // Passing an id that is not the hash of the bytes gives the store an object whose content does
    // not match its name.
    if (contentId.isEmpty()) contentId = downloadRigSha256(bytes);
    media.store.objects.insert(objectKey(contentId), bytes);
    return contentId;
  }

  using Song = DownloadSong;
  qint64 addSong(const Song& song) { return insertDownloadSong(database, song); }
  bool hasFile(qint64 songId) {
    return sql([songId](SqliteConnection& c) {
      return c.selectOne("SELECT has_file FROM song_model WHERE id = ?", {songId})->at(0).toInt() != 0;
    });
  }
  qint64 sizeOf(qint64 songId) {
    return sql([songId](SqliteConnection& c) {
      return c.selectOne("SELECT size_bytes FROM song_model WHERE id = ?", {songId})->at(0).toInt();
    });
  }

  QString partialPath(const QString& contentId) const {
    return downloader->tempFiles().partialPathOf(contentId);
  }
  void writePartial(const QString& contentId, const QByteArray& bytes) {
    // The folder may not exist yet when a test plants a partial file before any download.
    QDir().mkpath(downloader->tempFiles().folder());
    QFile file(partialPath(contentId));
    // WriteOnly truncates, so an earlier partial file is replaced and not extended.
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
  }
  // Empty when there is no partial file, which differs from 0 for one that exists without bytes.
  std::optional<qint64> partialSize(const QString& contentId) const {
    const QFileInfo info(partialPath(contentId));
    return info.exists() ? std::optional<qint64>(info.size()) : std::nullopt;
  }

  // The "range" headers of the store's GETs, in order.
  QList<QByteArray> ranges() {
    // A GET without the header adds an entry as well, so the length of the list is the number of
    // GETs.
    QList<QByteArray> seen;
    for (const FakeRequest& r : media.store.server().requests())
      if (r.method == "GET") seen.append(r.header("range"));
    return seen;
  }
};

}  // namespace velodia::testing
