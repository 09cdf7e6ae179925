#pragma once

#include "app/cloud/media/backup_service.h"

namespace velodia {

class BackupEngine;

// The backup service's deletions, run by the deletions' engine.
class EngineBackupDeletes : public BackupDeletePort {
 public:
  explicit EngineBackupDeletes(BackupEngine& engine) : engine_(&engine) {}
  void publishEmptyNotices() override;
  Task<void> refreshNotices() override;
  Task<void> runDeletePass() override;

 private:
  BackupEngine* engine_;
};

}  // namespace velodia
