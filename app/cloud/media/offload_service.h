#pragma once

#include "app/cloud/sync/catalog_remote.h"
#include "app/core/task.h"
#include "app/library/library_root.h"
#include "app/model/song.h"
#include "app/storage/library_index_tables.h"
#include "app/storage/song_model.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class AppDatabase;
class BackupOwnerHolder;
class CatalogClient;
class Clock;
class ActionWindow;
class MediaHasher;
struct OffloadHeadJob;

// The reason the Trash receipts of offloaded files record.
inline const QString kTrashReasonOffloaded = QStringLiteral("offloaded");

struct OffloadResult {
  int offloaded = 0;
  int skipped = 0;
  int failed = 0;

  bool operator==(const OffloadResult&) const = default;
};

// What the account's store and catalogue say of one song's cloud copy.
enum class OffloadCopy { confirmed, missing, unknown };

// Takes backed-up songs off this computer: their files go to the system
// Trash, the songs stay in the library and play again by downloading. A file
// leaves only when it is still the one the library indexed, the catalogue
// holds a live copy of its size, the store answers with that size and the
// catalogue is the account's current generation. UI thread only.
class OffloadService : public QObject {
  Q_OBJECT

 public:
  struct Services {
    AppDatabase* database = nullptr;
    CatalogClient* catalog = nullptr;
    CatalogRemote remote;  // the head read of the generation check
    Clock* clock = nullptr;
    BackupOwnerHolder* owner = nullptr;
    // The original's size in the account's store; none when it is not
    // there, a failure for any other answer.
    std::function<Task<std::optional<qint64>>(QString contentId)> headCloudObjectSize;
    // Completes once the player holds none of these songs' files.
    std::function<Task<void>(QSet<qint64> songIds)> markSongsOffDisk;
    // Moves the files of one song's key to the system Trash, with receipts
    // recording `reason`; files changed since their read stay.
    std::function<Task<void>(QString fileKey, QString reason)> trashSongFiles;
    // Deletes the full-size artwork no song with a file uses (optional).
    std::function<Task<void>()> pruneUnusedArtwork;
    // The library's files: the roots, the indexed files of some keys, and
    // the file check (`localFileMatches` with the hasher).
    std::function<Task<QList<LibraryRoot>>()> libraryRoots;
    std::function<Task<QList<LibraryFileRow>>(QStringList fileKeys)> libraryFilesByKeys;
    MediaHasher* hasher = nullptr;
    // Queues one full read of the root (optional).
    std::function<void(QString rootId)> queueRootRead;
  };

  explicit OffloadService(Services services, QObject* parent = nullptr);
  ~OffloadService() override;

  // Offloads the songs that pass every proof; the receipts record `reason`.
  Task<OffloadResult> offload(QList<qint64> songIds, QString reason = kTrashReasonOffloaded);

  // The window's action: asks first unless told not to, offloads what it
  // may, and reports by toasts on the screen while it is shown.
  Task<void> offloadSongs(std::shared_ptr<ActionWindow> screen, QList<Song> songs,
                          bool skipConfirmation = false);

  // The songs whose local file no longer is the one the library read; each
  // of their roots is queued for a read.
  Task<QSet<qint64>> checkLocalFilesBeforeOffload(QList<qint64> songIds);

  static constexpr int kHeadWorkers = 4;

 private:
  Task<OffloadResult> offloadRows(QList<SongModelData> rows, QString reason);
  Task<void> checkCopies(std::shared_ptr<OffloadHeadJob> job);
  Task<OffloadCopy> checkCopy(SongModelData row);
  bool ownerIs(const QString& owner) const;

  Services services_;
};

}  // namespace velodia
