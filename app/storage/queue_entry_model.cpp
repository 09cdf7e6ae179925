/*
 * Defines the play queue's table and generates its row and companion code; the three columns pair
 * with the header's field list by index. Position doubles as SQLite's rowid, so the companion
 * carries no separate rowid field.
 */
#include "app/storage/queue_entry_model.h"

#include "app/storage/row_support.h"

namespace velodia {

const TableDef& queueEntryModelTableDef() {
  static const TableDef def{
      "queue_entry_model",
      {
          {"position", "position", ColumnKind::integer, false, std::nullopt, nullptr, true},
          {"song_id", "songId", ColumnKind::integer},
          {"original_position", "originalPosition", ColumnKind::integer},
      },
      {"position"},
  };
  return def;
}

VELODIA_DEFINE_ROW(QueueEntryModelData, QueueEntryModelCompanion, VELODIA_QUEUE_ENTRY_MODEL_FIELDS,
                   queueEntryModelTableDef, VELODIA_NO_EXTRA, VELODIA_NO_EXTRA)

}  // namespace velodia
