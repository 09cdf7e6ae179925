#pragma once

#include "host/channel_handler.h"
#include "seam/method_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velodia::testing {

// Runs the event loop until `done` holds; gives up after `limitMs` of real
// time so a broken test fails instead of hanging.
inline bool runUntil(const std::function<bool()>& done, int limitMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Real host handlers on the host end of a hub, called from the App end.
struct ChannelHarness {
  seam::MessageHub hub;

  template <typename H>
  std::shared_ptr<H> install(const QString& channel, std::shared_ptr<H> handler) {
    host::installChannel(hub.host(), channel, handler);
    return handler;
  }

  seam::MethodReply call(const QString& channel, const QString& method, const seam::Value& argument = {}) {
    std::optional<seam::MethodReply> got;
    seam::MethodChannel(hub.app(), channel).invoke(method, argument, [&](const seam::MethodReply& r) {
      got = r;
    });
    if (!runUntil([&] { return got.has_value(); })) throw std::runtime_error("no answer");
    return *got;
  }
};

inline seam::Value args(std::initializer_list<std::pair<const QString, seam::Value>> entries) {
  return seam::ValueMap(entries);
}

}  // namespace velodia::testing
