#pragma once

#include "app/core/task.h"
#include "app/storage/database_executor.h"
#include "app/storage/library_index_tables.h"
#include "app/storage/migration.h"
#include "app/storage/table_watch.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace velodia {

// The library-index database "library" (library.sqlite): folder roots, the
// files found under them, Trash receipts and replaced files. Separate from the
// main database; no transaction spans both. Schema version 1 with no upgrade
// step: a file of any other version is refused and left as it is.
class LibraryIndexDatabase {
 public:
  static constexpr int kSchemaVersion = 1;
  static QString fileName() { return QStringLiteral("library.sqlite"); }

  explicit LibraryIndexDatabase(QString folder);
  ~LibraryIndexDatabase();

  QString filePath() const { return executor_->path(); }
  DatabaseExecutor* executor() const { return executor_.get(); }
  template <typename F>
  auto run(F work) {
    return executor_->run(std::move(work));
  }
  Task<void> opened() { return executor_->opened(); }

  const LibraryRootModelTable& libraryRootModel() const { return libraryRootModel_; }
  const LibraryFileModelTable& libraryFileModel() const { return libraryFileModel_; }
  const LibraryTrashReceiptModelTable& libraryTrashReceiptModel() const { return libraryTrashReceiptModel_; }
  const LibraryReplacedModelTable& libraryReplacedModel() const { return libraryReplacedModel_; }

  // The file rows of the given file keys (each distinct key once, 500 keys per
  // statement, no transaction around the statements). Unordered.
  Task<QList<LibraryFileRow>> selectLibraryFilesByKeys(QStringList fileKeys);
  // Every row of library_replaced_model, again after each change of the table.
  std::unique_ptr<TableWatch<QList<LibraryReplacedRow>>> watchReplacedFiles() const;
  // Deletes the file rows with these ids, 500 per statement, in one transaction.
  Task<void> deleteLibraryFileRows(QList<qint64> ids);

 private:
  std::unique_ptr<DatabaseExecutor> executor_;
  LibraryRootModelTable libraryRootModel_;
  LibraryFileModelTable libraryFileModel_;
  LibraryTrashReceiptModelTable libraryTrashReceiptModel_;
  LibraryReplacedModelTable libraryReplacedModel_;
};

const QList<SchemaEntity>& libraryIndexSchemaEntities();
const IndexDef& libraryFileKeyIndex();
MigrationStrategy libraryIndexMigrationStrategy();

}  // namespace velodia
