#pragma once

#include "app/storage/row_macros.h"

namespace velodia {

// queue_entry_model: the persisted play queue, one row per entry. `position`
// is the INTEGER primary key, so SQLite gives the next one when it is absent.
#define VELODIA_QUEUE_ENTRY_MODEL_FIELDS(X) \
  X(qint64, position)                       \
  X(qint64, songId)                         \
  X(qint64, originalPosition)

struct QueueEntryModelData {
  VELODIA_QUEUE_ENTRY_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(QueueEntryModelData)
};
VELODIA_DECLARE_ROW_HASH(QueueEntryModelData)

struct QueueEntryModelCompanion {
  VELODIA_QUEUE_ENTRY_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  VELODIA_COMPANION_MEMBERS(QueueEntryModelCompanion)
};
using QueueEntryModelTable = TypedTable<QueueEntryModelData, QueueEntryModelCompanion>;
const TableDef& queueEntryModelTableDef();

}  // namespace velodia
