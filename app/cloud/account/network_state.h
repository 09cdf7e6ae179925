#pragma once

#include "app/core/task.h"

#include <QList>

namespace velodia {

enum class NetworkKind { none, unmetered, metered };

// One connection the platform reports.
enum class ConnectionType { none, wifi, ethernet, cellular, other };

// None when every reported connection is "none"; unmetered otherwise, an
// empty report included. Metered is never reported.
NetworkKind networkKindOf(const QList<ConnectionType>& connections);

// Whether a network is there at all. Never fails.
class NetworkStateReader {
 public:
  virtual ~NetworkStateReader() = default;
  virtual Task<NetworkKind> readNetworkState() = 0;
};

// The reader over QNetworkInformation. Without a backend (no NetworkManager
// plug-in) the network counts as there, and the failure is logged.
class QtNetworkStateReader : public NetworkStateReader {
 public:
  Task<NetworkKind> readNetworkState() override;
};

}  // namespace velodia
