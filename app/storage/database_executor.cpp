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
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) break;  // stopping, and nothing left to run
      job = std::move(jobs_.front());
      jobs_.pop_front();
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
  connection.reset();
}

}  // namespace velodia
