#include "app/model/library_view_model.h"

#include "app/core/heap_trim.h"
#include "app/storage/database_executor.h"

#include <QMetaObject>
#include <QThreadPool>

namespace velodia {

// ---- CloudLibraryVisibleWatch

CloudLibraryVisibleWatch::CloudLibraryVisibleWatch(CloudLibraryVisibility& visibility, QObject* parent)
    : QObject(parent), visibility_(&visibility) {
  // then() drops an answer that comes after this watch is gone.
  visibility.isBackupLibraryVisible().then(this, [this](bool visible) {
    value_ = visible;
    hasValue_ = true;
    if (visibility_) {
      connect(visibility_, &CloudLibraryVisibility::visibleChanged, this, [this] {
        value_ = visibility_->current();
        Q_EMIT changed();
      });
    }
    Q_EMIT changed();
  });
}

// ---- LibrarySnapshotSource

namespace {

const QString kSnapshotSongTable = QStringLiteral("song_model");

// Drops `held` on a worker, so a large value's last reference, when this is
// it, is not freed on the UI thread.
template <typename T>
void snapshotReleaseOnWorker(std::shared_ptr<T> held) {
  if (!held) return;
  QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace

// What a build's worker hands back. Outside the anonymous namespace: a
// coroutine frame holds one.
struct SnapshotSourceBuild {
  LibrarySongTablePtr table;
  SnapshotParts parts;
  std::shared_ptr<const SnapshotTotals> totals;
};

LibrarySnapshotSource::LibrarySnapshotSource(LibraryViewModel& model, QObject* parent)
    : QObject(parent),
      model_(&model),
      clock_(&model.clock()),
      playlists_(model.repository().watchPlaylists()),
      visible_(model.watchCloudLibraryVisible()) {
  connect(model.repository().database(), &DatabaseExecutor::rowsChanged, this,
          &LibrarySnapshotSource::onRowsChanged);
  connect(playlists_.get(), &TableWatchBase::changed, this, &LibrarySnapshotSource::inputChanged);
  connect(visible_.get(), &CloudLibraryVisibleWatch::changed, this, &LibrarySnapshotSource::inputChanged);
  connect(playlists_.get(), &TableWatchBase::failed, this, [this] { fail(playlists_->lastError()); });
}

LibrarySnapshotSource::~LibrarySnapshotSource() = default;

void LibrarySnapshotSource::onRowsChanged(const TableChangesPtr& changes) {
  if (!changes->touches(kSnapshotSongTable)) return;
  if (changes->whole.contains(kSnapshotSongTable))
    readAll_ = true;
  else
    changedIds_.unite(changes->rowids.value(kSnapshotSongTable));
  inputChanged();
}

void LibrarySnapshotSource::inputChanged() {
  due_ = true;
  if (holding_) waitForQuiet();
  request();
}

void LibrarySnapshotSource::waitForQuiet() {
  quiet_ = clock_->startTimer(kQuietMs, [this, round = holdRound_] {
    QMetaObject::invokeMethod(
        this,
        [this, round] {
          if (!holding_ || round != holdRound_) return;
          holding_ = false;
          hold_.reset();
          quietOver_ = true;
          request();
        },
        Qt::QueuedConnection);
  });
}

void LibrarySnapshotSource::request() {
  if (building_ || holding_ || !model_ || !due_) return;
  if (!playlists_->current() || !visible_->hasValue()) return;
  const qint64 now = clock_->nowMs();
  if (lastStartMs_ && now < *lastStartMs_ + kPublishIntervalMs && !quietOver_) {
    // Within a burst: one build when the interval is over or the burst has
    // gone quiet, with all that came.
    holding_ = true;
    ++holdRound_;
    hold_ = clock_->startTimer(*lastStartMs_ + kPublishIntervalMs - now, [this, round = holdRound_] {
      QMetaObject::invokeMethod(
          this,
          [this, round] {
            if (!holding_ || round != holdRound_) return;
            holding_ = false;
            quiet_.reset();
            request();
          },
          Qt::QueuedConnection);
    });
    waitForQuiet();
    return;
  }
  quietOver_ = false;
  quiet_.reset();
  lastStartMs_ = now;
  building_ = true;
  due_ = false;
  build();
}

void LibrarySnapshotSource::fail(std::exception_ptr error) {
  lastError_ = error;
  Q_EMIT failed();
}

Task<void> LibrarySnapshotSource::build() {
  co_await bindTo(this);
  const bool visible = visible_->current();
  const std::shared_ptr<const PlaylistRows> playlists = playlists_->current();
  QSet<qint64> ids = std::move(changedIds_);
  changedIds_.clear();
  const bool readAll = readAll_ || !table_ || ids.size() > qsizetype(table_->rows.size() / 4) + 64;
  readAll_ = false;
  DatabaseExecutor* database = model_->repository().database();
  std::exception_ptr failure;
  try {
    auto rows = std::make_shared<std::vector<StoredSong>>();
    std::shared_ptr<SongTextPool> pool = readAll || !pool_ ? std::make_shared<SongTextPool>() : pool_;
    if (readAll) {
      Task<std::vector<StoredSong>> reading =
          database->runRead([pool](SqliteConnection& c) { return readAllStoredSongs(c, *pool); });
      *rows = co_await reading;
    } else if (!ids.isEmpty()) {
      const QList<qint64> list(ids.begin(), ids.end());
      Task<std::vector<StoredSong>> reading = database->runRead(
          [pool, list](SqliteConnection& c) { return readStoredSongsByIds(c, list, *pool); });
      *rows = co_await reading;
    }
    pool_ = pool;
    // The previous snapshot is a base only when it was built over the same flag.
    LibrarySnapshotPtr previous = !readAll && current_ && currentVisible_ == visible ? current_ : nullptr;
    LibrarySongTablePtr before = readAll ? nullptr : table_;
    const std::shared_ptr<const SnapshotTotals> totals = previous ? totals_ : nullptr;
    Task<SnapshotSourceBuild> deriving = runInBackground([rows, before, ids, previous, totals, visible,
                                                          playlists] {
      SnapshotSourceBuild out;
      if (!before) {
        auto table = std::make_shared<LibrarySongTable>();
        table->rows = std::move(*rows);
        out.table = std::move(table);
      } else if (ids.isEmpty()) {
        out.table = before;
      } else {
        out.table = applySongChanges(*before, ids, std::move(*rows));
      }
      out.parts = deriveSnapshotParts(*out.table, visible, previous.get(), ids, totals.get());
      out.totals = std::make_shared<const SnapshotTotals>(snapshotTotalsOf(out.parts));
      out.parts.playlists.reserve(playlists->size());
      for (const PlaylistWithSongIds& playlist : *playlists)
        out.parts.playlists.append(resolvePlaylist(playlist, out.parts.songById));
      return out;
    });
    SnapshotSourceBuild built = co_await deriving;
    // Not the last holders of the old ones, which go below.
    previous.reset();
    before.reset();
    if (!model_) co_return;
    Task<LibrarySnapshotPtr> assembling = model_->assembleSnapshot(std::move(built.parts));
    LibrarySnapshotPtr snapshot = co_await assembling;
    // What this build replaces holds a row per song: freed on a worker.
    snapshotReleaseOnWorker(std::exchange(table_, std::move(built.table)));
    snapshotReleaseOnWorker(std::exchange(current_, std::move(snapshot)));
    // A whole read leaves its raw rows and the index's drafts free on the workers.
    if (readAll) QThreadPool::globalInstance()->start([] { returnFreeHeapToSystem(); });
    totals_ = std::move(built.totals);
    currentVisible_ = visible;
    lastReadAll_ = readAll;
  } catch (...) {
    failure = std::current_exception();
  }
  building_ = false;
  if (failure) {
    // What this build was to read is read by the next one, which the next
    // change starts.
    changedIds_.unite(ids);
    if (readAll) readAll_ = true;
    fail(failure);
  } else {
    Q_EMIT changed();
  }
  request();
}

// ---- LibrarySnapshotListener

LibrarySnapshotListener::LibrarySnapshotListener(LibraryViewModel* model) : model_(model) {
  if (model->hasBuiltSnapshot()) {
    current_ = model->latestSnapshot();
    // The cached snapshot is this listener's first event.
    QMetaObject::invokeMethod(this, &LibrarySnapshotListener::changed, Qt::QueuedConnection);
  }
}

LibrarySnapshotListener::~LibrarySnapshotListener() {
  if (model_) model_->removeListener(this);
}

void LibrarySnapshotListener::deliver(const LibrarySnapshotPtr& snapshot) {
  current_ = snapshot;
  lastError_ = nullptr;
  Q_EMIT changed();
}

void LibrarySnapshotListener::deliverError(std::exception_ptr error) {
  lastError_ = error;
  Q_EMIT failed();
}

// ---- LibraryViewModel

LibraryViewModel::LibraryViewModel(LibraryRepository& repository, ArtworkFolderSource& artwork,
                                   CloudLibraryVisibility& visibility, Clock* clock, QObject* parent)
    : QObject(parent),
      repository_(&repository),
      artwork_(&artwork),
      clock_(clock ? clock : &Clock::system()),
      visibility_(&visibility) {}

LibraryViewModel::~LibraryViewModel() {
  source_.reset();
  for (const QPointer<LibrarySnapshotListener>& listener : listeners_)
    if (listener) listener->model_ = nullptr;
}

std::unique_ptr<LibrarySnapshotListener> LibraryViewModel::librarySnapshots() {
  std::unique_ptr<LibrarySnapshotListener> listener(new LibrarySnapshotListener(this));
  listeners_.append(listener.get());
  if (!source_) {
    source_ = watchLibrarySnapshot();
    connect(source_.get(), &LibrarySnapshotSource::changed, this, &LibraryViewModel::sourceChanged);
    connect(source_.get(), &LibrarySnapshotSource::failed, this, &LibraryViewModel::sourceFailed);
  }
  return listener;
}

void LibraryViewModel::removeListener(LibrarySnapshotListener* listener) {
  listeners_.removeIf([listener](const QPointer<LibrarySnapshotListener>& p) { return !p || p == listener; });
  // The cached snapshot and folder size stay for the next listener.
  // This may run while the source is delivering, so it goes later.
  if (listeners_.isEmpty() && source_) {
    LibrarySnapshotSource* source = source_.release();
    source->disconnect(this);
    source->deleteLater();
    endFirstBuildWait(false);
  }
}

void LibraryViewModel::sourceChanged() {
  LibrarySnapshotPtr replaced = std::exchange(latest_, source_->current());
  built_ = true;
  // Over a copy: a listener that leaves meanwhile is skipped, not disturbed.
  const QList<QPointer<LibrarySnapshotListener>> listeners = listeners_;
  const LibrarySnapshotPtr snapshot = latest_;
  for (const QPointer<LibrarySnapshotListener>& listener : listeners)
    if (listener) listener->deliver(snapshot);
  // Once every listener has let go of it.
  snapshotReleaseOnWorker(std::move(replaced));
  endFirstBuildWait(true);
}

void LibraryViewModel::endFirstBuildWait(bool built) {
  const QList<TaskSource<bool>> waiters = std::exchange(firstBuildWaiters_, {});
  for (const TaskSource<bool>& waiter : waiters) waiter.setValue(built);
}

void LibraryViewModel::sourceFailed() {
  endFirstBuildWait(false);
  const std::exception_ptr error = source_->lastError();
  const QList<QPointer<LibrarySnapshotListener>> listeners = listeners_;
  for (const QPointer<LibrarySnapshotListener>& listener : listeners)
    if (listener) listener->deliverError(error);
}

std::unique_ptr<LibrarySnapshotSource> LibraryViewModel::watchLibrarySnapshot() {
  return std::make_unique<LibrarySnapshotSource>(*this);
}

std::unique_ptr<CloudLibraryVisibleWatch> LibraryViewModel::watchCloudLibraryVisible() {
  return std::make_unique<CloudLibraryVisibleWatch>(*visibility_);
}

Task<LibrarySnapshotPtr> LibraryViewModel::loadLibrarySnapshot() {
  co_await bindTo(this);
  if (source_ && !source_->current() && !source_->lastError()) {
    // The stream reads every song row for its first snapshot right now; a
    // second read beside it would double the work and the memory. When that
    // build fails, or the stream goes away, this load reads on its own.
    TaskSource<bool> waiter;
    firstBuildWaiters_.append(waiter);
    Task<bool> joined = waiter.task();
    const bool built = co_await joined;
    if (built && latest_) co_return latest_;
  }
  const Task<bool> visibleTask = visibility_->isBackupLibraryVisible();
  const bool visible = co_await visibleTask;
  // Straight into songs, without the row form: the same result as
  // selectAllSongs and buildLibrarySnapshot, at half the memory.
  const Task<std::vector<StoredSong>> rowsTask = repository_->database()->runRead([](SqliteConnection& c) {
    SongTextPool pool;
    return readAllStoredSongs(c, pool);
  });
  auto rows = std::make_shared<std::vector<StoredSong>>(co_await rowsTask);
  const Task<PlaylistRows> playlistsTask = repository_->loadPlaylistsWithSongIds();
  const PlaylistRows playlists = co_await playlistsTask;
  Task<SnapshotParts> work = runInBackground([rows, playlists, visible] {
    LibrarySongTable table;
    table.rows = std::move(*rows);
    SnapshotParts parts = deriveSnapshotParts(table, visible, nullptr, {});
    for (const PlaylistWithSongIds& playlist : playlists)
      parts.playlists.append(resolvePlaylist(playlist, parts.songById));
    return parts;
  });
  SnapshotParts parts = co_await work;
  const Task<LibrarySnapshotPtr> build = assembleSnapshot(std::move(parts));
  LibrarySnapshotPtr snapshot = co_await build;
  latest_ = snapshot;
  built_ = true;
  co_return snapshot;
}

Task<QList<Playlist>> LibraryViewModel::loadPlaylists() {
  co_await bindTo(this);
  const Task<bool> visibleTask = visibility_->isBackupLibraryVisible();
  const bool visible = co_await visibleTask;
  const Task<PlaylistRows> playlistsTask = repository_->loadPlaylistsWithSongIds();
  const PlaylistRows playlists = co_await playlistsTask;
  QSet<qint64> listed;
  for (const PlaylistWithSongIds& playlist : playlists)
    for (qint64 id : playlist.songIds) listed.insert(id);
  const QList<qint64> ids(listed.begin(), listed.end());
  const Task<std::vector<StoredSong>> rowsTask = repository_->database()->runRead([ids](SqliteConnection& c) {
    SongTextPool pool;
    return readStoredSongsByIds(c, ids, pool);
  });
  const std::vector<StoredSong> rows = co_await rowsTask;
  SongIdMap songById;
  for (const StoredSong& row : rows)
    if (songTablePasses(row, visible)) songById.insert(row.song->id, row.song);
  QList<Playlist> resolved;
  resolved.reserve(playlists.size());
  for (const PlaylistWithSongIds& playlist : playlists) resolved.append(resolvePlaylist(playlist, songById));
  co_return resolved;
}

Task<LibrarySnapshotPtr> LibraryViewModel::buildLibrarySnapshot(SongRows rows, PlaylistRows playlists,
                                                                bool cloudLibraryVisible) {
  co_await bindTo(this);
  qsizetype passing = 0;
  for (const SongModelData& row : rows)
    if (passesSnapshotFilter(row, cloudLibraryVisible)) ++passing;
  SnapshotParts parts;
  if (passing < kBackgroundRows) {
    parts = convertSnapshotRows(rows, cloudLibraryVisible);
    lastInBackground_ = false;
  } else {
    // The worker gets its own (shared, copy-on-write) copy of the rows and
    // hands the songs and index back by value.
    Task<SnapshotParts> work = runInBackground(
        [rows, cloudLibraryVisible] { return convertSnapshotRows(rows, cloudLibraryVisible); });
    parts = co_await work;
    lastInBackground_ = true;
  }
  parts.playlists.reserve(playlists.size());
  for (const PlaylistWithSongIds& playlist : playlists)
    parts.playlists.append(resolvePlaylist(playlist, parts.songById));
  const Task<LibrarySnapshotPtr> assembling = assembleSnapshot(std::move(parts));
  LibrarySnapshotPtr snapshot = co_await assembling;
  co_return snapshot;
}

Task<LibrarySnapshotPtr> LibraryViewModel::assembleSnapshot(SnapshotParts parts) {
  co_await bindTo(this);
  auto snapshot = std::make_shared<LibrarySnapshot>();
  snapshot->playlists = std::move(parts.playlists);
  // The folder is listed only when the artwork in use or the count of local
  // files changed.
  SizeKey key{std::move(parts.artworkKeys), parts.localFiles};
  if (!folderKey_ || !(*folderKey_ == key)) {
    const Task<qint64> measure = folderSizeBytes(*artwork_);
    folderBytes_ = co_await measure;
    folderKey_ = std::move(key);
  }
  snapshot->songs = std::move(parts.songs);
  snapshot->songById = std::move(parts.songById);
  snapshot->index = parts.index ? parts.index : emptyLibraryIndex();
  snapshot->storedBytes = folderBytes_ + parts.localBytes;
  snapshot->songsWithoutFile = parts.songsWithoutFile;
  co_return LibrarySnapshotPtr(std::move(snapshot));
}

}  // namespace velodia
