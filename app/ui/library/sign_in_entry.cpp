/*
 * Runs one sign-in attempt at a time as a coroutine and turns its result into a toast. start()
 * takes the busy flag and launches run(), which announces the browser, awaits the attempt,
 * releases the flag and then reports. Exceptions end inside run() as a message, and nothing is
 * reported once the context widget is gone or hidden.
 */
#include "app/ui/library/sign_in_entry.h"

#include "app/cloud/account/session_store.h"
#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/localization_scope.h"

namespace velodia {

std::optional<QString> signInOutcomeMessage(SignInStatus status, const CorvelleSyncLocalizations& sync) {
  switch (status) {
    case SignInStatus::ok: return std::nullopt;
    case SignInStatus::canceled: return sync.signInCanceled();
    case SignInStatus::notConfigured: return sync.signInNotAvailable(sync.googleProviderName());
    case SignInStatus::offline: return sync.noConnectionTryAgainOnline();
    case SignInStatus::failed: break;
  }
  return sync.couldNotSignInPleaseTryAgain();
}

SignInEntry::SignInEntry(SignIn signIn, QObject* parent) : QObject(parent), signIn_(std::move(signIn)) {}

bool SignInEntry::start(QWidget* context, Toast toast) {
  // Also refuses without a sign-in function or a context, and then leaves the busy flag untouched.
  if (busy_ || !signIn_ || !context) return false;
  busy_ = true;
  run(context, std::move(toast));
  return true;
}

Task<void> SignInEntry::run(QPointer<QWidget> context, Toast toast) {
  co_await bindTo(this);
  if (const LocalizationScope* scope = LocalizationScope::find(context))
    toast(scope->app().browserOpenedForSignIn(), false);
  SignInResult result;
  // Kept apart from the status because a refused secure store gets its own message, outside
  // signInOutcomeMessage().
  bool keyring = false;
  try {
    Task<SignInResult> attempt = signIn_();
    result = co_await attempt;
  } catch (const SecureStoreException& e) {
    logLine(QStringLiteral("conta"), QStringLiteral("o cofre da sessão recusou: ") + e.code);
    keyring = true;
  } catch (...) {
    logLine(QStringLiteral("conta"),
            QStringLiteral("falha ao entrar: ") + errorTypeName(std::current_exception()));
    result.status = SignInStatus::failed;
  }
  // Released before the early returns below, so a closed window cannot leave the entry busy.
  busy_ = false;
  // The window may have gone while the browser was open.
  const LocalizationScope* scope = context ? LocalizationScope::find(context) : nullptr;
  if (!scope || !context->isVisible()) co_return;
  if (keyring) {
    toast(scope->app().keyringRequired(), true);
    co_return;
  }
  if (const std::optional<QString> message = signInOutcomeMessage(result.status, scope->corvelleSync()))
    toast(*message, true);
}

}  // namespace velodia
