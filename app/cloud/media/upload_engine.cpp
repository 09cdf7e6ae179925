/*
 * Recounts the upload queue and the songs still without a content id, then publishes the totals
 * with a given phase as the new backup status. The counting runs as a database job on copies of
 * the engine's filter and failed songs; the result is merged into the engine's current status
 * afterwards.
 */
#include "app/cloud/media/upload_engine.h"

#include "app/storage/app_database.h"
#include "app/storage/sqlite_connection.h"

namespace velodia {

namespace {

struct UploadEngineCounts {
  int waiting = 0;
  int inFlight = 0;
  int failed = 0;
  int quota = 0;
  int held = 0;
  qint64 pendingBytes = 0;
  int awaitingIdentity = 0;
};

UploadEngineCounts uploadEngineCountsOf(SqliteConnection& connection,
                                        const std::optional<BackupFolderCheck>& check,
                                        const QSet<qint64>& identityFailed) {
  UploadEngineCounts counts;
  for (const TransferRow& row : selectTransferRows(connection, TransferDirection::up)) {
    switch (row.state) {
      case TransferState::waiting: ++counts.waiting; break;
      case TransferState::sending:
      case TransferState::confirming: ++counts.inFlight; break;
      case TransferState::failed: ++counts.failed; break;
      case TransferState::quota: ++counts.quota; break;
      case TransferState::held: ++counts.held; break;
      // This continues the row loop, not just the switch, so such a row adds to no count and no
      // bytes.
      case TransferState::tooLarge: continue;
    }
    // Quota and held rows are counted but their bytes are not pending: 10 bytes waiting and 5 held
    // give 10.
    if (row.state == TransferState::waiting || row.state == TransferState::sending ||
        row.state == TransferState::confirming || row.state == TransferState::failed)
      counts.pendingBytes += row.bytes;
  }
  SqliteStatement& s = connection.prepare(QStringLiteral(
      "SELECT \"id\", \"file_name\" FROM \"song_model\" WHERE \"has_file\" = 1 AND \"content_id\" IS NULL"));
  while (s.step()) {
    if (identityFailed.contains(s.columnInt(0))) continue;
    // Without a folder check every folder counts.
    if (check && !check->included(s.columnText(1))) continue;
    ++counts.awaitingIdentity;
  }
  s.reset();
  return counts;
}

}  // namespace

Task<void> publishTransferCounts(UploadEngine* engine, BackupPhase phase) {
  co_await bindTo(engine);
  std::optional<BackupFolderCheck> check;
  if (engine->folderFilter) check = engine->folderFilter->check();
  // Copied before the wait, so the database job never reads the engine's own set.
  const QSet<qint64> failedSongs = engine->identityFailed;
  std::optional<UploadEngineCounts> counts;
  try {
    Task<UploadEngineCounts> counting = engine->services().database->run(
        [check, failedSongs](SqliteConnection& c) { return uploadEngineCountsOf(c, check, failedSongs); });
    counts = co_await counting;
  } catch (const std::exception&) {
    // A failed count is not passed on: the phase is still published, with the count fields left
    // unset.
    counts.reset();
  }
  BackupStatusChanges changes;
  changes.phase = phase;
  changes.active = false;
  if (counts) {
    changes.waiting = counts->waiting;
    changes.pendingBytes = counts->pendingBytes;
    changes.inFlight = counts->inFlight;
    changes.held = counts->held;
    changes.quota = counts->quota;
    changes.failed = counts->failed;
    changes.awaitingIdentity = counts->awaitingIdentity;
  }
  // The current status is read after the wait, so changes published during the count are the base
  // of the merge.
  engine->status().publish(backupStatusCopyWith(engine->status().current(), changes));
}

}  // namespace velodia
