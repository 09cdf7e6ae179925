/*
 * Runs the Trash's SQL on the library-index database, each call as one job handed to the
 * database's run or to a method of its own. A move into the Trash has two ends here:
 * insertTrashReceipts records the receipts and returns their ids, and finishTrashMove later uses
 * those ids to settle each receipt and drop the moved files' rows. Job lambdas capture their
 * arguments by value, because the work may outlast the call. Writes of several statements share a
 * transaction, so a half-done batch is not left behind. Most calls given an empty list return a
 * ready task without going to the database.
 */
#include "app/library/trash_receipt_store.h"

#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

namespace velodia {

namespace {
// Ids bound per statement. SQLite limits the parameters of one statement, so longer lists are
// split: 1200 ids take three statements of 500, 500 and 200.
constexpr int kChunk = 500;
const QString kReceiptPendingState = QStringLiteral("pending");

// Appends the new id to ids, so a caller looping over receipts gets the ids in the same order. An
// empty state is written as "pending", and the time is stored in whole seconds since the epoch.
// order_id is a literal NULL, which leaves eight values to bind for nine columns.
void insertReceipt(SqliteConnection& connection, const LibraryTrashReceiptRow& r, QList<qint64>& ids) {
  connection.execute(
      QStringLiteral(
          "INSERT INTO \"library_trash_receipt_model\" (\"file_key\", \"root_id\", "
          "\"relative_path\", \"original_path\", \"trash_path\", \"reason\", \"order_id\", \"at\", "
          "\"state\") VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?)"),
      {r.fileKey, r.rootId, r.relativePath, r.originalPath, r.trashPath, r.reason, r.at.toSecsSinceEpoch(),
       r.state.isEmpty() ? kReceiptPendingState : r.state});
  // Must follow the insert directly: SQLite keeps only the latest row id of the connection.
  ids.append(connection.lastInsertRowId());
}
}  // namespace

Task<QList<LibraryTrashReceiptRow>> TrashReceiptStore::trashReceipts(std::optional<QString> reason,
                                                                     std::optional<QString> state) {
  return database_->run([reason, state](SqliteConnection& connection) {
    // WHERE 1 is true for every row, so each filter can simply add its AND, and with neither
    // filter all receipts are returned. Arguments are appended in the order their question marks
    // appear.
    QString sql = QStringLiteral("SELECT * FROM \"library_trash_receipt_model\" WHERE 1");
    SqlArgs args;
    if (reason) {
      sql += QStringLiteral(" AND \"reason\" = ?");
      args.append(*reason);
    }
    if (state) {
      sql += QStringLiteral(" AND \"state\" = ?");
      args.append(*state);
    }
    sql += QStringLiteral(" ORDER BY \"id\" ASC");
    return selectRows<LibraryTrashReceiptRow>(connection, sql, args);
  });
}

// Ids without a row are left out, so the result can be shorter than ids and must be matched by
// each row's id, not by position. An id repeated within a chunk gives one row, but repeated across
// chunks it gives one per chunk.
Task<QList<LibraryTrashReceiptRow>> TrashReceiptStore::trashReceiptsByIds(QList<qint64> ids) {
  if (ids.isEmpty()) return readyTask(QList<LibraryTrashReceiptRow>());
  return database_->run([ids](SqliteConnection& connection) {
    QList<LibraryTrashReceiptRow> rows;
    for (int start = 0; start < ids.size(); start += kChunk) {
      const QList<qint64> chunk = ids.mid(start, kChunk);
      SqlArgs args;
      for (qint64 id : chunk) args.append(id);
      rows.append(selectRows<LibraryTrashReceiptRow>(
          connection,
          QStringLiteral("SELECT * FROM \"library_trash_receipt_model\" WHERE \"id\" IN (") +
              placeholders(int(chunk.size())) + QLatin1Char(')'),
          args));
    }
    return rows;
  });
}

Task<qint64> TrashReceiptStore::insertTrashReceipt(QDateTime at, QString fileKey, QString rootId,
                                                   QString relativePath, QString originalPath,
                                                   QString trashPath, QString reason) {
  // The state is not set here; insertReceipt fills in "pending".
  LibraryTrashReceiptRow r;
  r.at = at;
  r.fileKey = fileKey;
  r.rootId = rootId;
  r.relativePath = relativePath;
  r.originalPath = originalPath;
  r.trashPath = trashPath;
  r.reason = reason;
  return database_->run([r](SqliteConnection& connection) {
    QList<qint64> ids;
    insertReceipt(connection, r, ids);
    return ids.first();
  });
}

Task<QList<qint64>> TrashReceiptStore::insertTrashReceipts(QList<LibraryTrashReceiptRow> receipts) {
  if (receipts.isEmpty()) return readyTask(QList<qint64>());
  return database_->run([receipts](SqliteConnection& connection) {
    QList<qint64> ids;
    // One transaction covers the whole list, so a failing insert does not leave some files of a
    // move with receipts and others without. ids[i] belongs to receipts[i].
    connection.transaction([&] {
      for (const LibraryTrashReceiptRow& r : receipts) insertReceipt(connection, r, ids);
    });
    return ids;
  });
}

// The transaction spans all chunks, so a list of more than 500 ids still changes state as a whole.
Task<void> TrashReceiptStore::updateTrashReceipts(QList<qint64> ids, QString state) {
  if (ids.isEmpty()) return readyTask();
  return database_->run([ids, state](SqliteConnection& connection) {
    connection.transaction([&] {
      for (int start = 0; start < ids.size(); start += kChunk) {
        const QList<qint64> chunk = ids.mid(start, kChunk);
        // The state goes first because its question mark stands before the IN list; a full chunk
        // therefore binds 501 values.
        SqlArgs args{state};
        for (qint64 id : chunk) args.append(id);
        connection.execute(
            QStringLiteral("UPDATE \"library_trash_receipt_model\" SET \"state\" = ? WHERE \"id\" IN (") +
                placeholders(int(chunk.size())) + QLatin1Char(')'),
            args);
      }
    });
  });
}

// trashPaths is keyed by receipt id and stayed holds receipt ids, but fileRowIds are ids of
// library_file_model; the two kinds must not be mixed. Each part may be empty on its own, and only
// when all three are does the call skip the database.
Task<void> TrashReceiptStore::finishTrashMove(QHash<qint64, QString> trashPaths, QList<qint64> stayed,
                                             QList<qint64> fileRowIds) {
  if (trashPaths.isEmpty() && stayed.isEmpty() && fileRowIds.isEmpty()) return readyTask();
  return database_->run([trashPaths, stayed, fileRowIds](SqliteConnection& connection) {
    connection.transaction([&] {
      // One statement per receipt, since each has its own path. An id that no longer exists
      // updates nothing.
      for (auto it = trashPaths.constBegin(); it != trashPaths.constEnd(); ++it)
        connection.execute(QStringLiteral("UPDATE \"library_trash_receipt_model\" SET \"trash_path\" = ?, "
                                          "\"state\" = ? WHERE \"id\" = ?"),
                           {it.value(), kReceiptPendingState, it.key()});
      // Takes a statement that ends in an open "IN (" and adds the placeholders and the closing
      // bracket. An empty list runs no statement.
      const auto inChunks = [&](const QList<qint64>& ids, const QString& statement) {
        for (int start = 0; start < ids.size(); start += kChunk) {
          const QList<qint64> chunk = ids.mid(start, kChunk);
          SqlArgs args;
          for (qint64 id : chunk) args.append(id);
          connection.execute(statement + placeholders(int(chunk.size())) + QLatin1Char(')'), args);
        }
      };
      inChunks(stayed, QStringLiteral("DELETE FROM \"library_trash_receipt_model\" WHERE \"id\" IN ("));
      inChunks(fileRowIds, QStringLiteral("DELETE FROM \"library_file_model\" WHERE \"id\" IN ("));
    });
  });
}

// Dropping receipts is a move's end in which nothing went and everything stayed, so it shares that
// code, its chunks and its check for empty input.
Task<void> TrashReceiptStore::deleteTrashReceipts(QList<qint64> ids) {
  return finishTrashMove({}, std::move(ids), {});
}

Task<void> TrashReceiptStore::upsertFileRows(QList<FileRowRecord> records) {
  if (records.isEmpty()) return readyTask();
  return database_->run([records](SqliteConnection& connection) {
    connection.transaction([&] {
      // Here excluded is the row that the insert would have added. SQLite accepts this conflict
      // target only with a unique index on (root_id, relative_path). If a batch holds the same
      // pair twice, the later record overwrites the earlier one.
      for (const FileRowRecord& r : records)
        connection.execute(
            QStringLiteral(
                "INSERT INTO \"library_file_model\" (\"root_id\", \"relative_path\", \"size\", "
                "\"modified_at\", \"sha1\", \"file_key\", \"origin\", \"seen_at\") VALUES (?, ?, ?, ?, ?, "
                "?, ?, ?) ON CONFLICT (\"root_id\", \"relative_path\") DO UPDATE SET \"size\" = "
                "excluded.\"size\", \"modified_at\" = excluded.\"modified_at\", \"sha1\" = "
                "excluded.\"sha1\", \"file_key\" = excluded.\"file_key\", \"seen_at\" = "
                "excluded.\"seen_at\", \"missing_since_scan\" = NULL"),
            {r.rootId, r.relativePath, r.size, r.modifiedAt, r.sha1, r.fileKey, r.origin, r.seenAt});
    });
  });
}

Task<QList<LibraryFileRow>> TrashReceiptStore::selectLibraryFilesByKeys(QStringList fileKeys) {
  return database_->selectLibraryFilesByKeys(std::move(fileKeys));
}

Task<void> TrashReceiptStore::deleteLibraryFileRows(QList<qint64> ids) {
  if (ids.isEmpty()) return readyTask();
  return database_->deleteLibraryFileRows(std::move(ids));
}

Task<QList<LibraryRootRow>> TrashReceiptStore::libraryRootRows() {
  return database_->run([](SqliteConnection& connection) {
    return selectRows<LibraryRootRow>(
        connection,
        QStringLiteral("SELECT * FROM \"library_root_model\" ORDER BY \"added_at\" ASC, \"id\" ASC"));
  });
}

Task<QList<LibraryReplacedRow>> TrashReceiptStore::allReplacedFiles() {
  return database_->run([](SqliteConnection& connection) {
    return selectRows<LibraryReplacedRow>(connection,
                                          QStringLiteral("SELECT * FROM \"library_replaced_model\""));
  });
}

// Both halves of a pair must match, so a row for the same file key with another new content id
// stays as it was. A pair without a row changes nothing.
Task<void> TrashReceiptStore::markReplacedAnswered(QList<QPair<QString, QString>> pairs) {
  if (pairs.isEmpty()) return readyTask();
  return database_->run([pairs](SqliteConnection& connection) {
    connection.transaction([&] {
      for (const auto& pair : pairs)
        connection.execute(QStringLiteral("UPDATE \"library_replaced_model\" SET \"answered\" = 1 WHERE "
                                          "\"file_key\" = ? AND \"new_content_id\" = ?"),
                           {pair.first, pair.second});
    });
  });
}

}  // namespace velodia
