#pragma once

#include "app/cloud/account/account_session.h"
#include "app/cloud/sync/sync_engine.h"

#include <optional>

namespace velodia {

// Starts the sync engine once per process, after the stored session is read.
// A failed start is logged and leaves the program running without sync.
class SyncStarter {
 public:
  SyncStarter(SyncEngine& engine, AccountSession& session) : engine_(&engine), session_(&session) {}

  // Later calls answer the first call's task.
  Task<void> startSync();
  // The application came back to the foreground.
  void resumeSync() { engine_->resumeSync(); }

  SyncEngine& engine() const { return *engine_; }

 private:
  static Task<void> runStart(SyncEngine* engine, AccountSession* session);

  SyncEngine* engine_;
  AccountSession* session_;
  std::optional<Task<void>> start_;
};

}  // namespace velodia
