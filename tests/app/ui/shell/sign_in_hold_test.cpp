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

namespace {

class HoldSections : public SectionSources {
 public:
  Task<std::optional<QString>> readSection() override { return readyTask(std::optional<QString>()); }
  Task<void> writeSection(QString) override { return readyTask(); }
  Task<QList<LibraryRoot>> currentRoots() override { return readyTask(QList<LibraryRoot>()); }
  void follow() override {}
  void stopFollowing() override {}
};

class HoldSongs : public SongsTableSources {
 public:
  ImportState currentImportState() const override { return {}; }
  void follow() override {}
  void stopFollowing() override {}
};

class HoldPlayer : public WindowPlayer {
 public:
  PlayerMirror mirror() const override { return {}; }
  Task<void> playSource(PlaySource, SongIds, std::optional<int>, std::optional<bool>) override {
    return readyTask();
  }
  Task<void> appendToQueue(SongIds) override { return readyTask(); }
  Task<void> insertIntoQueue(int, SongIds) override { return readyTask(); }
  Task<void> playNext(SongIds) override { return readyTask(); }
  Task<void> togglePlayPause() override { return readyTask(); }
  Task<void> toggleShuffle() override { return readyTask(); }
};

class SignInHoldTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1280, 800);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    layout = std::make_unique<harbeck::HbWindowLayoutController>(
        harbeck::HbWindowPrefs({[](QString) { return readyTask(std::optional<QString>()); },
                                [](QString, QString) { return readyTask(); }}),
        harbeck::HbWindowLayout{}, clock);
    LibraryWindowServices services;
    services.layout = layout.get();
    services.sections = [this] { return std::make_shared<SectionNavigator>(sections); };
    services.songsTable = [this] { return std::make_shared<SongsTableController>(songs, settings.access()); };
    services.player = &player;
    services.toaster = &toaster;
    services.clock = &clock;
    services.actions = &actions;
    services.signInDialogOpen = [] { return openSignInDialogCount() > 0; };
    services.otherOwnerFlow = [this] { ++otherOwnerFlows; };
    win = new shell::LibraryWindow(std::move(services), window());
    win->resize(window()->size());
    showWindow();
    drainEvents();
  }
  void TearDown() override {
    for (auto* layer : window()->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    KitUiRig::TearDown();
  }

  std::shared_ptr<HoldSections> sections = std::make_shared<HoldSections>();
  std::shared_ptr<HoldSongs> songs = std::make_shared<HoldSongs>();
  velodia::testing::FakeShellSettings settings;
  HoldPlayer player;
  WindowActions actions;
  harbeck::HbToaster toaster;
  std::unique_ptr<harbeck::HbWindowLayoutController> layout;
  shell::LibraryWindow* win = nullptr;
  int otherOwnerFlows = 0;
};

TEST_F(SignInHoldTest, AnotherAccountsLibraryWaitsUntilTheSignInDialogCloses) {
  Task<bool> dialog = openSignInDialog(window());
  drainEvents();
  WindowBackupSummary summary;
  summary.binding = WindowBackupBinding::otherOwner;
  win->setAccountId(QStringLiteral("acc-2"));
  win->setBackupSummary(summary);
  EXPECT_EQ(otherOwnerFlows, 0);

  harbeck::HbModalLayer::topOf(window())->pop(false);
  EXPECT_FALSE(velodia::testing::await(dialog));
  drainEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  drainEvents();
  EXPECT_EQ(otherOwnerFlows, 1);
}

TEST_F(SignInHoldTest, TheProgramsSignInOpensTheDialogOnceOverTheWindow) {
  ServiceWindowActions program(ServiceWindowActionPorts{});
  program.setShellContext([this]() -> QWidget* { return window(); });
  EXPECT_FALSE(program.signInDialogOpen());
  program.signIn();
  drainEvents();
  EXPECT_TRUE(program.signInDialogOpen());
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
