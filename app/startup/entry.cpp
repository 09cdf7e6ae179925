#include "app/core/log.h"
#include "app/startup/entry_sequence.h"
#include "app/startup/service_locator.h"

#include <QCoreApplication>
#include <QWidget>

extern "C" int velodiaAppMain(velodia::seam::HostContext* context) {
  using namespace velodia;
  if (!context || !context->messenger || !context->window || !context->content) return 1;
  context->content->setAutoFillBackground(true);
  runEntrySequence(*context, &ServiceLocator::instance(), {})
      .then(
          QCoreApplication::instance(), [](AppRoot*) {},
          [](std::exception_ptr e) {
            // A step that failed on its own ends the start: the root never runs.
            logLine(QStringLiteral("app"),
                    QStringLiteral("a partida falhou (") + errorTypeName(e) + QStringLiteral(")"));
          });
  return 0;
}
