/*
 * Wraps an SQLite handle with file checks on opening, a cache of prepared statements, nested
 * transactions and a record of which rows changed. Statements pass through prepare, bindAll, step
 * and reset, and SQLite errors become typed exceptions. The update hook writes changed rows into
 * the innermost level of pending_, which holds one level more than depth_. They move to committed_
 * when a lone statement succeeds or the outermost TransactionScope commits, and
 * takeCommittedChanges hands them out. Scopes must end in the reverse order of their creation,
 * since they act on the current depth.
 */
#include "app/storage/sqlite_connection.h"

#include "app/core/file_name_bytes.h"
#include "app/storage/database_errors.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

#include <sqlite3.h>

namespace velodia {

namespace {

// Reads up to four bytes, highest first: 0x10 0x00 gives 4096. The caller makes sure the range
// lies within the array.
quint32 bigEndian(const QByteArray& bytes, int offset, int length) {
  quint32 value = 0;
  for (int i = 0; i < length; ++i) value = (value << 8) | quint8(bytes[offset + i]);
  return value;
}

// Looks at an existing file through SQLite's own handle of it before any
// statement reads it, so that a file that is not a database, or one cut
// short, is refused with a clear failure and never rewritten by the open.
// Never through a descriptor of our own: closing one would drop every lock
// this process holds on the file (POSIX locks belong to the process), and
// another process could then delete the live log under a connection.
void checkExistingFile(sqlite3* db, const QString& path) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods)
    throw DatabaseOpenException(QStringLiteral("cannot read the database file"));
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
    throw DatabaseOpenException(QStringLiteral("cannot read the database file"));
  if (size == 0) return;  // a new or empty file becomes a database
  QByteArray header(100, '\0');
  const int rc = file->pMethods->xRead(file, header.data(), 100, 0);
  static const QByteArray magic("SQLite format 3\0", 16);
  // A short read is let through so that the size test can refuse the file as not a database
  // instead of reporting a read error. The magic is 16 bytes long because its closing zero byte is
  // part of it.
  if ((rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) || size < 100 || !header.startsWith(magic))
    throw NotADatabaseException(QStringLiteral("the file is not an SQLite database"), SQLITE_NOTADB);
  quint32 pageSize = bigEndian(header, 16, 2);
  // 65536 does not fit the two-byte field, so the format stores it as 1.
  if (pageSize == 1) pageSize = 65536;
  // A power of two has a single bit set, so ANDing it with itself minus one gives zero: 4096
  // passes, 5000 does not.
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
    throw NotADatabaseException(QStringLiteral("the file has no valid database header"), SQLITE_NOTADB);
  // A hot journal may legitimately disagree with the header; SQLite recovers it.
  if (QFileInfo::exists(path + QStringLiteral("-journal")) ||
      QFileInfo::exists(path + QStringLiteral("-wal")))
    return;
  // The page count in the header holds only when the change counter at 24 equals the copy at 92; a
  // writer that did not maintain the count leaves them different. With 10 pages of 4096 bytes the
  // file needs 40960, so 36864 is refused although it is a whole number of pages. A longer file is
  // accepted.
  const quint32 pages = bigEndian(header, 28, 4);
  const bool pagesValid = bigEndian(header, 24, 4) == bigEndian(header, 92, 4) && pages > 0;
  if (size % pageSize != 0 || (pagesValid && size < qint64(pages) * pageSize))
    throw DatabaseCorruptException(QStringLiteral("the database file is truncated"), SQLITE_CORRUPT);
}

}  // namespace

// The low byte of an extended code is its primary code: 2067, a unique violation, gives 19,
// SQLITE_CONSTRAINT. The message is copied out of the handle here, so this must run before the
// handle is closed or used for another call.
[[noreturn]] void throwSqliteError(sqlite3* db, int code) {
  const int extended = db ? sqlite3_extended_errcode(db) : code;
  const QString message =
      db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
  switch (code & 0xff) {
    case SQLITE_CONSTRAINT: throw DatabaseConstraintException(message, code & 0xff, extended);
    case SQLITE_CORRUPT: throw DatabaseCorruptException(message, code & 0xff, extended);
    case SQLITE_NOTADB: throw NotADatabaseException(message, code & 0xff, extended);
    case SQLITE_CANTOPEN: throw DatabaseOpenException(message, code & 0xff, extended);
    default: throw DatabaseException(message, code & 0xff, extended);
  }
}

