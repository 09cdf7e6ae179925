#pragma once

#include "app/core/task.h"
#include "seam/value.h"

#include <QObject>
#include <QString>

namespace velodia::seam {
class Messenger;
}

namespace velodia {

struct AccessibilityOptions {
  bool increaseContrast = false;
  bool reduceMotion = false;

  bool operator==(const AccessibilityOptions&) const = default;
};

// Only an exact boolean true turns an option on; anything but a map is empty.
AccessibilityOptions parseAccessibilityOptions(const seam::Value& value);
// Each option is on when either side says so.
AccessibilityOptions mergeAccessibilityOptions(AccessibilityOptions parsed, AccessibilityOptions overrides);
// Reads a comma-separated list: "contrast" forces more contrast, "motion" less motion.
AccessibilityOptions accessibilityOverrides(const QString& option);
// The overrides this build was made with (VELODIA_ACCESSIBILITY_OVERRIDES, empty by default).
AccessibilityOptions accessibilityOverrides();

// The accessibility options the App follows, with the overrides it was built with.
class AccessibilityNotifier : public QObject {
  Q_OBJECT
 public:
  // Starts with the overrides as its value.
  explicit AccessibilityNotifier(AccessibilityOptions overrides, QObject* parent = nullptr)
      : QObject(parent), value_(overrides), overrides_(overrides) {}

  AccessibilityOptions value() const { return value_; }
  AccessibilityOptions overrides() const { return overrides_; }
  // Emits changed() only when the value differs.
  void setValue(AccessibilityOptions value);

 Q_SIGNALS:
  void changed();

 private:
  AccessibilityOptions value_;
  AccessibilityOptions overrides_;
};

// Follows the host's options: installs the App's handler of
// "velodia/appearance" for "accessibilityChanged", then asks once. The task ends
// after that first answer; failures leave the value as it was.
Task<void> listenAccessibility(seam::Messenger* messenger, AccessibilityNotifier* notifier);

}  // namespace velodia
