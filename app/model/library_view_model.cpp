#include "app/model/library_view_model.h"

#include <QMetaObject>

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

LibrarySnapshotSource::LibrarySnapshotSource(LibraryViewModel& model, QObject* parent)
    : QObject(parent),
      model_(&model),
      songs_(model.repository().watchSongs()),
      playlists_(model.repository().watchPlaylists()),
      visible_(model.watchCloudLibraryVisible()) {
  connect(songs_.get(), &TableWatchBase::changed, this, &LibrarySnapshotSource::inputChanged);
  connect(playlists_.get(), &TableWatchBase::changed, this, &LibrarySnapshotSource::inputChanged);
  connect(visible_.get(), &CloudLibraryVisibleWatch::changed, this, &LibrarySnapshotSource::inputChanged);
  connect(songs_.get(), &TableWatchBase::failed, this, [this] { fail(songs_->lastError()); });
  connect(playlists_.get(), &TableWatchBase::failed, this, [this] { fail(playlists_->lastError()); });
}

LibrarySnapshotSource::~LibrarySnapshotSource() = default;

void LibrarySnapshotSource::inputChanged() {
  if (!songs_->current() || !playlists_->current() || !visible_->hasValue()) return;
  pending_ = true;
  if (!building_) startBuild();
}

void LibrarySnapshotSource::fail(std::exception_ptr error) {
  lastError_ = error;
  Q_EMIT failed();
}

void LibrarySnapshotSource::startBuild() {
  if (!model_) return;
  pending_ = false;
  building_ = true;
  // The latest value of each input; a change during the build makes one more.
  model_->buildLibrarySnapshot(*songs_->current(), *playlists_->current(), visible_->current())
      .then(
          this,
          [this](const LibrarySnapshotPtr& snapshot) {
            building_ = false;
            current_ = snapshot;
            Q_EMIT changed();
            if (pending_) startBuild();
          },
          [this](std::exception_ptr error) {
            building_ = false;
            fail(error);
            if (pending_) startBuild();
          });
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
                                   CloudLibraryVisibility& visibility, QObject* parent)
    : QObject(parent), repository_(&repository), artwork_(&artwork), visibility_(&visibility) {}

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
  }
}

void LibraryViewModel::sourceChanged() {
  latest_ = source_->current();
  built_ = true;
  // Over a copy: a listener that leaves meanwhile is skipped, not disturbed.
  const QList<QPointer<LibrarySnapshotListener>> listeners = listeners_;
  const LibrarySnapshotPtr snapshot = latest_;
  for (const QPointer<LibrarySnapshotListener>& listener : listeners)
    if (listener) listener->deliver(snapshot);
}

void LibraryViewModel::sourceFailed() {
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
  const Task<bool> visibleTask = visibility_->isBackupLibraryVisible();
  const bool visible = co_await visibleTask;
  const Task<SongRows> rowsTask = repository_->selectAllSongs();
  SongRows rows = co_await rowsTask;
  const Task<PlaylistRows> playlistsTask = repository_->loadPlaylistsWithSongIds();
  PlaylistRows playlists = co_await playlistsTask;
  const Task<LibrarySnapshotPtr> build = buildLibrarySnapshot(std::move(rows), std::move(playlists), visible);
  LibrarySnapshotPtr snapshot = co_await build;
  latest_ = snapshot;
  built_ = true;
  co_return snapshot;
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

  auto snapshot = std::make_shared<LibrarySnapshot>();
  snapshot->playlists.reserve(playlists.size());
  for (const PlaylistWithSongIds& playlist : playlists)
    snapshot->playlists.append(resolvePlaylist(playlist, parts.songById));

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
