#pragma once

#include "app/core/task.h"
#include "app/storage/database_executor.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velodia {

// A record waiting in the outbox, and the batch that claimed it.
struct OutboxEntry {
  QString entity;
  QString uid;
  std::optional<QString> batch;

  bool operator==(const OutboxEntry&) const = default;
  QString debugText() const;
};

// A remote record neither applied nor sent; without payload it is a deletion.
struct ParkedRecord {
  QString entity;
  QString uid;
  QString hlc;
  std::optional<QJsonObject> payload;
  qint64 parkedAt = 0;

  bool operator==(const ParkedRecord&) const = default;
  QString debugText() const;
};

// The family sync engine's durable state in the main database: the outbox,
// parked records and the key-value meta table. The store makes its tables
// itself and makes them again when they vanish; values are always bound.
class SyncStore : public QObject {
  Q_OBJECT
 public:
  explicit SyncStore(DatabaseExecutor& database, QObject* parent = nullptr);

  bool ready() const { return ready_; }
  Task<void> ensureSyncTables();

  Task<std::optional<QString>> syncMetaGet(QString key);
  // Absent deletes the key.
  Task<void> syncMetaPut(QString key, std::optional<QString> value);

  Task<void> enqueueOutbox(QString entity, QString uid, qint64 nowMs);
  Task<void> enqueueOutboxMany(QString entity, QStringList uids, qint64 nowMs);
  Task<QList<OutboxEntry>> nextOutboxBatch(int limit);
  Task<QList<OutboxEntry>> resumeOutboxBatch();
  // The interrupted batch with its id, else up to 500 free rows.
  Task<std::pair<std::optional<QString>, QList<OutboxEntry>>> loadPushBatch();
  Task<void> claimOutboxBatch(QString batchId, QList<OutboxEntry> rows);
  Task<void> ackOutboxBatch(QString batchId);
  Task<void> releaseOutboxBatch(QString batchId);
  Task<void> dropOutboxRow(QString entity, QString uid);
  Task<QSet<QString>> outboxUidsForEntity(QString entity);
  Task<qint64> countOutbox();

  Task<std::optional<ParkedRecord>> getParkedRecord(QString entity, QString uid);
  Task<void> putParkedRecord(ParkedRecord record);
  Task<QList<ParkedRecord>> listLiveParkedRecords();
  Task<void> deleteParkedRecord(QString entity, QString uid);
  Task<qint64> pruneParkedOlderThan(qint64 cutoffMs);
  Task<qint64> pruneParkedNotIn(QHash<QString, QSet<QString>> seen);

  Task<void> clearOutboxTable();
  Task<void> clearParkedTable();
  Task<void> clearMetaExcept(QSet<QString> keep);

  // Runs `action` inside one transaction of the main database: every store
  // operation issued while it runs (by any caller) joins it; committed when
  // the action succeeds, rolled back when it fails. Other users of the
  // database wait until it ends, so the action must not wait for them.
  // Nested calls join the open transaction.
  template <typename T>
  Task<T> runInSyncTransaction(std::function<Task<T>()> action);

 Q_SIGNALS:
  // An enqueue changed the outbox.
  void outboxChanged();

 private:
  template <typename F, typename R = std::invoke_result_t<F&, SqliteConnection&>>
  Task<R> guarded(F work);
  template <typename F, typename R = std::invoke_result_t<F&, SqliteConnection&>>
  Task<R> exec(F work) {
    if (span_) return database_->runInSpan(*span_, std::move(work));
    return database_->run(std::move(work));
  }
  Task<quint64> beginSpan();
  Task<void> endSpan(quint64 span, bool commit);

  DatabaseExecutor* database_;
  bool ready_ = false;
  std::optional<quint64> span_;
};

// True for the failure of a statement on a table that is not there.
bool isMissingTableFailure(std::exception_ptr failure);

template <typename F, typename R>
Task<R> SyncStore::guarded(F work) {
  if (!ready_) {
    Task<void> ensured = ensureSyncTables();
    co_await ensured;
  }
  std::exception_ptr failure;
  try {
    Task<R> first = exec(work);
    if constexpr (std::is_void_v<R>) {
      co_await first;
      co_return;
    } else {
      co_return co_await first;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!isMissingTableFailure(failure)) std::rethrow_exception(failure);
  ready_ = false;
  Task<void> ensured = ensureSyncTables();
  co_await ensured;
  Task<R> second = exec(work);
  if constexpr (std::is_void_v<R>) {
    co_await second;
  } else {
    co_return co_await second;
  }
}

template <typename T>
Task<T> SyncStore::runInSyncTransaction(std::function<Task<T>()> action) {
  if (span_) {
    Task<T> joined = action();
    if constexpr (std::is_void_v<T>) {
      co_await joined;
      co_return;
    } else {
      co_return co_await joined;
    }
  }
  if (!ready_) {
    Task<void> ensured = ensureSyncTables();
    co_await ensured;
  }
  Task<quint64> opening = beginSpan();
  const quint64 span = co_await opening;
  span_ = span;
  Task<Settled<T>> settling = settle(action);
  const Settled<T> outcome = co_await settling;
  span_.reset();
  Task<void> closing = endSpan(span, !outcome.failed());
  co_await closing;
  co_return outcome.result();
}

// Whether this profile's sync state names an account it was bound to, so
// that it was signed in at some time.
Task<bool> syncStateNamesOwner(DatabaseExecutor& database);

}  // namespace velodia
