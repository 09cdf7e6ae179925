#pragma once

#include <QUrl>

namespace velodia {

// Which addresses the cloud code may reach: https (or wss) with a host; plain
// http (or ws) only to a loopback host, and only when the test setting allows
// it. Anything else (file:, no scheme, http to another host) is refused, so a
// server's reply can never make the program read or write a local file.
//
// An address that a server's reply names (a presigned transfer address, the
// account photo) must also carry no user info and name no loopback,
// link-local or private host: a reply can never point the program at this
// machine or its network. Such hosts pass only when the cloud itself is on
// one (the test cloud).
struct CloudUrlPolicy {
  bool allowLoopbackHttp = false;
  // The configured API address is itself on such a host.
  bool privateHostsAllowed = false;

  bool allows(const QUrl& url) const;
  bool allowsServerGiven(const QUrl& url) const;
  // localhost, or an address literal that is not a global one.
  static bool isPrivateHost(const QString& host);
};

}  // namespace velodia
