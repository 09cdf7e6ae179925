#pragma once

namespace harbeck {

// The platform the interface runs as.
enum class HbPlatform { android, fuchsia, iOS, linux, macOS, windows };

constexpr bool isDesktopPlatform(HbPlatform p) {
  return p == HbPlatform::linux || p == HbPlatform::macOS || p == HbPlatform::windows;
}
constexpr bool isApplePlatform(HbPlatform p) {
  return p == HbPlatform::macOS || p == HbPlatform::iOS;
}

// The platform of this build.
constexpr HbPlatform currentPlatform() {
#if defined(Q_OS_MACOS) || defined(__APPLE__)
  return HbPlatform::macOS;
#elif defined(_WIN32)
  return HbPlatform::windows;
#else
  return HbPlatform::linux;
#endif
}

}  // namespace harbeck
