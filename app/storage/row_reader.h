#pragma once

#include "app/storage/sqlite_connection.h"

#include <QList>
#include <QString>

#include <optional>

namespace velodia {

// Runs a select and reads each result row as `Row` (Row::readRow); with a
// prefix each column is read as "prefix.column".
template <typename Row>
QList<Row> selectRows(SqliteConnection& connection, const QString& sql, const SqlArgs& args = {},
                      const QString& prefix = QString()) {
  QList<Row> out;
  const QList<SqlRow> rows = connection.select(sql, args);
  out.reserve(rows.size());
  for (const SqlRow& row : rows) out.append(Row::readRow(row, prefix));
  return out;
}

template <typename Row>
std::optional<Row> selectFirstRow(SqliteConnection& connection, const QString& sql,
                                  const SqlArgs& args = {}) {
  const std::optional<SqlRow> row = connection.selectOne(sql, args);
  if (!row) return std::nullopt;
  return Row::readRow(*row);
}

}  // namespace velodia
