#pragma once

#include <QString>
#include "app/core/task.h"

#include <optional>

namespace velodia::seam {
class Messenger;
}

namespace velodia {

enum class AppearanceBrightness { light, dark };

// Asks the host to draw its window light or dark ("velodia/appearance" "set").
// Never fails towards the caller.
Task<void> setNativeAppearance(seam::Messenger* messenger, AppearanceBrightness brightness);

// Keeps the host window's appearance in step with the App's theme. Only the
// Apple hosts have one; elsewhere nothing is sent.
class NativeAppearanceSync {
 public:
  // `hostHasAppearance` is false for hosts other than Apple's.
  explicit NativeAppearanceSync(seam::Messenger* messenger,
                                bool hostHasAppearance = hostHasNativeAppearance())
      : messenger_(messenger), hostHasAppearance_(hostHasAppearance) {}

  static bool hostHasNativeAppearance();

  void syncNativeAppearance(AppearanceBrightness current);

 private:
  seam::Messenger* messenger_;
  bool hostHasAppearance_;
  std::optional<AppearanceBrightness> lastSent_;
};

}  // namespace velodia
