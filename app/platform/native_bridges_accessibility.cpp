/*
 * Turns the host's accessibility answers into two switches and merges them with options forced at
 * build time, which can turn a switch on but not off. Pushed changes and the single query go
 * through the same parse and merge and end in the notifier's setValue(). The handler is installed
 * before the query is sent, so a change that comes while the answer is pending has a receiver.
 */
#include "app/platform/native_bridges_accessibility.h"

#include "app/platform/native_bridges_channel.h"
#include "seam/method_channel.h"

#include <QPointer>

// The build's forced options, a comma-separated list such as "contrast,motion".
#ifndef VELODIA_ACCESSIBILITY_OVERRIDES
#define VELODIA_ACCESSIBILITY_OVERRIDES ""
#endif

namespace velodia {

namespace {
// Kept out of the coroutine: GCC cannot place string literals in its frame.
const QString kAccessibilityChannel = QStringLiteral("velodia/appearance");
const QString kAccessibility = QStringLiteral("accessibility");
}  // namespace

AccessibilityOptions parseAccessibilityOptions(const seam::Value& value) {
  const seam::ValueMap& map = value.toMap();
  return {map.value(QStringLiteral("increaseContrast")).isTrue(),
          map.value(QStringLiteral("reduceMotion")).isTrue()};
}

// With motion forced, a host answer of contrast on and motion off gives both on.
AccessibilityOptions mergeAccessibilityOptions(AccessibilityOptions parsed, AccessibilityOptions overrides) {
  return {parsed.increaseContrast || overrides.increaseContrast,
          parsed.reduceMotion || overrides.reduceMotion};
}

AccessibilityOptions accessibilityOverrides(const QString& option) {
  AccessibilityOptions out;
  for (const QString& item : option.split(u',')) {
    const QString name = item.trimmed();
    // Names match exactly and in lower case, and unknown ones are skipped: " contrast ,Motion"
    // turns on contrast alone.
    if (name == QLatin1String("contrast")) out.increaseContrast = true;
    if (name == QLatin1String("motion")) out.reduceMotion = true;
  }
  return out;
}

AccessibilityOptions accessibilityOverrides() {
  return accessibilityOverrides(QStringLiteral(VELODIA_ACCESSIBILITY_OVERRIDES));
}

void AccessibilityNotifier::setValue(AccessibilityOptions value) {
  if (value == value_) return;
  value_ = value;
  Q_EMIT changed();
}

Task<void> listenAccessibility(seam::Messenger* messenger, AccessibilityNotifier* notifier) {
  // The handler may be called after the notifier is gone; the QPointer is null by then, and the
  // call changes nothing.
  QPointer<AccessibilityNotifier> target(notifier);
  seam::MethodChannel(messenger, kAccessibilityChannel)
      .setHandler([target](const seam::MethodCall& call, seam::MethodResult result) {
        if (call.method == QLatin1String("accessibilityChanged") && target)
          target->setValue(
              mergeAccessibilityOptions(parseAccessibilityOptions(call.argument), target->overrides()));
        // Other method names get a success answer too, as does a call that finds no notifier.
        result.success();
      });

  co_await bindTo(notifier);
  try {
    const seam::Value answer = co_await invokeNativeMethod(messenger, kAccessibilityChannel, kAccessibility);
    notifier->setValue(mergeAccessibilityOptions(parseAccessibilityOptions(answer), notifier->overrides()));
  } catch (const MissingPluginException&) {
  } catch (const PlatformException&) {
  }
}

}  // namespace velodia
