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
  thread_ = std::thread([this] { loop(); });
}

DatabaseExecutor::~DatabaseExecutor() {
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
  if (!tables.isEmpty()) Q_EMIT tablesChanged(tables);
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
        connection = SqliteConnection::open(path_);
        if (sqlite3_db_readonly(connection->handle(), "main") == 1)
          throw DatabaseReadOnlyException(QStringLiteral("the database file is not writable"));
        if (prepare_) prepare_(*connection);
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
    QSet<QString> changed = connection->takeCommittedChanges();
    if (!changed.isEmpty()) {
      QMetaObject::invokeMethod(
          this, [this, changed] { Q_EMIT tablesChanged(changed); }, Qt::QueuedConnection);
    }
    complete();
  }
  spanScope_.reset();
  connection.reset();
}

}  // namespace velodia
