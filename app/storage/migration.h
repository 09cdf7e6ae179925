#pragma once

#include "app/storage/table_schema.h"

#include <QList>
#include <QString>

#include <functional>

namespace velodia {

class SqliteConnection;

// How a database's file is set up when it is opened.
struct MigrationStrategy {
  int schemaVersion = 1;
  QList<SchemaEntity> entities;
  // Runs for a file at version 0; createAllTables when empty.
  std::function<void(SqliteConnection&)> onCreate;
  // Runs for a file at a lower version; none means such a file is refused.
  std::function<void(SqliteConnection&, int from, int to)> onUpgrade;
  // Tag of the log line about a refused file.
  QString logTag = QStringLiteral("biblioteca");
};

// Reads the user version and creates or upgrades the schema, then records the
// schema version. A file of a newer version (above schemaVersion) is refused
// with DatabaseNewerVersionException, a negative or otherwise unusable one with
// DatabaseVersionException; neither is changed. A new file gets its schema and
// version in one transaction; a version-0 file holding anything but this
// schema's entities is refused with DatabaseForeignContentException.
void openWithStrategy(SqliteConnection& connection, const MigrationStrategy& strategy);

// Creates each entity in order, each only when missing.
void createAllTables(SqliteConnection& connection, const QList<SchemaEntity>& entities);

// Guarded schema changes for upgrade steps: they do nothing when the table or
// column is there already, so a step can run again over a file it partly
// changed. `table` is always one of the program's own definitions.
void createTableIfMissing(SqliteConnection& connection, const TableDef& table);
void addColumnIfMissing(SqliteConnection& connection, const TableDef& table, const char* column);
bool tableExists(SqliteConnection& connection, const QString& table);
QStringList tableColumns(SqliteConnection& connection, const TableDef& table);

}  // namespace velodia
