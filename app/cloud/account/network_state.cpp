/*
 * Reduces what Qt knows of the network to whether one is there. currentConnections translates
 * reachability and transport into a list, networkKindOf condenses the list, and readNetworkState
 * returns the answer as a finished task. Doubt counts as a network being there.
 */
#include "app/cloud/account/network_state.h"

#include "app/core/log.h"

#include <QNetworkInformation>

namespace velodia {

namespace {

class NetworkInformationUnavailable : public std::exception {
 public:
  const char* what() const noexcept override { return "NetworkInformationUnavailable"; }
};

QList<ConnectionType> currentConnections() {
  // The backend is loaded on the first call; later calls find the instance and skip the loading.
  if (!QNetworkInformation::instance() &&
      !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
    throw NetworkInformationUnavailable();
  const QNetworkInformation* info = QNetworkInformation::instance();
  switch (info->reachability()) {
    // Unknown gives an empty list, which reads as unmetered, while Disconnected gives a single
    // none.
    case QNetworkInformation::Reachability::Unknown: return {};
    case QNetworkInformation::Reachability::Disconnected: return {ConnectionType::none};
    default: break;
  }
  switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi: return {ConnectionType::wifi};
    case QNetworkInformation::TransportMedium::Ethernet: return {ConnectionType::ethernet};
    case QNetworkInformation::TransportMedium::Cellular: return {ConnectionType::cellular};
    default: return {ConnectionType::other};
  }
}

}  // namespace

NetworkKind networkKindOf(const QList<ConnectionType>& connections) {
  const bool allNone = std::all_of(connections.begin(), connections.end(),
                                   [](ConnectionType c) { return c == ConnectionType::none; });
  // all_of is true for an empty list, hence the separate test. {none} gives none; {none, wifi} and
  // {} give unmetered.
  return !connections.isEmpty() && allNone ? NetworkKind::none : NetworkKind::unmetered;
}

Task<NetworkKind> QtNetworkStateReader::readNetworkState() {
  try {
    return readyTask(networkKindOf(currentConnections()));
  } catch (const std::exception& e) {
    logLine(QStringLiteral("conta"), QStringLiteral("a rede não foi lida: ") + errorTypeName(e));
    return readyTask(NetworkKind::unmetered);
  }
}

}  // namespace velodia
