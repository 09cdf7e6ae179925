#include "app/storage/migration.h"

#include "app/core/log.h"
#include "app/storage/database_errors.h"
#include "app/storage/sqlite_connection.h"

#include <QSet>

namespace velodia {

namespace {

// A file at version 0 may hold what an interrupted creation left; anything
// else in it belongs to someone else and is not ours to complete.
void checkOnlyOwnEntities(SqliteConnection& connection, const MigrationStrategy& strategy) {
  QSet<QString> own;
  for (const SchemaEntity& entity : strategy.entities) own.insert(entity.name());
  const QList<SqlRow> rows = connection.select(QStringLiteral(
      "SELECT \"name\" FROM \"sqlite_master\" WHERE \"name\" NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
  for (const SqlRow& row : rows) {
    if (own.contains(row.at(0).toText())) continue;
    DatabaseForeignContentException error(QStringLiteral("the unversioned database holds foreign content"));
    logLine(strategy.logTag,
            QStringLiteral("o arquivo do banco de dados tem conteúdo de outro programa; não será mexido (") +
                errorTypeName(error) + QStringLiteral(")"));
    throw error;
  }
}

}  // namespace

void openWithStrategy(SqliteConnection& connection, const MigrationStrategy& strategy) {
  const int stored = connection.userVersion();
  const int schema = strategy.schemaVersion;
  if (stored > schema) {
    // Never relabel a newer file as ours: an older build would then write over
    // the newer build's data.
    DatabaseNewerVersionException error(QStringLiteral("the database was written by a newer version"), stored,
                                        schema);
    logLine(strategy.logTag,
            QStringLiteral("banco de dados de uma versão mais nova; não será aberto para escrita (") +
                errorTypeName(error) + QStringLiteral(")"));
    throw error;
  }
  if (stored < 0)
    throw DatabaseVersionException(QStringLiteral("the database has an unknown version"), stored, schema);
  if (stored == 0) {
    checkOnlyOwnEntities(connection, strategy);
    // The version is written in the same transaction as the schema, so a file
    // is either new or complete; a half-made one (an older build cut off while
    // creating) is completed here.
    connection.transaction([&] {
      if (strategy.onCreate)
        strategy.onCreate(connection);
      else
        createAllTables(connection, strategy.entities);
      connection.setUserVersion(schema);
    });
    return;
  }
  if (stored < schema) {
    if (!strategy.onUpgrade)
      throw DatabaseVersionException(QStringLiteral("the database has a version with no upgrade"), stored,
                                     schema);
    strategy.onUpgrade(connection, stored, schema);
  }
  if (stored != schema) connection.setUserVersion(schema);
}

void createAllTables(SqliteConnection& connection, const QList<SchemaEntity>& entities) {
  for (const SchemaEntity& entity : entities) {
    if (entity.kind == SchemaEntity::Kind::table && entity.table)
      connection.executeScript(entity.table->createSql());
    else if (entity.kind == SchemaEntity::Kind::index && entity.index)
      // IF NOT EXISTS: a half-made file of an older build may hold it already.
      connection.executeScript(QString::fromUtf8(entity.index->createIfMissingSql));
    else
      throw std::invalid_argument("schema entity is neither a table nor an index");
  }
}

bool tableExists(SqliteConnection& connection, const QString& table) {
  return connection
      .selectOne(
          QStringLiteral("SELECT \"name\" FROM \"sqlite_master\" WHERE \"type\" = 'table' AND \"name\" = ?"),
          {table})
      .has_value();
}

QStringList tableColumns(SqliteConnection& connection, const TableDef& table) {
  // The table name is bound, never spliced into the SQL.
  QStringList names;
  for (const SqlRow& row : connection.select(QStringLiteral("SELECT \"name\" FROM pragma_table_info(?)"),
                                             {QString::fromLatin1(table.name)}))
    names.append(row.at(0).toText());
  return names;
}

void createTableIfMissing(SqliteConnection& connection, const TableDef& table) {
  if (!tableExists(connection, QString::fromLatin1(table.name))) connection.executeScript(table.createSql());
}

void addColumnIfMissing(SqliteConnection& connection, const TableDef& table, const char* column) {
  const ColumnDef* def = table.column(QLatin1String(column));
  if (!def) throw std::invalid_argument("unknown column");
  if (tableColumns(connection, table).contains(QLatin1String(column))) return;
  connection.executeScript(QLatin1String("ALTER TABLE ") + quoteIdentifier(QString::fromLatin1(table.name)) +
                           QLatin1String(" ADD COLUMN ") + def->definitionSql() + QLatin1Char(';'));
}

}  // namespace velodia
