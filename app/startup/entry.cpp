#include "app/core/log.h"
#include "app/startup/app_root.h"
#include "app/startup/app_services.h"
#include "app/startup/entry_sequence.h"
#include "app/startup/termination_signals.h"
#include "app/ui/shell/library_window.h"
#include "app/ui/shell/window_actions.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace {
QPointer<velodia::AppRoot>& startedRoot() {
  static QPointer<velodia::AppRoot> root;
  return root;
}
// Never destroyed by the exit handlers: the services end in velodiaAppEnd,
// while the program still runs.
std::unique_ptr<velodia::AppServices>& programServices() {
  static auto* services = new std::unique_ptr<velodia::AppServices>();
  return *services;
}
}  // namespace

extern "C" void velodiaAppQuit();

extern "C" int velodiaAppMain(velodia::seam::HostContext* context) {
  using namespace velodia;
  if (!context || !context->messenger || !context->window || !context->content) return 1;
  context->content->setAutoFillBackground(true);
  // A logout, a shutdown or Ctrl+C ends the program as File → Quit does.
  auto* termination = new TerminationSignals(QCoreApplication::instance());
  QObject::connect(termination, &TerminationSignals::quitRequested, QCoreApplication::instance(), [] {
    logLine(QStringLiteral("app"), QStringLiteral("pedido de fim pelo sistema"));
    velodiaAppQuit();
  });
  runEntrySequence(*context, &programServices(), {})
      .then(
          QCoreApplication::instance(), [](AppRoot* root) { startedRoot() = root; },
          [](std::exception_ptr e) {
            // A step that failed on its own ends the start, and the program
            // with it: a window without its services would fail at each click.
            logLine(QStringLiteral("app"),
                    QStringLiteral("a partida falhou (") + errorTypeName(e) + QStringLiteral(")"));
            // Queued: a step can fail before the event loop has begun.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
          });
  return 0;
}

extern "C" void velodiaAppQuit() {
  using namespace velodia;
  // Before the start has built the window there is nothing to settle.
  if (!startedRoot() || !programServices()) {
    QCoreApplication::quit();
    return;
  }
  quitApplication(programServices()->ui.actions.get());
}

extern "C" void velodiaAppEnd() {
  using namespace velodia;
  AppRoot* root = startedRoot();
  startedRoot() = nullptr;
  endApp(programServices(), root);
}
