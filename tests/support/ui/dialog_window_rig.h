#pragma once

// A shown window of 1000 x 800 in English for tests of the in-window dialogs:
// the dialog on top is at hand, and the ones a test leaves open are closed
// before the window goes.

#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"

namespace velodia::testing {

class DialogWindowRig : public KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1000, 800);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    showWindow();
  }
  void TearDown() override {
    for (auto* layer : window()->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    drainEvents();
    KitUiRig::TearDown();
  }
  harbeck::HbModalLayer* topLayer() { return harbeck::HbModalLayer::topOf(window()); }
};

}  // namespace velodia::testing
