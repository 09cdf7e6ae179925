#pragma once

#include "app/storage/app_database.h"
#include "app/storage/sqlite_connection.h"

#include <QFile>
#include <QString>

namespace velodia::testing {

// The text of a committed SQL fixture.
inline QString fixtureSql(const QString& name) {
  QFile file(QStringLiteral(VELODIA_SOURCE_DIR "/tests/app/storage/fixtures/") + name);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture");
  return QString::fromUtf8(file.readAll());
}

// Writes a database file from SQL text, on the calling thread.
inline void writeDatabase(const QString& path, const QString& sql) {
  auto connection = SqliteConnection::open(path);
  connection->executeScript(sql);
}

// A private in-memory main database with the full schema.
inline std::unique_ptr<SqliteConnection> memoryMainDatabase() {
  auto connection = SqliteConnection::open(QStringLiteral(":memory:"));
  createAllTables(*connection, mainSchemaEntities());
  return connection;
}

inline qint64 count(SqliteConnection& connection, const QString& sql, const SqlArgs& args = {}) {
  return connection.select(sql, args).value(0).at(0).toInt();
}

inline QByteArray fileBytes(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

}  // namespace velodia::testing