QSet<QString> TableChanges::tables() const {
  QSet<QString> out = whole;
  for (auto it = rowids.constBegin(); it != rowids.constEnd(); ++it) out.insert(it.key());
  return out;
}

// A table is either in whole or in rowids, not in both. On reaching kMaxRowids the separate ids
// are dropped and the table counts as changed throughout, which bounds the memory a bulk write can
// take.
void TableChanges::addRow(const QString& table, qint64 rowid) {
  if (whole.contains(table)) return;
  QSet<qint64>& ids = rowids[table];
  ids.insert(rowid);
  if (ids.size() >= kMaxRowids) addWhole(table);
}

void TableChanges::addWhole(const QString& table) {
  rowids.remove(table);
  whole.insert(table);
}

// Whole tables go first, so that row ids of the same table are then skipped. The limit is tested
// again because two sets below it can exceed it together.
void TableChanges::unite(const TableChanges& other) {
  for (const QString& table : other.whole) addWhole(table);
  for (auto it = other.rowids.constBegin(); it != other.rowids.constEnd(); ++it) {
    if (whole.contains(it.key())) continue;
    QSet<qint64>& ids = rowids[it.key()];
    ids.unite(it.value());
    if (ids.size() >= kMaxRowids) addWhole(it.key());
  }
}

// An unknown name reads as NULL, just like a column that holds NULL, so a misspelt name raises no
// error.
SqlValue SqlRow::value(const QString& name) const {
  if (!names_) return SqlValue();
  auto it = names_->constFind(name);
  return it == names_->constEnd() ? SqlValue() : values_.at(*it);
}

// ---- SqliteStatement

SqliteStatement::SqliteStatement(SqliteConnection* connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement) {
  // The name index is built once per statement and shared by the rows select returns, so it can
  // outlive the statement. If two columns have the same name, the later one wins.
  auto names = std::make_shared<QHash<QString, int>>();
  const int count = sqlite3_column_count(statement_);
  for (int i = 0; i < count; ++i) names->insert(QString::fromUtf8(sqlite3_column_name(statement_, i)), i);
  names_ = std::move(names);
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

void SqliteStatement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case SqlValue::Type::null: rc = sqlite3_bind_null(statement_, index); break;
    case SqlValue::Type::integer: rc = sqlite3_bind_int64(statement_, index, value.toInt()); break;
    case SqlValue::Type::real: rc = sqlite3_bind_double(statement_, index, value.toReal()); break;
    case SqlValue::Type::text: {
      // File names that are not UTF-8 are stored as their own bytes.
      const QByteArray utf8 = encodeFileNameBytes(value.toText());
      // SQLITE_TRANSIENT makes SQLite take its own copy; the local byte array is gone before the
      // statement is stepped.
      rc = sqlite3_bind_text(statement_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
      break;
    }
    case SqlValue::Type::blob: {
      const QByteArray bytes = value.toBlob();
      // A zero-length blob still binds as a blob, not as NULL.
      rc = sqlite3_bind_blob(statement_, index, bytes.isEmpty() ? "" : bytes.constData(), int(bytes.size()),
                             SQLITE_TRANSIENT);
      break;
    }
  }
  if (rc != SQLITE_OK) throwSqliteError(connection_->handle(), rc);
}

// SQLite would read a parameter left unbound as NULL without complaint, so a differing count is
// refused up front. Its parameters count from 1, the list from 0.
void SqliteStatement::bindAll(const SqlArgs& args) {
  if (args.size() != sqlite3_bind_parameter_count(statement_))
    throw DatabaseException(QStringLiteral("wrong number of arguments for the statement"), SQLITE_RANGE);
  for (int i = 0; i < args.size(); ++i) bind(i + 1, args[i]);
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throwSqliteError(connection_->handle(), rc);
}

// Resetting alone keeps the old bindings; clearing them also frees the copied texts and blobs,
// which a cached statement would otherwise hold until its next use.
void SqliteStatement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

int SqliteStatement::columnCount() const {
  return sqlite3_column_count(statement_);
}

QString SqliteStatement::columnName(int index) const {
  return QString::fromUtf8(sqlite3_column_name(statement_, index));
}

