#pragma once

#include "app/core/task.h"

#include <QString>

#include <optional>

namespace velodia {

// The computer's name for the device label: the pretty host name the system
// keeps, else the host name. Never fails; a failure is logged and gives none.
Task<std::optional<QString>> readComputerName();

}  // namespace velodia
