/*
 * Builds one immutable picture of the backup's state and hands it to listeners. The first listener
 * connects the publisher to its sources and the last one to leave disconnects it. While connected,
 * a signal from the engine, settings, owner or other sources requests a rebuild, and requests that
 * arrive during a build are merged into one further build. The finished snapshot replaces current_
 * and goes out through snapshotChanged.
 */
#include "app/cloud/media/backup_snapshot.h"

#include "app/cloud/media/upload_engine.h"
#include "app/core/log.h"

namespace velodia {

BackupSnapshotListener::BackupSnapshotListener(BackupSnapshotPublisher* publisher,
                                               std::function<void(BackupSnapshotPtr)> onValue)
    : publisher_(publisher) {
  // attach() may start a rebuild. Whatever that publishes before the connect below is still
  // delivered, because the constructor ends by passing on current(). The callback thus runs once
  // before backupStatusStream has returned the listener to its caller.
  publisher_->attach();
  connection_ = QObject::connect(publisher_, &BackupSnapshotPublisher::snapshotChanged, publisher_,
                                 [onValue](const BackupSnapshotPtr& s) { onValue(s); });
  onValue(publisher_->current());
}

BackupSnapshotListener::~BackupSnapshotListener() {
  QObject::disconnect(connection_);
  // The pointer is null once the publisher is destroyed, and then there is no count left to lower.
  if (publisher_) publisher_->detach();
}

BackupSnapshotPublisher::BackupSnapshotPublisher(Services services, QObject* parent)
    : QObject(parent), s_(services), current_(std::make_shared<const BackupSnapshot>()) {}

std::unique_ptr<BackupSnapshotListener> BackupSnapshotPublisher::backupStatusStream(
    std::function<void(BackupSnapshotPtr)> onValue) {
  return std::make_unique<BackupSnapshotListener>(this, std::move(onValue));
}

void BackupSnapshotPublisher::attach() {
  if (++listeners_ > 1) return;
  // The library was not followed while nobody listened, so it is fetched afresh. A null one is
  // replaced by an empty snapshot because buildBackupSnapshot dereferences it unchecked.
  library_ = s_.sources->currentLibrary();
  if (!library_) library_ = emptyLibrarySnapshot();
  watches_.append(connect(s_.sources, &BackupSnapshotSources::bindingChanged, this,
                          &BackupSnapshotPublisher::requestRebuild));
  watches_.append(connect(&s_.engine->status(), &BackupStatusValue::changed, this,
                          &BackupSnapshotPublisher::requestRebuild));
  watches_.append(connect(s_.sources, &BackupSnapshotSources::downloadsChanged, this,
                          &BackupSnapshotPublisher::requestRebuild));
  watches_.append(
      connect(s_.owner, &BackupOwnerHolder::changed, this, &BackupSnapshotPublisher::onOwnerChanged));
  watches_.append(connect(s_.settings, &BackupSettingsStore::settingsWritten, this,
                          &BackupSnapshotPublisher::requestRebuild));
  watches_.append(connect(s_.sources, &BackupSnapshotSources::libraryChanged, this,
                          [this](const LibrarySnapshotPtr& library) {
                            library_ = library ? library : emptyLibrarySnapshot();
                            requestRebuild();
                          }));
  watches_.append(connect(s_.sources, &BackupSnapshotSources::cloudTrashChanged, this, [this](int count) {
    cloudTrashCount_ = count;
    requestRebuild();
  }));
  // Watching starts after the connections are made, so a signal sent during the start is not lost.
  // The owner step then starts the Trash watch if there is an owner, and requests the first build.
  s_.sources->setWatched(true);
  onOwnerChanged();
}

void BackupSnapshotPublisher::detach() {
  if (--listeners_ > 0) return;
  // current_ is kept, so the next first listener is shown the last snapshot until its rebuild is
  // done.
  for (const QMetaObject::Connection& c : watches_) disconnect(c);
  watches_.clear();
  s_.sources->setWatched(false);
  s_.sources->setCloudTrashWatched(false);
}

void BackupSnapshotPublisher::onOwnerChanged() {
  // Stopping first ends the watch held for the previous owner. The count is zeroed before the new
  // watch starts, so a count sent during that start is not overwritten.
  s_.sources->setCloudTrashWatched(false);
  cloudTrashCount_ = 0;
  if (s_.owner->ownerId()) s_.sources->setCloudTrashWatched(true);
  requestRebuild();
}

void BackupSnapshotPublisher::requestRebuild() {
  rebuildBackupSnapshot();
}

Task<void> BackupSnapshotPublisher::rebuildBackupSnapshot() {
  co_await bindTo(this);
  if (rebuilding_) {
    // The running loop picks this up, so three requests during one build cause a single extra
    // build. The caller's task ends at once, before that build is finished.
    rebuildAgain_ = true;
    co_return;
  }
  rebuilding_ = true;
  do {
    // Cleared before the build, so that a request arriving while it waits is noticed by the loop
    // condition.
    rebuildAgain_ = false;
    // Settling turns a failure into a value. An exception escaping here would leave rebuilding_
    // set, and later requests would only raise the flag without building.
    Task<Settled<BackupSnapshotPtr>> building = settle(buildBackupSnapshot());
    const Settled<BackupSnapshotPtr> built = co_await building;
    if (built.failed()) {
      try {
        built.result();
      } catch (const std::exception& e) {
        logLine(QStringLiteral("backup"), QStringLiteral("o retrato não foi montado: ") + errorTypeName(e));
      } catch (...) {
      }
      // After a failure the previous snapshot stays current and no signal is sent.
      break;
    }
    current_ = built.result();
    Q_EMIT snapshotChanged(current_);
  } while (rebuildAgain_);
  rebuilding_ = false;
}

Task<BackupSnapshotPtr> BackupSnapshotPublisher::buildBackupSnapshot() {
  co_await bindTo(this);
  auto snapshot = std::make_shared<BackupSnapshot>();
  const std::optional<QString> owner = s_.owner->ownerId();
  if (!owner) {
    // Without an owner only the binding is filled in, and any service state but otherOwner is
    // shown as signedOut.
    snapshot->binding = s_.sources->serviceBinding() == BackupBinding::otherOwner ? BackupBinding::otherOwner
                                                                                  : BackupBinding::signedOut;
    co_return snapshot;
  }
  snapshot->binding = BackupBinding::bound;
  const LibrarySnapshotPtr library = library_;
  for (const SongPtr& song : library->songs) {
    // A song without a file counts as cloud-only and as in the account; one with a file counts as
    // in the account when fromAccount is set, and otherwise as pending if the engine includes its
    // file name.
    if (song->hasFile && !song->fromAccount && s_.engine->isFileIncludedInBackup(song->fileName)) {
      ++snapshot->pendingSongs;
      snapshot->pendingBytes += song->sizeBytes;
    }
    if (!song->hasFile) ++snapshot->cloudOnlySongs;
    if (!song->hasFile || song->fromAccount) ++snapshot->songsInAccount;
  }
  Task<BackupSettings> reading = s_.settings->readBackupSettings(owner);
  snapshot->settings = co_await reading;
  snapshot->status = s_.engine->status().current();
  snapshot->downloads = s_.sources->downloads();
  Task<int> counting = s_.sources->countUnsyncedChanges();
  snapshot->unsyncedChanges = co_await counting;
  Task<std::optional<qint64>> stalling = s_.settings->readStalledSince();
  snapshot->stalledSince = co_await stalling;
  snapshot->cloudTrashCount = cloudTrashCount_;
  co_return snapshot;
}

}  // namespace velodia
