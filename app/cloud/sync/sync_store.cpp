/*
 * Keeps the sync bookkeeping in three SQLite tables: the outbox of records to push, key and value
 * metadata, and parked record versions. An outbox row is enqueued free, read by loadPushBatch, and
 * tied to a batch by claimOutboxBatch; ackOutboxBatch then removes it, or releaseOutboxBatch frees
 * it again. A record enqueued again while claimed is flagged, and the acknowledgement keeps it for
 * another push. ensureSyncTables has to create the tables before the other methods can use them.
 * Most work runs as jobs on the database executor, and callers await the tasks.
 */
#include "app/cloud/sync/sync_store.h"

#include "app/cloud/sync/sync_meta_keys.h"

#include "app/storage/database_errors.h"

#include <QJsonDocument>

namespace velodia {

namespace {

// One row per record, naming it without its value. A NULL batch_id means free to send;
// changed_after_send is 1 when the record was enqueued again while claimed.
const QString kSyncOutboxTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_outbox (entity TEXT NOT NULL, uid TEXT NOT NULL, enqueued_at INTEGER "
    "NOT "
    "NULL, batch_id TEXT NULL, changed_after_send INTEGER NOT NULL DEFAULT 0 CHECK (changed_after_send IN "
    "(0, "
    "1)), PRIMARY KEY (entity, uid))");
const QString kSyncMetaTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key))");
// A NULL payload stands for a parked deletion, so no separate flag is stored.
const QString kSyncParkedTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_parked (entity TEXT NOT NULL, uid TEXT NOT NULL, hlc TEXT NOT NULL, "
    "payload "
    "TEXT NULL, parked_at INTEGER NOT NULL, PRIMARY KEY (entity, uid))");

// Enqueueing a record twice keeps one row with the later time. A record enqueued at 100, claimed,
// then enqueued at 200 keeps its batch_id, takes enqueued_at 200 and gets changed_after_send 1;
// had it been free, the flag would stay 0.
const QString kSyncEnqueue = QStringLiteral(
    "INSERT INTO sync_outbox (entity, uid, enqueued_at, batch_id, changed_after_send) VALUES (?, ?, ?, NULL, "
    "0) "
    "ON CONFLICT (entity, uid) DO UPDATE SET enqueued_at = excluded.enqueued_at, changed_after_send = CASE "
    "WHEN "
    "sync_outbox.batch_id IS NULL THEN 0 ELSE 1 END");
const QString kSyncParkedColumns =
    QStringLiteral("SELECT entity, uid, hlc, payload, parked_at FROM sync_parked");

// The queries that feed this must select all four columns read here. A NULL batch_id becomes an
// absent batch.
OutboxEntry syncOutboxEntryOf(const SqlRow& row) {
  OutboxEntry entry{row.value("entity").toText(), row.value("uid").toText(), std::nullopt};
  const SqlValue batch = row.value("batch_id");
  if (!batch.isNull()) entry.batch = batch.toText();
  (void)row.value("enqueued_at").toInt();
  return entry;
}

ParkedRecord syncParkedOf(const SqlRow& row) {
  ParkedRecord record;
  record.entity = row.value("entity").toText();
  record.uid = row.value("uid").toText();
  record.hlc = row.value("hlc").toText();
  const SqlValue payload = row.value("payload");
  // NULL, and text that is not a JSON object, both leave the payload absent.
  if (!payload.isNull()) {
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toText().toUtf8());
    if (doc.isObject()) record.payload = doc.object();
  }
  record.parkedAt = row.value("parked_at").toInt();
  return record;
}

QList<OutboxEntry> syncOutboxEntriesOf(const QList<SqlRow>& rows) {
  QList<OutboxEntry> out;
  out.reserve(rows.size());
  for (const SqlRow& row : rows) out.append(syncOutboxEntryOf(row));
  return out;
}

}  // namespace

QString OutboxEntry::debugText() const {
  return QStringLiteral("OutboxEntry(") + entity + QLatin1Char(':') + uid + QStringLiteral(" batch=") +
         batch.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

QString ParkedRecord::debugText() const {
  return QStringLiteral("ParkedRecord(") + entity + QLatin1Char(':') + uid + QLatin1Char(' ') +
         (payload ? QStringLiteral("vivo") : QStringLiteral("lápide")) + QLatin1Char(')');
}

// Recognised by SQLite's message text, since a missing table shares its general error code with
// other SQL mistakes. The pointer must hold an exception; one not derived from std::exception
// answers false.
bool isMissingTableFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what()).contains(QLatin1String("no such table"));
  } catch (...) {
    return false;
  }
}

SyncStore::SyncStore(DatabaseExecutor& database, QObject* parent) : QObject(parent), database_(&database) {}

