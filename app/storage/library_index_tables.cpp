/*
 * Describes the four tables of the library index and binds each to its row and companion types.
 * Every TableDef is built once, at its first use, and lists its columns with SQL name, field name,
 * kind and, where needed, nullability, default and constraint. The columns follow the field lists
 * in the header, so a change to one has to be made in the other. The overloads for LibraryRootKind
 * let the enum be stored, shown and hashed like the other field types.
 */
#include "app/storage/library_index_tables.h"

#include "app/storage/row_support.h"

namespace velodia {

// These names are what the file stores: after a renaming, existing "velodia" rows would read back
// as folder.
QString libraryRootKindName(LibraryRootKind kind) {
  return kind == LibraryRootKind::velodia ? QStringLiteral("velodia") : QStringLiteral("folder");
}

// The match is exact, case included, so "Velodia" reads as folder.
LibraryRootKind libraryRootKindFromName(const QString& name) {
  return name == QLatin1String("velodia") ? LibraryRootKind::velodia : LibraryRootKind::folder;
}

// How the row machinery stores and shows a root kind: by its name.
inline SqlValue toSqlValue(LibraryRootKind v) {
  return SqlValue(libraryRootKindName(v));
}
// Unknown text raises no error here; it becomes folder, and writing the value back stores
// "folder".
inline void fromSqlValue(const SqlValue& v, LibraryRootKind& out) {
  out = libraryRootKindFromName(v.toText());
}
inline QJsonValue toJsonValue(LibraryRootKind v) {
  return libraryRootKindName(v);
}
inline QString toTextForm(LibraryRootKind v) {
  return libraryRootKindName(v);
}
// Hashes the enum's number, so equal kinds hash alike without a string being built.
inline size_t hashOf(LibraryRootKind v, size_t seed) {
  return ::qHash(int(v), seed);
}

// The columns marked nullable, bookmark and last_full_scan_at, are the std::optional fields of the
// row. The default for kind agrees with the fallback of libraryRootKindFromName(). The CHECK on
// available is needed because SQLite has no boolean type of its own and would take a 2.
const TableDef& libraryRootModelTableDef() {
  static const TableDef def{
      "library_root_model",
      {
          {"id", "id", ColumnKind::text},
          {"kind", "kind", ColumnKind::text, false, SqlValue("folder")},
          {"path", "path", ColumnKind::text},
          {"bookmark", "bookmark", ColumnKind::bytes, true},
          {"display_name", "displayName", ColumnKind::text},
          {"available", "available", ColumnKind::boolean, false, SqlValue(0),
           "CHECK (\"available\" IN (0, 1))"},
          {"added_at", "addedAt", ColumnKind::dateTime},
          {"last_full_scan_at", "lastFullScanAt", ColumnKind::dateTime, true},
      },
      {"id"},
      {},
      true,
  };
  return def;
}

// The primary key is declared on the id column itself, so the table's key list stays empty.
// AUTOINCREMENT keeps SQLite from giving the id of a deleted row to a new one. The unique pair
// lets the same relative path occur under two roots, but once within each.
const TableDef& libraryFileModelTableDef() {
  static const TableDef def{
      "library_file_model",
      {
          {"id", "id", ColumnKind::integer, false, std::nullopt, "PRIMARY KEY AUTOINCREMENT", true},
          {"root_id", "rootId", ColumnKind::text},
          {"relative_path", "relativePath", ColumnKind::text},
          {"size", "size", ColumnKind::integer},
          {"modified_at", "modifiedAt", ColumnKind::integer},
          {"sha1", "sha1", ColumnKind::text},
          {"file_key", "fileKey", ColumnKind::text},
          {"origin", "origin", ColumnKind::text, false, SqlValue("folder")},
          {"missing_since_scan", "missingSinceScan", ColumnKind::integer, true},
          {"seen_at", "seenAt", ColumnKind::integer},
      },
      {},
      {{"root_id", "relative_path"}},
  };
  return def;
}

// root_id and relative_path may be null while original_path and trash_path may not, so a receipt
// can exist without a root but still names both places. A row inserted without a state starts as
// "pending".
const TableDef& libraryTrashReceiptModelTableDef() {
  static const TableDef def{
      "library_trash_receipt_model",
      {
          {"id", "id", ColumnKind::integer, false, std::nullopt, "PRIMARY KEY AUTOINCREMENT", true},
          {"file_key", "fileKey", ColumnKind::text},
          {"root_id", "rootId", ColumnKind::text, true},
          {"relative_path", "relativePath", ColumnKind::text, true},
          {"original_path", "originalPath", ColumnKind::text},
          {"trash_path", "trashPath", ColumnKind::text},
          {"reason", "reason", ColumnKind::text},
          {"order_id", "orderId", ColumnKind::text, true},
          {"state", "state", ColumnKind::text, false, SqlValue("pending")},
          {"at", "at", ColumnKind::dateTime},
      },
  };
  return def;
}

// One file key can have several rows, one for each new content id; old_content_id is outside the
// key, so a second row that differs only there conflicts with the first.
const TableDef& libraryReplacedModelTableDef() {
  static const TableDef def{
      "library_replaced_model",
      {
          {"file_key", "fileKey", ColumnKind::text},
          {"old_content_id", "oldContentId", ColumnKind::text},
          {"new_content_id", "newContentId", ColumnKind::text},
          {"at", "at", ColumnKind::dateTime},
          {"answered", "answered", ColumnKind::boolean, false, SqlValue(0), "CHECK (\"answered\" IN (0, 1))"},
      },
      {"file_key", "new_content_id"},
      {},
      true,
  };
  return def;
}

// Root and replaced rows have no integer id, so their companions carry a separate rowid and they
// take the ROWID variants. File and receipt rows pass VELODIA_NO_EXTRA: their integer primary key
// is already SQLite's rowid.
VELODIA_DEFINE_ROW(LibraryRootRow, LibraryRootModelCompanion, VELODIA_LIBRARY_ROOT_MODEL_FIELDS,
                   libraryRootModelTableDef, VELODIA_VISIT_ROWID, VELODIA_EQ_ROWID)
VELODIA_DEFINE_ROW(LibraryFileRow, LibraryFileModelCompanion, VELODIA_LIBRARY_FILE_MODEL_FIELDS,
                   libraryFileModelTableDef, VELODIA_NO_EXTRA, VELODIA_NO_EXTRA)
VELODIA_DEFINE_ROW(LibraryTrashReceiptRow, LibraryTrashReceiptModelCompanion,
                   VELODIA_LIBRARY_TRASH_RECEIPT_MODEL_FIELDS, libraryTrashReceiptModelTableDef,
                   VELODIA_NO_EXTRA, VELODIA_NO_EXTRA)
VELODIA_DEFINE_ROW(LibraryReplacedRow, LibraryReplacedModelCompanion, VELODIA_LIBRARY_REPLACED_MODEL_FIELDS,
                   libraryReplacedModelTableDef, VELODIA_VISIT_ROWID, VELODIA_EQ_ROWID)

}  // namespace velodia
