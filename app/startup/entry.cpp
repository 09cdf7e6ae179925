#include "app/startup/app_host.h"
#include "seam/method_channel.h"
#include "seam/native_window.h"

#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace velodia {
namespace {

// Opens the main window at its default place. Close hides it; "reopen" from the
// host brings it back.
void setUpWindow(seam::NativeWindow* window) {
  window->setTitle(QStringLiteral("Velodia"));
  window->setMinimumSize({900, 600});
  window->setSize({1280, 820});
  window->center();
  window->setEventListener(
      [window](const seam::NativeWindowEvent& event, std::shared_ptr<seam::NativeWindowDelivery> delivery) {
        if (event.kind == seam::NativeWindowEvent::CloseRequest) {
          window->hide();
          window->cancelClose(event.request);
        }
        delivery->complete(true);
      });
  seam::MethodChannel(AppHost::messenger(), QStringLiteral("harbeck/window"))
      .setHandler([window](const seam::MethodCall& call, seam::MethodResult) {
        if (call.method == QLatin1String("reopen")) {
          window->show();
          window->focus();
        }
      });
  window->show();
  window->focus();
}

}  // namespace
}  // namespace velodia

extern "C" int velodiaAppMain(velodia::seam::HostContext* context) {
  if (!context || !context->messenger || !context->window || !context->content) return 1;
  velodia::AppHost::bind(*context);
  QWidget* content = context->content;
  content->setAutoFillBackground(true);
  velodia::setUpWindow(context->window);
  return 0;
}
