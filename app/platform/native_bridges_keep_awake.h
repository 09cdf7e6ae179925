#pragma once

#include "app/core/task.h"

#include <QString>

#include <optional>

namespace velodia::seam {
class Messenger;
}

namespace velodia {

// Tells the system that the App is doing user-initiated work ("velodia/activity").
// Never fails towards the caller.
class KeepAwakeBridge {
 public:
  explicit KeepAwakeBridge(seam::Messenger* messenger) : messenger_(messenger) {}

  // The activity's token, or nothing when the host has none to give.
  Task<std::optional<qint64>> beginKeepAwake(QString reason) const;
  // Nothing happens for an absent token.
  Task<void> endKeepAwake(std::optional<qint64> token) const;

 private:
  seam::Messenger* messenger_;
};

}  // namespace velodia
