#pragma once

namespace harbeck {

// The platform the interface runs as.
// "linuxOS" because moc and GNU modes define a macro named linux.
enum class HbPlatform { android, fuchsia, iOS, linuxOS, macOS, windows };

constexpr bool isDesktopPlatform(HbPlatform p) {
  return p == HbPlatform::linuxOS || p == HbPlatform::macOS || p == HbPlatform::windows;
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
  return HbPlatform::linuxOS;
#endif
}

}  // namespace harbeck
