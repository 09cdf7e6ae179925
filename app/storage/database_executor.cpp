#include "app/storage/database_executor.h"

#include "app/storage/database_errors.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <utility>

namespace velodia {

DatabaseExecutor::DatabaseExecutor(QString path, Prepare prepare, QObject* parent)
    : QObject(parent), path_(std::move(path)), prepare_(std::move(prepare)) {
  // Every read reaches postReader, which picks the connection.
  readerUsable_ = true;
  thread_ = std::thread([this] { loop(); });
}

DatabaseExecutor::~DatabaseExecutor() {
  // The reading connection closes first, so the writing one is the file's
  // last: only the last connection folds the log into the file and removes
  // it, and a log left behind makes the next start recover it.
  {
    std::lock_guard lock(mutex_);
    readerStopping_ = true;
  }
  readerWake_.notify_all();
  if (readerThread_.joinable()) readerThread_.join();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

Task<void> DatabaseExecutor::opened() {
  return run([](SqliteConnection&) {});
}

Task<quint64> DatabaseExecutor::openSpan() {
  quint64 id;
  {
    std::lock_guard lock(mutex_);
    id = ++lastSpan_;
  }
  return run([this, id](SqliteConnection& connection) {
    auto scope = std::make_unique<SqliteConnection::TransactionScope>(connection);
    spanScope_ = std::move(scope);
    std::lock_guard lock(mutex_);
    openSpan_ = id;
    return id;
  });
}

Task<void> DatabaseExecutor::closeSpan(quint64 span, bool commit) {
  return runInSpan(span, [this, span, commit](SqliteConnection&) {
    std::unique_ptr<SqliteConnection::TransactionScope> scope = std::move(spanScope_);
    {
      std::lock_guard lock(mutex_);
      if (openSpan_ == span) openSpan_ = 0;
    }
    wake_.notify_all();
    // Destroying an uncommitted scope rolls it back.
    if (scope && commit) scope->commit();
  });
}

bool DatabaseExecutor::runnableLocked() const {
  if (openSpan_ == 0) return !jobs_.empty();
  for (const Job& job : jobs_)
    if (job.span == openSpan_) return true;
  return false;
}

void DatabaseExecutor::retryOpening() {
  std::lock_guard lock(mutex_);
  retryOpening_ = true;
}

void DatabaseExecutor::notifyTablesChanged(const QSet<QString>& tables) {
  if (tables.isEmpty()) return;
  auto changes = std::make_shared<TableChanges>();
  for (const QString& table : tables) changes->addWhole(table);
  Q_EMIT tablesChanged(tables);
  Q_EMIT rowsChanged(changes);
}

void DatabaseExecutor::postReader(Job job) {
  if (!hasReader_.load()) {
    post(std::move(job));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (!readerThread_.joinable()) readerThread_ = std::thread([this] { readerLoop(); });
    readerJobs_.push_back(std::move(job));
  }
  readerWake_.notify_one();
}

void DatabaseExecutor::readerLoop() {
  std::unique_ptr<SqliteConnection> connection;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      readerWake_.wait(lock, [this] { return readerStopping_ || !readerJobs_.empty(); });
      if (readerJobs_.empty()) break;
      job = std::move(readerJobs_.front());
      readerJobs_.pop_front();
    }
    if (!connection) {
      try {
        connection = SqliteConnection::open(path_);
        connection->executeScript(QStringLiteral("PRAGMA query_only = 1"));
      } catch (...) {
        // Reads go back to the writing connection.
        connection.reset();
        hasReader_ = false;
        post(std::move(job));
        continue;
      }
    }
    std::function<void()> complete = job.run(*connection);
    complete();
  }
  connection.reset();
}

void DatabaseExecutor::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void DatabaseExecutor::loop() {
  std::unique_ptr<SqliteConnection> connection;
  std::exception_ptr openError;
  bool openTried = false;
  for (;;) {
    Job job;
    bool retry = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || runnableLocked(); });
      if (jobs_.empty()) break;  // stopping, and nothing left to run
      if (!runnableLocked()) {
        // Stopping while a span waits for jobs that will never come: give it up.
        openSpan_ = 0;
        lock.unlock();
        spanScope_.reset();
        continue;
      }
      auto it = jobs_.begin();
      if (openSpan_ != 0)
        while (it->span != openSpan_) ++it;
      job = std::move(*it);
      jobs_.erase(it);
      retry = std::exchange(retryOpening_, false);
    }
    if (!openTried || (openError && retry)) {
      openTried = true;
      openError = nullptr;
      try {
        if (path_.isEmpty()) throw DatabaseOpenException(QStringLiteral("no folder for the database"));
        if (path_ != QLatin1String(":memory:")) {
          const QString folder = QFileInfo(path_).absolutePath();
          if (!QDir().mkpath(folder))
            throw DatabaseOpenException(QStringLiteral("cannot create the database folder"));
          // Said at the opening, not by the first write that fails later.
          if (!QTemporaryFile(folder + QStringLiteral("/.write-check-XXXXXX")).open())
            throw DatabaseReadOnlyException(QStringLiteral("the database folder is not writable"));
        }
        // A log left by a crash is folded in only into a file known good.
        SqliteConnection::checkBeforeRecovery(path_);
        connection = SqliteConnection::open(path_);
        if (sqlite3_db_readonly(connection->handle(), "main") == 1)
          throw DatabaseReadOnlyException(QStringLiteral("the database file is not writable"));
        if (prepare_) prepare_(*connection);
        // Commits append to the log and sync at checkpoints only; readers on
        // the second connection never block a write. Only once the file is
        // known good: a refused file is left as it was.
        connection->useWriteAheadLog();
        hasReader_ = path_ != QLatin1String(":memory:");
      } catch (...) {
        openError = std::current_exception();
        connection.reset();
      }
    }
    if (openError) {
      job.fail(openError);
      continue;
    }
    std::function<void()> complete = job.run(*connection);
    TableChanges changed = connection->takeCommittedChanges();
    if (!changed.isEmpty()) {
      auto rows = std::make_shared<const TableChanges>(std::move(changed));
      QMetaObject::invokeMethod(
          this,
          [this, rows] {
            Q_EMIT tablesChanged(rows->tables());
            Q_EMIT rowsChanged(rows);
          },
          Qt::QueuedConnection);
    }
    complete();
  }
  spanScope_.reset();
  connection.reset();
}

}  // namespace velodia
