#include "host/app_identity.h"
#include "host/command_line.h"
#include "host/host_application.h"

#include <QApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Answered before Qt starts, so they work without a display.
  if (const auto answer = velodia::host::answerCommandLine(arguments)) {
    std::fputs(answer->text.toLocal8Bit().constData(), stdout);
    return answer->exitCode;
  }

  velodia::host::applyApplicationIdentity();
  QApplication app(argc, argv);
  QApplication::setWindowIcon(velodia::host::applicationIcon());
  // Closing the window hides it; the process lives on until Quit.
  app.setQuitOnLastWindowClosed(false);
  // libmpv parses numbers with the C locale.
  std::setlocale(LC_NUMERIC, "C");

  velodia::host::HostApplication host;
  const int early = host.start(app.arguments());
  if (early >= 0) return early;
  return app.exec();
}
