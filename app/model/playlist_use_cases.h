#pragma once

#include "app/core/clock.h"
#include "app/core/task.h"
#include "app/model/catalog_sync.h"
#include "app/model/library_repository.h"

#include <QList>
#include <QString>

namespace velodia {

// The playlist actions' writes: each runs one repository operation and, once
// it has committed, wakes the sync engine without waiting for it. Failures
// pass through unchanged and leave the engine asleep.
class PlaylistUseCase {
 public:
  PlaylistUseCase(PlaylistRepository& repository, CatalogSyncScheduler& sync, Clock& clock = Clock::system())
      : repository_(&repository), sync_(&sync), clock_(&clock) {}
  virtual ~PlaylistUseCase() = default;

 protected:
  PlaylistRepository* repository_;
  CatalogSyncScheduler* sync_;
  Clock* clock_;
};

class CreatePlaylist : public PlaylistUseCase {
 public:
  using PlaylistUseCase::PlaylistUseCase;
  virtual Task<qint64> run(QString name) const;
};

class AddSongsToPlaylist : public PlaylistUseCase {
 public:
  using PlaylistUseCase::PlaylistUseCase;
  // Answers the number of songs added.
  virtual Task<int> run(qint64 playlistId, QList<qint64> songIds) const;
};

class RemoveSongsFromPlaylist : public PlaylistUseCase {
 public:
  using PlaylistUseCase::PlaylistUseCase;
  virtual Task<void> run(qint64 playlistId, QList<qint64> songIds) const;
};

class ReorderPlaylist : public PlaylistUseCase {
 public:
  using PlaylistUseCase::PlaylistUseCase;
  virtual Task<void> run(qint64 playlistId, QList<qint64> wantedOrder) const;
};

class RenamePlaylist : public PlaylistUseCase {
 public:
  using PlaylistUseCase::PlaylistUseCase;
  virtual Task<void> run(qint64 playlistId, QString name) const;
};

class DeletePlaylist : public PlaylistUseCase {
 public:
  using PlaylistUseCase::PlaylistUseCase;
  virtual Task<void> run(qint64 playlistId) const;
};

}  // namespace velodia
