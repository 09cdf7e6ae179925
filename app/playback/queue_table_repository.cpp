/*
 * Replaces and reads back the saved play queue as a whole list of rows. The two free functions
 * hold the SQL and work on a connection; the repository's methods only hand them to the database's
 * run. A save removes the old rows before it inserts the new ones, so an empty list leaves the
 * table empty.
 */
#include "app/playback/queue_table_repository.h"

namespace velodia {

namespace {
const QString kTable = QStringLiteral("queue_entry_model");
}  // namespace

void replaceQueueEntriesIn(SqliteConnection& connection, const std::vector<QueueEntryRow>& rows) {
  connection.transaction([&] {
    // In the same transaction as the inserts, so a failure part way does not leave half a queue.
    connection.execute(QStringLiteral("DELETE FROM \"queue_entry_model\""));
    // SQLite's truncation does not report the rows it drops.
    connection.noteChanged(kTable);
    // One prepared statement for every entry: a queue may hold the whole library.
    const QString insert = QStringLiteral(
        "INSERT INTO \"queue_entry_model\" (\"position\", \"song_id\", \"original_position\") VALUES (?, ?, "
        "?)");
    for (const QueueEntryRow& row : rows) {
      SqliteStatement& statement = connection.prepare(insert);
      statement.bind(1, row.position);
      statement.bind(2, row.songId);
      statement.bind(3, row.originalPosition);
      statement.step();
    }
  });
}

std::vector<QueueEntryRow> readQueueEntriesIn(SqliteConnection& connection) {
  SqliteStatement& statement =
      connection.prepare(QStringLiteral("SELECT \"position\", \"song_id\", \"original_position\" FROM "
                                        "\"queue_entry_model\" ORDER BY \"position\""));
  std::vector<QueueEntryRow> rows;
  while (statement.step())
    rows.push_back({statement.columnInt(0), statement.columnInt(1), statement.columnInt(2)});
  // prepare gives a reference, so the statement outlives this call; the reset leaves it ready to
  // run again.
  statement.reset();
  return rows;
}

Task<void> QueueTableRepository::replaceQueueEntries(std::vector<QueueEntryRow> rows) {
  // The rows move into the work itself, so they last until it runs.
  return database_->run(
      [rows = std::move(rows)](SqliteConnection& connection) { replaceQueueEntriesIn(connection, rows); });
}

Task<std::vector<QueueEntryRow>> QueueTableRepository::readQueueEntries() {
  return database_->run([](SqliteConnection& connection) { return readQueueEntriesIn(connection); });
}

}  // namespace velodia
