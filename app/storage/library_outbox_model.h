#pragma once

#include "app/storage/row_macros.h"

namespace velodia {

// library_outbox_model: the change journal, one row per changed object (entity
// and key) with the sequence number of its latest write. Written only through
// enqueueLibraryChanges (change_journal.h) and the version-4 seed.
#define VELODIA_LIBRARY_OUTBOX_MODEL_FIELDS(X) \
  X(QString, entity)                           \
  X(QString, entryKey)                         \
  X(qint64, seq)

struct LibraryOutboxModelData {
  VELODIA_LIBRARY_OUTBOX_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(LibraryOutboxModelData)
};
VELODIA_DECLARE_ROW_HASH(LibraryOutboxModelData)

struct LibraryOutboxModelCompanion {
  VELODIA_LIBRARY_OUTBOX_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  Value<qint64> rowid;
  VELODIA_COMPANION_MEMBERS(LibraryOutboxModelCompanion)
};
using LibraryOutboxModelTable = TypedTable<LibraryOutboxModelData, LibraryOutboxModelCompanion>;
const TableDef& libraryOutboxModelTableDef();

}  // namespace velodia
