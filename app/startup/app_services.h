#pragma once

#include "app/startup/service_locator.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

struct MpvLibrary;

// What start-up settles once before any service is built.
struct StartValues {
  std::optional<QString> computerName;
  std::shared_ptr<const MpvLibrary> libmpv;  // null when libmpv did not load
  // When set, libmpv loads beside the start instead: this answers the load
  // (null when it failed), waiting for it, when the first player is made.
  std::function<std::shared_ptr<const MpvLibrary>()> awaitLibmpv;
  QString dataFolder;  // the application-data folder
};

// Registers every service of the program; nothing is built here.
void configureDependencies(ServiceLocator& locator, const StartValues& values);

}  // namespace velodia
