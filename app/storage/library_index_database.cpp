/*
 * Ties the library index to its database file and runs its bulk queries. The constructor builds an
 * executor whose prepare step applies the schema strategy, and hands this object to the four table
 * members. Each query is then a job on the database thread, with its result coming back as a Task.
 * Long key and id lists are cut into chunks to keep the number of values bound by a statement
 * bounded.
 */
#include "app/storage/library_index_database.h"

#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

#include <QDir>
#include <QSet>

namespace velodia {

namespace {
// SQLite limits the parameters of one statement; 1200 keys become statements of 500, 500 and 200.
constexpr int kChunk = 500;
}

// Covers the column that selectLibraryFilesByKeys() filters on. It is not a unique index, so one
// key can match several file rows.
const IndexDef& libraryFileKeyIndex() {
  static const IndexDef def{"library_file_key", "library_file_model",
                            "CREATE INDEX library_file_key ON library_file_model (file_key)",
                            "CREATE INDEX IF NOT EXISTS library_file_key ON library_file_model (file_key)"};
  return def;
}

// The index is listed after its table, since CREATE INDEX fails on a table that does not exist.
const QList<SchemaEntity>& libraryIndexSchemaEntities() {
  using K = SchemaEntity::Kind;
  static const QList<SchemaEntity> entities{
      {K::table, &libraryRootModelTableDef()},         {K::table, &libraryFileModelTableDef()},
      {K::table, &libraryTrashReceiptModelTableDef()}, {K::table, &libraryReplacedModelTableDef()},
      {K::index, nullptr, &libraryFileKeyIndex()},
  };
  return entities;
}

MigrationStrategy libraryIndexMigrationStrategy() {
  MigrationStrategy strategy;
  strategy.schemaVersion = LibraryIndexDatabase::kSchemaVersion;
  strategy.entities = libraryIndexSchemaEntities();
  return strategy;
}

// The file opens at the first job, so a failure to open shows up in that job's task and not here.
// An empty folder keeps the path empty instead of naming a file in the working directory.
LibraryIndexDatabase::LibraryIndexDatabase(QString folder)
    : executor_(
          std::make_unique<DatabaseExecutor>(folder.isEmpty() ? QString() : QDir(folder).filePath(fileName()),
                                             [](SqliteConnection& connection) {
                                               openWithStrategy(connection, libraryIndexMigrationStrategy());
                                             })),
      libraryRootModel_(this),
      libraryFileModel_(this),
      libraryTrashReceiptModel_(this),
      libraryReplacedModel_(this) {}

LibraryIndexDatabase::~LibraryIndexDatabase() = default;

Task<QList<LibraryFileRow>> LibraryIndexDatabase::selectLibraryFilesByKeys(QStringList fileKeys) {
  QStringList keys;
  QSet<QString> seen;
  // A key repeated in two chunks would return its rows twice, so only its first occurrence is
  // kept.
  for (const QString& key : fileKeys)
    if (!seen.contains(key)) {
      seen.insert(key);
      keys.append(key);
    }
  // Answers without queuing a job when there is nothing to look up.
  if (keys.isEmpty()) return readyTask(QList<LibraryFileRow>());
  return run([keys](SqliteConnection& connection) {
    QList<LibraryFileRow> rows;
    for (int start = 0; start < keys.size(); start += kChunk) {
      const QStringList chunk = keys.mid(start, kChunk);
      SqlArgs args;
      for (const QString& key : chunk) args.append(key);
      rows.append(selectRows<LibraryFileRow>(
          connection,
          QLatin1String("SELECT * FROM \"library_file_model\" WHERE \"file_key\" IN (") +
              placeholders(int(chunk.size())) + QLatin1Char(')'),
          args));
    }
    return rows;
  });
}

// The query holds a plain pointer to the executor, so it must not run once this database has been
// destroyed.
std::unique_ptr<TableWatch<QList<LibraryReplacedRow>>> LibraryIndexDatabase::watchReplacedFiles() const {
  DatabaseExecutor* executor = executor_.get();
  return std::make_unique<TableWatch<QList<LibraryReplacedRow>>>(
      executor, QStringList{QStringLiteral("library_replaced_model")}, [executor] {
        return executor->run([](SqliteConnection& connection) {
          return selectRows<LibraryReplacedRow>(connection,
                                                QStringLiteral("SELECT * FROM \"library_replaced_model\""));
        });
      });
}

Task<void> LibraryIndexDatabase::deleteLibraryFileRows(QList<qint64> ids) {
  return run([ids](SqliteConnection& connection) {
    // If a later chunk fails, the transaction also undoes the chunks deleted before it.
    connection.transaction([&] {
      for (int start = 0; start < ids.size(); start += kChunk) {
        const QList<qint64> chunk = ids.mid(start, kChunk);
        SqlArgs args;
        for (qint64 id : chunk) args.append(id);
        connection.execute(QLatin1String("DELETE FROM \"library_file_model\" WHERE \"id\" IN (") +
                               placeholders(int(chunk.size())) + QLatin1Char(')'),
                           args);
      }
    });
  });
}

}  // namespace velodia
