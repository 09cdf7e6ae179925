/*
 * Builds parameterised INSERT and UPDATE statements for any table definition and runs them through
 * the connection. Both writers call checkIntegrity before composing SQL, then quote the
 * identifiers and leave the values to be bound to ? marks. The order of values.columns() must
 * therefore match that of values.values(), because nothing else ties a value to its column.
 */
#include "app/storage/row_writer.h"

#include "app/storage/database_errors.h"

namespace velodia {

// Three characters per mark is enough room: for 3 the result "?, ?, ?" takes 7 of the 9 reserved.
// Zero gives an empty string.
QString placeholders(int count) {
  QString out;
  out.reserve(count * 3);
  for (int i = 0; i < count; ++i) out += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
  return out;
}

qint64 insertValues(SqliteConnection& connection, const TableDef& table, const ColumnValues& values,
                    const QString& object, OnConflict onConflict, QStringList conflictTarget) {
  checkIntegrity(table, values, true, object);
  const QString name = quoteIdentifier(QString::fromLatin1(table.name));
  QString sql;
  if (values.isEmpty()) {
    sql = QLatin1String("INSERT INTO ") + name + QLatin1String(" DEFAULT VALUES");
    if (onConflict != OnConflict::fail) sql += QLatin1String(" ON CONFLICT DO NOTHING");
  } else {
    QStringList columns;
    for (const QString& c : values.columns()) columns.append(quoteIdentifier(c));
    sql = QLatin1String("INSERT INTO ") + name + QLatin1String(" (") + columns.join(QLatin1String(", ")) +
          QLatin1String(") VALUES (") + placeholders(values.size()) + QLatin1Char(')');
    if (onConflict == OnConflict::ignore) {
      sql += QLatin1String(" ON CONFLICT DO NOTHING");
    } else if (onConflict == OnConflict::update) {
      // The target is compared with values.columns() below, so it must use the same column names.
      // SQLite applies DO UPDATE only to a conflict on this target; a clash on another unique
      // column still raises a constraint error.
      if (conflictTarget.isEmpty()) conflictTarget = Table(table, nullptr).primaryKey();
      QStringList target;
      for (const QString& c : conflictTarget) target.append(quoteIdentifier(c));
      QStringList sets;
      for (const QString& c : values.columns()) {
        // Key columns already equal the proposed ones. With id and title present and id as the
        // target, only "title" = "excluded"."title" is set.
        if (conflictTarget.contains(c) || c == QLatin1String("rowid")) continue;
        sets.append(quoteIdentifier(c) + QLatin1String(" = \"excluded\".") + quoteIdentifier(c));
      }
      sql += QLatin1String(" ON CONFLICT (") + target.join(QLatin1String(", ")) + QLatin1String(") ");
      // DO UPDATE needs at least one assignment, so a row holding nothing but its key falls back
      // to DO NOTHING.
      sql += sets.isEmpty() ? QStringLiteral("DO NOTHING")
                            : QLatin1String("DO UPDATE SET ") + sets.join(QLatin1String(", "));
    }
  }
  const int changed = connection.execute(sql, values.values());
  // After an ignored conflict SQLite still reports the rowid of an earlier insert, so the change
  // count decides first.
  return changed > 0 ? connection.lastInsertRowId() : 0;
}

int updateValues(SqliteConnection& connection, const TableDef& table, const ColumnValues& values,
                 const QString& object, const QString& where, const SqlArgs& whereArgs) {
  checkIntegrity(table, values, false, object);
  // SET without assignments is not valid SQL, so an empty update ends here without touching the
  // database.
  if (values.isEmpty()) return 0;
  QStringList sets;
  for (const QString& c : values.columns()) sets.append(quoteIdentifier(c) + QLatin1String(" = ?"));
  QString sql = QLatin1String("UPDATE ") + quoteIdentifier(QString::fromLatin1(table.name)) +
                QLatin1String(" SET ") + sets.join(QLatin1String(", "));
  // The condition is pasted in as it stands, so its values belong in whereArgs. An empty one
  // updates the whole table.
  if (!where.isEmpty()) sql += QLatin1String(" WHERE ") + where;
  // SET comes before WHERE in the text, so its values must come first: "title" = ? WHERE "id" = ?
  // takes the title, then the id.
  return connection.execute(sql, values.values() + whereArgs);
}

}  // namespace velodia
