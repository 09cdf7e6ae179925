#include "host/channels/session_probe_channel.h"

namespace velodia::host {

SessionProbeChannel::SessionProbeChannel(Source source) : source_(std::move(source)) {}

void SessionProbeChannel::handle(const seam::MethodCall& call, const seam::MethodResult& result) {
  if (call.method != QLatin1String("nowPlayingState")) {
    result.notImplemented();
    return;
  }
  const NowPlayingState state = source_ ? source_() : NowPlayingState{};
  result.success(seam::ValueMap{{QStringLiteral("hasInfo"), state.hasInfo},
                                {QStringLiteral("infoKeys"), state.infoKeys},
                                {QStringLiteral("playbackState"), state.playbackState}});
}

}  // namespace velodia::host
