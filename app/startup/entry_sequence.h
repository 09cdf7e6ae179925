#pragma once

#include "app/core/task.h"
#include "seam/host_context.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace velodia {

class AppRoot;
class ServiceLocator;

struct StartOptions {
  QString libmpvName;            // empty: the usual library
  QString dataFolder;            // empty: the application-data folder
  QStringList preferredLocales;  // empty: the platform's
  QString localeName;            // empty: the platform's
  // Told the name of each step as it starts, in order.
  std::function<void(const QString& step)> trace;
  // Run once every service is registered and before any is built: a test puts
  // its stand-ins for the outside world (a server, the keyring) in their place.
  std::function<void(ServiceLocator&)> replaceServices;
};

// Start-up of the App, step by step; ends once the root has been built.
// The locator must be empty; the root lives as long as the locator.
Task<AppRoot*> runEntrySequence(seam::HostContext host, ServiceLocator* locator, StartOptions options);

// Ends the App once its event loop is over: the root and its window first,
// then the work still queued for the thread pool is dropped and what runs
// there is waited for, then every service, newest first. The before-close
// hooks have run by then: Quit runs them before the window closes.
void endApp(ServiceLocator& locator, AppRoot* root);

}  // namespace velodia
