#pragma once

#include "app/core/task.h"
#include "app/storage/song_model.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velodia {

class AppDatabase;
class ArtworkStore;
class BackupSettingsStore;
class LibraryIndexDatabase;
class SongFileLocator;

// The library files of origin "downloaded", by file key.
class DownloadedFilesIndex {
 public:
  explicit DownloadedFilesIndex(LibraryIndexDatabase* index) : index_(index) {}

  // The origins of each key's library files; keys without a file are absent.
  // An empty list asks nothing.
  Task<QHash<QString, QSet<QString>>> fileOriginsByKey(QStringList fileKeys);
  // The keys among `fileKeys` with at least one file of origin "downloaded".
  Task<QSet<QString>> downloadedFileKeys(QStringList fileKeys);

 private:
  LibraryIndexDatabase* index_;
};

// Every song row of the main database, split for a switch to another account.
struct SwitchClassification {
  QList<SongModelData> accountOnly;  // no local file
  QList<SongModelData> downloaded;   // this computer's copies of the previous account's songs
  QList<SongModelData> folderSongs;  // everything else with a local file; it stays
  // Keys of the downloaded candidates and account-only songs that have a
  // file of origin "downloaded": those files go to the Trash.
  QSet<QString> downloadedKeys;
};

struct LibrarySwitchSummary {
  int downloaded = 0;
  int folderSongs = 0;
  std::optional<QString> ownerHint;
  bool operator==(const LibrarySwitchSummary&) const = default;
};

// Hands the library over to another account: the previous account's songs
// and downloaded copies leave, the user's own songs stay as plain local songs,
// and the previous account's catalogue, transfers and backup settings go.
class AccountLibraryCleaner {
 public:
  struct Services {
    AppDatabase* songs = nullptr;
    DownloadedFilesIndex* downloadedFiles = nullptr;
    SongFileLocator* files = nullptr;
    ArtworkStore* artwork = nullptr;  // none: artwork files stay
    BackupSettingsStore* backupSettings = nullptr;
    // The player's command; completes once the songs left the queue.
    std::function<Task<void>(QSet<qint64>)> removeSongsFromQueue;
    // The partial download files; none: nothing to delete.
    std::function<Task<void>()> deleteDownloadTempFiles;
  };

  explicit AccountLibraryCleaner(Services services) : services_(std::move(services)) {}

  Task<SwitchClassification> classifySongsForSwitch();
  Task<LibrarySwitchSummary> summarizeLibrarySwitch();
  // The number of downloaded songs that left. A failure stops the job at
  // that step; what was done stays done.
  Task<int> runLibrarySwitchJob();

 private:
  Services services_;
};

}  // namespace velodia
