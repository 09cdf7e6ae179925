#pragma once

#include "app/core/task.h"
#include "seam/host_context.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace velodia {

class AppRoot;
class AppServices;
struct OutsideWorld;

struct StartOptions {
  QString libmpvName;            // empty: the usual library
  QString dataFolder;            // empty: the application-data folder
  QStringList preferredLocales;  // empty: the platform's
  QString localeName;            // empty: the platform's
  // Told the name of each step as it starts, in order.
  std::function<void(const QString& step)> trace;
  // Stand-ins for the outside world (a server, the keyring, the clock) a test
  // builds the services over; none: the real ones.
  std::shared_ptr<const OutsideWorld> outside;
};

// Start-up of the App, step by step; ends once the root has been built. The
// services are built into `services`, which must be empty and must outlive the
// root.
Task<AppRoot*> runEntrySequence(seam::HostContext host, std::unique_ptr<AppServices>* services,
                                StartOptions options);

// Ends the App once its event loop is over: the root and its window first,
// then the work still queued for the thread pool is dropped and what runs
// there is waited for, then every service, newest first. The before-close
// hooks have run by then: Quit runs them before the window closes.
void endApp(std::unique_ptr<AppServices>& services, AppRoot* root);

}  // namespace velodia
