#pragma once

#include <QUrl>

namespace velodia {

// Which addresses the cloud code may reach: https (or wss) with a host; plain
// http (or ws) only to a loopback host, and only when the test setting allows
// it. Anything else (file:, no scheme, http to another host) is refused, so a
// server's reply can never make the program read or write a local file.
struct CloudUrlPolicy {
  bool allowLoopbackHttp = false;

  bool allows(const QUrl& url) const;
};

}  // namespace velodia
