#pragma once

#include "host/channel_handler.h"

#include <functional>

namespace velodia::host {

// What the system's media session shows about the program.
struct NowPlayingState {
  bool hasInfo = false;
  qint64 infoKeys = 0;
  qint64 playbackState = 0;  // 0 none, 1 playing, 2 paused, 3 stopped, 4 interrupted
};

// "velodia/session": a diagnostic view of the now-playing state.
class SessionProbeChannel : public ChannelHandler {
 public:
  using Source = std::function<NowPlayingState()>;

  // Without a source nothing has been published.
  explicit SessionProbeChannel(Source source = {});

  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override;

 private:
  Source source_;
};

}  // namespace velodia::host
