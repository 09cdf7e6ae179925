#include "app/ui/account/account_actions.h"
#include "app/core/log.h"
#include "tests/app/cloud/flows/account_flow_fakes.h"

using namespace velodia;
using namespace velodia::testing;

namespace {

class AccountActionsTest : public FlowWindowRig {
 protected:
  ScriptedSyncPort sync;
  FakeBackupPort backup;
  bool signedIn = true;
  QStringList logLines;
  std::optional<TaskSource<void>> holdRevoke;
  QStringList revoked;
  std::unique_ptr<AccountActions> actions;

  void SetUp() override {
    FlowWindowRig::SetUp();
    setLogSink([this](const QString& line) { logLines.append(line); });
    backup.sync = &sync;
    AccountActions::Services services;
    services.sync = &sync;
    services.backup = &backup;
    services.toaster = &toaster;
    services.signedIn = [this] { return signedIn; };
    services.revokeDevice = [this](QString id) {
      revoked.append(id);
      return holdRevoke ? holdRevoke->task() : readyTask();
    };
    actions = std::make_unique<AccountActions>(std::move(services));
  }
  void TearDown() override {
    setLogSink({});
    FlowWindowRig::TearDown();
  }
  static SignOutResult unsent(int count) { return {SignOutStatus::unsentChanges, count, true, false}; }
};

TEST_F(AccountActionsTest, TryingAgainOfflineAsksAgainWithTheNewCountAndGoBackKeepsTheAccount) {
  sync.signOutAnswers = {unsent(3), unsent(2)};
  Task<bool> flow = actions->signOutFlow(window());
  EXPECT_EQ(dialogTitle(), "Sign out of your account on this computer?");
  EXPECT_EQ(dialogButtons(), (QStringList{"Stay", "Sign out"}));
  press("Sign out");

  EXPECT_EQ(dialogTitle(), "Unsent changes");
  EXPECT_EQ(dialogBody(),
            "3 changes haven’t been sent yet. Connect to the internet to send them before signing out.");
  EXPECT_EQ(dialogButtons(), (QStringList{"Cancel", "Sign out anyway", "Try sending now"}));
  press("Try sending now");
  EXPECT_EQ(dialogTitle(), "Unsent changes");
  EXPECT_EQ(dialogBody(),
            "2 changes haven’t been sent yet. Connect to the internet to send them before signing out.");

  press("Sign out anyway");
  EXPECT_EQ(dialogTitle(), "Lose the changes?");
  EXPECT_EQ(dialogBody(),
            "2 unsent changes will be lost and can’t be recovered. Everything else stays in your account.");
  press("Go back");
  EXPECT_FALSE(await(flow));
  EXPECT_EQ(sync.signOutDiscards, (QList<bool>{false, false})) << "never asked to discard";
  EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(AccountActionsTest, SignOutEndsByTheAnswerGiven) {
  struct Case {
    const char* name;
    QList<SignOutResult> answers;
    QStringList presses;  // "" is Escape
    bool result;
    QList<bool> discards;
    QStringList toasts;
  };
  const QString done = "You signed out on this computer. Your songs are still here.";
  const Case cases[] = {
      {"stay", {}, {"Stay"}, false, {}, {}},
      {"escape at the first question", {}, {""}, false, {}, {}},
      {"no session still ends signed out",
       {{SignOutStatus::notSignedIn, 0, false, false}},
       {"Sign out"},
       true,
       {false},
       {done}},
      {"nothing unsent", {{SignOutStatus::signedOut, 0, false, true}}, {"Sign out"}, true, {false}, {done}},
      {"escape on the unsent changes", {unsent(1)}, {"Sign out", ""}, false, {false}, {}},
      {"cancel on the unsent changes", {unsent(1)}, {"Sign out", "Cancel"}, false, {false}, {}},
      {"losing them",
       {unsent(1), {SignOutStatus::signedOut, 1, true, true}},
       {"Sign out", "Sign out anyway", "Sign out and lose them"},
       true,
       {false, true},
       {done}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sync.signOutDiscards.clear();
    sync.signOutAnswers =
        c.answers.isEmpty() ? QList<SignOutResult>{{SignOutStatus::signedOut, 0, false, true}} : c.answers;
    for (const harbeck::HbToast& t : toaster.toasts()) toaster.dismissToast(t.id);
    Task<bool> flow = actions->signOutFlow(window());
    for (const QString& p : c.presses) {
      if (p.isEmpty())
        escape();
      else
        press(p);
    }
    EXPECT_EQ(await(flow), c.result);
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(sync.signOutDiscards, c.discards);
    EXPECT_EQ(toastTexts(), c.toasts);
  }
}

TEST_F(AccountActionsTest, AFailedSignOutIsLoggedByTypeAndToldWithTheGenericError) {
  sync.signOutFails = true;
  Task<bool> flow = actions->signOutFlow(window());
  press("Sign out");
  EXPECT_FALSE(await(flow));
  EXPECT_EQ(toastTexts(), QStringList{"That did not work. Please try again."});
  EXPECT_EQ(toastKind("That did not work. Please try again."), harbeck::HbToastKind::error);
  EXPECT_EQ(logLines, QStringList{"conta: falha ao sair: FlowOffline"});
}

TEST_F(AccountActionsTest, SyncNowStartsThePassAndTheBackupCycleTogether) {
  sync.holdSync.emplace();
  Task<void> run = actions->syncNowAction();
  drainEvents();
  EXPECT_EQ(sync.syncs, 1);
  EXPECT_EQ(backup.cycles, QList<bool>{false}) << "a cycle without the force flag";
  EXPECT_TRUE(backup.cycleStartedBeforeSyncEnded);
  EXPECT_FALSE(run.isDone());
  sync.holdSync->setValue();
  await(run);
}

TEST_F(AccountActionsTest, SyncNowLogsEachFailureByTypeAndShowsNothing) {
  sync.syncFails = true;
  backup.cycleFails = true;
  await(actions->syncNowAction());
  EXPECT_EQ(logLines, (QStringList{"conta: falha ao sincronizar agora: FlowOffline",
                                   "conta: falha ao sincronizar agora: logic_error"}));
  EXPECT_TRUE(toastTexts().isEmpty());

  signedIn = false;
  await(actions->syncNowAction());
  EXPECT_EQ(sync.syncs, 1) << "signed out: nothing to sync";
}

TEST_F(AccountActionsTest, AnotherAccountsDataIsAskedAboutEvenWithNothingUnsent) {
  EXPECT_TRUE(await(actions->confirmAccountSwitch(window()))) << "no pending switch: go on";
  EXPECT_FALSE(dialogOpen());

  sync.pending = PendingAccountSwitch{0};
  Task<bool> adopt = actions->confirmAccountSwitch(window());
  EXPECT_EQ(dialogTitle(), "Data from another account");
  EXPECT_EQ(dialogBody(), "No change from the previous account is waiting to upload.");
  EXPECT_EQ(dialogButtons(), (QStringList{"Cancel", "Continue and lose them"}));
  press("Continue and lose them");
  EXPECT_TRUE(await(adopt));
  EXPECT_EQ(sync.adopted, 1);
  EXPECT_TRUE(toastTexts().isEmpty());

  sync.pending = PendingAccountSwitch{2};
  Task<bool> keep = actions->confirmAccountSwitch(window());
  EXPECT_EQ(
      dialogBody(),
      "2 settings changes from the previous account haven't been sent yet. Continuing discards them; Keep "
      "signs this account out of this computer and leaves everything as it was.");
  press("Cancel");
  EXPECT_FALSE(await(keep));
  EXPECT_EQ(sync.cancelled, 1);
  EXPECT_EQ(toastTexts(), QStringList{"Sign-in undone. The other account’s data is still on this device."});
  EXPECT_EQ(toastKind(toastTexts().value(0)), harbeck::HbToastKind::info);
}

TEST_F(AccountActionsTest, TheUpdateNoticeChangesNothing) {
  Task<void> shown = actions->showUpdateNeededDialog(window());
  EXPECT_EQ(dialogTitle(), "Update Velodia to keep syncing.");
  EXPECT_EQ(dialogButtons(), QStringList{"OK"});
  EXPECT_EQ(
      dialogBody(),
      "This version of Velodia is out of date and stopped syncing. Update Velodia to sync again; nothing is "
      "lost in the meantime.");
  press("OK");
  await(shown);
  EXPECT_FALSE(dialogOpen());
}

TEST_F(AccountActionsTest, ADeviceSignedOutAfterItsPageClosedEndsWithoutAToast) {
  AccountDevice phone;
  phone.id = "d1";
  phone.name = "Phone";
  auto* page = new QWidget(window());
  page->show();
  holdRevoke.emplace();
  Task<bool> flow = actions->signOutOtherDevice(page, phone);
  EXPECT_EQ(dialogTitle(), "Sign out of Phone?");
  press("Sign out");
  EXPECT_EQ(revoked, QStringList{"d1"});
  delete page;
  holdRevoke->setValue();
  EXPECT_TRUE(await(flow));
  EXPECT_TRUE(toastTexts().isEmpty());

  holdRevoke.reset();
  Task<bool> again = actions->signOutOtherDevice(window(), phone);
  press("Sign out");
  EXPECT_TRUE(await(again));
  EXPECT_EQ(toastTexts(), QStringList{"Phone was signed out."});
}

}  // namespace
