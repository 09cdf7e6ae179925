#pragma once

#include "app/storage/sqlite_connection.h"
#include "app/storage/table_schema.h"

#include <QString>
#include <QStringList>

namespace velodia {

// What an insert does when it meets an existing key.
enum class OnConflict {
  fail,    // plain INSERT: SQLite's constraint error
  ignore,  // INSERT … ON CONFLICT DO NOTHING
  update,  // upsert: the present non-key columns take the proposed values
};

// Inserts `values` into `table` after checkIntegrity; answers the new rowid
// (0 when an ignored conflict wrote nothing). `conflictTarget` names the key
// of an upsert (the primary key when empty).
qint64 insertValues(SqliteConnection& connection, const TableDef& table, const ColumnValues& values,
                    const QString& object, OnConflict onConflict = OnConflict::fail,
                    QStringList conflictTarget = {});

// Updates the rows matching `where` (SQL with ? placeholders, without the
// keyword) to `values` after checkIntegrity; answers the number of rows changed.
int updateValues(SqliteConnection& connection, const TableDef& table, const ColumnValues& values,
                 const QString& object, const QString& where, const SqlArgs& whereArgs);

// The typed forms, for a companion C (C::table(), C::typeName()).
template <typename C>
qint64 insertCompanion(SqliteConnection& connection, const C& companion,
                       OnConflict onConflict = OnConflict::fail, QStringList conflictTarget = {}) {
  return insertValues(connection, C::table(), companion.columnValues(), C::typeName(), onConflict,
                      std::move(conflictTarget));
}
template <typename C>
int updateCompanion(SqliteConnection& connection, const C& companion, const QString& where,
                    const SqlArgs& whereArgs) {
  return updateValues(connection, C::table(), companion.columnValues(), C::typeName(), where, whereArgs);
}

// "?, ?, ?" for `count` placeholders (IN lists).
QString placeholders(int count);

}  // namespace velodia
