#include "host/app_identity.h"

#include "seam/app_identity.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace velodia::host {

QString applicationVersion() {
  return QStringLiteral(VELODIA_VERSION);
}

void applyApplicationIdentity() {
  // The X11 window class is the application name; the desktop file's
  // StartupWMClass names the same.
  QCoreApplication::setApplicationName(QStringLiteral("velodia"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("fernwicks.com"));
  QCoreApplication::setApplicationVersion(applicationVersion());
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Velodia"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(seam::kAppId));
}

QIcon applicationIcon() {
  return QIcon::fromTheme(QString::fromLatin1(seam::kAppId),
                          QIcon(QStringLiteral(":/velodia/host/com.fernwicks.velodia.svg")));
}

}  // namespace velodia::host
