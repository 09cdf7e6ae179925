#pragma once

// Declarations shared by every row type and companion. Each table lists its
// fields once, as X(Type, name) in column order; these macros turn that list
// into the struct fields and the common members, and row_support.h into their
// definitions.

#include "app/storage/companion_value.h"
#include "app/storage/sqlite_connection.h"
#include "app/storage/table_schema.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

#define VELODIA_ROW_FIELD(Type, name) Type name{};
#define VELODIA_COMPANION_FIELD(Type, name) ::velodia::Value<Type> name;

// Members of a row type (an immutable stored row).
#define VELODIA_ROW_MEMBERS(Row)                                                       \
  static const ::velodia::TableDef& table();                                           \
  /* Every NOT NULL column and each nullable column that is not NULL. */               \
  ::velodia::ColumnValues columnValues() const;                                        \
  /* camelCase keys; date-times as milliseconds, bytes as a list of numbers. */        \
  QJsonObject toJsonMap() const;                                                       \
  QString toString() const;                                                            \
  /* Reads a result row; with a prefix each column is read as "prefix.column". */      \
  static Row readRow(const ::velodia::SqlRow& row, const QString& prefix = QString()); \
  bool operator==(const Row& other) const;

// Members of a companion (a partial row: each field absent or present).
#define VELODIA_COMPANION_MEMBERS(Companion)                           \
  static const ::velodia::TableDef& table();                           \
  static QString typeName();                                           \
  /* Exactly the present fields; a present NULL is written as NULL. */ \
  ::velodia::ColumnValues columnValues() const;                        \
  QString toString() const;                                            \
  bool operator==(const Companion& other) const;

#define VELODIA_DECLARE_ROW_HASH(Row) size_t qHash(const Row& row, size_t seed = 0);
