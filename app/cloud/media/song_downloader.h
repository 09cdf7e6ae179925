#pragma once

#include "app/cloud/media/download_progress.h"
#include "app/core/task.h"
#include "app/library/tag_reader.h"
#include "app/storage/song_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velodia {

class AppDatabase;
class ArtworkStore;
class DownloadedCopies;
class MediaHasher;
class ObjectStoreReader;

enum class DownloadOutcome { done, canceled, offline, missing, corrupt, noSpace, failed };
QString downloadOutcomeName(DownloadOutcome outcome);

struct DownloadOptions {
  bool ranged = true;
  std::optional<qint64> waitLimitMs;
};

// The partial downloads: "<content id>.part" in ".downloads" of the
// application data folder. Only the content id names a file, never a name the
// account sends. Every file operation runs on a worker.
class DownloadTempFiles {
 public:
  explicit DownloadTempFiles(QString dataFolder);

  QString folder() const { return folder_; }
  // Throws MediaInvalidArgument ("contentId") unless it is 16 to 64 lower-case
  // hexadecimal digits.
  QString partialPathOf(const QString& contentId) const;
  // Creates the folder when it is missing.
  Task<QString> partialPath(QString contentId) const;
  Task<qint64> partialLength(QString contentId) const;
  Task<void> deletePartial(QString contentId) const;
  // Every "*.part" of the folder; files that will not go are skipped.
  Task<void> deleteDownloadTempFiles() const;

 private:
  QString folder_;
};

// What a download needs of the folder library.
class DownloadLibrary {
 public:
  virtual ~DownloadLibrary() = default;
  // The present file of the key, "" when there is none.
  virtual Task<QString> pathForFileKey(QString fileKey) = 0;
  // Moves the finished file into the app folder and records it under the key.
  virtual Task<void> takeDownloadedFile(QString path, QString fileKey) = 0;
};

class DownloadedCopiesLibrary : public DownloadLibrary {
 public:
  explicit DownloadedCopiesLibrary(DownloadedCopies* copies) : copies_(copies) {}
  Task<QString> pathForFileKey(QString fileKey) override;
  Task<void> takeDownloadedFile(QString path, QString fileKey) override;

 private:
  DownloadedCopies* copies_;
};

// What the queue runner needs of the downloader.
class SongDownloads {
 public:
  virtual ~SongDownloads() = default;
  virtual Task<DownloadOutcome> downloadSong(qint64 songId, DownloadOptions options = {}) = 0;
  virtual void cancelAllDownloads() = 0;
};

// Brings the file of a song that lives only in the account onto this
// computer: resumes its partial file with ranged GETs, proves the bytes by
// their SHA-256 and only then gives the song its file. One download per
// content id however many ask; cancelAllDownloads stops them all.
class SongDownloader : public QObject, public SongDownloads {
  Q_OBJECT

 public:
  using ReadTags = std::function<Task<QList<std::optional<TagRecord>>>(QStringList)>;
  struct Services {
    AppDatabase* database = nullptr;
    ObjectStoreReader* reader = nullptr;
    MediaHasher* hasher = nullptr;
    DownloadLibrary* library = nullptr;
    ArtworkStore* artwork = nullptr;  // none: no artwork keys
    ReadTags readTags;                // readTagsOnWorkers when empty
    QString dataFolder;
  };
  static constexpr qint64 kChunkBytes = 16'777'216;

  explicit SongDownloader(Services services, QObject* parent = nullptr);

  Task<DownloadOutcome> downloadSong(qint64 songId, DownloadOptions options = {}) override;
  void cancelAllDownloads() override { ++generation_; }
  Task<void> deleteDownloadTempFiles() const { return temp_.deleteDownloadTempFiles(); }

  DownloadProgress& progress() { return *progress_; }
  const DownloadTempFiles& tempFiles() const { return temp_; }
  qint64 generation() const { return generation_; }
  bool isDownloading(const QString& contentId) const { return inFlight_.contains(contentId); }

 Q_SIGNALS:
  void songDownloaded(qint64 songId);

 private:
  Task<DownloadOutcome> attempts(SongModelData song, DownloadOptions options);
  Task<DownloadOutcome> attemptCaught(SongModelData song, DownloadOptions options);
  Task<DownloadOutcome> attempt(SongModelData song, DownloadOptions options);
  Task<DownloadOutcome> adopt(SongModelData song, QString path, qint64 generation);

  Services services_;
  DownloadTempFiles temp_;
  DownloadProgress* progress_;
  qint64 generation_ = 0;
  QHash<QString, Task<DownloadOutcome>> inFlight_;
};

}  // namespace velodia
