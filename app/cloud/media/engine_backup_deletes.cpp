/*
 * Forwards the backup service's deletion calls to a BackupEngine it does not own; refreshNotices
 * and runDeletePass hand the engine's work back as a task.
 */
#include "app/cloud/media/engine_backup_deletes.h"

#include "app/cloud/media/backup_engine.h"

namespace velodia {

namespace {

// Drops the DeletePassResult, because the port's runDeletePass returns a plain Task<void>.
Task<void> passIgnoringCount(BackupEngine* engine) {
  Task<DeletePassResult> passing = engine->runBackupPass();
  co_await passing;
}

}  // namespace

void EngineBackupDeletes::publishEmptyNotices() {
  engine_->publishEmptyNotices();
}

Task<void> EngineBackupDeletes::refreshNotices() {
  return engine_->publishNoticesFromTables();
}

Task<void> EngineBackupDeletes::runDeletePass() {
  return passIgnoringCount(engine_);
}

}  // namespace velodia