Task<void> SyncStore::ensureSyncTables() {
  // A store that ends meanwhile ends these steps instead of resuming on freed members.
  co_await bindTo(this);
  Task<void> created = exec([](SqliteConnection& c) {
    c.execute(kSyncOutboxTable);
    c.execute(kSyncMetaTable);
    c.execute(kSyncParkedTable);
  });
  co_await created;
  // Reached only when all three statements succeeded. IF NOT EXISTS lets the whole method be run
  // again on tables that are already there.
  ready_ = true;
}

// An absent key answers no value. The column is NOT NULL, so a stored key has a text, possibly an
// empty one.
Task<std::optional<QString>> SyncStore::syncMetaGet(QString key) {
  return guarded([key](SqliteConnection& c) -> std::optional<QString> {
    std::optional<SqlRow> row =
        c.selectOne(QStringLiteral("SELECT value FROM sync_meta WHERE key = ?"), {key});
    if (!row) return std::nullopt;
    return row->value("value").toText();
  });
}

// No value deletes the key, because the column cannot hold NULL; a value inserts or replaces it.
Task<void> SyncStore::syncMetaPut(QString key, std::optional<QString> value) {
  return guarded([key, value](SqliteConnection& c) {
    if (value)
      c.execute(
          QStringLiteral("INSERT INTO sync_meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET "
                         "value = excluded.value"),
          {key, *value});
    else
      c.execute(QStringLiteral("DELETE FROM sync_meta WHERE key = ?"), {key});
  });
}

Task<void> SyncStore::enqueueOutbox(QString entity, QString uid, qint64 nowMs) {
  co_await bindTo(this);
  Task<void> written = guarded([entity, uid, nowMs](SqliteConnection& c) {
    c.execute(kSyncEnqueue, {entity, uid, nowMs});
  });
  co_await written;
  // Emitted after the write has been awaited, so listeners find the row in the table and a failed
  // write signals nothing.
  Q_EMIT outboxChanged();
}

Task<void> SyncStore::enqueueOutboxMany(QString entity, QStringList uids, qint64 nowMs) {
  co_await bindTo(this);
  if (uids.isEmpty()) co_return;
  Task<void> written = guarded([entity, uids, nowMs](SqliteConnection& c) {
    // One transaction stores all the uids or none, and a single signal follows for the whole list.
    // An empty list writes and signals nothing.
    c.transaction([&] {
      for (const QString& uid : uids) c.execute(kSyncEnqueue, {entity, uid, nowMs});
    });
  });
  co_await written;
  Q_EMIT outboxChanged();
}

// Takes free rows, oldest first, with entity and uid settling equal times so the order is stable.
// Enqueueing a record again moves it back in this order.
Task<QList<OutboxEntry>> SyncStore::nextOutboxBatch(int limit) {
  return guarded([limit](SqliteConnection& c) {
    return syncOutboxEntriesOf(c.select(
        QStringLiteral("SELECT entity, uid, enqueued_at, batch_id FROM sync_outbox WHERE batch_id IS NULL "
                       "ORDER BY enqueued_at, entity, uid LIMIT ?"),
        {limit}));
  });
}

// Finds a batch that was claimed but neither acknowledged nor released, for example because the
// program ended in between. The earliest claimed row picks the batch, and all its rows are
// returned without a limit; other claimed batches wait their turn.
Task<QList<OutboxEntry>> SyncStore::resumeOutboxBatch() {
  return guarded([](SqliteConnection& c) {
    std::optional<SqlRow> first =
        c.selectOne(QStringLiteral("SELECT batch_id FROM sync_outbox WHERE batch_id IS NOT NULL ORDER BY "
                                   "enqueued_at, entity, uid LIMIT 1"));
    if (!first) return QList<OutboxEntry>();
    return syncOutboxEntriesOf(c.select(
        QStringLiteral("SELECT entity, uid, enqueued_at, batch_id FROM sync_outbox WHERE batch_id = ? "
                       "ORDER BY enqueued_at, entity, uid"),
        {first->value("batch_id")}));
  });
}

Task<std::pair<std::optional<QString>, QList<OutboxEntry>>> SyncStore::loadPushBatch() {
  co_await bindTo(this);
  Task<QList<OutboxEntry>> resuming = resumeOutboxBatch();
  QList<OutboxEntry> claimed = co_await resuming;
  // A claimed batch goes first, under its existing id. Without one, the answer has no id and up to
  // 500 free rows, which the caller still has to claim.
  if (!claimed.isEmpty()) co_return std::pair(claimed.first().batch, claimed);
  Task<QList<OutboxEntry>> next = nextOutboxBatch(500);
  QList<OutboxEntry> free = co_await next;
  co_return std::pair(std::optional<QString>(), free);
}

