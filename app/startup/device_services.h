#pragma once

#include <QString>

namespace velodia {

class ServiceLocator;

// The services that reach the host and the system for the others: free disk
// space, the network state the song fetches wait on, and what the library
// does after the Trash took songs out of it.
void registerDeviceServices(ServiceLocator& locator, const QString& dataFolder);

}  // namespace velodia
