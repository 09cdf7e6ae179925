#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace velodia {

// Base of every failure of the database layer. The message is diagnostic only:
// logs carry the type name, never the message.
class DatabaseException : public std::runtime_error {
 public:
  explicit DatabaseException(const QString& message, int code = 0, int extendedCode = 0)
      : std::runtime_error(message.toStdString()), code_(code), extendedCode_(extendedCode) {}
  // SQLite's primary and extended result codes, 0 when the failure is ours.
  int code() const { return code_; }
  int extendedCode() const { return extendedCode_; }

 private:
  int code_;
  int extendedCode_;
};

// A UNIQUE, PRIMARY KEY, NOT NULL or CHECK constraint refused a write.
class DatabaseConstraintException : public DatabaseException {
 public:
  using DatabaseException::DatabaseException;
};

// The file could not be opened or created (no folder, no permission, I/O).
class DatabaseOpenException : public DatabaseException {
 public:
  using DatabaseException::DatabaseException;
};

// The file exists but is not an SQLite database. It is left untouched.
class NotADatabaseException : public DatabaseOpenException {
 public:
  using DatabaseOpenException::DatabaseOpenException;
};

// The file is an SQLite database whose content is damaged or cut short. It is
// left untouched.
class DatabaseCorruptException : public DatabaseOpenException {
 public:
  using DatabaseOpenException::DatabaseOpenException;
};

// The file's schema version is one this build cannot work with. It is left
// untouched, its version included.
class DatabaseVersionException : public DatabaseOpenException {
 public:
  DatabaseVersionException(const QString& message, int storedVersion, int schemaVersion)
      : DatabaseOpenException(message), storedVersion_(storedVersion), schemaVersion_(schemaVersion) {}
  int storedVersion() const { return storedVersion_; }
  int schemaVersion() const { return schemaVersion_; }

 private:
  int storedVersion_;
  int schemaVersion_;
};

// The file was written by a newer build (its version is above ours). Opening
// it for writing is refused, so this build cannot damage the newer data.
class DatabaseNewerVersionException : public DatabaseVersionException {
 public:
  using DatabaseVersionException::DatabaseVersionException;
};

// The file or its folder cannot be written (a read-only folder or mount).
class DatabaseReadOnlyException : public DatabaseOpenException {
 public:
  using DatabaseOpenException::DatabaseOpenException;
};

// A file without a schema version holds tables or indexes that are not this
// program's. It is left untouched.
class DatabaseForeignContentException : public DatabaseOpenException {
 public:
  using DatabaseOpenException::DatabaseOpenException;
};

// A companion or row was refused before any SQL ran. fields() lists each
// refused field (camelCase) with its reason in reasons(), in column order.
class InvalidDataException : public DatabaseException {
 public:
  InvalidDataException(const QString& message, QStringList fields, QStringList reasons)
      : DatabaseException(message), fields_(std::move(fields)), reasons_(std::move(reasons)) {}
  const QStringList& fields() const { return fields_; }
  const QStringList& reasons() const { return reasons_; }

 private:
  QStringList fields_;
  QStringList reasons_;
};

// A result row could not be read into a row type (a NOT NULL column came back
// NULL or missing).
class RowReadException : public DatabaseException {
 public:
  using DatabaseException::DatabaseException;
};

}  // namespace velodia
