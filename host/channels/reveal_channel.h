#pragma once

#include "host/channel_handler.h"
#include "host/platform/file_manager.h"

namespace velodia::host {

// "velodia/reveal": shows a file selected in the desktop's file manager.
class RevealChannel : public ChannelHandler {
 public:
  explicit RevealChannel(QDBusConnection bus, FileManager::OpenUrl openFolder = {});

  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override;

 private:
  FileManager fileManager_;
};

}  // namespace velodia::host
