/*
 * Keeps upload and download rows in one SQLite table and turns them into TransferRow values and
 * back. The free functions take a connection and do the SQL; the TransferQueue methods wrap them
 * in jobs handed to the database, so callers get a Task. A state change builds a complete new row
 * in memory, stamps it with the clock and writes it over the stored one. Nothing merges with what
 * the table holds, so a caller must start from a current row or it puts old values back.
 */
#include "app/cloud/media/transfer_queue.h"

#include "app/core/clock.h"
#include "app/storage/app_database.h"
#include "app/storage/row_writer.h"
#include "app/storage/sqlite_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace velodia {

namespace {

const QString& transferQueueSelectSql() {
  // The order of the columns is a contract with selectTransferRows, which reads them by position
  // from 0. A new column goes at the end, or the indexes there must move with it. Direction is not
  // selected because the caller already knows it.
  static const QString sql = QStringLiteral(
      "SELECT \"content_id\", \"state\", \"reason\", \"priority\", \"bytes\", \"bytes_done\", \"batch_id\", "
      "\"upload_id\", \"part_size\", \"parts_json\", \"uploaded\", \"attempts\", \"next_try_at\", "
      "\"updated_at\", \"released_for\" FROM \"transfer_queue_model\" WHERE \"direction\" = ?");
  return sql;
}

const QString& transferQueueUpsertSql() {
  // The sixteen placeholders follow the column list, and upsertTransferRows passes its values in
  // that same order. A content id may have one row per direction; a second save for the same pair
  // overwrites all the other columns, including with NULL where the new row has no value.
  static const QString sql = QStringLiteral(
      "INSERT INTO \"transfer_queue_model\" (\"content_id\", \"direction\", \"state\", \"reason\", "
      "\"priority\", \"bytes\", \"bytes_done\", \"batch_id\", \"upload_id\", \"part_size\", \"parts_json\", "
      "\"uploaded\", \"attempts\", \"next_try_at\", \"updated_at\", \"released_for\") VALUES (?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (\"content_id\", \"direction\") DO UPDATE SET "
      "\"state\" = excluded.\"state\", \"reason\" = excluded.\"reason\", \"priority\" = "
      "excluded.\"priority\", \"bytes\" = excluded.\"bytes\", \"bytes_done\" = excluded.\"bytes_done\", "
      "\"batch_id\" = excluded.\"batch_id\", \"upload_id\" = excluded.\"upload_id\", \"part_size\" = "
      "excluded.\"part_size\", \"parts_json\" = excluded.\"parts_json\", \"uploaded\" = "
      "excluded.\"uploaded\", \"attempts\" = excluded.\"attempts\", \"next_try_at\" = "
      "excluded.\"next_try_at\", \"updated_at\" = excluded.\"updated_at\", \"released_for\" = "
      "excluded.\"released_for\"");
  return sql;
}

// Keeps NULL apart from an empty text, so an absent reason or id comes back as absent.
std::optional<QString> transferQueueOptText(SqliteStatement& s, int i) {
  if (s.columnIsNull(i)) return std::nullopt;
  return s.columnText(i);
}
std::optional<qint64> transferQueueOptInt(SqliteStatement& s, int i) {
  if (s.columnIsNull(i)) return std::nullopt;
  return s.columnInt(i);
}

}  // namespace

QList<UploadedPart> decodeUploadedParts(const QString& text) {
  QList<UploadedPart> parts;
  if (text == QLatin1String("[]")) return parts;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (!document.isArray()) return parts;
  for (const QJsonValue& item : document.array()) {
    if (!item.isObject()) continue;
    const QJsonObject object = item.toObject();
    const QJsonValue n = object.value(QLatin1String("n"));
    const QJsonValue etag = object.value(QLatin1String("etag"));
    // JSON numbers are doubles: only a whole number counts as an integer.
    if (!n.isDouble() || !etag.isString()) continue;
    const double number = n.toDouble();
    // Drops fractions: 2.5 becomes 2 and then 2.0, which differs, so the part is skipped, while
    // 3.0 comes back equal and is kept as 3.
    if (number != double(qint64(number))) continue;
    parts.append(UploadedPart{qint64(number), etag.toString()});
  }
  return parts;
}

