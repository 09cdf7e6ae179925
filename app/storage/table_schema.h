#pragma once

#include "app/storage/sql_value.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

// How a column's value is stored and read back.
//   text, bytes, real, integer: as they are;
//   boolean: 1 or 0, read back as false for 0 and true for anything else;
//   dateTime: whole seconds since the epoch (UTC), read back in local time.
enum class ColumnKind { text, integer, boolean, dateTime, bytes, real };

const char* sqlTypeOf(ColumnKind kind);

struct ColumnDef {
  const char* name;   // SQL name, snake_case
  const char* field;  // row field and JSON key, camelCase
  ColumnKind kind;
  bool nullable = false;
  std::optional<SqlValue> defaultValue = std::nullopt;
  // Written after the type, nullability and default, e.g. "UNIQUE",
  // "PRIMARY KEY AUTOINCREMENT", "CHECK (\"x\" IN (0, 1))".
  const char* constraint = nullptr;
  // An integer key that SQLite fills in itself (AUTOINCREMENT, or the one
  // column of an INTEGER primary key).
  bool integerKey = false;
  // Extra check of a text's length in UTF-16 code units.
  int minLength = -1;
  int maxLength = -1;

  // Not NULL, no default and not filled in by SQLite.
  bool requiredOnInsert() const { return !nullable && !defaultValue && !integerKey; }
  // The column's text in CREATE TABLE and ALTER TABLE … ADD COLUMN.
  QString definitionSql() const;
};

struct TableDef {
  const char* name;
  QList<ColumnDef> columns;
  // A table-level PRIMARY KEY clause; empty when the key is a column constraint.
  QStringList primaryKey = {};
  QList<QStringList> uniqueKeys = {};
  // The companion carries a trailing `rowid` field (no single INTEGER key).
  bool companionHasRowid = false;

  const ColumnDef* column(const QString& name) const;
  // "CREATE TABLE IF NOT EXISTS "name" (…);"
  QString createSql() const;
};

struct IndexDef {
  const char* name;
  const char* table;
  // The index's own create statement.
  const char* createSql;
  // The same with IF NOT EXISTS, for the guarded upgrade steps.
  const char* createIfMissingSql;
};

// One entry of a database's schema list, created in list order.
struct SchemaEntity {
  enum class Kind { table, index };
  Kind kind;
  const TableDef* table = nullptr;
  const IndexDef* index = nullptr;

  QString name() const { return QString::fromLatin1(kind == Kind::table ? table->name : index->name); }
};

// The values a row or companion writes, by SQL column name, in column order.
class ColumnValues {
 public:
  void append(const QString& column, SqlValue value) { entries_.append({column, std::move(value)}); }
  bool contains(const QString& column) const;
  SqlValue value(const QString& column) const;
  int size() const { return int(entries_.size()); }
  bool isEmpty() const { return entries_.isEmpty(); }
  const QList<QPair<QString, SqlValue>>& entries() const { return entries_; }
  QStringList columns() const;
  SqlArgs values() const;

 private:
  QList<QPair<QString, SqlValue>> entries_;
};

// A table object: a table definition bound to the database that holds it, and
// optionally an alias (the system only uses "excluded", the proposed row of an
// upsert).
class Table {
 public:
  Table(const TableDef& def, const void* database, QString alias = QString())
      : def_(&def), database_(database), alias_(std::move(alias)) {}

  const TableDef& def() const { return *def_; }
  QString actualName() const { return QString::fromLatin1(def_->name); }
  // The alias when there is one, else the SQL name.
  QString aliasedName() const { return alias_.isEmpty() ? actualName() : alias_; }
  const QList<ColumnDef>& columns() const { return def_->columns; }
  // The primary key's columns (a table-level clause, or the column marked as key).
  QStringList primaryKey() const;
  const QList<QStringList>& uniqueKeys() const { return def_->uniqueKeys; }
  const void* database() const { return database_; }
  Table withAlias(const QString& alias) const { return Table(*def_, database_, alias); }
  Table excluded() const { return withAlias(QStringLiteral("excluded")); }

  friend bool operator==(const Table& a, const Table& b) {
    return a.def_ == b.def_ && a.aliasedName() == b.aliasedName() && a.database_ == b.database_;
  }
  friend size_t qHash(const Table& table, size_t seed = 0) {
    return qHashMulti(seed, table.aliasedName(), table.actualName(), quintptr(table.database_));
  }

 private:
  const TableDef* def_;
  const void* database_;
  QString alias_;
};

// A table object that also knows its row type and companion.
template <typename Row, typename Companion>
class TypedTable : public Table {
 public:
  explicit TypedTable(const void* database, QString alias = QString())
      : Table(Row::table(), database, std::move(alias)) {}
  TypedTable excluded() const { return TypedTable(database(), QStringLiteral("excluded")); }
  Row readRow(const class SqlRow& row, const QString& prefix = QString()) const {
    return Row::readRow(row, prefix);
  }
  void checkIntegrity(const Companion& companion, bool isInsert) const;
};

// Checks what a write would store (see InvalidDataException): a NULL for a
// NOT NULL column, a text outside its length range, and on insert every column
// that is required but missing. Throws InvalidDataException naming `object`.
void checkIntegrity(const TableDef& table, const ColumnValues& values, bool isInsert, const QString& object);

// Quotes an identifier for SQL ("name", inner quotes doubled).
QString quoteIdentifier(const QString& name);

}  // namespace velodia

namespace velodia {
template <typename Row, typename Companion>
void TypedTable<Row, Companion>::checkIntegrity(const Companion& companion, bool isInsert) const {
  velodia::checkIntegrity(def(), companion.columnValues(), isInsert, Companion::typeName());
}
}  // namespace velodia
