/*
 * Takes songs without a file out of the library in a fixed order. Keys that still have a row in
 * the file index are dropped, the songs of the others are loaded and split by whether the
 * account's catalogue lists their content, and the player is told before the database is written.
 * Artwork is pruned last, from the keys the remaining songs use. The database steps are free
 * functions that each run as one job on the song database and cut long lists into slices.
 */
#include "app/library/missing_song_remover.h"

#include "app/core/log.h"
#include "app/library/artwork_store.h"
#include "app/storage/app_database.h"
#include "app/storage/change_journal.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_writer.h"

namespace velodia {

namespace {

// Bounds the values bound in one statement: 1,200 ids go out as slices of 500, 500 and 200.
constexpr int kRemoverIdSlice = 500;

struct GoneSong {
  qint64 id;
  QString fileName;
  // Empty when the column is null. Such a song cannot be matched with the account, so it ends up
  // among the deleted ones.
  std::optional<QString> contentId;
};

SqlArgs argsOf(const QList<qint64>& ids) {
  SqlArgs args;
  for (qint64 id : ids) args.append(id);
  return args;
}

void logPlayerRefused(const std::exception_ptr& error) {
  logLine(QStringLiteral("biblioteca"),
          QStringLiteral("o player não soltou as músicas (") + errorTypeName(error) + u')');
}

// Songs already marked off disk have has_file 0 and are not found again, so repeating a release
// skips them. The order by id holds within a slice, not across the whole list when there are more
// than 500 names.
Task<QList<GoneSong>> songsWithFiles(AppDatabase* songs, QStringList fileNames) {
  return songs->run([fileNames](SqliteConnection& connection) {
    QList<GoneSong> out;
    for (int start = 0; start < fileNames.size(); start += kRemoverIdSlice) {
      const QStringList slice = fileNames.mid(start, kRemoverIdSlice);
      SqlArgs args;
      for (const QString& name : slice) args.append(name);
      for (const SqlRow& row : connection.select(
               QLatin1String(
                   "SELECT \"id\", \"file_name\", \"content_id\" FROM \"song_model\" WHERE \"has_file\" = 1 "
                   "AND \"file_name\" IN (") +
                   placeholders(int(slice.size())) + QLatin1String(") ORDER BY \"id\""),
               args)) {
        GoneSong song{row.at(0).toInt(), row.at(1).toText(), std::nullopt};
        if (!row.at(2).isNull()) song.contentId = row.at(2).toText();
        out.append(song);
      }
    }
    return out;
  });
}

}  // namespace

// Each slice commits by itself: with 120 ids the transactions cover 50, 50 and 20, and a failure
// in the last one leaves the first 100 songs marked.
Task<void> markSongsOffDisk(AppDatabase* songs, QList<qint64> ids) {
  if (ids.isEmpty()) return readyTask();
  return songs->run([ids](SqliteConnection& connection) {
    for (int start = 0; start < ids.size(); start += kOffDiskSlice) {
      const QList<qint64> slice = ids.mid(start, kOffDiskSlice);
      const SqlArgs args = argsOf(slice);
      connection.transaction([&] {
        // Has to come before the update, which sets from_account to 1 for the whole slice;
        // afterwards the songs that were not from the account could no longer be told apart.
        // Sharing the transaction keeps the journal and the songs in step.
        enqueueLibraryChanges(connection, QStringLiteral("merge"),
                              journal::songKeyQuery(int(slice.size()), false), args);
        connection.execute(QLatin1String("UPDATE \"song_model\" SET \"has_file\" = 0, \"from_account\" = 1 "
                                         "WHERE \"id\" IN (") +
                               placeholders(int(slice.size())) + QLatin1Char(')'),
                           args);
      });
    }
  });
}

Task<void> deleteSongsByIds(AppDatabase* songs, QList<qint64> ids) {
  if (ids.isEmpty()) return readyTask();
  return songs->run([ids](SqliteConnection& connection) {
    // One transaction spans the slices, so a failure in a later one also brings back what the
    // earlier ones deleted.
    connection.transaction([&] {
      for (int start = 0; start < ids.size(); start += kRemoverIdSlice) {
        const QList<qint64> slice = ids.mid(start, kRemoverIdSlice);
        const SqlArgs args = argsOf(slice);
        const QString in = placeholders(int(slice.size())) + QLatin1Char(')');
        // Rows that refer to a song go before the song itself, so no statement leaves a playlist
        // item or queue entry pointing at a deleted song.
        connection.execute(QLatin1String("DELETE FROM \"playlist_song_model\" WHERE \"song_id\" IN (") + in,
                           args);
        connection.execute(QLatin1String("DELETE FROM \"queue_entry_model\" WHERE \"song_id\" IN (") + in,
                           args);
        connection.execute(QLatin1String("DELETE FROM \"song_model\" WHERE \"id\" IN (") + in, args);
      }
    });
  });
}

Task<QSet<QString>> accountMediaKeys(AppDatabase* songs) {
  return songs->run([](SqliteConnection& connection) {
    QSet<QString> keys;
    for (const SqlRow& row :
         connection.select(QStringLiteral("SELECT \"entry_key\" FROM \"catalog_entry_model\" WHERE "
                                          "\"entity\" = 'media' AND \"op\" = 'put'")))
      keys.insert(row.at(0).toText());
    return keys;
  });
}

Task<QSet<QString>> artworkKeysInUse(AppDatabase* songs) {
  return songs->run([](SqliteConnection& connection) {
    QSet<QString> keys;
    for (const SqlRow& row : connection.select(QStringLiteral(
             "SELECT DISTINCT \"artwork_key\" FROM \"song_model\" WHERE \"artwork_key\" IS NOT NULL")))
      keys.insert(row.at(0).toText());
    return keys;
  });
}

MissingSongRemover::MissingSongRemover(LibraryIndexDatabase* index, AppDatabase* songs, ArtworkStore* artwork,
                                       PlaybackReleasePort* playback)
    : index_(index), songs_(songs), artwork_(artwork), playback_(playback) {}

namespace {

Task<void> release(LibraryIndexDatabase* index, AppDatabase* songs, ArtworkStore* artwork,
                   PlaybackReleasePort* playback, QSet<QString> keys) {
  if (keys.isEmpty()) co_return;
  Task<QList<LibraryFileRow>> rowsTask =
      index->selectLibraryFilesByKeys(QStringList(keys.begin(), keys.end()));
  const QList<LibraryFileRow> rows = co_await rowsTask;
  QSet<QString> gone = keys;
  // A single row in the index keeps its key: of a, b and c with a row for b, only a and c go on.
  for (const LibraryFileRow& row : rows) gone.remove(row.fileKey);
  if (gone.isEmpty()) co_return;

  QStringList names(gone.begin(), gone.end());
  // A set has no stable order; sorting makes the slices the same for the same keys.
  names.sort();
  Task<QList<GoneSong>> found = songsWithFiles(songs, names);
  const QList<GoneSong> kept = co_await found;
  if (kept.isEmpty()) co_return;

  Task<QSet<QString>> accountTask = accountMediaKeys(songs);
  const QSet<QString> account = co_await accountTask;
  QList<qint64> offDisk, removed;
  for (const GoneSong& song : kept) {
    if (song.contentId && account.contains(*song.contentId))
      offDisk.append(song.id);
    else
      removed.append(song.id);
  }

  // The player is asked while the songs still have their rows. Its failure is caught and logged,
  // so it stops neither the marking nor the deletion below. Both commands share one try block, so
  // when the first fails the second is not sent.
  if (playback) {
    std::exception_ptr refused;
    try {
      if (!offDisk.isEmpty()) {
        Task<void> mark = playback->markSongsOffDiskCommand(QSet<qint64>(offDisk.begin(), offDisk.end()));
        co_await mark;
      }
      if (!removed.isEmpty()) {
        Task<void> remove =
            playback->removeSongsFromQueueCommand(QSet<qint64>(removed.begin(), removed.end()));
        co_await remove;
      }
    } catch (...) {
      refused = std::current_exception();
    }
    if (refused) logPlayerRefused(refused);
  }

  if (!offDisk.isEmpty()) {
    Task<void> mark = markSongsOffDisk(songs, offDisk);
    co_await mark;
  }
  if (!removed.isEmpty()) {
    Task<void> remove = deleteSongsByIds(songs, removed);
    co_await remove;
    if (artwork) {
      // Read after the deletion has finished, so a picture counts as used only if a remaining song
      // refers to it. Songs marked off disk keep their row and with it their picture, which is why
      // they alone cause no pruning.
      Task<QSet<QString>> inUseTask = artworkKeysInUse(songs);
      const QSet<QString> inUse = co_await inUseTask;
      Task<void> prune = artwork->pruneArtworkFiles(inUse);
      co_await prune;
    }
  }
}

}  // namespace

Task<void> MissingSongRemover::releaseMissingSongs(QSet<QString> fileKeys) {
  // A free coroutine over copied pointers: the remover holds no state.
  return release(index_, songs_, artwork_, playback_, std::move(fileKeys));
}

}  // namespace velodia
