/*
 * Describes the two catalogue tables to the storage layer: one holds the entries, the other the
 * single row of progress. Each definition pairs SQL column names with the field names of the row
 * structs, and the macros at the end tie the two together. The SQL condition reads the progress
 * row, so other statements can depend on the account binding.
 */
#include "app/storage/catalog_tables.h"

#include "app/storage/row_support.h"

namespace velodia {

// Anything other than put is written as "del", so a new enumerator needs its own branch here.
QString catalogOpName(CatalogOp op) {
  return op == CatalogOp::put ? QStringLiteral("put") : QStringLiteral("del");
}

// The match is exact and case-sensitive: "put" gives CatalogOp::put, while "PUT" gives nullopt,
// which the caller must handle.
std::optional<CatalogOp> catalogOpFromName(const QString& name) {
  if (name == QLatin1String("put")) return CatalogOp::put;
  if (name == QLatin1String("del")) return CatalogOp::del;
  return std::nullopt;
}

// It has no placeholders, so splicing it into a statement leaves the argument order unchanged.
// With no row of id 1, EXISTS is false and enqueueLibraryChanges inserts nothing.
const char* const kCatalogBoundCondition =
    "EXISTS (SELECT 1 FROM \"catalog_state_model\" WHERE \"id\" = 1 AND \"owner_user_id\" <> '')";

const TableDef& catalogEntryModelTableDef() {
  // Built once, on the first call; the returned reference stays valid until the program's statics
  // are destroyed.
  static const TableDef def{
      "catalog_entry_model",
      {
          {"entity", "entity", ColumnKind::text},
          {"entry_key", "entryKey", ColumnKind::text},
          {"hlc", "hlc", ColumnKind::text},
          {"op", "op", ColumnKind::text},
          {"data_json", "dataJson", ColumnKind::text},
      },
      {"entity", "entry_key"},
      {},
      true,
  };
  return def;
}

// Columns follow the order of VELODIA_CATALOG_STATE_MODEL_FIELDS. The two marked true after their
// kind, pending_batch_id and plays_sent_at, are the std::optional fields there, so a change to one
// list needs the same change in the other.
const TableDef& catalogStateModelTableDef() {
  static const TableDef def{
      "catalog_state_model",
      {
          {"id", "id", ColumnKind::integer, false, std::nullopt, nullptr, true},
          {"owner_user_id", "ownerUserId", ColumnKind::text, false, SqlValue("")},
          {"generation", "generation", ColumnKind::integer, false, SqlValue(0)},
          {"base_version", "baseVersion", ColumnKind::integer, false, SqlValue(0)},
          {"base_id", "baseId", ColumnKind::text, false, SqlValue("")},
          {"applied_seq", "appliedSeq", ColumnKind::integer, false, SqlValue(0)},
          {"pending_changes_json", "pendingChangesJson", ColumnKind::text, false, SqlValue("[]")},
          {"pending_batch_id", "pendingBatchId", ColumnKind::text, true},
          {"pending_batch_json", "pendingBatchJson", ColumnKind::text, false, SqlValue("[]")},
          {"pending_trash_json", "pendingTrashJson", ColumnKind::text, false, SqlValue("[]")},
          {"opaque_json", "opaqueJson", ColumnKind::text, false, SqlValue("[]")},
          {"play_epoch", "playEpoch", ColumnKind::integer, false, SqlValue(0)},
          {"plays_sent_at", "playsSentAt", ColumnKind::integer, true},
      },
      {"id"},
  };
  return def;
}

// The entry companion carries a rowid outside its field list, hence the extra rowid arguments; the
// state companion has no such field.
VELODIA_DEFINE_ROW(CatalogEntryModelData, CatalogEntryModelCompanion, VELODIA_CATALOG_ENTRY_MODEL_FIELDS,
                   catalogEntryModelTableDef, VELODIA_VISIT_ROWID, VELODIA_EQ_ROWID)
VELODIA_DEFINE_ROW(CatalogStateModelData, CatalogStateModelCompanion, VELODIA_CATALOG_STATE_MODEL_FIELDS,
                   catalogStateModelTableDef, VELODIA_NO_EXTRA, VELODIA_NO_EXTRA)

}  // namespace velodia
