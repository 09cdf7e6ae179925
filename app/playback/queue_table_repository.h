#pragma once

#include "app/playback/queue_repository.h"
#include "app/storage/app_database.h"

namespace velodia {

// The play queue in the main database's queue_entry_model table.
class QueueTableRepository : public QueueRepository {
 public:
  explicit QueueTableRepository(AppDatabase& database) : database_(&database) {}

  Task<void> replaceQueueEntries(std::vector<QueueEntryRow> rows) override;
  Task<std::vector<QueueEntryRow>> readQueueEntries() override;

 private:
  AppDatabase* database_;
};

// The statements themselves, on the database thread.
void replaceQueueEntriesIn(SqliteConnection& connection, const std::vector<QueueEntryRow>& rows);
std::vector<QueueEntryRow> readQueueEntriesIn(SqliteConnection& connection);

}  // namespace velodia
