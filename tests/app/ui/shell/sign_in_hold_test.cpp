/*
 * Opens dialogs over a real LibraryWindow to check when they appear and what waits for them. The
 * fixture builds the window's services from its own members, with sources that stay still. One
 * test reports another owner's backup while the sign-in dialog is open and counts the flows
 * started before and after it closes; the other two drive ServiceWindowActions with nothing but a
 * shell context. Events are drained between steps so that posted work is done before a check.
 */
#include "app/messages/localization_scope.h"
#include "app/ui/settings/sign_in_dialog.h"
#include "app/ui/shell/library_window.h"
#include "app/ui/shell/service_window_actions.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"

using namespace velodia;
using velodia::testing::drainEvents;
using velodia::testing::StillPlayer;
using velodia::testing::StillSections;
using velodia::testing::StillSongs;
using velodia::testing::stillWindowLayout;

namespace {

class SignInHoldTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1280, 800);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    // Made before the services, which take a plain pointer to it. The fixture keeps ownership.
    layout = stillWindowLayout(clock);
    LibraryWindowServices services;
    services.layout = layout.get();
    // A factory: a call gives a new navigator over the same sections.
    services.sections = [this] { return std::make_shared<SectionNavigator>(sections); };
    services.songsTable = [this] { return std::make_shared<SongsTableController>(songs, settings.access()); };
    services.player = &player;
    services.toaster = &toaster;
    services.clock = &clock;
    services.actions = &actions;
    services.signInDialogOpen = [] { return openSignInDialogCount() > 0; };
    services.otherOwnerFlow = [this] { ++otherOwnerFlows; };
    // The rig's window is the parent and deletes it, so win is a borrowed pointer.
    win = new shell::LibraryWindow(std::move(services), window());
    win->resize(window()->size());
    showWindow();
    drainEvents();
  }
  void TearDown() override {
    // A test may end with its dialog still open, so the layers are closed while the window and the
    // fixture's members exist.
    for (auto* layer : window()->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    drainEvents();
    // Objects passed to deleteLater go when their deferred-delete events are delivered. Sending
    // those here removes them before the rig is torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    KitUiRig::TearDown();
  }

  std::shared_ptr<StillSections> sections = std::make_shared<StillSections>();
  std::shared_ptr<StillSongs> songs = std::make_shared<StillSongs>();
  velodia::testing::FakeShellSettings settings;
  StillPlayer player;
  WindowActions actions;
  harbeck::HbToaster toaster;
  std::unique_ptr<harbeck::HbWindowLayoutController> layout;
  shell::LibraryWindow* win = nullptr;
  int otherOwnerFlows = 0;
};

TEST_F(SignInHoldTest, AnotherAccountsLibraryWaitsUntilTheSignInDialogCloses) {
  // The task finishes when the dialog closes, so it is kept and awaited after the pop.
  Task<bool> dialog = openSignInDialog(window());
  drainEvents();
  WindowBackupSummary summary;
  summary.binding = WindowBackupBinding::otherOwner;
  win->setAccountId(QStringLiteral("acc-2"));
  // With an account set, another owner's backup would start the flow, but the open dialog holds it
  // back.
  win->setBackupSummary(summary);
  EXPECT_EQ(otherOwnerFlows, 0);

  // The value given to pop is the dialog's result, so the task yields false.
  harbeck::HbModalLayer::topOf(window())->pop(false);
  EXPECT_FALSE(velodia::testing::await(dialog));
  drainEvents();
  // The closed dialog is deleted before the check. The flow then runs once, although nothing new
  // has been reported to the window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  drainEvents();
  EXPECT_EQ(otherOwnerFlows, 1);
}

TEST_F(SignInHoldTest, TheProgramsSignInOpensTheDialogOnceOverTheWindow) {
  // The ports stay empty because opening the dialog needs just the context set on the next line.
  ServiceWindowActions program(ServiceWindowActionPorts{});
  program.setShellContext([this]() -> QWidget* { return window(); });
  EXPECT_FALSE(program.signInDialogOpen());
  program.signIn();
  drainEvents();
  EXPECT_TRUE(program.signInDialogOpen());
  // A second request while the dialog is open must not stack another one, hence the single match
  // by object name.
  program.signIn();
  drainEvents();
  EXPECT_EQ(window()->findChildren<harbeck::HbDialog*>("sign-in-dialog").size(), 1);
}

// The window's Help → About reaches the same dialog as the settings' More page.
TEST_F(SignInHoldTest, TheProgramsAboutOpensTheAboutDialogOverTheWindow) {
  ServiceWindowActions program(ServiceWindowActionPorts{});
  program.setShellContext([this]() -> QWidget* { return window(); });
  program.showAbout();
  drainEvents();
  EXPECT_EQ(window()->findChildren<QWidget*>("about-dialog").size(), 1);
}

}  // namespace
