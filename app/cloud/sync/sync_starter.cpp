#include "app/cloud/sync/sync_starter.h"

#include "app/core/log.h"

#include <QPointer>

namespace velodia {

Task<void> SyncStarter::startSync() {
  if (!start_) start_ = runStart(engine_, session_);
  return *start_;
}

Task<void> SyncStarter::runStart(SyncEngine* engine, AccountSession* session) {
  // The services may go down while the session is read.
  QPointer<SyncEngine> alive(engine);
  try {
    Task<void> restoring = session->restoreSession();
    co_await restoring;
    if (!alive) co_return;
    Task<void> starting = engine->startSyncEngine();
    co_await starting;
  } catch (...) {
    // The type alone: a failure's text can hold paths and addresses.
    logLine(QStringLiteral("sync"),
            QStringLiteral("falha ao começar: ") + errorTypeName(std::current_exception()));
  }
}

}  // namespace velodia