SqlValue SqliteStatement::column(int index) const {
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER: return SqlValue(qint64(sqlite3_column_int64(statement_, index)));
    case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(statement_, index));
    case SQLITE_TEXT: return SqlValue(columnText(index));
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, index));
      return SqlValue(QByteArray(data, sqlite3_column_bytes(statement_, index)));
    }
    default: return SqlValue();
  }
}

qint64 SqliteStatement::columnInt(int index) const {
  return sqlite3_column_int64(statement_, index);
}

QString SqliteStatement::columnText(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  // The raw array borrows SQLite's buffer without copying, so it must be decoded before the
  // statement moves on. The text is fetched before its length because fetching may convert the
  // value and change its byte count.
  return decodeFileNameBytes(QByteArray::fromRawData(text, sqlite3_column_bytes(statement_, index)));
}

// The view points into SQLite's own memory and ends with the next step, reset or conversion of
// this column. Copy the bytes to keep them longer.
QByteArrayView SqliteStatement::columnBytes(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  return QByteArrayView(text, sqlite3_column_bytes(statement_, index));
}

bool SqliteStatement::columnIsNull(int index) const {
  return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

// ---- SqliteConnection

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite usually hands back a handle even when opening fails. The exception takes its message
  // from that handle, so it is thrown first and the handle closed while it passes.
  if (rc != SQLITE_OK) {
    try {
      throwSqliteError(db, rc);
    } catch (...) {
      sqlite3_close_v2(db);
      throw;
    }
  }
  if (path != QLatin1String(":memory:")) {
    try {
      // Must come before the first statement, which could start recovery and write to the file. An
      // in-memory database has no file to check.
      checkExistingFile(db, path);
    } catch (...) {
      sqlite3_close_v2(db);
      throw;
    }
  }
  sqlite3_extended_result_codes(db, 1);
  // A reader or a checkpoint of the other connection holds a lock only
  // briefly: wait for it rather than fail.
  sqlite3_busy_timeout(db, 5000);
  std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
  // Reads the schema now, so a damaged file fails here and not at some later
  // statement.
  connection->select(QStringLiteral("SELECT count(*) FROM sqlite_master"));
  return connection;
}

// Runs before the process opens the database, while the write-ahead log has not yet been merged
// into it. Database and log are read together through a read-only connection, and damage is thrown
// as DatabaseCorruptException. Without a database, or with a missing or empty log, there is
// nothing to check.
void SqliteConnection::checkBeforeRecovery(const QString& path) {
  if (path == QLatin1String(":memory:")) return;
  const QFileInfo log(path + QStringLiteral("-wal"));
  if (!log.exists() || log.size() == 0 || !QFileInfo::exists(path)) return;
  QString checked = path;
  // Declared before the connection so that it is destroyed after it: the copies are closed before
  // their folder is removed.
  std::optional<QTemporaryDir> copy;
  if (!QFileInfo::exists(path + QStringLiteral("-shm"))) {
    // Without its shared-memory file even a reader would write one: the
    // check reads copies instead. No connection of this process has the
    // file open yet, so reading it here drops no lock.
    copy.emplace();
    checked = copy->filePath(QStringLiteral("check.sqlite"));
    // SQLite finds a log by the database's name plus "-wal", so the copied log has to be named
    // after the copied database.
    if (!copy->isValid() || !QFile::copy(path, checked) || !QFile::copy(log.filePath(), checked + QStringLiteral("-wal")))
      throw DatabaseOpenException(QStringLiteral("cannot read the database file"));
  }
  // Encoding the path keeps a ? or # in a folder name from being read as the start of the URI's
  // parameters.
  const QByteArray uri = QUrl::fromLocalFile(checked).toEncoded() + "?mode=ro&readonly_shm=1";
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  std::unique_ptr<SqliteConnection> connection;
  try {
    if (rc != SQLITE_OK) throwSqliteError(db, rc);
    // The log beside the file makes this stop after the header and page size; the page count is
    // left to the quick_check below.
    checkExistingFile(db, checked);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    connection.reset(new SqliteConnection(db));
    // The connection now owns the handle; clearing the pointer keeps the handler below from
    // closing it a second time.
    db = nullptr;
  } catch (...) {
    if (db) sqlite3_close_v2(db);
    throw;
  }
  const QList<SqlRow> problems = connection->select(QStringLiteral("PRAGMA quick_check(1)"));
  // A sound database answers with the single row "ok". The argument 1 ends the check at the first
  // problem, since one is enough to refuse the file.
  if (problems.isEmpty() || problems.first().at(0).toText() != QLatin1String("ok"))
    throw DatabaseCorruptException(QStringLiteral("the database and its log are damaged"), SQLITE_CORRUPT);
}

