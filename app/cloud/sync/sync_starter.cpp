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
  } catch (...) {
    // A keyring that is gone or refuses leaves the engine unbound, not unstarted:
    // it still keeps the local changes for a later sign-in.
    logLine(QStringLiteral("conta"),
            QStringLiteral("a sessão guardada não foi lida: ") + errorTypeName(std::current_exception()));
  }
  if (!alive) co_return;
  try {
    Task<void> starting = engine->startSyncEngine();
    co_await starting;
  } catch (...) {
    // The type alone: a failure's text can hold paths and addresses.
    logLine(QStringLiteral("sync"),
            QStringLiteral("falha ao começar: ") + errorTypeName(std::current_exception()));
  }
}

}  // namespace velodia
