#pragma once

#include "app/startup/app_host.h"
#include "app/startup/app_services.h"
#include "seam/messenger.h"
#include "tests/support/fake_native_window.h"

#include <QWidget>

#include <memory>

namespace velodia::testing {

// The program's services as the start builds them, over a host of their own
// that answers no channel.
struct BuiltServices {
  explicit BuiltServices(StartValues values, OutsideWorld outside = {}) {
    AppHost::bind(seam::HostContext{hub.app(), &window, &content, {}});
    services = std::make_unique<AppServices>(std::move(values), std::move(outside));
  }
  AppServices* operator->() const { return services.get(); }

  seam::MessageHub hub;
  FakeNativeWindow window;
  QWidget content;
  std::unique_ptr<AppServices> services;
};

}  // namespace velodia::testing
