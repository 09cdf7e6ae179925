/*
 * Runs the song queries and edits of the main database, each handed on as a Task that works on a
 * database connection. Key lookups pass straight to AppDatabase, the other reads select rows here,
 * and songFromRow turns a row into the model's Song. Edits put the row change and its journal step
 * in one transaction, so neither is committed without the other. SongsChangedStream only tells
 * listeners that song rows changed; they read again themselves.
 */
#include "app/model/library_repository.h"

#include "app/storage/app_database.h"
#include "app/storage/change_journal.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

#include <algorithm>

namespace velodia {

// Starts from a default Song, so a field outside the shown-fields list keeps its default value.
Song songFromRow(const SongModelData& from) {
  Song to;
  VELODIA_SONG_SHOWN_FIELDS(VELODIA_SONG_COPY_FIELD)
  return to;
}

SongsChangedStream::SongsChangedStream(DatabaseExecutor* database, QObject* parent) : QObject(parent) {
  // Passing `this` as the context ends the connection with the stream, so the lambda is not called
  // after the stream is destroyed.
  connect(database, &DatabaseExecutor::tablesChanged, this, [this](const QSet<QString>& tables) {
    if (tables.contains(QStringLiteral("song_model"))) Q_EMIT songsChanged();
  });
}

LibraryRepository::LibraryRepository(AppDatabase& database)
    : RepositoryBase(database.executor()), db_(&database) {}

Task<SongRows> LibraryRepository::selectAllSongs() const {
  return db_->run([](SqliteConnection& connection) {
    return selectRows<SongModelData>(connection, QStringLiteral("SELECT * FROM \"song_model\""));
  });
}

Task<SongRows> LibraryRepository::songsByIds(QList<qint64> ids) const {
  return db_->songsByIds(std::move(ids));
}

Task<SongRows> LibraryRepository::songsByContentIds(QStringList contentIds) const {
  Task<SongRows> reading = db_->songsByContentIds(std::move(contentIds));
  SongRows rows = co_await reading;
  // Sorting by id makes the answer's order independent of the order in which the lookup returns
  // its rows.
  std::sort(rows.begin(), rows.end(),
            [](const SongModelData& a, const SongModelData& b) { return a.id < b.id; });
  co_return rows;
}

Task<SongRows> LibraryRepository::songsByFileNames(QStringList fileNames) const {
  return db_->songsByFileNames(std::move(fileNames));
}

Task<std::optional<SongModelData>> LibraryRepository::findSongById(qint64 id) const {
  // The id is captured by value, so the query does not depend on this call's parameter still
  // existing when it runs.
  return db_->run([id](SqliteConnection& connection) {
    return selectFirstRow<SongModelData>(
        connection, QStringLiteral("SELECT * FROM \"song_model\" WHERE \"id\" = ?"), {id});
  });
}

Task<std::optional<SongModelData>> LibraryRepository::findSongByFileHash(QString fileHash) const {
  return db_->run([fileHash](SqliteConnection& connection) {
    return selectFirstRow<SongModelData>(
        connection, QStringLiteral("SELECT * FROM \"song_model\" WHERE \"file_hash\" = ?"), {fileHash});
  });
}

std::unique_ptr<SongsChangedStream> LibraryRepository::songsChangedStream() const {
  // No parent is passed, so the returned pointer is the stream's only owner and dropping it stops
  // the signals.
  return std::make_unique<SongsChangedStream>(database());
}

namespace {

SqlArgs libraryIdArgs(const QList<qint64>& ids) {
  SqlArgs args;
  args.reserve(ids.size());
  for (qint64 id : ids) args.append(id);
  return args;
}

}  // namespace

Task<void> LibraryRepository::setFavoriteRows(QList<qint64> ids, bool favorite, QDateTime now) const {
  return db_->run([ids, favorite, now](SqliteConnection& connection) {
    for (const QList<qint64>& slice : chunked(ids)) {
      const SqlArgs args = libraryIdArgs(slice);
      const QString in = placeholders(int(slice.size()));
      connection.transaction([&] {
        if (favorite) {
          // The time is bound first because its placeholder stands before those of the id list:
          // ids 7 and 9 give the arguments time, 7, 9. It is stored in whole seconds.
          SqlArgs all{now.toSecsSinceEpoch()};
          all.append(args);
          // A song that is a favourite already keeps the time it became one.
          connection.execute(
              QLatin1String("UPDATE \"song_model\" SET \"favorited_at\" = ? WHERE \"id\" IN (") + in +
                  QLatin1String(") AND \"favorited_at\" IS NULL"),
              all);
        } else {
          connection.execute(
              QLatin1String("UPDATE \"song_model\" SET \"favorited_at\" = NULL WHERE \"id\" IN (") + in +
                  QLatin1Char(')'),
              args);
        }
        // Gets the ids of the whole slice, including songs whose row the update left alone because
        // they were favourites already.
        enqueueLibraryChanges(connection, QStringLiteral("favorite"),
                              journal::songKeyQuery(int(slice.size()), true), args);
      });
    }
  });
}

Task<void> LibraryRepository::editSongTagsRows(qint64 songId, TagEdit edit) const {
  return db_->run([songId, edit](SqliteConnection& connection) {
    connection.transaction([&] {
      SongModelCompanion changes;
      copySongTags(edit, changes);
      changes.tagsEdited = true;
      // No row matched, so the song is gone: the return leaves only the inner lambda, and nothing
      // is journalled for it.
      if (updateCompanion(connection, changes, QStringLiteral("\"id\" = ?"), {songId}) == 0) return;
      enqueueLibraryChanges(connection, QStringLiteral("song_edit"), journal::songKeyQuery(1, true),
                            {songId});
    });
  });
}

Task<void> LibraryRepository::resetPlayHistory() const {
  return db_->run([](SqliteConnection& connection) {
    connection.transaction([&] {
      connection.execute(
          QStringLiteral("UPDATE \"song_model\" SET \"play_count\" = 0, \"last_played_at\" = NULL"));
      // Counts of older epochs stop counting on every device of the account.
      connection.execute(QStringLiteral(
          "UPDATE catalog_state_model SET play_epoch = MAX(play_epoch, COALESCE((SELECT MAX(epoch) FROM "
          "play_own_model), 0)) + 1 WHERE id = 1 AND EXISTS (SELECT 1 FROM catalog_state_model WHERE id = 1 "
          "AND owner_user_id <> '')"));
      // Must follow the epoch update, since it copies the new epoch into the play rows. With
      // play_epoch 3 and a highest own epoch of 5, that update gives max(3, 5) + 1 = 6; its
      // COALESCE covers an empty play_own_model, where a NULL would make the whole MAX NULL. Both
      // statements need a catalog row with an owner and otherwise change nothing.
      connection.execute(QStringLiteral(
          "UPDATE play_own_model SET epoch = (SELECT play_epoch FROM catalog_state_model WHERE id = 1), "
          "count = 0, last_at = NULL, dirty = 0 WHERE EXISTS (SELECT 1 FROM catalog_state_model WHERE id = 1 "
          "AND owner_user_id <> '')"));
      enqueueLibraryChanges(connection, QStringLiteral("play_reset"), journal::playResetKeyQuery(), {});
    });
  });
}

}  // namespace velodia
