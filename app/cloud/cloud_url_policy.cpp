#include "app/cloud/cloud_url_policy.h"

#include <QHostAddress>

namespace velodia {

bool CloudUrlPolicy::allows(const QUrl& url) const {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return true;
  if (!allowLoopbackHttp || (scheme != QLatin1String("http") && scheme != QLatin1String("ws"))) return false;
  const QString host = url.host();
  return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

}  // namespace velodia
