#pragma once

#include "seam/method_channel.h"

#include <memory>

namespace velodia::host {

// The host's side of one native channel. Unknown methods answer "not
// implemented".
class ChannelHandler {
 public:
  virtual ~ChannelHandler() = default;
  virtual void handle(const seam::MethodCall& call, const seam::MethodResult& result) = 0;
};

// Installs a handler on the host's messenger; it stays for the messenger's life.
void installChannel(seam::Messenger* messenger, const QString& name, std::shared_ptr<ChannelHandler> handler);

}  // namespace velodia::host
