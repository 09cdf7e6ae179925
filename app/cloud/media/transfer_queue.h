#pragma once

#include "app/cloud/media/media_records.h"
#include "app/core/task.h"
#include "app/storage/transfer_queue_model.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

class AppDatabase;
class Clock;
class SqliteConnection;

// One row of transfer_queue_model in memory. A value: a change makes a new
// row, which the changer saves.
struct TransferRow {
  QString contentId;
  TransferDirection direction = TransferDirection::up;
  TransferState state = TransferState::waiting;
  std::optional<QString> reason;
  qint64 priority = 0;
  qint64 bytes = 0;
  qint64 bytesDone = 0;
  std::optional<QString> batchId;
  std::optional<QString> uploadId;
  std::optional<qint64> partSize;
  QList<UploadedPart> parts;
  QSet<QString> uploaded;  // "o" the file, "t" its thumbnail
  qint64 attempts = 0;
  std::optional<qint64> nextTryAt;  // epoch ms
  qint64 updatedAt = 0;             // epoch ms
  std::optional<QString> releasedFor;

  bool operator==(const TransferRow&) const = default;
};

inline constexpr int kTransferRowChunk = 50;
inline constexpr qint64 kMaxUploadBytes = 4'294'967'296;
// Waits after the first, second, third and every later failure in a row.
inline constexpr qint64 kTransferRetryDelaysMs[] = {60'000, 300'000, 1'800'000, 7'200'000};

// The stored forms of the two list columns. A parts text that is not a JSON
// array reads as no parts; elements that are not {"n": int, "etag": text}
// are dropped.
QList<UploadedPart> decodeUploadedParts(const QString& text);
QString encodeUploadedParts(const QList<UploadedPart>& parts);
QSet<QString> decodeUploadedKinds(const QString& text);
QString encodeUploadedKinds(const QSet<QString>& kinds);

// On the database thread. Rows whose state names no value are left out.
QList<TransferRow> selectTransferRows(SqliteConnection& connection, TransferDirection direction);
// Upserts in chunks of 50, each its own transaction (a savepoint inside the
// caller's); a failing chunk fails the call and the chunks before it stay.
void upsertTransferRows(SqliteConnection& connection, const QList<TransferRow>& rows);
void removeTransferRows(SqliteConnection& connection, const QStringList& contentIds,
                        TransferDirection direction);

struct TransferResetFields {
  std::optional<QString> reason;
  std::optional<qint64> attempts;  // kept when absent
  std::optional<qint64> nextTryAt;
};
// Keeps the key, priority, bytes and released-for; clears the batch progress.
TransferRow resetTransferRow(const TransferRow& row, TransferState state, qint64 nowMs,
                             const TransferResetFields& fields = {});

// The durable queue of transfers; times come from the clock.
class TransferQueue {
 public:
  TransferQueue(AppDatabase* database, Clock* clock) : database_(database), clock_(clock) {}

  Task<QList<TransferRow>> loadTransferRows(TransferDirection direction);
  Task<void> saveTransferRows(QList<TransferRow> rows);
  Task<void> deleteTransferRows(QStringList contentIds, TransferDirection direction);

  // Resets each row to `state` (attempts kept, no retry time) and saves them.
  Task<void> setUploadState(QList<TransferRow> rows, TransferState state,
                            std::optional<QString> reason = std::nullopt);
  // Marks the row failed and due after the next wait of the ladder.
  Task<TransferRow> retryDelayFor(TransferRow row, QString reason);
  // `kind` "o" or "t".
  Task<TransferRow> markKindUploaded(TransferRow row, QString kind,
                                     std::optional<qint64> bytesDone = std::nullopt);
  // Queues a song whose account copy was deleted for upload again; false when
  // the catalogue holds no deletion of it.
  Task<bool> queueTransfer(QString contentId, qint64 bytes, qint64 updatedAtMs, qint64 priority);

  Clock* clock() const { return clock_; }
  AppDatabase* database() const { return database_; }

 private:
  AppDatabase* database_;
  Clock* clock_;
};

}  // namespace velodia
