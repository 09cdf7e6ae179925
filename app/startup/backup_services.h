#pragma once

#include "app/core/task.h"

namespace velodia {

class AppServices;
class WindowService;

// Once the library import is ready: the folder filter, the runner, the sync
// services and then the backup service, in this order.
Task<void> startBackupServices(AppServices& services);

// The before-close hook that stops the transfers on a real quit.
Task<bool> backupBeforeCloseHook(AppServices& services, WindowService& windows);

}  // namespace velodia
