/*
 * Serves the App's requests about window appearance and accessibility options, and sends a notice
 * of its own when the desktop's options change. Replies and notices both build their value in
 * toValue, so they carry the same three keys. The appearance asked for is only stored, to be read
 * back through appearance().
 */
#include "host/channels/appearance_channel.h"

namespace velodia::host {

AppearanceChannel::AppearanceChannel(seam::Messenger* messenger, QDBusConnection bus, QObject* parent)
    : QObject(parent), messenger_(messenger), settings_(std::move(bus)) {
  connect(&settings_, &DesktopSettings::accessibilityChanged, this, [this](AccessibilityState state) {
    // messenger_ is a QPointer and turns null when the messenger is destroyed, so a change that
    // arrives later is dropped.
    if (!messenger_) return;
    seam::MethodChannel(messenger_, QStringLiteral("velodia/appearance"))
        .invoke(QStringLiteral("accessibilityChanged"), toValue(state));
  });
}

seam::Value AppearanceChannel::toValue(const AccessibilityState& state) {
  return seam::ValueMap{{QStringLiteral("increaseContrast"), state.increaseContrast},
                        {QStringLiteral("reduceMotion"), state.reduceMotion},
                        {QStringLiteral("differentiateWithoutColor"), state.differentiateWithoutColor}};
}

void AppearanceChannel::handle(const seam::MethodCall& call, const seam::MethodResult& result) {
  if (call.method == QLatin1String("set")) {
    // A non-text argument leaves the stored choice as it was, while any text other than "dark"
    // counts as "light".
    if (!call.argument.isText()) {
      result.notImplemented();
      return;
    }
    // This Qt cannot switch a window's colour scheme, so the choice is only kept.
    appearance_ =
        call.argument.toText() == QLatin1String("dark") ? QStringLiteral("dark") : QStringLiteral("light");
    result.success();
  } else if (call.method == QLatin1String("accessibility")) {
    // The reply is made inside the callback, so `result` is captured by copy and does not depend
    // on this call's reference.
    settings_.readAccessibility([result](AccessibilityState state) { result.success(toValue(state)); });
  } else {
    result.notImplemented();
  }
}

}  // namespace velodia::host
