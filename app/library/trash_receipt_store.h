#pragma once

#include "app/core/task.h"
#include "app/library/adoption_store.h"
#include "app/storage/library_index_tables.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace velodia {

class LibraryIndexDatabase;

// The receipt queries and the file-row writes of the Trash, on the
// library-index database.
class TrashReceiptStore {
 public:
  explicit TrashReceiptStore(LibraryIndexDatabase* database) : database_(database) {}

  // Receipts whose columns equal the given values, by id ascending.
  Task<QList<LibraryTrashReceiptRow>> trashReceipts(std::optional<QString> reason = std::nullopt,
                                                    std::optional<QString> state = std::nullopt);
  // One statement per 500 ids; no ordering.
  Task<QList<LibraryTrashReceiptRow>> trashReceiptsByIds(QList<qint64> ids);
  // orderId NULL, state left to its default ("pending").
  Task<qint64> insertTrashReceipt(QDateTime at, QString fileKey, QString rootId, QString relativePath,
                                  QString originalPath, QString trashPath, QString reason);
  // Every receipt of one move in one transaction, ids in order.
  Task<QList<qint64>> insertTrashReceipts(QList<LibraryTrashReceiptRow> receipts);
  Task<void> updateTrashReceipts(QList<qint64> ids, QString state);
  // The end of a move, in one transaction: the receipts of the files that
  // went become "pending" with their place in the Trash, those of the files
  // that stayed are dropped, and the moved files' rows are deleted.
  Task<void> finishTrashMove(QHash<qint64, QString> trashPaths, QList<qint64> stayed, QList<qint64> fileRowIds);
  // Drops receipts of moves that never happened.
  Task<void> deleteTrashReceipts(QList<qint64> ids);

  // One batch: upserts on (root_id, relative_path); a conflicting row takes
  // size, modified_at, sha1, file_key and seen_at, is no longer missing and
  // keeps its origin.
  Task<void> upsertFileRows(QList<FileRowRecord> records);
  Task<QList<LibraryFileRow>> selectLibraryFilesByKeys(QStringList fileKeys);
  Task<void> deleteLibraryFileRows(QList<qint64> ids);
  // Every library_root_model row, by added_at then id.
  Task<QList<LibraryRootRow>> libraryRootRows();
  Task<QList<LibraryReplacedRow>> allReplacedFiles();
  // One update per (file key, new content id), all in one transaction.
  Task<void> markReplacedAnswered(QList<QPair<QString, QString>> pairs);

  LibraryIndexDatabase* database() const { return database_; }

 private:
  LibraryIndexDatabase* database_;
};

}  // namespace velodia
