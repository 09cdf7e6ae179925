#include "app/platform/native_bridges_appearance.h"

#include "app/platform/native_bridges_channel.h"

namespace velodia {

namespace {
// Kept out of the coroutines: GCC cannot place string literals in their frames.
const QString kAppearanceChannel = QStringLiteral("velodia/appearance");
const QString kSet = QStringLiteral("set");
QString brightnessName(AppearanceBrightness b) {
  return b == AppearanceBrightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}
}  // namespace

Task<void> setNativeAppearance(seam::Messenger* messenger, AppearanceBrightness brightness) {
  try {
    co_await invokeNativeMethod(messenger, kAppearanceChannel, kSet, brightnessName(brightness));
  } catch (const MissingPluginException&) {
  } catch (const PlatformException&) {
  }
}

// Told by the build, as the kits tell their platform.
bool NativeAppearanceSync::hostHasNativeAppearance() {
#if defined(Q_OS_MACOS) || defined(__APPLE__)
  return true;
#else
  return false;
#endif
}

void NativeAppearanceSync::syncNativeAppearance(AppearanceBrightness current) {
  if (lastSent_ == current || !hostHasAppearance_) return;
  lastSent_ = current;
  setNativeAppearance(messenger_, current);
}

}  // namespace velodia
