#pragma once

#include "host/channel_handler.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace velodia::host {

// "velodia/hash": SHA-1 and SHA-256 of a file, computed on a low-priority pool
// and answered on this object's (the main) thread.
class HashChannel : public QObject, public ChannelHandler {
  Q_OBJECT
 public:
  explicit HashChannel(QObject* parent = nullptr);
  // Stops running jobs between pieces and waits for them.
  ~HashChannel() override;

  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override;

 private:
  QThreadPool pool_;
  std::shared_ptr<std::atomic<bool>> canceled_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velodia::host
