/*
 * Decides by scheme and host whether an address may be used. allows is the base rule, and
 * allowsServerGiven adds the stricter tests for addresses taken from a reply, using isPrivateHost.
 */
#include "app/cloud/cloud_url_policy.h"

#include <QHostAddress>

namespace velodia {

bool CloudUrlPolicy::allows(const QUrl& url) const {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return true;
  if (!allowLoopbackHttp || (scheme != QLatin1String("http") && scheme != QLatin1String("ws"))) return false;
  const QString host = url.host();
  // A host name that is not an address literal gives a null QHostAddress, which is not loopback,
  // so it is refused.
  return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

bool CloudUrlPolicy::isPrivateHost(const QString& host) {
  const QString name = host.toLower();
  if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"))) return true;
  QHostAddress address;
  if (!address.setAddress(name)) return false;
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  // An IPv4 address written in mapped IPv6 form is judged as the IPv4 address it holds.
  if (mapped) address = QHostAddress(v4);
  if (!address.isGlobal() || address.isUniqueLocalUnicast() || address.isSiteLocal() || address.isLinkLocal() ||
      address.isMulticast() || address.isBroadcast())
    return true;
  // For other IPv6 addresses v4 is 0, which would match the first test below.
  if (address.protocol() != QAbstractSocket::IPv4Protocol) return false;
  // This network (0/8), the private ranges and the carrier-grade shared one.
  return (v4 >> 24) == 0 || (v4 >> 24) == 10 || (v4 & 0xfff00000u) == 0xac100000u ||
         (v4 & 0xffff0000u) == 0xc0a80000u || (v4 & 0xffc00000u) == 0x64400000u;
}

bool CloudUrlPolicy::allowsServerGiven(const QUrl& url) const {
  if (!allows(url) || !url.userInfo().isEmpty()) return false;
  return privateHostsAllowed || allowLoopbackHttp || !isPrivateHost(url.host());
}

}  // namespace velodia
