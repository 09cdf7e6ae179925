/*
 * Runs the account dialogs and the work behind them: signing out here or on another device,
 * syncing on demand, and settling what happens when a different account signs in. Each flow is a
 * coroutine that asks through a kit dialog, awaits a service and reports by toast or log. The
 * window can close during a wait, so flows hold it in a QPointer, test it before use and look its
 * texts up again. Work that must outlast the window is bound to the AccountActions object instead.
 * The switching_ flag keeps two library switches from overlapping.
 */
#include "app/ui/account/account_actions.h"

#include "app/cloud/account/account_library_cleaner.h"
#include "app/core/log.h"
#include "app/messages/localization_scope.h"
#include "app/ui/shell/dialog_barrier.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/quillon/ql_color_scheme.h"

namespace velodia {

namespace {

const QString kAccountFlowTag = QStringLiteral("conta");

// Logs what was attempted and the error's type name, not its message.
void logAccountFailure(const QString& what, const std::exception_ptr& error) {
  logLine(kAccountFlowTag, what + errorTypeName(error));
}

// Built on first use and kept until the program ends, so the plain pointer handed out stays valid;
// the three functions below work the same way.
const AppLocalizations* englishAppTexts() {
  static const std::unique_ptr<AppLocalizations> texts =
      lookupAppLocalizations(Locale{QStringLiteral("en"), {}, {}});
  return texts.get();
}
const CorvelleSyncLocalizations* englishSyncTexts() {
  static const std::unique_ptr<CorvelleSyncLocalizations> texts =
      lookupCorvelleSyncLocalizations(Locale{QStringLiteral("en"), {}, {}});
  return texts.get();
}
const VelodiaCoreLocalizations* englishCoreTexts() {
  static const std::unique_ptr<VelodiaCoreLocalizations> texts =
      lookupVelodiaCoreLocalizations(Locale{QStringLiteral("en"), {}, {}});
  return texts.get();
}
const HarbeckLocalizations* englishKitTexts() {
  static const std::unique_ptr<HarbeckLocalizations> texts =
      lookupHarbeckLocalizations(Locale{QStringLiteral("en"), {}, {}});
  return texts.get();
}

}  // namespace

// Falls back to English when there is no widget or no localization scope around it. The result
// holds pointers and owns no texts, which is why flows call this again after a wait rather than
// rely on an earlier result.
AccountTexts accountTextsOf(const QWidget* context) {
  if (const LocalizationScope* scope = context ? LocalizationScope::find(context) : nullptr)
    return {&scope->app(), &scope->corvelleSync(), &scope->core(), &scope->harbeck()};
  return {englishAppTexts(), englishSyncTexts(), englishCoreTexts(), englishKitTexts()};
}

quillon::QlColor accountDialogBarrier(const QWidget* context) {
  return dialogBarrierColor(quillon::kitThemeOf(context));
}

Task<bool> confirmDialog(QWidget* context, QString confirmLabel, QString message, QString title,
                         std::optional<QString> cancelLabel) {
  const AccountTexts texts = accountTextsOf(context);
  std::vector<harbeck::HbKitDialogButton<bool>> buttons{
      {cancelLabel.value_or(texts.kit->cancel()), false, harbeck::HbButtonKind::secondary, false},
      {confirmLabel, true, harbeck::HbButtonKind::primary, true}};
  Task<std::optional<bool>> answer =
      showKitDialog<bool>(context, std::move(buttons), title, harbeck::HbDialogSize::small, true, message);
  const std::optional<bool> pressed = co_await answer;
  // A dialog closed without a button counts as a refusal, the same as the cancel button.
  co_return pressed.value_or(false);
}

AccountActions::AccountActions(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// Does nothing without a toaster or a widget, so callers need not test for the toaster; kind is
// cast straight to HbToastKind and must be one of its values.
void AccountActions::toast(QWidget* context, const QString& message, int kind) {
  if (services_.toaster && context)
    services_.toaster->showToast(context, message, harbeck::HbToastKind(kind));
}

Task<std::optional<UnsentChoice>> AccountActions::showUnsentChoiceDialog(QWidget* context, int count) {
  const AccountTexts texts = accountTextsOf(context);
  std::vector<harbeck::HbKitDialogButton<UnsentChoice>> buttons{
      {texts.kit->cancel(), std::nullopt, harbeck::HbButtonKind::secondary, false},
      {texts.sync->signOutAnyway(), UnsentChoice::discard, harbeck::HbButtonKind::secondary, false},
      {texts.sync->trySendingNow(), UnsentChoice::retry, harbeck::HbButtonKind::primary, true}};
  return showKitDialog<UnsentChoice>(context, std::move(buttons), texts.sync->unsentChanges(),
                                     harbeck::HbDialogSize::medium, true,
                                     texts.sync->unsentChangesBeforeSignOut(count));
}

Task<bool> AccountActions::signOutFlow(QWidget* context) {
  co_await bindTo(context);
  QPointer<QWidget> window(context);
  AccountTexts texts = accountTextsOf(context);
  Task<bool> askTask = confirmDialog(context, texts.sync->signOut(), texts.app->signOutConfirmBody(),
                                     texts.app->signOutConfirmTitle(), texts.sync->staySignedIn());
  const bool confirmed = co_await askTask;
  if (!confirmed || !window) co_return false;

  // Starts false so that the first attempt cannot drop unsent changes; it turns true only on the
  // path where the user chose to discard them.
  bool discard = false;
  // Each pass asks the engine to sign out and leaves the loop unless changes are still unsent.
  // With 3 unsent, choosing retry calls signOutEngine(false) again; if 1 remains, the dialog
  // returns with 1, and discarding then leads to signOutEngine(true).
  for (;;) {
    SignOutResult result;
    try {
      Task<SignOutResult> signOut = services_.sync->signOutEngine(discard);
      result = co_await signOut;
    } catch (...) {
      logAccountFailure(QStringLiteral("falha ao sair: "), std::current_exception());
      if (window) toast(window, accountTextsOf(window).sync->genericErrorPleaseTryAgain(), 2);
      co_return false;
    }
    if (result.status != SignOutStatus::unsentChanges) break;
    if (!window) co_return false;
    Task<std::optional<UnsentChoice>> choiceTask = showUnsentChoiceDialog(window, result.unsent);
    const std::optional<UnsentChoice> choice = co_await choiceTask;
    if (!window || !choice) co_return false;
    // Retrying lets the engine push again before it decides.
    if (*choice == UnsentChoice::retry) continue;
    texts = accountTextsOf(window);
    Task<bool> loseTask = confirmDialog(window, texts.sync->signOutAndLoseThem(),
                                        texts.sync->unsentChangesWillBeLost(result.unsent),
                                        texts.sync->loseChangesQuestion(), texts.sync->goBack());
    // Set before the answer is known, which is harmless: a refusal leaves the whole flow below, so
    // only a confirmed loss reaches the next pass. Going back ends the flow and does not reopen
    // the previous dialog.
    discard = true;
    const bool lose = co_await loseTask;
    if (!lose || !window) co_return false;
  }
  if (window) toast(window, accountTextsOf(window).app->signedOutNotice(), 1);
  // The sign-out has happened by now, so the answer is true even when the window is gone and no
  // toast was shown.
  co_return true;
}

Task<void> AccountActions::syncNowAction() {
  co_await bindTo(this);
  if (!services_.signedIn || !services_.signedIn()) co_return;
  Task<void> sync = services_.sync->syncNow();
  Task<void> cycle = services_.backup->requestBackupCycle(false);
  // Settling turns a failure into a value, so a failed sync does not throw at its co_await and
  // hide the outcome of the backup cycle.
  Task<Settled<void>> syncSettling = settle(sync);
  Task<Settled<void>> cycleSettling = settle(cycle);
  const Settled<void> synced = co_await syncSettling;
  const Settled<void> cycled = co_await cycleSettling;
  for (const Settled<void>* outcome : {&synced, &cycled}) {
    if (!outcome->failed()) continue;
    // Asking a failed outcome for its result rethrows the stored error, which makes it available
    // to std::current_exception(). Each failure is logged separately and none is shown to the
    // user.
    try {
      outcome->result();
    } catch (...) {
      logAccountFailure(QStringLiteral("falha ao sincronizar agora: "), std::current_exception());
    }
  }
}

// Answers whether the sign-in may go on. Without a pending switch it is true at once; otherwise
// the switch is adopted or cancelled in the engine before the answer is given. Errors from the
// engine are not caught here and pass to the awaiting caller.
Task<bool> AccountActions::confirmAccountSwitch(QWidget* context) {
  co_await bindTo(context);
  QPointer<QWidget> window(context);
  Task<std::optional<PendingAccountSwitch>> checkTask = services_.sync->checkAccountSwitch();
  const std::optional<PendingAccountSwitch> pending = co_await checkTask;
  if (!pending) co_return true;
  if (!window) co_return false;
  const AccountTexts texts = accountTextsOf(window);
  // "Keep" in the message is the cancel button.
  Task<bool> askTask = confirmDialog(window, texts.sync->continueAndLoseThem(),
                                     texts.app->previousAccountSettingsUnsent(pending->unsent),
                                     texts.sync->dataFromAnotherAccount(), texts.sync->cancel());
  const bool confirmed = co_await askTask;
  if (confirmed) {
    Task<void> adopt = services_.sync->adoptAccountSwitch();
    co_await adopt;
    co_return true;
  }
  Task<void> cancel = services_.sync->cancelAccountSwitch();
  co_await cancel;
  if (window) toast(window, accountTextsOf(window).sync->signInUndone(), 0);
  co_return false;
}

Task<void> AccountActions::showUpdateNeededDialog(QWidget* context) {
  co_await bindTo(context);
  const AccountTexts texts = accountTextsOf(context);
  std::vector<harbeck::HbKitDialogButton<bool>> buttons{
      {texts.kit->ok(), true, harbeck::HbButtonKind::primary, true}};
  Task<std::optional<bool>> shown =
      showKitDialog<bool>(context, std::move(buttons), texts.sync->updateVelodiaToKeepSyncing(),
                          harbeck::HbDialogSize::small, true, texts.app->appOutdatedSyncStopped());
  // The answer is ignored; waiting only makes the task last until the dialog has closed.
  co_await shown;
}

// The device is taken by value because its id and name are still needed after several waits, when
// the caller's copy may be gone.
Task<bool> AccountActions::signOutOtherDevice(QWidget* context, AccountDevice device) {
  co_await bindTo(context);
  QPointer<QWidget> window(context);
  AccountTexts texts = accountTextsOf(context);
  Task<bool> askTask = confirmDialog(context, texts.sync->signOut(), texts.sync->signOutDeviceExplanation(),
                                     texts.sync->signOutOfDevice(device.name), texts.sync->cancel());
  const bool confirmed = co_await askTask;
  if (!confirmed || !window) co_return false;
  // The request runs to its end even when the page closes meanwhile.
  Task<void> revoke = services_.revokeDevice(device.id);
  Task<Settled<void>> settling = settle(revoke);
  // From here the flow depends on this object and no longer on the window, so a failure is still
  // logged after the page has closed.
  co_await bindTo(this);
  const Settled<void> outcome = co_await settling;
  if (outcome.failed()) {
    try {
      outcome.result();
    } catch (...) {
      logAccountFailure(QStringLiteral("falha ao sair de outro aparelho: "), std::current_exception());
    }
    if (window) toast(window, accountTextsOf(window).sync->genericErrorPleaseTryAgain(), 2);
    co_return false;
  }
  if (window) toast(window, accountTextsOf(window).app->deviceSignedOut(device.name), 1);
  co_return true;
}

// Sets the flag at once and returns a token that clears it when the last copy is released. The
// token points to nothing, but a shared_ptr built with a deleter runs it even for a null pointer.
// The QPointer covers a token that outlives its AccountActions.
std::shared_ptr<void> AccountActions::holdSwitching(AccountActions* actions) {
  actions->switching_ = true;
  QPointer<AccountActions> owner(actions);
  return std::shared_ptr<void>(static_cast<void*>(nullptr), [owner](void*) {
    if (owner) owner->switching_ = false;
  });
}

Task<void> AccountActions::switchLibraryAction(QWidget* context) {
  co_await bindTo(context);
  // Ignores a second request while a switch is running, and any request when the library is not
  // bound to another owner.
  if (switching_ || services_.backup->binding() != BackupBinding::otherOwner) co_return;
  QPointer<QWidget> window(context);
  QPointer<AccountActions> self(this);
  // Held until the switch has ended, also by the part that outlives the
  // window.
  std::shared_ptr<void> hold = holdSwitching(this);
  try {
    Task<LibrarySwitchSummary> summaryTask = services_.cleaner->summarizeLibrarySwitch();
    const LibrarySwitchSummary summary = co_await summaryTask;
    // The binding is tested again because it may have changed while the summary was being made;
    // the dialog would then ask about a switch that no longer applies.
    if (!window || !self || services_.backup->binding() != BackupBinding::otherOwner) co_return;
    const AccountTexts texts = accountTextsOf(window);
    QStringList lines;
    lines.append(summary.ownerHint
                     ? texts.app->songsDownloadedFromNamedAccount(summary.downloaded, *summary.ownerHint)
                     : texts.app->songsDownloadedFromPreviousAccount(summary.downloaded));
    // Added only when there are such songs: with 0 the message is one paragraph, with 3 it is two,
    // separated by a blank line.
    if (summary.folderSongs > 0) lines.append(texts.app->folderSongsStay(summary.folderSongs));
    std::vector<harbeck::HbKitDialogButton<LibrarySwitchChoice>> buttons{
        {texts.app->cancelAndSignOut(), LibrarySwitchChoice::signOut, harbeck::HbButtonKind::secondary,
         false},
        {texts.app->continueButton(), LibrarySwitchChoice::proceed, harbeck::HbButtonKind::primary, false}};
    Task<std::optional<LibrarySwitchChoice>> choiceTask = showKitDialog<LibrarySwitchChoice>(
        window, std::move(buttons), texts.app->anotherAccountsLibrary(), harbeck::HbDialogSize::medium, false,
        lines.join(QStringLiteral("\n\n")));
    const std::optional<LibrarySwitchChoice> choice = co_await choiceTask;
    // A dialog closed without a choice changes nothing, and returning releases the token so the
    // switch can be requested again. The window is not tested here because the chosen work goes on
    // without it.
    if (!choice || !self) co_return;
    Task<void> run = runSwitchChoice(window, *choice, hold);
    co_await run;
  } catch (...) {
    logAccountFailure(QStringLiteral("a troca da biblioteca falhou: "), std::current_exception());
    if (window) toast(window, accountTextsOf(window).app->couldNotSwitchAccounts(), 2);
  }
}

// The window pointer and the token are taken by value so that they live in the coroutine's own
// frame. The token copy keeps switching_ set until this part ends, even if switchLibraryAction()
// has gone by then.
Task<void> AccountActions::runSwitchChoice(QPointer<QWidget> context, LibrarySwitchChoice choice,
                                           std::shared_ptr<void> hold) {
  // The job and what follows it run to their end even when the window goes
  // meanwhile: a library half handed over would be worse.
  co_await bindTo(this);
  try {
    if (choice == LibrarySwitchChoice::proceed) {
      // The job comes before the rebind: if it throws, the rebind is skipped and the backup is not
      // bound to the new user over a library that was not handed over.
      Task<int> job = services_.cleaner->runLibrarySwitchJob();
      const int moved = co_await job;
      Task<void> rebind = services_.backup->rebindBackupToSignedInUser();
      co_await rebind;
      // With 0 songs moved there is nothing to tell, so no toast appears.
      if (context && moved > 0)
        toast(context, accountTextsOf(context).app->songsMovedToThisComputersTrash(moved), 1);
      co_return;
    }
    // The first attempt does not discard anything. If changes are still unsent after it, the
    // second call gives them up without asking again, unlike signOutFlow(), which confirms the
    // loss first.
    Task<SignOutResult> signOut = services_.sync->signOutEngine(false);
    const SignOutResult result = co_await signOut;
    if (result.status == SignOutStatus::unsentChanges) {
      Task<SignOutResult> again = services_.sync->signOutEngine(true);
      co_await again;
    }
  } catch (...) {
    logAccountFailure(QStringLiteral("a troca da biblioteca falhou: "), std::current_exception());
    if (context) toast(context, accountTextsOf(context).app->couldNotSwitchAccounts(), 2);
  }
}

}  // namespace velodia
