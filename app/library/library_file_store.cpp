/*
 * Runs the SQL behind the library index's file rows and the lookups of songs by file name. Each
 * function wraps its statement in a closure, hands it to the database's run call and returns the
 * resulting task, so callers await the result instead of touching a connection. The closures
 * capture their arguments by value because they can run after the caller's own variables are gone.
 * Updates over long id lists pass through one slicing helper, and a write given an empty list
 * finishes at once without asking the database for anything.
 */
#include "app/library/library_file_store.h"

#include "app/library/database_adoption_store.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

namespace velodia {

namespace {

// Bounds the parameters bound to one statement, which SQLite limits: 1,200 ids become slices of
// 500, 500 and 200.
constexpr int kFileStoreIdSlice = 500;

// `set` is pasted into the SQL as text, so it must be a fixed fragment. Its placeholders come
// before the id list, which is why setArgs are bound ahead of the ids.
void updateInSlices(SqliteConnection& connection, const QString& set, const SqlArgs& setArgs,
                    const QList<qint64>& ids) {
  for (int start = 0; start < ids.size(); start += kFileStoreIdSlice) {
    const QList<qint64> slice = ids.mid(start, kFileStoreIdSlice);
    SqlArgs args = setArgs;
    for (qint64 id : slice) args.append(id);
    connection.execute(QLatin1String("UPDATE \"library_file_model\" SET ") + set +
                           QLatin1String(" WHERE \"id\" IN (") + placeholders(int(slice.size())) +
                           QLatin1Char(')'),
                       args);
  }
}

}  // namespace

Task<void> upsertFileRows(LibraryIndexDatabase* index, QList<FileRowRecord> records) {
  if (records.isEmpty()) return readyTask();
  return index->run([records](SqliteConnection& connection) {
    connection.transaction([&] {
      // The arguments follow the INSERT's column order, where origin precedes seen_at, while the
      // record itself holds the seen time before the origin.
      for (const FileRowRecord& r : records)
        connection.execute(
            QStringLiteral(
                "INSERT INTO \"library_file_model\" (\"root_id\", \"relative_path\", \"size\", "
                "\"modified_at\", \"sha1\", \"file_key\", \"origin\", \"seen_at\") VALUES (?, ?, ?, ?, ?, ?, "
                "?, ?) "
                "ON CONFLICT (\"root_id\", \"relative_path\") DO UPDATE SET \"size\" = excluded.\"size\", "
                "\"modified_at\" = excluded.\"modified_at\", \"sha1\" = excluded.\"sha1\", \"file_key\" = "
                "excluded.\"file_key\", \"seen_at\" = excluded.\"seen_at\", \"missing_since_scan\" = NULL"),
            {r.rootId, r.relativePath, r.size, r.modifiedAt, r.sha1, r.fileKey, r.origin, r.seenAt});
    });
  });
}

Task<QList<LibraryFileRow>> allLibraryFiles(LibraryIndexDatabase* index) {
  return index->run([](SqliteConnection& connection) {
    return selectRows<LibraryFileRow>(connection, QStringLiteral("SELECT * FROM \"library_file_model\""));
  });
}

Task<QList<LibraryFileRow>> libraryFilesOfRoot(LibraryIndexDatabase* index, QString rootId) {
  return index->run([rootId](SqliteConnection& connection) {
    return selectRows<LibraryFileRow>(
        connection, QStringLiteral("SELECT * FROM \"library_file_model\" WHERE \"root_id\" = ?"), {rootId});
  });
}

// The mark is the time itself, so marking a row again would overwrite when it first went missing.
// Pass only rows that are not marked yet.
Task<void> markFilesMissing(LibraryIndexDatabase* index, QList<qint64> ids, qint64 nowMs) {
  if (ids.isEmpty()) return readyTask();
  return index->run([ids, nowMs](SqliteConnection& connection) {
    updateInSlices(connection, QStringLiteral("\"missing_since_scan\" = ?"), {nowMs}, ids);
  });
}

Task<void> clearFilesMissing(LibraryIndexDatabase* index, QList<qint64> ids, qint64 nowMs) {
  if (ids.isEmpty()) return readyTask();
  return index->run([ids, nowMs](SqliteConnection& connection) {
    updateInSlices(connection, QStringLiteral("\"missing_since_scan\" = NULL, \"seen_at\" = ?"), {nowMs},
                   ids);
  });
}

Task<void> recordReplacedFile(LibraryIndexDatabase* index, QDateTime at, QString fileKey,
                              QString newContentId, QString oldContentId) {
  return index->run([at, fileKey, newContentId, oldContentId](SqliteConnection& connection) {
    LibraryReplacedModelCompanion row;
    row.fileKey = fileKey;
    row.oldContentId = oldContentId;
    row.newContentId = newContentId;
    row.at = at;
    // When the pair is already recorded, the first row stays, with its time and old content id.
    insertCompanion(connection, row, OnConflict::ignore);
  });
}

Task<QSet<QString>> songFileNames(AppDatabase* songs) {
  return songs->run([](SqliteConnection& connection) {
    QSet<QString> names;
    for (const SqlRow& row : connection.select(QStringLiteral("SELECT \"file_name\" FROM \"song_model\"")))
      names.insert(row.at(0).toText());
    return names;
  });
}

// Empty when no song has that name.
Task<std::optional<SongModelData>> songWithFileName(AppDatabase* songs, QString fileName) {
  return songs->run([fileName](SqliteConnection& connection) {
    return selectFirstRow<SongModelData>(
        connection, QStringLiteral("SELECT * FROM \"song_model\" WHERE \"file_name\" = ?"), {fileName});
  });
}

}  // namespace velodia
