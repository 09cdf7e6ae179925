#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace velodia {

class Clock;
class Timer;

// Watches one folder tree over inotify: every directory below the root (links
// are not followed, hidden directories are left out, as the walk leaves them
// out), with new directories added as they appear. Every change restarts a
// 500 ms timer; the callback runs once the tree has been quiet that long.
// Listing the tree and adding the watches happen on a worker.
class DirectoryWatch : public QObject {
  Q_OBJECT
 public:
  DirectoryWatch(QString rootPath, Clock* clock, std::function<void()> onChange, QObject* parent = nullptr);
  ~DirectoryWatch() override;

  bool started() const { return fd_ >= 0; }
  // Directories watched so far (for tests).
  int watchedDirectories() const { return int(paths_.size()); }
  // Events taken in so far (for tests).
  int eventsSeen() const { return eventsSeen_; }

  struct Shared;

 Q_SIGNALS:
  // A subtree's watches are in place (for tests).
  void subtreeAdded();

 private:
  void readEvents();
  void addSubtree(const QString& path);
  void changed();

  QString rootPath_;
  Clock* clock_;
  std::function<void()> onChange_;
  int fd_ = -1;
  std::shared_ptr<Shared> shared_;
  QSocketNotifier* notifier_ = nullptr;
  QHash<int, QString> paths_;  // watch descriptor -> directory
  std::unique_ptr<Timer> debounce_;
  int eventsSeen_ = 0;
};

inline constexpr qint64 kWatchDebounceMs = 500;

// Starts root watchers; stateless.
class FolderWatcher {
 public:
  explicit FolderWatcher(Clock* clock) : clock_(clock) {}
  virtual ~FolderWatcher() = default;

  // The answer stops the watcher and cancels its pending timer.
  virtual std::function<void()> startRootWatcher(QString folderPath, std::function<void()> onChange);

 private:
  Clock* clock_;
};

}  // namespace velodia
