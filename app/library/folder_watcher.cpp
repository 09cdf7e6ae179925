/*
 * Keeps inotify watches on the directories of a tree and calls back once a burst of changes has
 * died down. The constructor opens the descriptor and sends the root to a worker, which adds the
 * watches and hands back a map from watch descriptor to path, merged into paths_. When the
 * descriptor becomes readable, readEvents drains it, looks up the parent of each new directory in
 * paths_, sends that directory to a worker in the same way and restarts the timer. The destructor
 * closes the descriptor under the lock that workers take for each watch they add.
 */
#include "app/library/folder_watcher.h"

#include "app/core/clock.h"
#include "app/core/file_name_bytes.h"
#include "app/core/log.h"
#include "app/core/task.h"
#include "app/library/folder_walk.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <mutex>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velodia {

namespace {

const QString kWatcherTag = QStringLiteral("vigia");

// IN_CLOSE_WRITE reports a written file when it is closed, not at each write. IN_ONLYDIR and
// IN_DONT_FOLLOW make the add fail if the path has meanwhile become a file or a link.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

class WatchStartFailed : public std::runtime_error {
 public:
  WatchStartFailed() : std::runtime_error("inotify unavailable") {}
};

// Shares the walk's suffix list, so directories whose files the walk would not list use up no
// watches.
bool skippedDirectory(const QString& name) {
  if (name.startsWith(u'.')) return true;
  const QString lower = name.toLower();
  for (const QString& suffix : skippedBundleSuffixes())
    if (lower.endsWith(suffix)) return true;
  return false;
}

}  // namespace

// The descriptor with a lock, so a worker still adding watches never touches
// a descriptor the watch has closed.
struct DirectoryWatch::Shared {
  std::mutex mutex;
  // -1 once the watch is closed, which tells a running worker to stop.
  int fd = -1;
  // Kept for the whole watch, so later subtrees that hit the limit do not log it again.
  bool limitLogged = false;
};

namespace {

struct Added {
  QHash<int, QString> paths;
  bool limitReached = false;
};

}  // namespace

