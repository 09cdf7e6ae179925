/*
 * Keeps the published library state in step with the folders the user added. Timers, folder
 * watchers, application resume and the key filter all ask for reads through one queue, which reads
 * a root at a time and hands each waiter an outcome. Before a root is read its availability is
 * settled and stored, since the queue skips unavailable roots. Reads write rows to the index; a
 * delayed refresh then rebuilds the state's maps from those rows, while batches in progress add
 * their own entries directly. Publishing points the key filter at the state and emits the change
 * signal.
 */
#include "app/library/library_import_service.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/library/adoption_store.h"
#include "app/library/folder_batch.h"
#include "app/library/folder_bookmark_client.h"
#include "app/library/folder_watcher.h"
#include "app/library/library_file_store.h"
#include "app/library/library_root_store.h"
#include "app/library/missing_song_remover.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>

namespace velodia {

namespace {

const QString kImportTag = QStringLiteral("biblioteca");

void logReadFailed(const std::exception_ptr& error) {
  logLine(kImportTag, QStringLiteral("a leitura falhou (") + errorTypeName(error) + u')');
}
void logStartFailed(const std::exception_ptr& error) {
  logLine(kImportTag, QStringLiteral("a partida falhou (") + errorTypeName(error) + u')');
}
void logStaleNotRenewed(const FolderBookmarkException& e) {
  logLine(kImportTag, QStringLiteral("o bookmark envelhecido não foi refeito (") + e.code() + u')');
}
void logTrashSettleFailed(const std::exception_ptr& error) {
  logLine(QStringLiteral("lixo"),
          QStringLiteral("o fechamento não acertou as mudanças (") + errorTypeName(error) + u')');
}

// Hidden entries count as content, so a folder holding only a dot file is not empty.
Task<bool> isEmptyDirectoryOnWorker(QString path) {
  return runInBackground(
      [path] { return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); });
}

// A link to a directory counts as a directory.
Task<bool> isDirectoryOnWorker(QString path) {
  return runInBackground([path] { return QFileInfo(path).isDir(); });
}

}  // namespace

LibraryImportService::LibraryImportService(Services services, QObject* parent)
    : QObject(parent), s_(services) {
  if (s_.keyFilter) {
    // The filter can hold the callback longer than this object lives, so the callback checks a
    // guarded pointer instead of capturing `this`.
    QPointer<LibraryImportService> self(this);
    s_.keyFilter->setReadCallback([self](const QString& rootId) {
      if (self) self->queueRootRead(rootId);
    });
  }
}

LibraryImportService::~LibraryImportService() {
  if (s_.keyFilter) {
    s_.keyFilter->setReadCallback({});
    // The filter points into this object's state, so the pointer must go before the state does.
    // From then on every key counts as present again.
    s_.keyFilter->setKeys(nullptr);
  }
  for (auto& stop : watcherStops_) stop();
}

// ---- start-up

Task<void> LibraryImportService::startLibraryImport() {
  // Started once per service: later calls get the same task, even when it has already failed.
  if (!startOperation_) startOperation_ = startLibraryService();
  return *startOperation_;
}

// Leftover trash moves are settled first, then each root's availability, and only then is the
// first state published as ready. The order means that whoever waits on ready_ sees a state built
// from checked roots.
Task<void> LibraryImportService::startLibraryService() {
  co_await bindTo(this);
  std::exception_ptr failure;
  try {
    if (s_.trash) {
      Task<void> settle = s_.trash->settleLeftoverMoves();
      co_await settle;
    }
    Task<QList<LibraryRoot>> rootsTask = s_.rootStore->libraryRoots();
    const QList<LibraryRoot> roots = co_await rootsTask;
    for (const LibraryRoot& root : roots) {
      Task<LibraryRoot> refresh = refreshRootAvailability(root);
      co_await refresh;
    }
    Task<void> publish = refreshImportState(true);
    co_await publish;
  } catch (...) {
    failure = std::current_exception();
  }
  // After a failed start running_ stays false and no timer is created, so neither the periodic
  // reads nor a resume will begin.
  if (failure) {
    // Ready carries the failure: whoever waits on it must not take the library
    // as loaded.
    logStartFailed(failure);
    ready_.setError(failure);
    std::rethrow_exception(failure);
  }
  ready_.setValue();
  // Until here applicationResumed does nothing, so a resume during start-up cannot add a second
  // full read.
  running_ = true;
  fullReadTimer_ = s_.clock->startTimer(
      kFullReadPeriodMs, [this] { readAllRoots(); }, true);
  recheckTimer_ = s_.clock->startTimer(
      kRecheckPeriodMs, [this] { recheckTick(); }, true);
  // Null under an application without a GUI, which then has no resume handling.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) applicationResumed();
    });
  // ready_ is already set, so only callers awaiting the start task itself wait for this first full
  // read.
  Task<bool> all = readAllRoots();
  co_await all;
}

