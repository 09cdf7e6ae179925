#pragma once

#include "app/storage/row_macros.h"

namespace velodia {

// The operation of a catalogue entry; stored by name ("put", "del").
enum class CatalogOp { put, del };
QString catalogOpName(CatalogOp op);
std::optional<CatalogOp> catalogOpFromName(const QString& name);

// catalog_entry_model: the local store of catalogue entries, one per entity
// and key; data_json holds the whole entry.
#define VELODIA_CATALOG_ENTRY_MODEL_FIELDS(X) \
  X(QString, entity)                          \
  X(QString, entryKey)                        \
  X(QString, hlc)                             \
  X(QString, op)                              \
  X(QString, dataJson)

struct CatalogEntryModelData {
  VELODIA_CATALOG_ENTRY_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(CatalogEntryModelData)
};
VELODIA_DECLARE_ROW_HASH(CatalogEntryModelData)

struct CatalogEntryModelCompanion {
  VELODIA_CATALOG_ENTRY_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  Value<qint64> rowid;
  VELODIA_COMPANION_MEMBERS(CatalogEntryModelCompanion)
};
using CatalogEntryModelTable = TypedTable<CatalogEntryModelData, CatalogEntryModelCompanion>;
const TableDef& catalogEntryModelTableDef();

// catalog_state_model: the one row (id 1) of the catalogue's progress. The
// library counts as bound to an account when that row exists with a non-empty
// owner_user_id.
#define VELODIA_CATALOG_STATE_MODEL_FIELDS(X) \
  X(qint64, id)                               \
  X(QString, ownerUserId)                     \
  X(qint64, generation)                       \
  X(qint64, baseVersion)                      \
  X(QString, baseId)                          \
  X(qint64, appliedSeq)                       \
  X(QString, pendingChangesJson)              \
  X(std::optional<QString>, pendingBatchId)   \
  X(QString, pendingBatchJson)                \
  X(QString, pendingTrashJson)                \
  X(QString, opaqueJson)                      \
  X(qint64, playEpoch)                        \
  X(std::optional<qint64>, playsSentAt)

struct CatalogStateModelData {
  VELODIA_CATALOG_STATE_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(CatalogStateModelData)
};
VELODIA_DECLARE_ROW_HASH(CatalogStateModelData)

struct CatalogStateModelCompanion {
  VELODIA_CATALOG_STATE_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  VELODIA_COMPANION_MEMBERS(CatalogStateModelCompanion)
};
using CatalogStateModelTable = TypedTable<CatalogStateModelData, CatalogStateModelCompanion>;
const TableDef& catalogStateModelTableDef();

// The SQL condition "the catalogue is bound to an account", for use inside
// statements.
extern const char* const kCatalogBoundCondition;

}  // namespace velodia
