#pragma once

#include "app/core/task.h"

#include <QtGlobal>

#include <vector>

namespace velodia {

// One row of the stored queue: the entry's place in the play order, its song
// and its place in the order before shuffling.
struct QueueEntryRow {
  qint64 position = 0;
  qint64 songId = 0;
  qint64 originalPosition = 0;

  bool operator==(const QueueEntryRow&) const = default;
};

// The queue's table in the main database.
class QueueRepository {
 public:
  virtual ~QueueRepository() = default;
  // Deletes every row and inserts these, in one transaction.
  virtual Task<void> replaceQueueEntries(std::vector<QueueEntryRow> rows) = 0;
  // Every row, by position ascending.
  virtual Task<std::vector<QueueEntryRow>> readQueueEntries() = 0;
};

}  // namespace velodia
