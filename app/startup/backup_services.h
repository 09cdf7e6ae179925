#pragma once

#include "app/core/task.h"

#include <QString>

namespace velodia {

class ServiceLocator;
class WindowService;

// The backup's services: upload engine, cycle, service, scheduler, runner
// and snapshot, over the cloud services already registered.
void registerBackupServices(ServiceLocator& locator, QString artworkFolder);

// Once the library import is ready: the folder filter, the runner, the sync
// services and then the backup service, in this order.
Task<void> startBackupServices(ServiceLocator& locator);

// The before-close hook that stops the transfers on a real quit.
Task<bool> backupBeforeCloseHook(ServiceLocator& locator, WindowService& windows);

}  // namespace velodia
