#include "app/core/log.h"
#include "app/startup/app_host.h"
#include "app/startup/native_window_holder.h"
#include "app/startup/settings_store.h"
#include "app/startup/window_service.h"
#include "kits/harbeck/hb_window_layout.h"
#include "seam/native_window.h"

#include <QWidget>

namespace velodia {
namespace {

// The objects of this run that later start-up steps will take over.
struct AppRun {
  std::unique_ptr<NativeWindowHolder> holder;
  std::unique_ptr<WindowService> windowService;
};

AppRun& run() {
  static AppRun r;
  return r;
}

Task<void> start() {
  // The window opens where the user left it.
  const SettingsStore store;
  const harbeck::HbWindowPrefs prefs(store);
  Task<harbeck::HbWindowLayout> layout = prefs.load();
  const harbeck::HbWindowLayout saved = co_await layout;
  run().holder->setUpMainWindow(saved.bounds);
  run().windowService->attachWindowService();
}

}  // namespace
}  // namespace velodia

extern "C" int velodiaAppMain(velodia::seam::HostContext* context) {
  using namespace velodia;
  if (!context || !context->messenger || !context->window || !context->content) return 1;
  AppHost::bind(*context);
  context->content->setAutoFillBackground(true);
  run().holder = std::make_unique<NativeWindowHolder>(context->window, context->messenger);
  run().windowService = std::make_unique<WindowService>(*run().holder);
  start().then(
      QCoreApplication::instance(), [] {},
      [](std::exception_ptr e) {
        logLine(QStringLiteral("janela"),
                QStringLiteral("falha ao abrir (") + errorTypeName(e) + QStringLiteral(")"));
      });
  return 0;
}
