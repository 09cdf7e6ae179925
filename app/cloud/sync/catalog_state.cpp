/*
 * Stores and restores this device's catalogue position and its unsent work as one database row,
 * clears the local catalogue tables, and estimates the server's time. Lists are kept in JSON
 * columns: saving joins the entries' own JSON texts, and loading decodes each element again.
 * Saving replaces every column it names, so a caller has to pass a whole state, normally one that
 * was loaded and then altered. Clearing the tables does not touch the state row.
 */
#include "app/cloud/sync/catalog_state.h"

#include "app/cloud/sync/catalog.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace velodia {

namespace {

// Writes each entry from its stored JSON object and not from decoded fields, so the text comes
// from the same function that slices use.
QString catalogStateEntriesText(const QList<CatalogEntry>& entries) {
  QByteArray out = "[";
  for (qsizetype i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    out += catalogEntryObjectText(entries[i].json);
  }
  return QString::fromUtf8(out + ']');
}

// Text that does not parse gives a null document, which is not an array, so damaged and empty
// columns both end as an empty list.
QJsonArray catalogStateList(const QString& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  return doc.isArray() ? doc.array() : QJsonArray();
}

// Unlike slice decoding, which fails as a whole, this drops just the element that does not decode
// and keeps its neighbours in order.
QList<CatalogEntry> catalogStateEntriesOf(const QString& text) {
  QList<CatalogEntry> out;
  for (const QJsonValue& item : catalogStateList(text))
    if (item.isObject())
      if (std::optional<CatalogEntry> entry = decodeOutboxEntry(item.toObject())) out.append(*entry);
  return out;
}

}  // namespace

Task<void> saveCatalogState(DatabaseExecutor& database, CatalogState state) {
  QByteArray trash = "[";
  for (qsizetype i = 0; i < state.pendingTrash.size(); ++i) {
    if (i > 0) trash += ',';
    trash += state.pendingTrash[i].toJson();
  }
  trash += ']';
  // A QSet has no stable order, so the names are sorted to give the same set the same text at each
  // save.
  QStringList opaque(state.opaque.begin(), state.opaque.end());
  opaque.sort();
  const SqlArgs args{
      state.owner,
      state.generation,
      state.baseVersion,
      state.baseId,
      state.appliedSeq,
      catalogStateEntriesText(state.pendingChanges),
      SqlValue(state.pendingBatchId),
      catalogStateEntriesText(state.pendingBatch),
      QString::fromUtf8(trash),
      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(opaque)).toJson(QJsonDocument::Compact))};
  // The arguments are built beforehand and captured by value, so the work holds no reference to
  // the state parameter whenever it runs.
  return database.run([args](SqliteConnection& c) {
    c.execute(
        QStringLiteral(
            "INSERT INTO catalog_state_model (id, owner_user_id, generation, base_version, base_id, "
            "applied_seq, pending_changes_json, pending_batch_id, pending_batch_json, pending_trash_json, "
            "opaque_json) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
            "owner_user_id = excluded.owner_user_id, generation = excluded.generation, base_version = "
            "excluded.base_version, base_id = excluded.base_id, applied_seq = excluded.applied_seq, "
            "pending_changes_json = excluded.pending_changes_json, pending_batch_id = "
            "excluded.pending_batch_id, pending_batch_json = excluded.pending_batch_json, pending_trash_json "
            "= excluded.pending_trash_json, opaque_json = excluded.opaque_json"),
        args);
  });
}

Task<CatalogState> loadCatalogState(DatabaseExecutor& database) {
  return database.run([](SqliteConnection& c) {
    CatalogState state;
    std::optional<SqlRow> row = c.selectOne(QStringLiteral(
        "SELECT owner_user_id, generation, base_version, base_id, applied_seq, pending_changes_json, "
        "pending_batch_id, pending_batch_json, pending_trash_json, opaque_json FROM catalog_state_model "
        "WHERE id = "
        "1"));
    if (!row) return state;
    state.owner = row->value("owner_user_id").toText();
    state.generation = row->value("generation").toInt();
    state.baseVersion = row->value("base_version").toInt();
    state.baseId = row->value("base_id").toText();
    state.appliedSeq = row->value("applied_seq").toInt();
    state.pendingChanges = catalogStateEntriesOf(row->value("pending_changes_json").toText());
    const SqlValue batchId = row->value("pending_batch_id");
    // Null and text are kept apart: a null column leaves pendingBatchId absent, while an empty
    // text would still count as an id.
    if (!batchId.isNull()) state.pendingBatchId = batchId.toText();
    state.pendingBatch = catalogStateEntriesOf(row->value("pending_batch_json").toText());
    const CatalogEntryDecoder reader;
    for (const QJsonValue& item : catalogStateList(row->value("pending_trash_json").toText()))
      if (std::optional<PendingTrashRequest> request = PendingTrashRequest::fromJson(item, reader))
        state.pendingTrash.append(*request);
    for (const QJsonValue& item : catalogStateList(row->value("opaque_json").toText()))
      if (item.isString()) state.opaque.insert(item.toString());
    return state;
  });
}

Task<void> resetLocalCatalog(DatabaseExecutor& database) {
  return database.run([](SqliteConnection& c) {
    // Both deletes share a transaction, so a failure cannot leave journal rows without their
    // catalogue entries or the reverse.
    c.transaction([&] {
      c.execute(QStringLiteral("DELETE FROM catalog_entry_model"));
      c.execute(QStringLiteral("DELETE FROM library_outbox_model"));
      c.noteChanged(QStringLiteral("catalog_entry_model"));
      c.noteChanged(QStringLiteral("library_outbox_model"));
    });
  });
}

// Only the elapsed local time is used, so a wrong local clock does not matter as long as it runs
// evenly. A head time of 10000 read at local 5000 gives 10700 at local 5700. If the local clock
// was set back to 4000, the difference of -1000 counts as 0 and the result stays 10000.
qint64 catalogServerNow(std::optional<qint64> headServerTimeMs, qint64 headReadAtLocalMs, qint64 localNowMs) {
  if (!headServerTimeMs) return localNowMs;
  return *headServerTimeMs + std::max<qint64>(0, localNowMs - headReadAtLocalMs);
}

}  // namespace velodia