// Ties the rows to the batch in one transaction, so an interruption cannot leave half of them
// claimed. Clearing changed_after_send makes a later 1 mean a change since this claim. Rows
// deleted meanwhile simply match nothing, and an empty list does not touch the database.
Task<void> SyncStore::claimOutboxBatch(QString batchId, QList<OutboxEntry> rows) {
  if (rows.isEmpty()) return readyTask();
  return guarded([batchId, rows](SqliteConnection& c) {
    c.transaction([&] {
      for (const OutboxEntry& row : rows)
        c.execute(
            QStringLiteral("UPDATE sync_outbox SET batch_id = ?, changed_after_send = 0 WHERE entity = ? AND "
                           "uid = ?"),
            {batchId, row.entity, row.uid});
    });
  });
}

Task<void> SyncStore::ackOutboxBatch(QString batchId) {
  return guarded([batchId](SqliteConnection& c) {
    c.transaction([&] {
      // The deletion must precede the update, which clears the batch_id it matches on. With row A
      // flagged 0 and row B flagged 1, A is deleted and B becomes free with its flag back at 0,
      // ready for the next batch.
      c.execute(QStringLiteral("DELETE FROM sync_outbox WHERE batch_id = ? AND changed_after_send = 0"),
                {batchId});
      c.execute(
          QStringLiteral("UPDATE sync_outbox SET batch_id = NULL, changed_after_send = 0 WHERE batch_id = ?"),
          {batchId});
    });
  });
}

// Frees every row of a batch without deleting any. enqueued_at is untouched, so the rows keep
// their place in the order.
Task<void> SyncStore::releaseOutboxBatch(QString batchId) {
  return guarded([batchId](SqliteConnection& c) {
    c.execute(
        QStringLiteral("UPDATE sync_outbox SET batch_id = NULL, changed_after_send = 0 WHERE batch_id = ?"),
        {batchId});
  });
}

// Removes the row whether it is free or claimed, and whatever its flag says.
Task<void> SyncStore::dropOutboxRow(QString entity, QString uid) {
  return guarded([entity, uid](SqliteConnection& c) {
    c.execute(QStringLiteral("DELETE FROM sync_outbox WHERE entity = ? AND uid = ?"), {entity, uid});
  });
}

Task<QSet<QString>> SyncStore::outboxUidsForEntity(QString entity) {
  return guarded([entity](SqliteConnection& c) {
    QSet<QString> uids;
    for (const SqlRow& row :
         c.select(QStringLiteral("SELECT uid FROM sync_outbox WHERE entity = ?"), {entity}))
      uids.insert(row.value("uid").toText());
    return uids;
  });
}

// Claimed rows count too, since they stay in the table until acknowledged.
Task<qint64> SyncStore::countOutbox() {
  return guarded([](SqliteConnection& c) {
    std::optional<SqlRow> row = c.selectOne(QStringLiteral("SELECT count(*) AS n FROM sync_outbox"));
    return row ? row->value("n").toInt() : qint64(0);
  });
}

Task<std::optional<ParkedRecord>> SyncStore::getParkedRecord(QString entity, QString uid) {
  return guarded([entity, uid](SqliteConnection& c) -> std::optional<ParkedRecord> {
    std::optional<SqlRow> row =
        c.selectOne(kSyncParkedColumns + QStringLiteral(" WHERE entity = ? AND uid = ?"), {entity, uid});
    if (!row) return std::nullopt;
    return syncParkedOf(*row);
  });
}

// Holds one version per record and replaces the whole row. Stamps are not compared here, so the
// last write wins and the caller must decide beforehand which version to keep.
Task<void> SyncStore::putParkedRecord(ParkedRecord record) {
  return guarded([record](SqliteConnection& c) {
    SqlValue payload;
    if (record.payload)
      payload = QString::fromUtf8(QJsonDocument(*record.payload).toJson(QJsonDocument::Compact));
    c.execute(QStringLiteral(
                  "INSERT INTO sync_parked (entity, uid, hlc, payload, parked_at) VALUES (?, ?, ?, ?, ?) "
                  "ON CONFLICT (entity, uid) DO UPDATE SET hlc = excluded.hlc, payload = "
                  "excluded.payload, parked_at = excluded.parked_at"),
              {record.entity, record.uid, record.hlc, payload, record.parkedAt});
  });
}