void LibraryImportService::applicationResumed() {
  if (!running_) return;
  // Without a successful full read so far, a resume reads at once whatever the time passed.
  if (!lastFullReadAt_ || s_.clock->nowMs() - *lastFullReadAt_ >= kResumeAfterMs) readAllRoots();
}

// ---- the read queue

Task<RootReadOutcome> LibraryImportService::queueRootRead(QString rootId) {
  // A root still waiting in the queue is not added twice; its callers share one task. The entry is
  // taken out when the read begins, so a change reported during a read queues one more: three
  // events while waiting give one read, an event while reading gives a second.
  if (const auto it = pendingReads_.constFind(rootId); it != pendingReads_.constEnd()) return it->task();
  TaskSource<RootReadOutcome> source;
  pendingReads_.insert(rootId, source);
  readQueue_.append(rootId);
  drainReadQueue();
  return source.task();
}

Task<void> LibraryImportService::drainReadQueue() {
  // One drain runs at a time. Its loop also takes the roots appended while it awaits a read, so a
  // second call has nothing to do.
  if (draining_) co_return;
  co_await bindTo(this);
  draining_ = true;
  while (!readQueue_.isEmpty()) {
    const QString id = readQueue_.takeFirst();
    std::optional<TaskSource<RootReadOutcome>> source;
    if (pendingReads_.contains(id)) source = pendingReads_.take(id);
    RootReadOutcome outcome = RootReadOutcome::skipped;
    std::exception_ptr failure;
    try {
      Task<std::optional<LibraryRoot>> lookup = s_.rootStore->rootById(id);
      const std::optional<LibraryRoot> root = co_await lookup;
      // A root removed or gone unavailable since it was queued is skipped, which neither counts as
      // a failure nor ends a failure streak.
      if (root && root->available) {
        // Reset for each root, so failures counted in one read are not charged to the next.
        readFailures_ = {};
        Task<void> read = readRoot(*root);
        co_await read;
        outcome = RootReadOutcome::read;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // The disk can be full either in a thrown error or in a single file's failure that was only
    // counted.
    const bool noSpace = readFailures_.noSpace || isNoSpaceFailure(failure);
    // A full disk is said once for the whole episode, below.
    if (failure && !noSpace) logReadFailed(failure);
    if (failure) outcome = RootReadOutcome::failed;
    // A read that finished with failed files is retried like a failed one, yet its outcome stays
    // `read`, so it does not spoil a full read in readAllRoots.
    if (outcome != RootReadOutcome::skipped)
      followReadFailures(id, failure || readFailures_.files > 0, noSpace);
    readFailures_ = {};
    // Set last, so a waiter finds the failure streak and the disk flag already updated. Failures
    // arrive as an outcome and are not thrown at the waiter.
    if (source) source->setValue(outcome);
  }
  draining_ = false;
}

// Queues every available root and waits for them all. The result is false if one of them failed;
// skipped roots do not make it false.
Task<bool> LibraryImportService::readAllRoots() {
  co_await bindTo(this);
  Task<QList<LibraryRoot>> rootsTask = s_.rootStore->libraryRoots();
  const QList<LibraryRoot> roots = co_await rootsTask;
  QList<Task<RootReadOutcome>> reads;
  // A copy, because the availability check below replaces it.
  for (LibraryRoot root : roots) {
    if (!root.available) {
      Task<LibraryRoot> refresh = refreshRootAvailability(root);
      root = co_await refresh;
      if (!root.available) continue;
    }
    // All are queued before the first is awaited, so roots already queued by others are joined and
    // not read twice.
    reads.append(queueRootRead(root.id));
  }
  scheduleRootsRefresh();
  bool allRead = true;
  for (const Task<RootReadOutcome>& read : reads)
    if (co_await read == RootReadOutcome::failed) allRead = false;
  // A full read that failed somewhere does not count, so resuming tries again.
  if (allRead) lastFullReadAt_ = s_.clock->nowMs();
  co_return allRead;
}

Task<void> LibraryImportService::rereadRoot(QString rootId) {
  co_await bindTo(this);
  Task<std::optional<LibraryRoot>> lookup = s_.rootStore->rootById(rootId);
  std::optional<LibraryRoot> root = co_await lookup;
  if (!root) co_return;
  // An unavailable root gets a fresh check first, since the queue would skip it; if it is still
  // away, the call ends with a state refresh only.
  if (!root->available) {
    Task<LibraryRoot> refresh = refreshRootAvailability(*root);
    root = co_await refresh;
  }
  scheduleRootsRefresh();
  if (root->available) {
    Task<RootReadOutcome> read = queueRootRead(rootId);
    co_await read;
  }
}

// Looks only at roots marked unavailable. Those that came back are queued without waiting for
// their reads.
Task<void> LibraryImportService::recheckUnavailableRoots() {
  co_await bindTo(this);
  Task<QList<LibraryRoot>> rootsTask = s_.rootStore->libraryRoots();
  const QList<LibraryRoot> roots = co_await rootsTask;
  bool cameBack = false;
  for (const LibraryRoot& root : roots) {
    if (root.available) continue;
    Task<LibraryRoot> refresh = refreshRootAvailability(root);
    const LibraryRoot now = co_await refresh;
    if (now.available) {
      queueRootRead(now.id);
      cameBack = true;
    }
  }
  if (cameBack) scheduleRootsRefresh();
}

Task<void> LibraryImportService::recheckTick() {
  // A tick that comes while a check is still running joins it.
  if (!recheck_ || recheck_->isDone()) recheck_ = recheckUnavailableRoots();
  return *recheck_;
}

// Turns the end of a read into its consequences: a clean read ends the root's streak, a failed one
// schedules a retry, and the disk flag follows the set of roots that ran out of space.
void LibraryImportService::followReadFailures(const QString& rootId, bool failed, bool noSpace) {
  if (!failed) {
    failureStreaks_.remove(rootId);
    // The flag is shared by all roots and falls only with the last one: if A and B both hit a full
    // disk, a clean read of A leaves it up until B goes through too.
    if (noSpaceRoots_.remove(rootId) && noSpaceRoots_.isEmpty() && state_.noSpace) {
      state_.noSpace = false;
      publishImportState();
    }
    return;
  }
  // Tried again later, each time later still, never in a loop.
  const int step = failureStreaks_.value(rootId);
  failureStreaks_.insert(rootId, step + 1);
  scheduleRootReread(rootId, kFailureRetryMs[std::min<size_t>(size_t(step), std::size(kFailureRetryMs) - 1)]);
  if (!noSpace) return;
  noSpaceRoots_.insert(rootId);
  // Already announced, so further roots join the set without another log line or publication.
  if (state_.noSpace) return;
  logLine(kImportTag, QStringLiteral("o disco está cheio; a importação tenta de novo mais tarde"));
  state_.noSpace = true;
  publishImportState();
}

Task<void> LibraryImportService::restoreMissedCovers(QString rootId) {
  co_await bindTo(this);
  // A copy, since entries are removed from the member while this loop runs.
  const QHash<qint64, QString> covers = missedCovers_.value(rootId);
  for (auto it = covers.constBegin(); it != covers.constEnd(); ++it) {
    const qint64 songId = it.key();
    try {
      Task<std::optional<QString>> restoring = s_.adopter->restoreCover(it.value());
      const std::optional<QString> key = co_await restoring;
      if (key) {
        Task<void> write = s_.songs->run([songId, key = *key](SqliteConnection& c) {
          c.execute(QStringLiteral("UPDATE \"song_model\" SET \"artwork_key\" = ? WHERE \"id\" = ? AND "
                                   "\"artwork_key\" IS NULL"),
                    {key, songId});
        });
        co_await write;
      }
      // Removed once the cover is written or the file turns out to yield none. A throw skips this
      // line, so the cover is tried again at the next read.
      missedCovers_[rootId].remove(songId);
    } catch (...) {
      ++readFailures_.files;
      if (isNoSpaceFailure(std::current_exception())) readFailures_.noSpace = true;
    }
  }
  // readRoot tests whether the root has an entry at all, so an empty one must not stay behind.
  if (missedCovers_.value(rootId).isEmpty()) missedCovers_.remove(rootId);
}

// Each root has one pending reread. A new request replaces the old timer even when that one would
// have fired sooner.
void LibraryImportService::scheduleRootReread(const QString& rootId, qint64 delayMs) {
  rereadTimers_.remove(rootId);
  rereadTimers_.insert(rootId, std::shared_ptr<Timer>(s_.clock->startTimer(delayMs, [this, rootId] {
                         // Removing the timer can destroy this closure and its captured id with
                         // it, so the id is copied out first.
                         const QString id = rootId;
                         rereadTimers_.remove(id);
                         queueRootRead(id);
                       })));
}

// ---- state

void LibraryImportService::scheduleRootsRefresh() {
  // A pending refresh is not pushed back, so a run of requests ends in one refresh, timed from the
  // first.
  if (refreshTimer_ && refreshTimer_->isActive()) return;
  refreshTimer_ = s_.clock->startTimer(kRefreshDelayMs, [this] { refreshImportState(); });
}

// The import state's maps, made where the files are read. Outside the
// anonymous namespace: a coroutine frame holds one.
struct ImportStateMaps {
  bool changed = false;
  QHash<QString, QSet<QString>> rootIdsByFileKey;
  QSet<QString> availableFileKeys;
};

// Rebuilds the maps from the index and publishes only if something differs. With `ready` unset the
// flag stays as it is.
Task<void> LibraryImportService::refreshImportState(std::optional<bool> ready) {
  co_await bindTo(this);
  Task<QList<LibraryRoot>> rootsTask = s_.rootStore->libraryRoots();
  const QList<LibraryRoot> roots = co_await rootsTask;
  QHash<QString, bool> availableById;
  for (const LibraryRoot& root : roots) availableById.insert(root.id, root.available);
  // The maps cover every file of the library: read, made and compared on the
  // reading connection, which never waits behind an import's writes; the
  // writes this refresh follows are committed before it is asked for.
  Task<ImportStateMaps> making = s_.database->executor()->runRead([availableById,
                                                                   changedRoots = state_.roots != roots,
                                                                   beforeRoots = state_.rootIdsByFileKey,
                                                                   beforeAvailable =
                                                                       state_.availableFileKeys](
                                                                      SqliteConnection& c) {
    ImportStateMaps out;
    // The statement belongs to the connection and is used by reference, so it is reset on both the
    // normal and the failing path; left in mid-step it would keep its read open.
    SqliteStatement& st = c.prepare(QStringLiteral(
        "SELECT \"file_key\", \"root_id\" FROM \"library_file_model\" WHERE \"missing_since_scan\" IS NULL"));
    // Few roots: each row shares its root's id.
    QHash<QString, QString> rootIds;
    try {
      while (st.step()) {
        const QString key = st.columnText(0);
        QString rootId = st.columnText(1);
        const auto known = rootIds.constFind(rootId);
        if (known != rootIds.constEnd())
          rootId = *known;
        else
          rootIds.insert(rootId, rootId);
        // A row whose root is no longer listed counts as unavailable: its key enters the map of
        // roots but not the available set.
        addPresentFile(out.rootIdsByFileKey, out.availableFileKeys, key, rootId, availableById.value(rootId, false));
      }
      st.reset();
    } catch (...) {
      st.reset();
      throw;
    }
    out.changed =
        changedRoots || beforeRoots != out.rootIdsByFileKey || beforeAvailable != out.availableFileKeys;
    return out;
  });
  ImportStateMaps refreshed = co_await making;
  // Nothing to tell: listeners get no signal when roots, maps and flag are all as before.
  if (!refreshed.changed && (!ready || state_.ready == *ready)) co_return;
  // The maps put aside hold a row per file: freed on a worker.
  auto old = std::make_shared<ImportStateMaps>();
  // The contents are swapped, but the state's own set keeps its address, so the pointer held by
  // the key filter stays valid.
  old->rootIdsByFileKey = std::exchange(state_.rootIdsByFileKey, std::move(refreshed.rootIdsByFileKey));
  old->availableFileKeys = std::exchange(state_.availableFileKeys, std::move(refreshed.availableFileKeys));
  QThreadPool::globalInstance()->start([old]() mutable { *old = ImportStateMaps(); });
  state_.roots = roots;
  if (ready) state_.ready = *ready;
  publishImportState();
}

void LibraryImportService::publishImportState() {
  // Set before the signal, so a listener that asks the filter already gets the new answer. The
  // first call ends the time when every key counted as present.
  if (s_.keyFilter) s_.keyFilter->setKeys(&state_.availableFileKeys);
  Q_EMIT importStateChanged(state_);
}

void LibraryImportService::setTrashingSongIds(QSet<qint64> songIds) {
  state_.trashingSongIds = std::move(songIds);
  publishImportState();
}

// Lets songs appear during a long import. The batch's rows are added to the maps in place, and
// nothing is taken out here; removals wait for the full refresh.
void LibraryImportService::addIndexedFiles(const LibraryRoot& root, const QList<FileRowRecord>& records) {
  if (records.isEmpty()) return;
  // Only the batch's own rows: the full recompute over every row runs once
  // the read ends, never per batch.
  for (const FileRowRecord& r : records)
    addPresentFile(state_.rootIdsByFileKey, state_.availableFileKeys, r.fileKey, r.rootId, root.available);
  publishImportState();
}

// An empty value ends the progress display.
void LibraryImportService::setReadProgress(std::optional<ReadProgress> progress) {
  state_.progress = std::move(progress);
  publishImportState();
}

// ---- roots

Task<AddRootResult> LibraryImportService::addRoot(QString path, LibraryRootKind kind) {
  co_await bindTo(this);
  Task<AddRootResult> add = s_.rootStore->addRootChecked(path, kind);
  AddRootResult result = co_await add;
  if (result.outcome != AddRootResult::Outcome::added) co_return result;
  // The check stores the availability that the queue reads back from the root's row, so it has to
  // come before the read is queued.
  Task<LibraryRoot> refresh = refreshRootAvailability(*result.root);
  result.root = co_await refresh;
  scheduleRootsRefresh();
  // Not awaited: the caller gets its answer while the first read is still to come.
  queueRootRead(result.root->id);
  co_return result;
}

Task<void> LibraryImportService::removeRoot(QString rootId) {
  co_await bindTo(this);
  Task<std::optional<LibraryRoot>> lookup = s_.rootStore->rootById(rootId);
  const std::optional<LibraryRoot> root = co_await lookup;
  if (!root) co_return;
  // The watcher and the timer are stopped before the rows go, so they start no new read for this
  // root. One already waiting in the queue finds no root and is skipped.
  stopRootWatcher(rootId);
  rereadTimers_.remove(rootId);
  emptiedRoots_.remove(rootId);
  Task<QSet<QString>> remove = s_.rootStore->removeRootRows(rootId);
  const QSet<QString> keys = co_await remove;
  // Access is given back only for a path on which this service started it.
  if (accessedPaths_.remove(root->path)) {
    Task<void> stop = s_.bookmarks->stopBookmarkAccess(root->path);
    co_await stop;
  }
  // By now the root's rows are gone, so they no longer hold these songs in place.
  Task<void> release = releaseKeys(keys);
  co_await release;
  // Awaited directly instead of scheduled, so the state is already without the root when the
  // caller goes on.
  Task<void> refresh = refreshImportState();
  co_await refresh;
}

Task<int> LibraryImportService::countSongsOnlyInRoot(QString rootId) {
  Task<QList<LibraryFileRow>> filesTask = allLibraryFiles(s_.database);
  const QList<LibraryFileRow> files = co_await filesTask;
  QHash<QString, QSet<QString>> rootsOfKey;
  // Rows marked missing count too. If a key has rows in A and B, it is not counted for A; two
  // copies inside A count as one song.
  for (const LibraryFileRow& row : files) rootsOfKey[row.fileKey].insert(row.rootId);
  int count = 0;
  for (const QSet<QString>& ids : rootsOfKey)
    if (ids.size() == 1 && ids.contains(rootId)) ++count;
  co_return count;
}

Task<void> LibraryImportService::releaseKeys(QSet<QString> keys) {
  if (!s_.missingSongs || keys.isEmpty()) return readyTask();
  return s_.missingSongs->releaseMissingSongs(std::move(keys));
}

// Settles the pending trash moves before closing. A failure is logged and the answer is still
// true, so it does not hold up the close.
Task<bool> LibraryImportService::settlePendingTrashOnClose() {
  co_await bindTo(this);
  std::exception_ptr failure;
  if (s_.trash) {
    try {
      Task<void> settle = s_.trash->settleAllPending();
      co_await settle;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) logTrashSettleFailed(failure);
  // Cleared after a failure as well, so no song stays shown as being trashed.
  state_.trashingSongIds.clear();
  publishImportState();
  co_return true;
}

// ---- availability and watchers

Task<LibraryRoot> LibraryImportService::refreshRootAvailability(LibraryRoot root) {
  // Works out whether the root's folder can be read now, stores the answer and makes the watcher
  // follow it. A bookmark can also reveal that the folder moved, and then the new path is stored
  // with it.
  co_await bindTo(this);
  QString currentPath = root.path;
  bool reachable = false;
  std::optional<QByteArray> newBookmark;
  if (!root.bookmark) {
    reachable = true;  // the directory test below decides
  } else {
    Task<std::optional<ResolvedBookmark>> resolve = s_.bookmarks->resolveBookmark(*root.bookmark);
    const std::optional<ResolvedBookmark> resolved = co_await resolve;
    if (resolved) {
      currentPath = resolved->path;
      // Access is started once per path and remembered, so repeated checks do not pile up starts
      // that removeRoot would have to match.
      bool started = accessedPaths_.contains(currentPath);
      if (!started) {
        Task<bool> start = s_.bookmarks->startBookmarkAccess(currentPath);
        started = co_await start;
        if (started) accessedPaths_.insert(currentPath);
      }
      reachable = started;
      if (started && resolved->stale) {
        if (emptiedRoots_.contains(root.id)) {
          // Another folder now stands where the root's files were (an empty
          // mount point): keep the bookmark and stay away.
          reachable = false;
        } else {
          // An empty folder in the root's place is not taken for the root:
          // renewing would make an unmounted drive's mount point the root.
          Task<bool> emptyTask = isEmptyDirectoryOnWorker(currentPath);
          if (!co_await emptyTask) {
            // If the renewal fails, newBookmark stays empty and the root goes on with its old
            // bookmark, still available if the folder is there.
            try {
              Task<QByteArray> create = s_.bookmarks->createBookmark(currentPath);
              newBookmark = co_await create;
            } catch (const FolderBookmarkException& e) {
              logStaleNotRenewed(e);
            }
          }
        }
      }
    }
  }
  bool available = false;
  if (reachable) {
    // Being granted access is not enough: the path must also be a directory at this moment.
    Task<bool> isDir = isDirectoryOnWorker(currentPath);
    available = co_await isDir;
  }
  // Passed only when the path changed; empty leaves the stored one alone.
  const std::optional<QString> pathToStore =
      currentPath != root.path ? std::optional<QString>(currentPath) : std::nullopt;
  Task<std::optional<LibraryRoot>> update =
      s_.rootStore->updateRoot(root.id, pathToStore, available, newBookmark);
  const std::optional<LibraryRoot> updated = co_await update;
  const LibraryRoot out = updated.value_or(root);
  if (out.available) {
    // A folder that moved is watched at its new place.
    if (watchedPaths_.contains(out.id) && watchedPaths_.value(out.id) != out.path) stopRootWatcher(out.id);
    startWatcherFor(out);
  } else {
    stopRootWatcher(out.id);
  }
  co_return out;
}

void LibraryImportService::startWatcherFor(const LibraryRoot& root) {
  // A root has one watcher, so calling this after every availability check is harmless.
  if (!s_.watcher || watcherStops_.contains(root.id)) return;
  // Holds the root's place before the watcher is started, so a nested call for the same root
  // returns at the test above. The real stop function replaces it below.
  watcherStops_.insert(root.id, [] {});
  QPointer<LibraryImportService> self(this);
  const QString id = root.id;
  // The watcher may report after this object is gone, hence the guarded pointer. Reports go into
  // the queue, which merges those for a root that is still waiting.
  std::function<void()> stop = s_.watcher->startRootWatcher(root.path, [self, id] {
    if (self) self->queueRootRead(id);
  });
  watcherStops_.insert(root.id, stop);
  watchedPaths_.insert(root.id, root.path);
}

void LibraryImportService::stopRootWatcher(const QString& rootId) {
  watchedPaths_.remove(rootId);
  const auto it = watcherStops_.find(rootId);
  if (it == watcherStops_.end()) return;
  // Copied and erased before it is called, so a nested stop for the same root finds no entry and
  // the function does not run twice.
  const std::function<void()> stop = *it;
  watcherStops_.erase(it);
  if (stop) stop();
}

}  // namespace velodia
