/*
 * Carries out the adoption store's reads and writes as jobs on two separate databases. Song
 * queries and changes run on the main database's connection, with changes that belong together
 * inside one transaction; file rows go to the library index. No transaction here spans both
 * databases, so a song write and its file row succeed or fail separately.
 */
#include "app/library/database_adoption_store.h"

#include "app/library/library_file_store.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

namespace velodia {

namespace {

// The column name is pasted into the SQL text, so it must be a fixed name from this code; the
// values are bound as parameters. Rows come back in no promised order, and a value without a song
// simply yields no row, so callers have to match results by the column, not by position.
QList<SongModelData> songsWhereIn(SqliteConnection& connection, const char* column,
                                  const QStringList& values) {
  // An empty list is answered without running a query.
  if (values.isEmpty()) return {};
  SqlArgs args;
  for (const QString& v : values) args.append(v);
  return selectRows<SongModelData>(connection,
                                   QLatin1String("SELECT * FROM \"song_model\" WHERE \"") +
                                       QLatin1String(column) + QLatin1String("\" IN (") +
                                       placeholders(int(values.size())) + QLatin1Char(')'),
                                   args);
}

// Gives the first matching row, or none. As above, only the value is bound and the column name
// must be a literal.
std::optional<SongModelData> songWhere(SqliteConnection& connection, const char* column,
                                       const SqlValue& value) {
  return selectFirstRow<SongModelData>(connection,
                                       QLatin1String("SELECT * FROM \"song_model\" WHERE \"") +
                                           QLatin1String(column) + QLatin1String("\" = ?"),
                                       {value});
}

// Lists the columns a file update may change. Fields not assigned here, such as `hasFile` and
// `offloadedAt`, stay out of the update; a new column that comes from the file has to be added
// here to be saved.
SongModelCompanion updateForm(const SongModelData& r) {
  SongModelCompanion c;
  c.fileHash = r.fileHash;
  c.sizeBytes = r.sizeBytes;
  c.durationMs = r.durationMs;
  copySongTags(r, c);
  c.artworkKey = r.artworkKey;
  c.contentId = r.contentId;
  return c;
}

}  // namespace

DatabaseAdoptionStore::DatabaseAdoptionStore(AppDatabase* songs, LibraryIndexDatabase* index)
    : songs_(songs), index_(index) {}

// The lambda holds its own copy of the list because it may run after this method has returned.
Task<QList<SongModelData>> DatabaseAdoptionStore::songsWithFileHashes(QStringList hashes) {
  return songs_->run([hashes](SqliteConnection& c) { return songsWhereIn(c, "file_hash", hashes); });
}

Task<QList<SongModelData>> DatabaseAdoptionStore::songsWithContentIds(QStringList contentIds) {
  return songs_->run([contentIds](SqliteConnection& c) { return songsWhereIn(c, "content_id", contentIds); });
}

Task<std::optional<SongModelData>> DatabaseAdoptionStore::findSongById(qint64 id) {
  return songs_->run([id](SqliteConnection& c) { return songWhere(c, "id", id); });
}

Task<std::optional<SongModelData>> DatabaseAdoptionStore::findSongByContentId(QString contentId) {
  return songs_->run([contentId](SqliteConnection& c) { return songWhere(c, "content_id", contentId); });
}

Task<std::optional<SongModelData>> DatabaseAdoptionStore::findSongByFileHash(QString fileHash) {
  return songs_->run([fileHash](SqliteConnection& c) { return songWhere(c, "file_hash", fileHash); });
}

// Inserts and reattachments share one transaction, so a failure in either undoes both. The
// returned ids belong to the inserts alone, in the order of `write.inserts`, so a caller can pair
// them by index.
Task<QList<qint64>> DatabaseAdoptionStore::writeAdoption(AdoptionWrite write) {
  return songs_->run([write](SqliteConnection& connection) {
    return connection.transaction([&] {
      QList<qint64> ids;
      for (const SongModelCompanion& n : write.inserts) ids.append(insertCompanion(connection, n));
      for (const SongReattach& r : write.reattaches) {
        SongModelCompanion changes;
        changes.sizeBytes = r.sizeBytes;
        // An absent key leaves the song's present artwork alone.
        if (r.artworkKey) changes.artworkKey = std::optional<QString>(*r.artworkKey);
        changes.hasFile = true;
        // An assigned empty optional writes null, unlike a field never assigned: the song has its
        // file again, so the offload time is cleared.
        changes.offloadedAt = std::optional<QDateTime>();
        updateCompanion(connection, changes, QStringLiteral("\"id\" = ?"), {r.songId});
      }
      return ids;
    });
  });
}

Task<void> DatabaseAdoptionStore::updateSongFromTags(SongFileUpdate update) {
  return songs_->run([update](SqliteConnection& connection) {
    connection.transaction([&] {
      // Reading the song inside the transaction keeps another write from slipping in between the
      // read and the update built on it. A song that is gone by now is passed over without an
      // error.
      const std::optional<SongModelData> song = songWhere(connection, "id", update.songId);
      if (!song) return;
      updateCompanion(connection, updateForm(songAfterFileUpdate(*song, update)),
                      QStringLiteral("\"id\" = ?"), {update.songId});
    });
  });
}

Task<void> DatabaseAdoptionStore::upsertFileRows(QList<FileRowRecord> records) {
  // The qualifier is needed: inside the class the plain name finds this member first and hides the
  // free function.
  return velodia::upsertFileRows(index_, std::move(records));
}

Task<void> DatabaseAdoptionStore::clearCloudTrashOnImport(qint64 songId) {
  return songs_->clearCloudTrashOnImport(songId);
}

Task<bool> DatabaseAdoptionStore::queueTransfer(QString contentId, qint64 sizeBytes, qint64 createdMs,
                                                qint64 updatedMs) {
  // The adoption time serves as both the row's priority and its update time.
  return songs_->queueTransfer(std::move(contentId), sizeBytes, createdMs, updatedMs);
}

}  // namespace velodia
