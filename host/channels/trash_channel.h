#pragma once

#include "host/channel_handler.h"

namespace velodia::host {

// "velodia/trash": moves files to the Trash and back, one answer per item.
class TrashChannel : public ChannelHandler {
 public:
  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override;
};

}  // namespace velodia::host
