/*
 * Turns table definitions into SQL text and checks values against them before a write. A table's
 * CREATE statement is assembled from its columns' own text, with table, column and key names going
 * through quoteIdentifier(). ColumnValues is searched front to back, and its columns() and
 * values() keep the list's order, so names and arguments match by position. checkIntegrity()
 * brings both sides together and gathers what it finds into one InvalidDataException.
 */
#include "app/storage/table_schema.h"

#include "app/storage/database_errors.h"

namespace velodia {

const char* sqlTypeOf(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::text: return "TEXT";
    case ColumnKind::integer:
    case ColumnKind::boolean:
    case ColumnKind::dateTime: return "INTEGER";
    case ColumnKind::bytes: return "BLOB";
    case ColumnKind::real: return "REAL";
  }
  return "TEXT";
}

// Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled too:
// a"b becomes "a""b".
QString quoteIdentifier(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString ColumnDef::definitionSql() const {
  QString sql = quoteIdentifier(QString::fromLatin1(name)) + QLatin1Char(' ') +
                QLatin1String(sqlTypeOf(kind)) + QLatin1String(nullable ? " NULL" : " NOT NULL");
  if (defaultValue) sql += QLatin1String(" DEFAULT ") + defaultValue->toSqlLiteral();
  // The constraint goes in verbatim, so it must already be valid SQL with its own names quoted. A
  // nullable text column named reason with neither default nor constraint ends as "reason" TEXT
  // NULL.
  if (constraint) sql += QLatin1Char(' ') + QString::fromUtf8(constraint);
  return sql;
}

const ColumnDef* TableDef::column(const QString& name) const {
  for (const ColumnDef& c : columns)
    if (QLatin1String(c.name) == name) return &c;
  return nullptr;
}

namespace {
QString quotedList(const QStringList& names) {
  QStringList quoted;
  for (const QString& n : names) quoted.append(quoteIdentifier(n));
  return quoted.join(QLatin1String(", "));
}
}  // namespace

QString TableDef::createSql() const {
  QStringList parts;
  for (const ColumnDef& c : columns) parts.append(c.definitionSql());
  QString body = parts.join(QLatin1String(", "));
  // A key of content_id and direction adds PRIMARY KEY ("content_id", "direction"). The list must
  // stay empty when a column constraint already declares the key, since SQLite accepts one primary
  // key per table.
  if (!primaryKey.isEmpty())
    body += QLatin1String(", PRIMARY KEY (") + quotedList(primaryKey) + QLatin1Char(')');
  for (const QStringList& unique : uniqueKeys)
    body += QLatin1String(", UNIQUE (") + quotedList(unique) + QLatin1Char(')');
  return QLatin1String("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(QString::fromLatin1(name)) +
         QLatin1String(" (") + body + QLatin1String(");");
}

// The constraint search is case-sensitive and stops at the first column that matches; a table with
// neither form of key gives an empty list.
QStringList Table::primaryKey() const {
  if (!def_->primaryKey.isEmpty()) return def_->primaryKey;
  for (const ColumnDef& c : def_->columns)
    if (c.constraint && QByteArray(c.constraint).contains("PRIMARY KEY"))
      return {QString::fromLatin1(c.name)};
  return {};
}

bool ColumnValues::contains(const QString& column) const {
  for (const auto& e : entries_)
    if (e.first == column) return true;
  return false;
}

// A missing column gives a default SqlValue, so use contains() to tell it from a stored NULL.
SqlValue ColumnValues::value(const QString& column) const {
  for (const auto& e : entries_)
    if (e.first == column) return e.second;
  return SqlValue();
}

QStringList ColumnValues::columns() const {
  QStringList out;
  for (const auto& e : entries_) out.append(e.first);
  return out;
}

SqlArgs ColumnValues::values() const {
  SqlArgs out;
  for (const auto& e : entries_) out.append(e.second);
  return out;
}

void checkIntegrity(const TableDef& table, const ColumnValues& values, bool isInsert, const QString& object) {
  QStringList fields;
  QStringList reasons;
  // Values come in column order, so one walk over both finds each column.
  const auto& entries = values.entries();
  // Moves on only when an entry matches. With columns a, b, c and entries a, c, it stays on c
  // while b is found missing, then matches c directly.
  qsizetype next = 0;
  for (const ColumnDef& c : table.columns) {
    const QLatin1String name(c.name);
    const SqlValue* found = nullptr;
    if (next < entries.size() && entries[next].first == name) {
      found = &entries[next++].second;
    } else {
      // Reached for a column left out or out of order; the full scan keeps the result right when
      // the order does not hold.
      for (const auto& e : entries)
        if (e.first == name) found = &e.second;
    }
    if (found) {
      const SqlValue& v = *found;
      if (v.isNull()) {
        if (!c.nullable) {
          fields.append(QLatin1String(c.field));
          reasons.append(QStringLiteral("may not be null"));
        }
      } else if (c.minLength >= 0 || c.maxLength >= 0) {
        const qsizetype length = v.toText().size();
        if ((c.minLength >= 0 && length < c.minLength) || (c.maxLength >= 0 && length > c.maxLength)) {
          fields.append(QLatin1String(c.field));
          reasons.append(
              QStringLiteral("must be %1 to %2 characters long").arg(c.minLength).arg(c.maxLength));
        }
      }
    } else if (isInsert && c.requiredOnInsert()) {
      fields.append(QLatin1String(c.field));
      reasons.append(QStringLiteral("is required"));
    }
  }
  if (fields.isEmpty()) return;
  QString message = QStringLiteral("Invalid data for %1:").arg(object);
  for (int i = 0; i < fields.size(); ++i)
    message += QLatin1Char('\n') + fields[i] + QLatin1String(": ") + reasons[i];
  throw InvalidDataException(message, fields, reasons);
}

}  // namespace velodia
