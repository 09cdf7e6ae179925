#pragma once

#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/media_downloader.h"
#include "app/core/task.h"
#include "app/model/library_snapshot.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class AppDatabase;
class UploadEngine;

// Everything the backup's screens say at one moment. Each build is a new
// value; holders compare by identity.
struct BackupSnapshot {
  BackupBinding binding = BackupBinding::signedOut;
  BackupSettings settings;
  BackupStatus status;
  DownloadQueueState downloads;
  int cloudOnlySongs = 0;
  int songsInAccount = 0;
  int unsyncedChanges = 0;
  int cloudTrashCount = 0;
  std::optional<qint64> stalledSince;
  int pendingSongs = 0;
  qint64 pendingBytes = 0;
};
using BackupSnapshotPtr = std::shared_ptr<const BackupSnapshot>;

// The snapshot's sources that live outside the cloud media folder. Emits only
// while watched.
class BackupSnapshotSources : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual BackupBinding serviceBinding() const = 0;
  virtual DownloadQueueState downloads() const = 0;
  virtual LibrarySnapshotPtr currentLibrary() const = 0;
  // Starts or stops the library and downloads watches.
  virtual void setWatched(bool watched) = 0;
  // Starts (with an owner) or stops the cloud Trash list's watch.
  virtual void setCloudTrashWatched(bool watched) = 0;
  virtual Task<int> countUnsyncedChanges() = 0;

 Q_SIGNALS:
  void bindingChanged();
  void downloadsChanged();
  void libraryChanged(velodia::LibrarySnapshotPtr library);
  void cloudTrashChanged(int count);
};

class BackupSnapshotPublisher;

// One listener of the snapshot; destroying it stops listening.
class BackupSnapshotListener {
 public:
  BackupSnapshotListener(BackupSnapshotPublisher* publisher, std::function<void(BackupSnapshotPtr)> onValue);
  ~BackupSnapshotListener();
  BackupSnapshotListener(const BackupSnapshotListener&) = delete;
  BackupSnapshotListener& operator=(const BackupSnapshotListener&) = delete;

 private:
  // A listener in a window may outlive the publisher at exit.
  QPointer<BackupSnapshotPublisher> publisher_;
  QMetaObject::Connection connection_;
};

class BackupSnapshotPublisher : public QObject {
  Q_OBJECT

 public:
  struct Services {
    UploadEngine* engine;
    BackupSettingsStore* settings;
    BackupOwnerHolder* owner;
    BackupSnapshotSources* sources;
  };

  explicit BackupSnapshotPublisher(Services services, QObject* parent = nullptr);

  std::unique_ptr<BackupSnapshotListener> backupStatusStream(std::function<void(BackupSnapshotPtr)> onValue);
  Task<void> rebuildBackupSnapshot();
  Task<BackupSnapshotPtr> buildBackupSnapshot();

  BackupSnapshotPtr current() const { return current_; }
  int listeners() const { return listeners_; }

 Q_SIGNALS:
  void snapshotChanged(const velodia::BackupSnapshotPtr& snapshot);

 private:
  friend class BackupSnapshotListener;
  void attach();
  void detach();
  void onOwnerChanged();
  void requestRebuild();

  Services s_;
  int listeners_ = 0;
  LibrarySnapshotPtr library_ = emptyLibrarySnapshot();
  int cloudTrashCount_ = 0;
  bool rebuilding_ = false;
  bool rebuildAgain_ = false;
  BackupSnapshotPtr current_;
  QList<QMetaObject::Connection> watches_;
};

}  // namespace velodia
