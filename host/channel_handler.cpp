/*
 * Registers a callback that passes each call on the named channel to the handler and shares its
 * ownership.
 */
#include "host/channel_handler.h"

namespace velodia::host {

void installChannel(seam::Messenger* messenger, const QString& name,
                    std::shared_ptr<ChannelHandler> handler) {
  seam::MethodChannel(messenger, name)
      .setHandler([handler](const seam::MethodCall& call, seam::MethodResult result) {
        handler->handle(call, result);
      });
}

}  // namespace velodia::host
