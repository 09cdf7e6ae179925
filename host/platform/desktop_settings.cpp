/*
 * Mirrors the desktop's contrast and motion settings and turns them into an AccessibilityState. A
 * full read resets the three cached fields and replays the whole ReadAll answer through apply(); a
 * SettingChanged signal sends a single value down the same path. accessibility() derives the
 * options from those fields, so both routes follow one set of rules. Only the signal route emits
 * accessibilityChanged; a read hands its result to the callback alone.
 */
#include "host/platform/desktop_settings.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace velodia::host {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
// A portal that hangs must not hold an answer for long.
constexpr int kReadTimeoutMs = 3000;

using SettingGroups = QMap<QString, QVariantMap>;

// Older portals wrap values in one more variant.
QVariant unwrap(QVariant value) {
  // Each pass peels one layer, so a doubly wrapped value takes two passes and leaves on the third.
  // The bound of four keeps a deeply nested message from holding the loop.
  for (int depth = 0; depth < 4; ++depth) {
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
      value = value.value<QDBusVariant>().variant();
    } else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
      const QDBusArgument arg = value.value<QDBusArgument>();
      // Arrays, structures and other D-Bus types stay as they are; asUint() and the Bool check in
      // apply() then turn them into the default.
      if (arg.currentType() != QDBusArgument::VariantType) break;
      value = qdbus_cast<QDBusVariant>(arg).variant();
    } else {
      break;
    }
  }
  return value;
}

// Only integer types pass, so a string such as "1" or a bool gives nothing and the caller falls
// back to 0.
std::optional<uint> asUint(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong: return v.toUInt();
    default: return std::nullopt;
  }
}

}  // namespace

DesktopSettings::DesktopSettings(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  if (bus_.isConnected())
    // The slot takes the whole message: QtDBus refuses a typed slot here in the
    // program (connect answers false), and a change would never be heard.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChangedMessage(QDBusMessage)));
}

AccessibilityState DesktopSettings::accessibility() const {
  AccessibilityState s;
  s.increaseContrast = contrast_ == 1;
  // Either source is enough: "reduced-motion" at 0 with "enable-animations" false still gives
  // reduceMotion true.
  s.reduceMotion = reducedMotion_ == 1 || !animations_;
  return s;
}

void DesktopSettings::reset() {
  contrast_ = 0;
  reducedMotion_ = 0;
  animations_ = true;
}

void DesktopSettings::apply(const QString& group, const QString& key, const QVariant& raw) {
  const QVariant value = unwrap(raw);
  if (group == kAppearance && key == QLatin1String("contrast")) {
    contrast_ = asUint(value).value_or(0);
  } else if (group == kAppearance && key == QLatin1String("reduced-motion")) {
    reducedMotion_ = asUint(value).value_or(0);
  } else if (group == kGnomeInterface && key == QLatin1String("enable-animations")) {
    // Anything but a real bool counts as animations on, so a malformed value never reduces motion.
    animations_ = value.metaType().id() == QMetaType::Bool ? value.toBool() : true;
  }
}

void DesktopSettings::readAccessibility(std::function<void(AccessibilityState)> done) {
  if (!bus_.isConnected()) {
    reset();
    done(accessibility());
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ReadAll"));
  call << QStringList{kAppearance, kGnomeInterface};
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReadTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    // Clearing first lets a key absent from the answer fall back to its default instead of keeping
    // an old value. A failed call or a timeout therefore reports every option off.
    reset();
    const QDBusMessage reply = w->reply();
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      const auto groups = qdbus_cast<SettingGroups>(reply.arguments().constFirst());
      for (auto g = groups.cbegin(); g != groups.cend(); ++g)
        for (auto k = g->cbegin(); k != g->cend(); ++k) apply(g.key(), k.key(), k.value());
    }
    done(accessibility());
  });
}

void DesktopSettings::onSettingChangedMessage(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  // The signal carries group, key and value; a shorter message would make at(2) read past the
  // list.
  if (args.size() < 3) return;
  onSettingChanged(args.at(0).toString(), args.at(1).toString(), qvariant_cast<QDBusVariant>(args.at(2)));
}

void DesktopSettings::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  // The derived options are compared, not the raw values: contrast going from 0 to 2 changes a
  // field but emits nothing.
  const AccessibilityState before = accessibility();
  apply(group, key, value.variant());
  const AccessibilityState after = accessibility();
  if (after != before) Q_EMIT accessibilityChanged(after);
}

}  // namespace velodia::host
