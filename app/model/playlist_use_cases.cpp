/*
 * Ties the playlist writes to the catalog sync. A run method takes a task from the repository,
 * reading the clock at the call where a timestamp is needed, and hands it to thenSync, which
 * awaits it before scheduling the sync.
 */
#include "app/model/playlist_use_cases.h"

namespace velodia {

namespace {

// Holds the task and the scheduler pointer but not the use case, so the use case may be destroyed
// before the write ends; the scheduler has to live on.
template <typename T>
Task<T> thenSync(Task<T> write, CatalogSyncScheduler* sync) {
  T value = co_await write;
  sync->scheduleCatalogSync();
  co_return value;
}

// Needed separately because a void result cannot be kept in a variable.
Task<void> thenSync(Task<void> write, CatalogSyncScheduler* sync) {
  co_await write;
  sync->scheduleCatalogSync();
}

}  // namespace

Task<qint64> CreatePlaylist::run(QString name) const {
  return thenSync(repository_->createPlaylistRecord(std::move(name), clock_->now()), sync_);
}

Task<int> AddSongsToPlaylist::run(qint64 playlistId, QList<qint64> songIds) const {
  return thenSync(repository_->appendPlaylistItems(playlistId, std::move(songIds), clock_->now()), sync_);
}

Task<void> RemoveSongsFromPlaylist::run(qint64 playlistId, QList<qint64> songIds) const {
  return thenSync(repository_->removePlaylistItems(playlistId, std::move(songIds)), sync_);
}

Task<void> ReorderPlaylist::run(qint64 playlistId, QList<qint64> wantedOrder) const {
  return thenSync(repository_->writePlaylistOrder(playlistId, std::move(wantedOrder)), sync_);
}

Task<void> RenamePlaylist::run(qint64 playlistId, QString name) const {
  return thenSync(repository_->renamePlaylistRecord(playlistId, std::move(name), clock_->now()), sync_);
}

Task<void> DeletePlaylist::run(qint64 playlistId) const {
  return thenSync(repository_->deletePlaylistRecord(playlistId), sync_);
}

}  // namespace velodia