// The hooks keep a plain pointer to this object, so it must stay at one address for as long as the
// handle is open.
SqliteConnection::SqliteConnection(sqlite3* db) : db_(db) {
  sqlite3_update_hook(db_, &SqliteConnection::updateHook, this);
  sqlite3_rollback_hook(db_, &SqliteConnection::rollbackHook, this);
}

SqliteConnection::~SqliteConnection() {
  // Statements are finalized before the close; with any left, sqlite3_close_v2 would only mark the
  // handle and keep the file open.
  qDeleteAll(cache_);
  cache_.clear();
  sqlite3_close_v2(db_);
}

void SqliteConnection::fail(int code) const {
  throwSqliteError(db_, code);
}

// The exact SQL text is the cache key, so values should be bound and not written into the text, or
// each value adds an entry. The returned statement belongs to the connection. Asking again for the
// same text resets that same object, so it must not be requested while its rows are still being
// read.
SqliteStatement& SqliteConnection::prepare(const QString& sql) {
  auto it = cache_.constFind(sql);
  if (it != cache_.constEnd()) {
    (*it)->reset();
    return **it;
  }
  sqlite3_stmt* raw = nullptr;
  const QByteArray utf8 = sql.toUtf8();
  const int rc =
      sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  if (rc != SQLITE_OK) fail(rc);
  // Text holding only spaces or comments compiles without error but yields no statement.
  if (!raw) throw DatabaseException(QStringLiteral("empty statement"));
  auto* statement = new SqliteStatement(this, raw);
  cache_.insert(sql, statement);
  return *statement;
}

int SqliteConnection::execute(const QString& sql, const SqlArgs& args) {
  SqliteStatement& statement = prepare(sql);
  try {
    statement.bindAll(args);
    while (statement.step()) {
    }
    const int changed = sqlite3_changes(db_);
    statement.reset();
    statementFinished(true);
    return changed;
  } catch (...) {
    // The exception already holds its message, so the reset cannot disturb it. It leaves the
    // cached statement ready for its next use.
    statement.reset();
    statementFinished(false);
    throw;
  }
}

// Gathers the whole result before returning, so no read stays open and callers may write to the
// same tables while going through the rows. Changes are settled here too, since a statement such
// as INSERT with RETURNING both writes and gives rows.
QList<SqlRow> SqliteConnection::select(const QString& sql, const SqlArgs& args) {
  SqliteStatement& statement = prepare(sql);
  QList<SqlRow> rows;
  try {
    statement.bindAll(args);
    const int count = statement.columnCount();
    while (statement.step()) {
      QList<SqlValue> values;
      values.reserve(count);
      for (int i = 0; i < count; ++i) values.append(statement.column(i));
      rows.append(SqlRow(statement.names_, std::move(values)));
    }
    statement.reset();
    statementFinished(true);
  } catch (...) {
    statement.reset();
    statementFinished(false);
    throw;
  }
  return rows;
}

// Reads all matching rows and keeps the first, so a query that can match many should carry its own
// LIMIT.
std::optional<SqlRow> SqliteConnection::selectOne(const QString& sql, const SqlArgs& args) {
  QList<SqlRow> rows = select(sql, args);
  if (rows.isEmpty()) return std::nullopt;
  return rows.first();
}

void SqliteConnection::executeScript(const QString& sql) {
  const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
  statementFinished(rc == SQLITE_OK);
  if (rc != SQLITE_OK) fail(rc);
}

