/*
 * Describes the library_outbox_model table once and generates its row and companion members from
 * that description. Columns are paired with the header's field list by index, so both must keep
 * the same order.
 */
#include "app/storage/library_outbox_model.h"

#include "app/storage/row_support.h"

namespace velodia {

const TableDef& libraryOutboxModelTableDef() {
  static const TableDef def{
      "library_outbox_model",
      {
          {"entity", "entity", ColumnKind::text},
          {"entry_key", "entryKey", ColumnKind::text},
          {"seq", "seq", ColumnKind::integer},
      },
      {"entity", "entry_key"},
      {},
      true,
  };
  return def;
}

VELODIA_DEFINE_ROW(LibraryOutboxModelData, LibraryOutboxModelCompanion, VELODIA_LIBRARY_OUTBOX_MODEL_FIELDS,
                   libraryOutboxModelTableDef, VELODIA_VISIT_ROWID, VELODIA_EQ_ROWID)

}  // namespace velodia
