#pragma once

#include "host/channel_handler.h"
#include "host/platform/desktop_settings.h"

#include <QObject>
#include <QPointer>

namespace velodia::host {

// "velodia/appearance": the window appearance the App asks for, and the
// desktop's accessibility options, with a notice to the App when they change.
class AppearanceChannel : public QObject, public ChannelHandler {
  Q_OBJECT
 public:
  // `messenger` is the host's end, for the "accessibilityChanged" notices.
  AppearanceChannel(seam::Messenger* messenger, QDBusConnection bus, QObject* parent = nullptr);

  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override;

  // The last appearance asked for: "dark" or "light".
  const QString& appearance() const { return appearance_; }

  static seam::Value toValue(const AccessibilityState& state);

 private:
  QPointer<seam::Messenger> messenger_;
  DesktopSettings settings_;
  QString appearance_ = QStringLiteral("light");
};

}  // namespace velodia::host
