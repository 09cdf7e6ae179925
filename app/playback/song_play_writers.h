#pragma once

#include "app/core/clock.h"
#include "app/playback/playback_ports.h"
#include "app/storage/app_database.h"

#include <QDateTime>

#include <functional>

namespace velodia {

// Counts plays in the main database: the song's play_count and last play,
// and for a song of the account this computer's own count in play_own_model.
// Afterwards the catalogue sync is woken, when one is plugged in.
class DatabasePlayRecorder : public PlayRecorder {
 public:
  DatabasePlayRecorder(AppDatabase& database, Clock& clock, std::function<void()> scheduleCatalogSync = {});
  Task<void> record(qint64 songId) override;

 private:
  AppDatabase* database_;
  Clock* clock_;
  std::function<void()> scheduleCatalogSync_;
};

// Stores the duration the engine found: duration_ms alone, whole milliseconds.
class DatabaseFixDuration : public FixDuration {
 public:
  explicit DatabaseFixDuration(AppDatabase& database) : database_(&database) {}
  Task<void> run(qint64 songId, Micros duration) override;

 private:
  AppDatabase* database_;
};

// One play of the song at `playedAt`, in one transaction; nothing for an unknown id.
void recordPlayIn(SqliteConnection& connection, qint64 songId, const QDateTime& playedAt);

}  // namespace velodia
