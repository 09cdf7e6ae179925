#pragma once

#include "app/startup/service_locator.h"

#include <QString>
#include <QStringList>

namespace velodia {

// Resolves every service the window and its dialogs use, so a service that
// was never registered, builds nothing, or would be rebuilt at each lookup
// while the window keeps it fails the start instead of a later click. Throws
// ServiceLocatorException naming the first faulty service; the log names all.
void checkWindowServices(ServiceLocator& locator);

// The faults checkWindowServices throws for, one line each; empty when sound.
QStringList windowServiceFaults(ServiceLocator& locator);

}  // namespace velodia
