#pragma once

#include "app/startup/service_locator.h"

#include <QString>

#include <memory>
#include <optional>

namespace velodia {

struct MpvLibrary;

// What start-up settles once before any service is built.
struct StartValues {
  std::optional<QString> computerName;
  std::shared_ptr<const MpvLibrary> libmpv;  // null when libmpv did not load
  QString dataFolder;                        // the application-data folder
};

// Registers every service of the program; nothing is built here.
void configureDependencies(ServiceLocator& locator, const StartValues& values);

}  // namespace velodia