QString encodeUploadedParts(const QList<UploadedPart>& parts) {
  if (parts.isEmpty()) return QStringLiteral("[]");
  QJsonArray list;
  for (const UploadedPart& part : parts)
    list.append(QJsonObject{{QStringLiteral("n"), part.n}, {QStringLiteral("etag"), part.etag}});
  return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QSet<QString> decodeUploadedKinds(const QString& text) {
  QSet<QString> kinds;
  // Splitting an empty text would give one empty piece, and the set would then hold an empty kind
  // instead of none.
  if (text.isEmpty()) return kinds;
  for (const QString& code : text.split(QLatin1Char(','))) kinds.insert(code);
  return kinds;
}

QString encodeUploadedKinds(const QSet<QString>& kinds) {
  // A QSet has no fixed order, so sorting makes equal sets give equal text: "t" and "o" are stored
  // as "o,t". A kind must not contain a comma, or decoding would split it in two.
  QStringList sorted(kinds.begin(), kinds.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted.join(QLatin1Char(','));
}

QList<TransferRow> selectTransferRows(SqliteConnection& connection, TransferDirection direction) {
  QList<TransferRow> rows;
  SqliteStatement& s = connection.prepare(transferQueueSelectSql());
  // Bind positions count from 1, column positions from 0.
  s.bind(1, transferDirectionName(direction));
  while (s.step()) {
    // A row with an unknown state is skipped but not deleted, so it stays in the table.
    const std::optional<TransferState> state = transferStateFromName(s.columnText(1));
    if (!state) continue;
    TransferRow row;
    row.contentId = s.columnText(0);
    row.direction = direction;
    row.state = *state;
    row.reason = transferQueueOptText(s, 2);
    row.priority = s.columnInt(3);
    row.bytes = s.columnInt(4);
    row.bytesDone = s.columnInt(5);
    row.batchId = transferQueueOptText(s, 6);
    row.uploadId = transferQueueOptText(s, 7);
    row.partSize = transferQueueOptInt(s, 8);
    row.parts = decodeUploadedParts(s.columnText(9));
    row.uploaded = decodeUploadedKinds(s.columnText(10));
    row.attempts = s.columnInt(11);
    row.nextTryAt = transferQueueOptInt(s, 12);
    row.updatedAt = s.columnInt(13);
    row.releasedFor = transferQueueOptText(s, 14);
    rows.append(std::move(row));
  }
  s.reset();
  return rows;
}

void upsertTransferRows(SqliteConnection& connection, const QList<TransferRow>& rows) {
  // With 120 rows the chunks are 0 to 49, 50 to 99 and 100 to 119.
  for (qsizetype start = 0; start < rows.size(); start += kTransferRowChunk) {
    connection.transaction([&] {
      const qsizetype end = std::min(rows.size(), start + kTransferRowChunk);
      for (qsizetype i = start; i < end; ++i) {
        const TransferRow& row = rows.at(i);
        // Thrown inside the transaction, so one empty id costs its whole chunk: at index 60 of 120
        // rows, 0 to 49 stay stored and nothing from 50 on is.
        if (row.contentId.isEmpty()) throw std::invalid_argument("transfer row without a content id");
        connection.execute(transferQueueUpsertSql(),
                           {row.contentId, transferDirectionName(row.direction), transferStateName(row.state),
                            SqlValue(row.reason), row.priority, row.bytes, row.bytesDone,
                            SqlValue(row.batchId), SqlValue(row.uploadId), SqlValue(row.partSize),
                            encodeUploadedParts(row.parts), encodeUploadedKinds(row.uploaded), row.attempts,
                            SqlValue(row.nextTryAt), row.updatedAt, SqlValue(row.releasedFor)});
      }
    });
  }
}

void removeTransferRows(SqliteConnection& connection, const QStringList& contentIds,
                        TransferDirection direction) {
  const QString name = transferDirectionName(direction);
  for (qsizetype start = 0; start < contentIds.size(); start += kTransferRowChunk) {
    const QStringList chunk = contentIds.mid(start, kTransferRowChunk);
    // The direction comes first because its placeholder stands before the id list. A full chunk
    // binds 51 values. Each chunk is its own statement, and no transaction is opened here around
    // them.
    SqlArgs args{name};
    for (const QString& id : chunk) args.append(id);
    connection.execute(QStringLiteral("DELETE FROM \"transfer_queue_model\" WHERE \"direction\" = ? AND "
                                      "\"content_id\" IN (") +
                           placeholders(int(chunk.size())) + QLatin1Char(')'),
                       args);
  }
}

TransferRow resetTransferRow(const TransferRow& row, TransferState state, qint64 nowMs,
                             const TransferResetFields& fields) {
  // Starts from a blank row, so whatever is not copied below returns to its default: bytes done to
  // 0, batch id, upload id and part size to absent, parts and uploaded kinds to empty. A field
  // added to TransferRow is lost on every reset unless it is copied here.
  TransferRow next;
  next.contentId = row.contentId;
  next.direction = row.direction;
  next.priority = row.priority;
  next.bytes = row.bytes;
  next.releasedFor = row.releasedFor;
  next.state = state;
  // Unlike attempts, the reason and the retry time are not inherited: leaving them out clears the
  // old ones.
  next.reason = fields.reason;
  next.nextTryAt = fields.nextTryAt;
  next.attempts = fields.attempts.value_or(row.attempts);
  next.updatedAt = nowMs;
  return next;
}

Task<QList<TransferRow>> TransferQueue::loadTransferRows(TransferDirection direction) {
  // The direction is captured by value because the job may run after this call has returned.
  return database_->run([direction](SqliteConnection& c) { return selectTransferRows(c, direction); });
}

Task<void> TransferQueue::saveTransferRows(QList<TransferRow> rows) {
  if (rows.isEmpty()) return readyTask();
  return database_->run([rows = std::move(rows)](SqliteConnection& c) { upsertTransferRows(c, rows); });
}

Task<void> TransferQueue::deleteTransferRows(QStringList contentIds, TransferDirection direction) {
  if (contentIds.isEmpty()) return readyTask();
  return database_->run([ids = std::move(contentIds), direction](SqliteConnection& c) {
    removeTransferRows(c, ids, direction);
  });
}

Task<void> TransferQueue::setUploadState(QList<TransferRow> rows, TransferState state,
                                         std::optional<QString> reason) {
  if (rows.isEmpty()) return readyTask();
  // Read once, so all the rows of one call carry the same update time.
  const qint64 now = clock_->nowMs();
  QList<TransferRow> next;
  next.reserve(rows.size());
  for (const TransferRow& row : rows) next.append(resetTransferRow(row, state, now, {reason, {}, {}}));
  return saveTransferRows(std::move(next));
}

Task<TransferRow> TransferQueue::retryDelayFor(TransferRow row, QString reason) {
  const qint64 now = clock_->nowMs();
  // Picks the wait by the failures before this one, held within the four entries of the table: 0
  // attempts waits 60,000 ms, 2 waits 1,800,000 ms, and 3 or 9 both wait 7,200,000 ms. The 3 is
  // the last index, so it must change with the table's length.
  const qint64 step = std::min<qint64>(std::max<qint64>(row.attempts, 0), 3);
  const TransferRow failed = resetTransferRow(row, TransferState::failed, now,
                                              {reason, row.attempts + 1, now + kTransferRetryDelaysMs[step]});
  Task<void> saved = saveTransferRows(QList<TransferRow>{failed});
  // The failed row is handed back only once the save has finished.
  co_await saved;
  co_return failed;
}

Task<TransferRow> TransferQueue::markKindUploaded(TransferRow row, QString kind,
                                                  std::optional<qint64> bytesDone) {
  // Works on its own copy without a reset, so state, upload id, parts and attempts survive. Adding
  // a kind twice changes nothing.
  row.uploaded.insert(kind);
  // Replaces the count rather than adding to it; without a value the old count stays.
  if (bytesDone) row.bytesDone = *bytesDone;
  row.updatedAt = clock_->nowMs();
  Task<void> saved = saveTransferRows(QList<TransferRow>{row});
  co_await saved;
  co_return row;
}

Task<bool> TransferQueue::queueTransfer(QString contentId, qint64 bytes, qint64 updatedAtMs,
                                        qint64 priority) {
  // The update time comes from the caller here, not from the clock. Priority and time change
  // places in this call, and both are qint64, so a mix-up would still compile.
  return database_->queueTransfer(std::move(contentId), bytes, priority, updatedAtMs);
}

}  // namespace velodia
