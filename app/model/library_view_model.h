#pragma once

#include "app/core/clock.h"
#include "app/core/task.h"
#include "app/model/artwork_folder.h"
#include "app/model/cloud_library_visibility.h"
#include "app/model/library_repository.h"
#include "app/model/library_snapshot.h"
#include "app/model/library_song_table.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <exception>
#include <memory>
#include <optional>

namespace velodia {

class LibraryViewModel;

// The cloud-library flag as a stream: the first answer of the holder, then
// every change of its notifier.
class CloudLibraryVisibleWatch : public QObject {
  Q_OBJECT
 public:
  explicit CloudLibraryVisibleWatch(CloudLibraryVisibility& visibility, QObject* parent = nullptr);
  bool hasValue() const { return hasValue_; }
  bool current() const { return value_; }
 Q_SIGNALS:
  void changed();

 private:
  QPointer<CloudLibraryVisibility> visibility_;
  bool hasValue_ = false;
  bool value_ = false;
};

// The combined source: the song rows, playlists and cloud flag, built into
// snapshots one at a time, the latest inputs winning. Nothing is built until
// the playlists and the flag have a value; the first build reads every song
// row, later ones only the rows the change notices name (every row again
// after a change the notices cannot name row by row, or one that touches a
// large share of them), and derive the snapshot from the previous one. During
// a burst of changes builds start at most every kPublishIntervalMs; the first
// change after a quiet spell builds at once, and so does a burst once it has
// been quiet for kQuietMs (the end of an import shows without waiting out the
// interval).
class LibrarySnapshotSource : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kPublishIntervalMs = 250;
  static constexpr qint64 kQuietMs = 40;

  explicit LibrarySnapshotSource(LibraryViewModel& model, QObject* parent = nullptr);
  ~LibrarySnapshotSource() override;
  LibrarySnapshotPtr current() const { return current_; }
  std::exception_ptr lastError() const { return lastError_; }
  // Whether the last build read every song row.
  bool lastBuildReadAll() const { return lastReadAll_; }
  // Nothing being built, held or waiting to be.
  bool isIdle() const { return !building_ && !holding_ && !due_ && !playlists_->isLoading(); }
 Q_SIGNALS:
  void changed();
  void failed();

 private:
  void onRowsChanged(const TableChangesPtr& changes);
  void inputChanged();
  void request();
  void waitForQuiet();
  void fail(std::exception_ptr error);
  Task<void> build();

  QPointer<LibraryViewModel> model_;
  Clock* clock_;
  std::unique_ptr<TableWatch<PlaylistRows>> playlists_;
  std::unique_ptr<CloudLibraryVisibleWatch> visible_;
  LibrarySongTablePtr table_;
  std::shared_ptr<SongTextPool> pool_;
  QSet<qint64> changedIds_;  // changed since the last build started
  bool readAll_ = true;
  bool due_ = true;
  bool building_ = false;
  bool holding_ = false;
  std::unique_ptr<Timer> hold_;
  std::unique_ptr<Timer> quiet_;  // restarted by each change while holding
  bool quietOver_ = false;
  quint64 holdRound_ = 0;  // a timer of an earlier hold ends nothing
  std::optional<qint64> lastStartMs_;
  bool lastReadAll_ = false;
  LibrarySnapshotPtr current_;
  std::shared_ptr<const SnapshotTotals> totals_;  // current_'s
  bool currentVisible_ = false;
  std::exception_ptr lastError_;
};

// One listener of the shared snapshot stream. It starts with the latest
// snapshot when one has been built, then follows every new one; destroying it
// leaves the stream.
class LibrarySnapshotListener : public QObject {
  Q_OBJECT
 public:
  ~LibrarySnapshotListener() override;
  // Null until a snapshot has been built.
  LibrarySnapshotPtr current() const { return current_; }
  std::exception_ptr lastError() const { return lastError_; }
 Q_SIGNALS:
  void changed();
  void failed();

 private:
  friend class LibraryViewModel;
  explicit LibrarySnapshotListener(LibraryViewModel* model);
  void deliver(const LibrarySnapshotPtr& snapshot);
  void deliverError(std::exception_ptr error);

  QPointer<LibraryViewModel> model_;
  LibrarySnapshotPtr current_;
  std::exception_ptr lastError_;
};

// Keeps the library snapshot up to date and shares it among its listeners.
class LibraryViewModel : public QObject {
  Q_OBJECT
 public:
  // From this many songs on, conversion and indexing run on a worker.
  static constexpr qsizetype kBackgroundRows = 1500;

  // `clock` paces the stream's builds; the system clock when null.
  LibraryViewModel(LibraryRepository& repository, ArtworkFolderSource& artwork,
                   CloudLibraryVisibility& visibility, Clock* clock = nullptr, QObject* parent = nullptr);
  ~LibraryViewModel() override;

  // Joins the shared stream; the first listener starts the combined source and
  // the last one to leave stops it. A late listener starts with the cached
  // snapshot.
  std::unique_ptr<LibrarySnapshotListener> librarySnapshots();
  // A fresh read, cached as the latest snapshot but not sent to listeners.
  // While the stream builds its first snapshot, that build's snapshot is the
  // answer: the library is read once, not twice side by side.
  Task<LibrarySnapshotPtr> loadLibrarySnapshot();
  Task<LibrarySnapshotPtr> buildLibrarySnapshot(SongRows rows, PlaylistRows playlists,
                                                bool cloudLibraryVisible);
  // The playlists of a fresh read, with the songs a snapshot shows, read
  // without the rest of the library.
  Task<QList<Playlist>> loadPlaylists();
  std::unique_ptr<LibrarySnapshotSource> watchLibrarySnapshot();
  std::unique_ptr<CloudLibraryVisibleWatch> watchCloudLibraryVisible();

  LibrarySnapshotPtr latestSnapshot() const { return latest_; }
  bool hasBuiltSnapshot() const { return built_; }
  int listenerCount() const { return int(listeners_.size()); }
  bool isSourceRunning() const { return source_ != nullptr; }
  bool isStreamIdle() const { return !source_ || source_->isIdle(); }
  // Whether the last build converted its rows on a worker.
  bool lastConversionInBackground() const { return lastInBackground_; }

  LibraryRepository& repository() const { return *repository_; }
  Clock& clock() const { return *clock_; }
  // The last step of every build, on the UI thread: measures the artwork
  // folder when its key changed and puts the snapshot together.
  Task<LibrarySnapshotPtr> assembleSnapshot(SnapshotParts parts);

 private:
  friend class LibrarySnapshotListener;
  struct SizeKey {
    QSet<QString> artworkKeys;
    qint64 localFiles = 0;
    bool operator==(const SizeKey&) const = default;
  };
  void removeListener(LibrarySnapshotListener* listener);
  void sourceChanged();
  void sourceFailed();
  void endFirstBuildWait(bool built);

  LibraryRepository* repository_;
  ArtworkFolderSource* artwork_;
  Clock* clock_;
  QPointer<CloudLibraryVisibility> visibility_;
  LibrarySnapshotPtr latest_ = emptyLibrarySnapshot();
  bool built_ = false;
  qint64 folderBytes_ = 0;
  std::optional<SizeKey> folderKey_;
  QList<QPointer<LibrarySnapshotListener>> listeners_;
  std::unique_ptr<LibrarySnapshotSource> source_;
  // Loads waiting for the stream's first build: true when it built one.
  QList<TaskSource<bool>> firstBuildWaiters_;
  bool lastInBackground_ = false;
};

}  // namespace velodia