// Parked deletions are left out. The rest come in the order they were parked, with entity and uid
// settling equal times.
Task<QList<ParkedRecord>> SyncStore::listLiveParkedRecords() {
  return guarded([](SqliteConnection& c) {
    QList<ParkedRecord> out;
    for (const SqlRow& row :
         c.select(kSyncParkedColumns +
                  QStringLiteral(" WHERE payload IS NOT NULL ORDER BY parked_at, entity, uid")))
      out.append(syncParkedOf(row));
    return out;
  });
}

Task<void> SyncStore::deleteParkedRecord(QString entity, QString uid) {
  return guarded([entity, uid](SqliteConnection& c) {
    c.execute(QStringLiteral("DELETE FROM sync_parked WHERE entity = ? AND uid = ?"), {entity, uid});
  });
}

// The limit is exclusive: with a cutoff of 1000, a record parked at 999 goes and one parked at
// 1000 stays. Rows are counted first to give the result, and nothing is deleted when the count is
// 0.
Task<qint64> SyncStore::pruneParkedOlderThan(qint64 cutoffMs) {
  return guarded([cutoffMs](SqliteConnection& c) {
    std::optional<SqlRow> row =
        c.selectOne(QStringLiteral("SELECT count(*) AS n FROM sync_parked WHERE parked_at < ?"), {cutoffMs});
    const qint64 n = row ? row->value("n").toInt() : 0;
    if (n > 0) c.execute(QStringLiteral("DELETE FROM sync_parked WHERE parked_at < ?"), {cutoffMs});
    return n;
  });
}

Task<qint64> SyncStore::pruneParkedNotIn(QHash<QString, QSet<QString>> seen) {
  return guarded([seen](SqliteConnection& c) {
    qint64 removed = 0;
    for (const SqlRow& row : c.select(QStringLiteral("SELECT entity, uid FROM sync_parked"))) {
      const QString entity = row.value("entity").toText();
      const QString uid = row.value("uid").toText();
      // An entity missing from seen yields an empty set, so all its parked records are removed; an
      // empty seen therefore empties the table.
      if (seen.value(entity).contains(uid)) continue;
      c.execute(QStringLiteral("DELETE FROM sync_parked WHERE entity = ? AND uid = ?"), {entity, uid});
      ++removed;
    }
    return removed;
  });
}

Task<void> SyncStore::clearOutboxTable() {
  return guarded([](SqliteConnection& c) {
    c.execute(QStringLiteral("DELETE FROM sync_outbox"));
    // SQLite may truncate the table on a DELETE without WHERE, and calls no update hook for rows
    // removed that way, so the change is noted by hand.
    c.noteChanged(QStringLiteral("sync_outbox"));
  });
}

Task<void> SyncStore::clearParkedTable() {
  return guarded([](SqliteConnection& c) {
    c.execute(QStringLiteral("DELETE FROM sync_parked"));
    c.noteChanged(QStringLiteral("sync_parked"));
  });
}

Task<void> SyncStore::clearMetaExcept(QSet<QString> keep) {
  return guarded([keep](SqliteConnection& c) {
    if (keep.isEmpty()) {
      c.execute(QStringLiteral("DELETE FROM sync_meta"));
      c.noteChanged(QStringLiteral("sync_meta"));
      return;
    }
    // Builds one placeholder per kept key, so two keys give "NOT IN (?, ?)", with the keys bound
    // as arguments and not put into the text.
    QStringList marks;
    SqlArgs args;
    for (const QString& key : keep) {
      marks.append(QStringLiteral("?"));
      args.append(key);
    }
    c.execute(QStringLiteral("DELETE FROM ") + QStringLiteral("sync_meta") +
                  QStringLiteral(" WHERE key NOT IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
              args);
  });
}

// The number this task yields identifies the span and must be passed to endSpan to close it.
Task<quint64> SyncStore::beginSpan() {
  return database_->openSpan();
}

Task<void> SyncStore::endSpan(quint64 span, bool commit) {
  return database_->closeSpan(span, commit);
}

Task<bool> syncStateNamesOwner(DatabaseExecutor& database) {
  // One job, reading only: the caller may be gone when it ends, so nothing
  // is left to run on the database after it, and a profile that never synced
  // gets no tables from asking.
  return database.run([](SqliteConnection& c) {
    // The table is looked up first because selecting from one that does not exist would fail
    // instead of answering false.
    const std::optional<SqlRow> table = c.selectOne(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'sync_meta'"), {});
    if (!table) return false;
    // Either key is enough, and only the presence of a row counts; its value is not examined.
    const std::optional<SqlRow> owner =
        c.selectOne(QStringLiteral("SELECT value FROM sync_meta WHERE key IN (?, ?) LIMIT 1"),
                    {sync_meta::kOwnerUserId, sync_meta::kOldUserId});
    return owner.has_value();
  });
}

}  // namespace velodia
