#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

class QDBusMessage;
class QDBusVariant;

namespace velodia::host {

// The accessibility options of the desktop, as the host reports them.
struct AccessibilityState {
  bool increaseContrast = false;
  bool reduceMotion = false;
  bool differentiateWithoutColor = false;  // the desktops offer no such option

  bool operator==(const AccessibilityState&) const = default;
};

// The desktop's appearance and accessibility preferences, read from the
// settings portal (org.freedesktop.portal.Settings). Without a portal every
// option is off.
class DesktopSettings : public QObject {
  Q_OBJECT
 public:
  explicit DesktopSettings(QDBusConnection bus, QObject* parent = nullptr);

  // Reads the portal anew and calls `done` on this object's thread, never from
  // inside the call when a bus is there.
  void readAccessibility(std::function<void(AccessibilityState)> done);

  AccessibilityState accessibility() const;

 Q_SIGNALS:
  // A setting that feeds the options changed on the desktop.
  void accessibilityChanged(velodia::host::AccessibilityState state);

 private Q_SLOTS:
  void onSettingChangedMessage(const QDBusMessage& message);

 private:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
  void apply(const QString& group, const QString& key, const QVariant& value);
  void reset();

  QDBusConnection bus_;
  uint contrast_ = 0;       // org.freedesktop.appearance "contrast": 1 asks for more
  uint reducedMotion_ = 0;  // org.freedesktop.appearance "reduced-motion": 1 asks for less
  bool animations_ = true;  // org.gnome.desktop.interface "enable-animations"
};

}  // namespace velodia::host
