#pragma once

#include "app/cloud/account/sign_in_types.h"
#include "app/cloud/ordered_json.h"

#include <QString>

#include <optional>

namespace velodia {

// Who this installation is when it signs in.
struct DeviceIdentity {
  QString appId = QStringLiteral("velodia");
  DevicePlatform platform = runningDevicePlatform();
  QString name;
  QString appVersion = QStringLiteral("0.1.1");

  // The name made from the computer name read at start.
  static DeviceIdentity forComputer(const std::optional<QString>& computerName);

  // The "device" object of sign-in: id, app_id, platform, name, app_version.
  JsonObjectWriter descriptor(const QString& deviceId) const;
};

// The computer name with its blanks collapsed; else the host name without
// ".local", dashes and underscores as blanks; else "Linux". At most 80 UTF-16
// code units.
QString normalizeComputerName(const std::optional<QString>& computerName, const QString& hostName);
// At most 80 UTF-16 code units, never splitting a character; no trailing blanks.
QString truncateDeviceName(const QString& name);
// The operating system's host name; empty when it cannot be read.
QString localHostName();

}  // namespace velodia
