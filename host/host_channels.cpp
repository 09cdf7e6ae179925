/*
 * Builds one handler for each channel name and registers it on the host's messenger. Handlers that
 * talk to the desktop share one session bus connection, and the others need nothing from outside.
 */
#include "host/host_channels.h"

#include "host/channel_handler.h"
#include "host/channels/activity_channel.h"
#include "host/channels/appearance_channel.h"
#include "host/channels/bookmarks_channel.h"
#include "host/channels/disk_channel.h"
#include "host/channels/hash_channel.h"
#include "host/channels/reveal_channel.h"
#include "host/channels/session_probe_channel.h"
#include "host/channels/trash_channel.h"
#include "host/platform/sleep_inhibitor.h"

#include <QDBusConnection>

namespace velodia::host {

void installHostChannels(seam::Messenger* host) {
  // QDBusConnection is a handle, so the copies passed below all refer to the same connection. It
  // may be unconnected, which is not checked here.
  const QDBusConnection bus = QDBusConnection::sessionBus();
  // This handler also gets the messenger, because it sends notices of its own besides answering
  // calls.
  installChannel(host, QStringLiteral("velodia/appearance"), std::make_shared<AppearanceChannel>(host, bus));
  installChannel(host, QStringLiteral("velodia/bookmarks"), std::make_shared<BookmarksChannel>());
  // The channel holds the only reference to the inhibitor, so the inhibitor lives as long as the
  // channel keeps it.
  installChannel(host, QStringLiteral("velodia/activity"),
                 std::make_shared<ActivityChannel>(std::make_shared<SleepInhibitor>(bus)));
  installChannel(host, QStringLiteral("velodia/hash"), std::make_shared<HashChannel>());
  installChannel(host, QStringLiteral("velodia/trash"), std::make_shared<TrashChannel>());
  // What the desktop reads of the program's player; nothing until it is there.
  installChannel(
      host, QStringLiteral("velodia/session"),
      std::make_shared<SessionProbeChannel>(bus, QStringLiteral("org.mpris.MediaPlayer2.velodia")));
  installChannel(host, QStringLiteral("velodia/reveal"), std::make_shared<RevealChannel>(bus));
  installChannel(host, QStringLiteral("velodia/disk"), std::make_shared<DiskChannel>());
}

}  // namespace velodia::host
