#pragma once

#include "app/core/task.h"
#include "app/library/rewritten_files.h"

#include <QObject>
#include <QString>

#include <functional>

namespace velodia {

class BackupFolderFilter;
class BackupOwnerHolder;
class Clock;
class ComputerBackupOptionsStore;
class DatabaseExecutor;
class RemoteRemovalNotices;
class UploadEngine;

// The songs behind the notice of files rewritten by another program.
class ReplacedFilesNotice : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  const RewrittenSongs& current() const { return songs_; }
  void publish(RewrittenSongs songs) {
    if (songs == songs_) return;
    songs_ = std::move(songs);
    Q_EMIT changed(songs_);
  }

 Q_SIGNALS:
  void changed(const velodia::RewrittenSongs& songs);

 private:
  RewrittenSongs songs_;
};

// One queue of background tasks that keeps the notices panel's notices in
// step with the account; tasks run strictly one after the other.
class BackupRunner : public QObject {
  Q_OBJECT

 public:
  struct Services {
    BackupOwnerHolder* owner;
    // Recompute the remote-removal notices and the replaced-files notice.
    std::function<Task<void>()> remoteRemovalTask;
    std::function<Task<void>()> replacedFilesTask;
    // Empties both notices at once.
    std::function<void()> clearNotices;
  };

  explicit BackupRunner(Services services, QObject* parent = nullptr);

  void attachBackupRunner();
  Task<void> enqueueBackupRunnerTask(std::function<Task<void>()> task);
  void refreshRunnerNotices();

  // Inputs: the deletions' notices changed; the replaced files changed.
  void onEngineNoticesChanged();
  void onReplacedFilesChanged();

 private:
  Task<void> runAfter(Task<void> previous, std::function<Task<void>()> task);

  Services s_;
  bool started_ = false;
  Task<void> chain_ = readyTask();
};

// The notices that the runner's two tasks keep up to date.
struct BackupRunnerNotices {
  RemoteRemovalNotices* removals = nullptr;
  RewrittenFiles* rewritten = nullptr;
  ReplacedFilesNotice* replaced = nullptr;
  std::function<bool()> signedIn;
};
// The runner's tasks over them: the removals ordered elsewhere, then the
// rewritten files (nothing to show while nobody is signed in); clearing
// empties both.
void useBackupRunnerNotices(BackupRunner::Services& services, BackupRunnerNotices notices);
// Every change of the rewritten-file rows queues the rewritten-files task.
void followReplacedFileRows(BackupRunner* runner, DatabaseExecutor* index);

// Gives the engine this computer's folder filter once the options are
// loaded; each later change of the options asks for a cycle.
Task<void> attachComputerOptions(UploadEngine* engine, ComputerBackupOptionsStore* options,
                                 BackupFolderFilter* filter, std::function<void()> requestCycle);

struct BackupExitServices {
  UploadEngine* engine = nullptr;
  Clock* clock = nullptr;
  std::function<bool()> closeOnlyHides;
  std::function<bool()> quitInProgress;
  std::function<Task<void>()> cancelTransfers;
};
inline constexpr qint64 kBackupExitWaitMs = 5'000;

// The before-close hook: a close that only hides the window leaves the
// backup running; otherwise the transfers stop and the running cycle gets
// at most 5 s. Never refuses the close.
Task<bool> stopBackupBeforeExit(BackupExitServices services);

}  // namespace velodia
