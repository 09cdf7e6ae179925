#pragma once

#include "app/core/task.h"
#include "app/storage/sqlite_connection.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace velodia {

// One database file and the one thread that owns its connection. Work runs
// there one job at a time, in the order it was handed in; callers on any
// thread get a Task whose follow-ups run on the UI thread.
//
// The file is opened at the first job: `prepare` then runs (the migration
// strategy) before any other job. When opening or preparing fails, that job
// and every later one fail with the same error, and the file is left as it
// was, until retryOpening().
//
// After each job, the tables that its committed writes changed are announced
// once through tablesChanged() on the UI thread, and the rows through
// rowsChanged(); rolled-back writes are not.
//
// Files are kept in write-ahead-log mode, so runRead() can serve reads on a
// second connection of their own while the writes go on.
class DatabaseExecutor : public QObject {
  Q_OBJECT
 public:
  using Prepare = std::function<void(SqliteConnection&)>;

  // `path` is the file (":memory:" for a private in-memory database).
  DatabaseExecutor(QString path, Prepare prepare, QObject* parent = nullptr);
  // Runs the jobs already handed in, then closes the connection.
  ~DatabaseExecutor() override;

  const QString& path() const { return path_; }

  // Runs `work(connection)` on the database thread; its result or exception
  // becomes the task's. `work` must not keep the connection past its return.
  template <typename F, typename R = std::invoke_result_t<F&, SqliteConnection&>>
  Task<R> run(F work) {
    return runTagged(0, std::move(work));
  }

  // A span of jobs that has the connection to itself, inside one transaction,
  // while its holder awaits other work between them: once openSpan() has run,
  // only jobs given its id reach the connection and every other job waits
  // behind the span until closeSpan(). A job of the span must not wait for a
  // job outside it.
  Task<quint64> openSpan();
  template <typename F, typename R = std::invoke_result_t<F&, SqliteConnection&>>
  Task<R> runInSpan(quint64 span, F work) {
    return runTagged(span, std::move(work));
  }
  // Runs a read on the reading connection: it sees what was committed when it
  // starts and never queues behind the writes. `work` must only read. Before
  // the file has opened, for an in-memory database or when the second
  // connection cannot open, it runs as run() does.
  template <typename F, typename R = std::invoke_result_t<F&, SqliteConnection&>>
  Task<R> runRead(F work) {
    {
      std::lock_guard lock(mutex_);
      if (!readerUsable_) return runTagged(0, std::move(work));
    }
    return postRead(std::move(work));
  }

  // Commits (or rolls back) the span's transaction and lets the waiting jobs in.
  Task<void> closeSpan(quint64 span, bool commit);

  // Completes once the file is open and prepared (or fails as the opening did).
  Task<void> opened();
  // After a failed opening, the next job tries to open the file again (a
  // retry once the user has mended the folder or the file).
  void retryOpening();

  // Announces changes made outside the connection's own tracking; call on the
  // UI thread.
  void notifyTablesChanged(const QSet<QString>& tables);

 Q_SIGNALS:
  void tablesChanged(const QSet<QString>& tables);
  // The rows behind each tablesChanged(), when SQLite reported them.
  void rowsChanged(const velodia::TableChangesPtr& changes);

 private:
  struct Job {
    std::function<std::function<void()>(SqliteConnection&)> run;
    std::function<void(std::exception_ptr)> fail;
    quint64 span = 0;
  };
  template <typename F, typename R = std::invoke_result_t<F&, SqliteConnection&>>
  static Job makeJob(TaskSource<R> source, F work, quint64 span) {
    return Job{
        [source, work = std::move(work)](SqliteConnection& connection) mutable -> std::function<void()> {
          try {
            if constexpr (std::is_void_v<R>) {
              work(connection);
              return [source] { source.setValue(); };
            } else {
              auto value = std::make_shared<R>(work(connection));
              return [source, value] { source.setValue(std::move(*value)); };
            }
          } catch (...) {
            return [source, error = std::current_exception()] { source.setError(error); };
          }
        },
        [source](std::exception_ptr error) { source.setError(std::move(error)); }, span};
  }
  template <typename F, typename R = std::invoke_result_t<F&, SqliteConnection&>>
  Task<R> postRead(F work) {
    TaskSource<R> source;
    postReader(makeJob<F, R>(source, std::move(work), 0));
    return source.task();
  }
  template <typename F, typename R = std::invoke_result_t<F&, SqliteConnection&>>
  Task<R> runTagged(quint64 span, F work) {
    TaskSource<R> source;
    // The job answers how to complete the task; the loop calls that after it
    // has queued the job's change notice, so a caller that resumes on the
    // result finds the notice already on its way.
    post(Job{[source, work = std::move(work)](SqliteConnection& connection) mutable -> std::function<void()> {
               try {
                 if constexpr (std::is_void_v<R>) {
                   work(connection);
                   return [source] { source.setValue(); };
                 } else {
                   auto value = std::make_shared<R>(work(connection));
                   return [source, value] { source.setValue(std::move(*value)); };
                 }
               } catch (...) {
                 return [source, error = std::current_exception()] { source.setError(error); };
               }
             },
             [source](std::exception_ptr error) { source.setError(std::move(error)); }, span});
    return source.task();
  }

  void post(Job job);
  void loop();
  void postReader(Job job);
  void readerLoop();

  QString path_;
  Prepare prepare_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  bool readerStopping_ = false;
  bool retryOpening_ = false;
  quint64 openSpan_ = 0;  // the span holding the connection, 0 for none
  quint64 lastSpan_ = 0;
  // The open span's transaction; touched on the database thread only.
  std::unique_ptr<SqliteConnection::TransactionScope> spanScope_;
  bool runnableLocked() const;
  std::thread thread_;
  // The reading connection's thread, started by the first read that needs it.
  bool readerUsable_ = false;  // the file is open and prepared, and not in memory
  // Reads may take a connection of their own: the file opened and was
  // prepared. Set on the database threads, read by any.
  std::atomic<bool> hasReader_{false};
  std::condition_variable readerWake_;
  std::deque<Job> readerJobs_;
  std::thread readerThread_;
};

}  // namespace velodia
