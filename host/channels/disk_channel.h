#pragma once

#include "host/channel_handler.h"

namespace velodia::host {

// "velodia/disk": free space of the volume that holds a path.
class DiskChannel : public ChannelHandler {
 public:
  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override;
};

}  // namespace velodia::host
