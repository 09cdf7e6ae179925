/*
 * Writes to the main database what playback reports about a song: one more play, or its duration.
 * A play goes from record through recordAndWake to recordPlayIn, and the wake callback runs only
 * after the write has ended without an error. A song of the account also raises a second count,
 * marked dirty, in the same transaction.
 */
#include "app/playback/song_play_writers.h"

#include "app/storage/row_writer.h"

namespace velodia {

namespace {

// Takes its arguments by value, so nothing after the wait reads the recorder that started it.
Task<void> recordAndWake(AppDatabase* database, qint64 songId, QDateTime playedAt,
                         std::function<void()> wake) {
  Task<void> writing = database->run(
      [songId, playedAt](SqliteConnection& connection) { recordPlayIn(connection, songId, playedAt); });
  co_await writing;
  if (wake) wake();
}

}  // namespace

void recordPlayIn(SqliteConnection& connection, qint64 songId, const QDateTime& playedAt) {
  connection.transaction([&] {
    const std::optional<SqlRow> song = connection.selectOne(
        QStringLiteral(
            "SELECT \"play_count\", \"content_id\", \"from_account\" FROM \"song_model\" WHERE \"id\" = ?"),
        {songId});
    if (!song) return;
    SongModelCompanion changes;
    changes.playCount = song->value(QStringLiteral("play_count")).toInt() + 1;
    changes.lastPlayedAt = std::optional<QDateTime>(playedAt);
    updateCompanion(connection, changes, QStringLiteral("\"id\" = ?"), {songId});

    // The own count follows the epoch: with 5 stored, a row at epoch 4 and count 9 becomes epoch 5
    // and count 1, while a row at epoch 5 and count 9 goes to 10.
    const SqlValue contentId = song->value(QStringLiteral("content_id"));
    // The song's own play_count and last play are already updated when this returns early.
    if (song->value(QStringLiteral("from_account")).toInt() == 0 || contentId.isNull()) return;
    // A row left in an older epoch starts again at 1 in the stored epoch.
    connection.execute(
        QStringLiteral("INSERT INTO play_own_model (content_id, epoch, count, last_at, dirty) VALUES (?, "
                       "(SELECT COALESCE(MAX(play_epoch), 0) FROM catalog_state_model), 1, ?, 1) "
                       "ON CONFLICT(content_id) DO UPDATE SET count = CASE WHEN play_own_model.epoch < "
                       "excluded.epoch THEN 1 ELSE play_own_model.count + 1 END, epoch = "
                       "MAX(play_own_model.epoch, excluded.epoch), last_at = excluded.last_at, dirty = 1"),
        {contentId.toText(), playedAt.toMSecsSinceEpoch()});
  });
}

DatabasePlayRecorder::DatabasePlayRecorder(AppDatabase& database, Clock& clock,
                                           std::function<void()> scheduleCatalogSync)
    : database_(&database), clock_(&clock), scheduleCatalogSync_(std::move(scheduleCatalogSync)) {}

Task<void> DatabasePlayRecorder::record(qint64 songId) {
  // The time is taken when the play is reported, not when the database gets to it.
  return recordAndWake(database_, songId, clock_->now(), scheduleCatalogSync_);
}

Task<void> DatabaseFixDuration::run(qint64 songId, Micros duration) {
  // Integer division drops the rest: 1999 microseconds are stored as 1.
  const qint64 ms = duration.count() / 1000;
  return database_->run([songId, ms](SqliteConnection& connection) {
    SongModelCompanion changes;
    changes.durationMs = ms;
    updateCompanion(connection, changes, QStringLiteral("\"id\" = ?"), {songId});
  });
}

}  // namespace velodia
