#include "app/core/log.h"
#include "app/platform/window_service.h"
#include "app/startup/app_root.h"
#include "app/startup/entry_sequence.h"
#include "app/startup/service_locator.h"
#include "app/startup/termination_signals.h"
#include "app/ui/shell/library_window.h"

#include <QCoreApplication>
#include <QWidget>

extern "C" int velodiaAppMain(velodia::seam::HostContext* context) {
  using namespace velodia;
  if (!context || !context->messenger || !context->window || !context->content) return 1;
  context->content->setAutoFillBackground(true);
  // A logout, a shutdown or Ctrl+C ends the program as File → Quit does;
  // before the library window exists, through the same quit of the window
  // service that it uses.
  auto root = std::make_shared<QPointer<AppRoot>>();
  auto* termination = new TerminationSignals(QCoreApplication::instance());
  QObject::connect(termination, &TerminationSignals::quitRequested, QCoreApplication::instance(), [root] {
    logLine(QStringLiteral("app"), QStringLiteral("pedido de fim pelo sistema"));
    if (*root && (*root)->window()) {
      (*root)->window()->runQuit();
      return;
    }
    ServiceLocator::instance().get<WindowService>()->quitApp().then(
        QCoreApplication::instance(), [] {}, [](std::exception_ptr) {});
  });
  runEntrySequence(*context, &ServiceLocator::instance(), {})
      .then(
          QCoreApplication::instance(), [root](AppRoot* started) { *root = started; },
          [](std::exception_ptr e) {
            // A step that failed on its own ends the start: the root never runs.
            logLine(QStringLiteral("app"),
                    QStringLiteral("a partida falhou (") + errorTypeName(e) + QStringLiteral(")"));
          });
  return 0;
}