// Adds a watch to `path` and every directory below it, breadth-first; stops
// when the watch has been closed meanwhile.
static Added addTree(const std::shared_ptr<DirectoryWatch::Shared>& shared, const QString& path) {
  Added out;
  QStringList queue{path};
  while (!queue.isEmpty()) {
    const QString dir = queue.takeFirst();
    {
      // Held for one add at a time, not for the listing, so the destructor waits for a single call
      // at most.
      std::lock_guard lock(shared->mutex);
      if (shared->fd < 0) return out;
      const int wd = inotify_add_watch(shared->fd, encodeFileNameBytes(dir).constData(), kMask);
      if (wd < 0) {
        // For inotify this means the limit on watches, not a full disk. More adds would fail too,
        // so the worker stops and returns the watches it already has.
        if (errno == ENOSPC) {
          out.limitReached = true;
          return out;
        }
        continue;  // gone again, or unreadable
      }
      // The watch comes before the listing, so a subdirectory made in between raises an event or
      // appears in the listing. Adding a directory twice gives the same descriptor, which replaces
      // its entry.
      out.paths.insert(wd, dir);
    }
    // Listed as bytes: a folder whose name is not UTF-8 is watched too.
    const QByteArray native = encodeFileNameBytes(dir);
    DIR* handle = ::opendir(native.constData());
    if (!handle) continue;
    while (const struct dirent* entry = ::readdir(handle)) {
      const QByteArray raw(entry->d_name);
      if (raw == "." || raw == "..") continue;
      bool isDir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        // lstat keeps a link to a directory from counting as one, in line with IN_DONT_FOLLOW.
        isDir = ::lstat(QByteArray(native + '/' + raw).constData(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      const QString name = decodeFileNameBytes(raw);
      if (isDir && !skippedDirectory(name)) queue.append(dir + u'/' + name);
    }
    ::closedir(handle);
  }
  return out;
}

DirectoryWatch::DirectoryWatch(QString rootPath, Clock* clock, std::function<void()> onChange,
                               QObject* parent)
    : QObject(parent),
      rootPath_(std::move(rootPath)),
      clock_(clock),
      onChange_(std::move(onChange)),
      shared_(std::make_shared<Shared>()) {
  // Non-blocking because readEvents reads until nothing is left; otherwise its last read would
  // hang the thread.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw WatchStartFailed();
  shared_->fd = fd_;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &DirectoryWatch::readEvents);
  addSubtree(rootPath_);
}

DirectoryWatch::~DirectoryWatch() {
  debounce_.reset();
  // Silenced before the close, so the notifier never polls a closed descriptor or a number that
  // has been given out again.
  if (notifier_) notifier_->setEnabled(false);
  std::lock_guard lock(shared_->mutex);
  if (shared_->fd >= 0) ::close(shared_->fd);
  shared_->fd = -1;
}

void DirectoryWatch::addSubtree(const QString& path) {
  // The worker holds its own reference, so the lock and the descriptor field outlive this object
  // if it is destroyed first.
  std::shared_ptr<Shared> shared = shared_;
  QPointer<DirectoryWatch> self(this);
  Task<Added> work = runInBackground([shared, path] { return addTree(shared, path); });
  work.then(this, [self, shared](const Added& added) {
    if (!self) return;
    for (auto it = added.paths.constBegin(); it != added.paths.constEnd(); ++it)
      self->paths_.insert(it.key(), it.value());
    if (added.limitReached && !shared->limitLogged) {
      shared->limitLogged = true;
      logLine(kWatcherTag,
              QStringLiteral("o limite de pastas vigiadas foi atingido; a releitura de 6 h cobre o resto"));
    }
    Q_EMIT self->subtreeAdded();
  });
}

void DirectoryWatch::readEvents() {
  // The records are read in place through a cast, so the buffer needs the alignment of
  // inotify_event.
  alignas(inotify_event) char buffer[16384];
  bool any = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in length: a 16-byte header plus `len` bytes of padded name, so a name padded
      // to 16 takes 32. `at` moves on before the checks so that `continue` cannot repeat a record.
      at += ssize_t(sizeof(inotify_event) + event->len);
      // The kernel has dropped this watch and may follow only with other descriptors' events, so
      // its path is forgotten. This alone does not count as a change.
      if (event->mask & IN_IGNORED) {
        paths_.remove(event->wd);
        continue;
      }
      any = true;
      // A directory can arrive with content already in it, so the whole subtree is added, not just
      // the directory itself.
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
        const QString name = decodeFileNameBytes(QByteArray(event->name));
        const auto dir = paths_.constFind(event->wd);
        if (dir != paths_.constEnd() && !skippedDirectory(name)) addSubtree(*dir + u'/' + name);
      }
    }
  }
  // One call for the whole drain, however many events it held, so eventsSeen_ goes up by one.
  if (any) changed();
}

void DirectoryWatch::changed() {
  ++eventsSeen_;
  // The new timer replaces the pending one: with changes at 0, 300 and 700 ms the callback is due
  // at 1200 ms.
  debounce_ = clock_->startTimer(kWatchDebounceMs, [this] {
    debounce_.reset();
    if (onChange_) onChange_();
  });
}

std::function<void()> FolderWatcher::startRootWatcher(QString folderPath, std::function<void()> onChange) {
  try {
    // std::function needs a copyable callable, so the watch's owner is shared by all copies of the
    // stop function. The first call destroys the watch and later ones find nothing to do.
    auto watch = std::make_shared<std::unique_ptr<DirectoryWatch>>(
        std::make_unique<DirectoryWatch>(folderPath, clock_, std::move(onChange)));
    return [watch] { watch->reset(); };
  } catch (...) {
    logLine(kWatcherTag, QStringLiteral("não começou (") + errorTypeName(std::current_exception()) + u')');
    // A watcher that fails to start is only logged. The caller still gets a function it can call
    // without a check.
    return [] {};
  }
}

}  // namespace velodia
