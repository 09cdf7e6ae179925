/*
 * Gives the sign-in types their text forms, names the platform the program was built for, and
 * supplies an Apple provider that answers notConfigured at once. The results' debug texts build on
 * the enum texts.
 */
#include "app/cloud/account/sign_in_types.h"

namespace velodia {

QString enumText(SignInStatus value) {
  // Indexed by the enum's number, so the names must follow its declaration order, and a new value
  // needs its name here too; otherwise the index runs past the end. The tables below work alike.
  static const char* names[] = {"ok", "canceled", "notConfigured", "failed", "offline"};
  return QStringLiteral("SignInStatus.") + QLatin1String(names[int(value)]);
}

QString enumText(SignInFailure value) {
  static const char* names[] = {"canceled", "notConfigured", "failed"};
  return QStringLiteral("SignInFailure.") + QLatin1String(names[int(value)]);
}

QString enumText(SignOutStatus value) {
  static const char* names[] = {"notSignedIn", "signedOut", "unsentChanges"};
  return QStringLiteral("SignOutStatus.") + QLatin1String(names[int(value)]);
}

QString devicePlatformName(DevicePlatform value) {
  static const char* names[] = {"android", "ios", "macos", "windows", "linux"};
  return QLatin1String(names[int(value)]);
}

QString enumText(DevicePlatform value) {
  return QStringLiteral("DevicePlatform.") + devicePlatformName(value);
}

DevicePlatform runningDevicePlatform() {
#if defined(Q_OS_MACOS)
  return DevicePlatform::macos;
#elif defined(Q_OS_WIN)
  return DevicePlatform::windows;
#else
  // Every target other than macOS and Windows reports itself as Linux.
  return DevicePlatform::linux_;
#endif
}

QString SignOutResult::debugText() const {
  // For example: SignOutResult(SignOutStatus.unsentChanges unsent=3 offline=false cleared=false).
  return QStringLiteral("SignOutResult(%1 unsent=%2 offline=%3 cleared=%4)")
      .arg(enumText(status))
      .arg(unsent)
      .arg(offline ? QStringLiteral("true") : QStringLiteral("false"))
      .arg(cleared ? QStringLiteral("true") : QStringLiteral("false"));
}

QString PendingAccountSwitch::debugText() const {
  return QStringLiteral("PendingAccountSwitch(unsent=%1)").arg(unsent);
}

Task<ProviderSignInResult> AppleSignInProvider::signIn() {
  return readyTask(ProviderSignInResult{std::nullopt, SignInFailure::notConfigured});
}

}  // namespace velodia
