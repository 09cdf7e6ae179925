#pragma once

#include "host/channel_handler.h"

#include <QDBusConnection>

#include <functional>
#include <optional>

namespace velodia::host {

// What the system's media session shows about the program.
struct NowPlayingState {
  bool hasInfo = false;
  qint64 infoKeys = 0;
  qint64 playbackState = 0;  // 0 none, 1 playing, 2 paused, 3 stopped, 4 interrupted
};

// The program's player as the desktop sees it on the session bus (the MPRIS
// properties), from the reply to Properties.GetAll of its player interface.
NowPlayingState nowPlayingOfMprisProperties(const QVariantMap& properties);

// "velodia/session": a diagnostic view of the now-playing state.
class SessionProbeChannel : public ChannelHandler {
 public:
  using Source = std::function<NowPlayingState()>;

  // Without a source nothing has been published.
  explicit SessionProbeChannel(Source source = {});
  // Reads the program's MPRIS player, `service`, on the bus; nothing is
  // published while it is not there.
  SessionProbeChannel(QDBusConnection bus, QString service);

  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override;

 private:
  Source source_;
  std::optional<QDBusConnection> bus_;
  QString service_;
};

}  // namespace velodia::host
