#include "host/host_application.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("velodia"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velodia"));
  QApplication::setOrganizationDomain(QStringLiteral("fernwicks.com"));
  QApplication::setDesktopFileName(QStringLiteral("com.fernwicks.velodia"));
  QApplication app(argc, argv);
  // Closing the window hides it; the process lives on until Quit.
  app.setQuitOnLastWindowClosed(false);
  // libmpv parses numbers with the C locale.
  std::setlocale(LC_NUMERIC, "C");

  velodia::host::HostApplication host;
  const int early = host.start(app.arguments());
  if (early >= 0) return early;
  return app.exec();
}