void SqliteConnection::useWriteAheadLog() {
  // In-memory and temporary databases have no file name, and a write-ahead log needs a file.
  if (sqlite3_db_filename(db_, "main") == nullptr || *sqlite3_db_filename(db_, "main") == '\0') return;
  executeScript(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL"));
}

qint64 SqliteConnection::lastInsertRowId() const {
  return sqlite3_last_insert_rowid(db_);
}

int SqliteConnection::userVersion() {
  return int(select(QStringLiteral("PRAGMA user_version")).value(0).at(0).toInt());
}

void SqliteConnection::setUserVersion(int version) {
  executeScript(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Reports a change the update hook does not see, such as a DELETE without WHERE that SQLite
// performs by clearing the table. Inside a transaction it waits for the commit like any other
// change; outside one it is published at once.
void SqliteConnection::noteChanged(const QString& table) {
  pending_.back().addWhole(table);
  if (depth_ == 0) statementFinished(true);
}

// Swapping with an empty set hands each change out once; a second call straight after gives
// nothing.
TableChanges SqliteConnection::takeCommittedChanges() {
  TableChanges out;
  std::swap(out, committed_);
  return out;
}

void SqliteConnection::statementFinished(bool ok) {
  // Outside a transaction each statement commits (or rolls back) on its own.
  if (depth_ != 0) return;
  if (ok) committed_.unite(pending_[0]);
  pending_[0].clear();
}

void SqliteConnection::updateHook(void* self, int, const char*, const char* table, qint64 rowid) {
  auto* connection = static_cast<SqliteConnection*>(self);
  // SQLite calls this for each row, so the converted name is kept while successive rows belong to
  // the same table; a bulk insert converts it once.
  if (connection->hookTable_ != table) {
    connection->hookTable_ = QByteArray(table);
    connection->hookTableName_ = QString::fromUtf8(table);
  }
  connection->pending_.back().addRow(connection->hookTableName_, rowid);
}

void SqliteConnection::rollbackHook(void* self) {
  auto* connection = static_cast<SqliteConnection*>(self);
  // Empties the levels but does not remove them: each open TransactionScope still pops its own
  // when it ends, even if SQLite rolled the transaction back by itself.
  for (auto& level : connection->pending_) level.clear();
}

// The first scope sends BEGIN; one opened inside it finds depth 1 and sends SAVEPOINT sp1, the
// next sp2. Depth and levels grow only after SQLite accepts, because a constructor that throws
// gets no destructor call to undo them.
SqliteConnection::TransactionScope::TransactionScope(SqliteConnection& connection) : connection_(connection) {
  const int depth = connection_.depth_;
  const QByteArray sql =
      depth == 0 ? QByteArray("BEGIN") : QByteArray("SAVEPOINT sp") + QByteArray::number(depth);
  const int rc = sqlite3_exec(connection_.db_, sql.constData(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) connection_.fail(rc);
  connection_.depth_ = depth + 1;
  connection_.pending_.emplace_back();
}

void SqliteConnection::TransactionScope::commit() {
  if (done_) return;
  const int depth = connection_.depth_ - 1;
  const QByteArray sql =
      depth == 0 ? QByteArray("COMMIT") : QByteArray("RELEASE sp") + QByteArray::number(depth);
  const int rc = sqlite3_exec(connection_.db_, sql.constData(), nullptr, nullptr, nullptr);
  // done_ is still false if this throws, so the destructor rolls back a commit that failed.
  if (rc != SQLITE_OK) connection_.fail(rc);
  done_ = true;
  TableChanges changes = std::move(connection_.pending_.back());
  connection_.pending_.pop_back();
  connection_.depth_ = depth;
  if (depth == 0)
    connection_.committed_.unite(changes);
  else
    connection_.pending_.back().unite(changes);
}

// Leaving a scope without commit, by return or by exception, undoes its work. Results are ignored
// because a destructor must not throw, and SQLite may already have ended the transaction after a
// serious error.
SqliteConnection::TransactionScope::~TransactionScope() {
  if (done_) return;
  const int depth = connection_.depth_ - 1;
  if (depth == 0) {
    sqlite3_exec(connection_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  } else {
    const QByteArray name = QByteArray("sp") + QByteArray::number(depth);
    // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then removes it, so the
    // name can be used again at this depth.
    const QByteArray sql = QByteArray("ROLLBACK TO ") + name + QByteArray("; RELEASE ") + name;
    sqlite3_exec(connection_.db_, sql.constData(), nullptr, nullptr, nullptr);
  }
  // Rolling back to a savepoint does not call the rollback hook, so this is where the changes of a
  // nested scope are dropped; those of the outer levels stay.
  connection_.pending_.pop_back();
  connection_.depth_ = depth;
}

}  // namespace velodia
