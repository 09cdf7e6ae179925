#pragma once

#include "app/storage/sql_value.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velodia {

// The rows that committed transactions changed, by table: the rowids SQLite
// reported, or the whole table where it reported none (a DELETE without
// WHERE, a change noted by hand) or where too many rows changed to list.
struct TableChanges {
  // From this many rowids of one table on, the table counts as wholly changed.
  static constexpr qsizetype kMaxRowids = 50'000;

  QHash<QString, QSet<qint64>> rowids;
  QSet<QString> whole;

  bool isEmpty() const { return rowids.isEmpty() && whole.isEmpty(); }
  bool touches(const QString& table) const { return whole.contains(table) || rowids.contains(table); }
  QSet<QString> tables() const;
  void addRow(const QString& table, qint64 rowid);
  void addWhole(const QString& table);
  void unite(const TableChanges& other);
  void clear() {
    rowids.clear();
    whole.clear();
  }
};
using TableChangesPtr = std::shared_ptr<const TableChanges>;

// One row of a select's result, read by column name. Rows of one result share
// their column names.
class SqlRow {
 public:
  SqlRow() = default;
  SqlRow(std::shared_ptr<const QHash<QString, int>> names, QList<SqlValue> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  bool contains(const QString& name) const { return names_ && names_->contains(name); }
  // The value of the column, or NULL when the row has no such column.
  SqlValue value(const QString& name) const;
  const SqlValue& at(int index) const { return values_.at(index); }
  int size() const { return int(values_.size()); }
  // The column's place, or -1. Rows of one statement share one layout.
  int indexOf(const QString& name) const { return names_ ? names_->value(name, -1) : -1; }
  const std::shared_ptr<const QHash<QString, int>>& layout() const { return names_; }

 private:
  std::shared_ptr<const QHash<QString, int>> names_;
  QList<SqlValue> values_;
};

// A prepared statement of a connection's cache. Used by one caller at a time;
// the connection resets it before handing it out again.
class SqliteStatement {
 public:
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Binds positional arguments, from 1.
  void bind(int index, const SqlValue& value);
  void bindAll(const SqlArgs& args);
  // Advances: true when a row is ready, false when the statement is done.
  bool step();
  void reset();

  int columnCount() const;
  QString columnName(int index) const;
  SqlValue column(int index) const;
  qint64 columnInt(int index) const;
  QString columnText(int index) const;
  // The column's text as stored, valid until the next step or reset.
  QByteArrayView columnBytes(int index) const;
  bool columnIsNull(int index) const;
  // For a reader that holds the connection's lock across many rows and reads
  // their values straight from SQLite.
  sqlite3_stmt* handle() const { return statement_; }

 private:
  friend class SqliteConnection;
  SqliteStatement(class SqliteConnection* connection, sqlite3_stmt* statement);

  SqliteConnection* connection_;
  sqlite3_stmt* statement_;
  std::shared_ptr<const QHash<QString, int>> names_;
};

// The thin RAII wrapper over one sqlite3 handle. Not thread-safe: it belongs to
// the thread of its DatabaseExecutor.
//
// Change tracking: every row change SQLite reports (its update hook) is kept
// per transaction level and handed out by takeCommittedChanges() once the
// outermost transaction has committed; a rollback discards it.
class SqliteConnection {
 public:
  // Opens (creating when missing) the file at `path`; ":memory:" opens a private
  // in-memory database. An existing file that is not SQLite or is cut short
  // fails with NotADatabaseException or DatabaseCorruptException and is not
  // touched.
  static std::unique_ptr<SqliteConnection> open(const QString& path);
  // For a file with a write-ahead log beside it, before the first opening
  // that may fold the log in: reads the file and its log without changing a
  // byte of either (nor of the shared-memory file) and fails as open() does
  // when they are not a healthy database.
  static void checkBeforeRecovery(const QString& path);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs one statement to its end; answers the number of rows it changed.
  int execute(const QString& sql, const SqlArgs& args = {});
  // Runs a select and answers all its rows.
  QList<SqlRow> select(const QString& sql, const SqlArgs& args = {});
  std::optional<SqlRow> selectOne(const QString& sql, const SqlArgs& args = {});
  // Runs several statements without arguments and without the cache (DDL,
  // scripts).
  void executeScript(const QString& sql);
  // The cached prepared statement for `sql`, reset and with bindings cleared.
  SqliteStatement& prepare(const QString& sql);

  // Write-ahead log, synced at checkpoints (NORMAL); a file only.
  void useWriteAheadLog();

  qint64 lastInsertRowId() const;
  int userVersion();
  void setUserVersion(int version);

  // Runs `work` in a transaction: the outermost level is BEGIN … COMMIT, a
  // nested one a SAVEPOINT. A throw rolls the level back and passes on.
  template <typename F>
  decltype(auto) transaction(F&& work) {
    TransactionScope scope(*this);
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      scope.commit();
    } else {
      decltype(auto) result = work();
      scope.commit();
      return result;
    }
  }
  bool inTransaction() const { return depth_ > 0; }

  // Marks a table as changed by the current transaction (for changes SQLite
  // does not report itself, such as a DELETE without WHERE).
  void noteChanged(const QString& table);
  // Rows changed by every commit since the last call.
  TableChanges takeCommittedChanges();

  sqlite3* handle() const { return db_; }

  // The RAII form of transaction().
  class TransactionScope {
   public:
    explicit TransactionScope(SqliteConnection& connection);
    ~TransactionScope();
    void commit();

   private:
    SqliteConnection& connection_;
    bool done_ = false;
  };

 private:
  friend class SqliteStatement;
  explicit SqliteConnection(sqlite3* db);
  [[noreturn]] void fail(int code) const;
  void statementFinished(bool ok);
  static void updateHook(void* self, int op, const char* database, const char* table, qint64 rowid);
  static void rollbackHook(void* self);

  sqlite3* db_;
  QHash<QString, SqliteStatement*> cache_;
  int depth_ = 0;
  // Changes of each open level; index 0 is the level outside any transaction.
  std::vector<TableChanges> pending_{TableChanges()};
  TableChanges committed_;
  // The update hook's last table, so each row does not decode its name again.
  QByteArray hookTable_;
  QString hookTableName_;
};

// Throws the typed failure for an SQLite result code.
[[noreturn]] void throwSqliteError(sqlite3* db, int code);

}  // namespace velodia
