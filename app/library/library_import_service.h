#pragma once

#include "app/core/task.h"
#include "app/library/folder_batch.h"
#include "app/library/folder_walk.h"
#include "app/library/import_state.h"
#include "app/library/library_root.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>

namespace velodia {

class AdoptionStore;
class AppDatabase;
class Clock;
class FileAdopter;
class FolderBookmarkClient;
class FolderWatcher;
class KeepAwakeBridge;
class LibraryIndexDatabase;
class LibraryRootStore;
class MediaHasher;
class MissingSongRemover;
class Timer;
struct LibraryFileRow;

// The local Trash's part in start-up and closing; the default does nothing.
class LocalTrashHooks {
 public:
  virtual ~LocalTrashHooks() = default;
  // Settles the moves a previous run left pending.
  virtual Task<void> settleLeftoverMoves() { return readyTask(); }
  // Settles every pending move at once.
  virtual Task<void> settleAllPending() { return readyTask(); }
};

// How one queued read ended.
enum class RootReadOutcome { read, skipped, failed };

// Runs the folder library: the roots, one read at a time, a watcher per
// available root, the full re-read every 6 h, the 30 s re-check of roots that
// cannot be reached, and the published ImportState.
class LibraryImportService : public QObject {
  Q_OBJECT
 public:
  struct Services {
    LibraryIndexDatabase* database;
    AppDatabase* songs;
    LibraryRootStore* rootStore;
    FolderBookmarkClient* bookmarks;
    FolderWatcher* watcher;
    MediaHasher* hasher;
    FileAdopter* adopter;
    AdoptionStore* adoptionStore;
    MissingSongRemover* missingSongs;
    KeepAwakeBridge* activity;  // may be null
    Clock* clock;
    SongKeyFilter* keyFilter;
    LocalTrashHooks* trash;  // may be null
  };

  explicit LibraryImportService(Services services, QObject* parent = nullptr);
  ~LibraryImportService() override;

  // Starts once; every later call answers the same operation.
  Task<void> startLibraryImport();
  // Completes once start-up has refreshed every root; fails with the start's
  // error when start-up failed, so nothing builds on a library that never
  // loaded.
  Task<void> ready() const { return ready_.task(); }

  const ImportState& currentImportState() const { return state_; }

  Task<RootReadOutcome> queueRootRead(QString rootId);
  // True when no read failed.
  Task<bool> readAllRoots();
  Task<void> rereadRoot(QString rootId);
  void scheduleRootsRefresh();
  Task<void> refreshImportState(std::optional<bool> ready = std::nullopt);
  void publishImportState();
  // The songs whose files wait in the Trash for their move to settle; hidden meanwhile.
  void setTrashingSongIds(QSet<qint64> songIds);
  void addIndexedFiles(const LibraryRoot& root, const QList<struct FileRowRecord>& records);
  void setReadProgress(std::optional<ReadProgress> progress);

  Task<AddRootResult> addRoot(QString path, LibraryRootKind kind = LibraryRootKind::folder);
  Task<void> removeRoot(QString rootId);
  Task<int> countSongsOnlyInRoot(QString rootId);

  Task<bool> settlePendingTrashOnClose();
  // The application resumed.
  void applicationResumed();

  Task<LibraryRoot> refreshRootAvailability(LibraryRoot root);
  Task<void> recheckUnavailableRoots();
  // The 30 s tick: joins a re-check still running instead of starting a
  // second one beside it.
  Task<void> recheckTick();
  void stopRootWatcher(const QString& rootId);
  bool hasWatcher(const QString& rootId) const { return watcherStops_.contains(rootId); }
  std::optional<qint64> lastFullReadAt() const { return lastFullReadAt_; }
  // Whether a read of the queue is running.
  bool isReading() const { return draining_; }

  Task<void> readRoot(LibraryRoot root);

  static constexpr qint64 kFullReadPeriodMs = 6LL * 3600 * 1000;
  static constexpr qint64 kRecheckPeriodMs = 30'000;
  static constexpr qint64 kRefreshDelayMs = 200;
  static constexpr qint64 kResumeAfterMs = 600'000;
  static constexpr qint64 kSettleMs = 3000;
  static constexpr qint64 kMissingRereadMs = 5000;
  static constexpr qint64 kDeferredRereadMs = 3500;
  // Re-reads after a read that could not take every file in.
  static constexpr qint64 kFailureRetryMs[] = {60'000, 300'000, 1'800'000, 7'200'000};

 Q_SIGNALS:
  void importStateChanged(const velodia::ImportState& state);

 private:
  Task<void> startLibraryService();
  Task<void> drainReadQueue();
  void startWatcherFor(const LibraryRoot& root);
  void scheduleRootReread(const QString& rootId, qint64 delayMs);
  Task<void> refreshChangedFile(LibraryRoot root, LibraryFileRow row, WalkedFile file, qint64 nowMs);
  // With `digestsOf`, the files' digests already asked for.
  Task<bool> adoptFiles(LibraryRoot root, QList<WalkedFile> files, qint64 nowMs,
                        BatchDigests digestsOf = nullptr, BatchReadAhead ahead = {});
  Task<void> releaseKeys(QSet<QString> keys);
  void followReadFailures(const QString& rootId, bool failed, bool noSpace);
  Task<void> restoreMissedCovers(QString rootId);

  Services s_;
  ImportState state_;
  std::optional<Task<void>> startOperation_;
  TaskSource<void> ready_;
  QHash<QString, std::function<void()>> watcherStops_;
  QHash<QString, QString> watchedPaths_;
  QSet<QString> accessedPaths_;
  std::unique_ptr<Timer> refreshTimer_;
  std::optional<qint64> lastFullReadAt_;
  QStringList readQueue_;
  QHash<QString, TaskSource<RootReadOutcome>> pendingReads_;
  bool draining_ = false;
  QHash<QString, std::shared_ptr<Timer>> rereadTimers_;
  std::unique_ptr<Timer> fullReadTimer_;
  std::unique_ptr<Timer> recheckTimer_;
  std::optional<Task<void>> recheck_;
  bool running_ = false;
  // Roots whose reads list nothing while files are indexed.
  QSet<QString> emptiedRoots_;
  // The running read's files that failed to go in.
  AdoptionFailures readFailures_;
  // Reads in a row that failed, by root; roots whose last read met a full disk.
  QHash<QString, int> failureStreaks_;
  QSet<QString> noSpaceRoots_;
  // Songs adopted without their cover, by root: song id -> file.
  QHash<QString, QHash<qint64, QString>> missedCovers_;
};

}  // namespace velodia
