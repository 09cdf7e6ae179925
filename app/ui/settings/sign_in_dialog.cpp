/*
 * Runs one sign-in attempt at a time inside a modal dialog and turns its outcome into either the
 * dialog's answer or a message. openSignInDialog builds the state, the body and the dialog around
 * shared callbacks; a press goes through submit to run, and each change of state makes the body
 * refresh. An empty result keeps the dialog open for another try, while true or false closes it.
 * The open count rises and falls with the state object, and the notifier follows that count
 * through the event loop.
 */
#include "app/ui/settings/sign_in_dialog.h"

#include "app/cloud/account/session_store.h"
#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/ui/account/account_actions.h"
#include "app/ui/settings/release_notes_view.h"
#include "app/ui/settings/settings_widgets.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_platform.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_typography.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velodia {

namespace {

// Kept as a function static, so it is created on first use. It stays empty until a provider is
// installed, and callers test for that.
std::function<SignInDialogServices()>& signInServicesProvider() {
  static std::function<SignInDialogServices()> provider;
  return provider;
}

// The count itself changes at once, so the check against a second dialog reads it and not the
// notifier, which lags behind.
int signInOpenCount = 0;

// The notifier follows the count a turn later, as a dialog's own build does.
void signInPublishOpenLater() {
  // The count is read when the queued call runs, not when it is posted. If one dialog goes and
  // another opens in the same turn (1, 0, 1), both calls read 1 and the notifier emits nothing.
  QMetaObject::invokeMethod(
      &signInDialogOpen(), [] { signInDialogOpen().set(signInOpenCount > 0); }, Qt::QueuedConnection);
}

const QString kSignInLogTag = QStringLiteral("conta");

}  // namespace

void setSignInDialogServices(std::function<SignInDialogServices()> provider) {
  signInServicesProvider() = std::move(provider);
}

void SignInDialogOpen::set(bool value) {
  if (value_ == value) return;
  value_ = value;
  Q_EMIT changed();
}

SignInDialogOpen& signInDialogOpen() {
  static SignInDialogOpen notifier;
  return notifier;
}

int openSignInDialogCount() {
  return signInOpenCount;
}

std::optional<SignInMessage> signInMessageFor(SignInStatus status) {
  switch (status) {
    case SignInStatus::ok: return std::nullopt;
    case SignInStatus::canceled: return SignInMessage::canceled;
    case SignInStatus::notConfigured: return SignInMessage::notConfigured;
    case SignInStatus::offline: return SignInMessage::offline;
    case SignInStatus::failed: return SignInMessage::failed;
  }
  // Reached only by a value outside the enum; it counts as a failure, so the user still gets a
  // message.
  return SignInMessage::failed;
}

QString signInNotAvailableText(const CorvelleSyncLocalizations& sync) {
  return sync.signInNotAvailable(sync.googleProviderName());
}

QString signInMessageText(SignInMessage message, const AppLocalizations& app,
                          const CorvelleSyncLocalizations& sync) {
  switch (message) {
    case SignInMessage::canceled: return sync.signInCanceled();
    case SignInMessage::notConfigured: return signInNotAvailableText(sync);
    case SignInMessage::offline: return sync.noConnectionTryAgainOnline();
    case SignInMessage::failed: return sync.couldNotSignInPleaseTryAgain();
    case SignInMessage::keyringRefused: return app.keyringRequired();
  }
  return sync.couldNotSignInPleaseTryAgain();
}

SignInDialogState::SignInDialogState(SignInDialogServices services, bool onLinux, QObject* parent)
    : QObject(parent), services_(std::move(services)), onLinux_(onLinux) {
  ++signInOpenCount;
  signInPublishOpenLater();
}

SignInDialogState::~SignInDialogState() {
  --signInOpenCount;
  signInPublishOpenLater();
}

Task<std::optional<bool>> SignInDialogState::submit(QWidget* context) {
  // An attempt already running is left alone; the empty answer tells the caller to keep the dialog
  // as it is.
  if (busy_) return readyTask(std::optional<bool>());
  // Set before run starts, so a second press is turned away even before the first wait. The old
  // message goes at the same time, which lets the same failure be announced anew after the next
  // attempt.
  busy_ = true;
  message_.reset();
  Q_EMIT changed();
  return run(QPointer<QWidget>(context));
}

// The context is held weakly because the dialog can be destroyed during either wait; it is checked
// again after each one before an answer is given.
Task<std::optional<bool>> SignInDialogState::run(QPointer<QWidget> context) {
  co_await bindTo(this);
  // Starts as failed, so a missing signIn service or an exception ends in the general failure
  // message without further handling.
  SignInStatus status = SignInStatus::failed;
  bool keyringRefused = false;
  if (services_.signIn) {
    Task<SignInResult> attempt = services_.signIn(services_.google);
    // Settling moves an exception out of the wait and into result(), where the handlers below sort
    // a keyring refusal from other errors.
    Task<Settled<SignInResult>> settling = settle(attempt);
    const Settled<SignInResult> outcome = co_await settling;
    try {
      status = outcome.result().status;
    } catch (const SecureStoreException& e) {
      logLine(kSignInLogTag, QStringLiteral("o cofre da sessão recusou: ") + e.code);
      // A keyring that is there but said no (a password prompt cancelled)
      // needs nothing installed: that is a sign-in to try again.
      keyringRefused = e.code == QLatin1String("no_keyring");
    } catch (...) {
      logLine(kSignInLogTag, QStringLiteral("falha ao entrar: ") + errorTypeName(std::current_exception()));
    }
  }
  if (keyringRefused) {
    busy_ = false;
    // Only Linux gets the text about the keyring; elsewhere the same refusal reads as an ordinary
    // failure.
    message_ = onLinux_ ? SignInMessage::keyringRefused : SignInMessage::failed;
    Q_EMIT changed();
    co_return std::nullopt;
  }
  if (status == SignInStatus::ok) {
    if (!context) co_return std::nullopt;
    // With no switch check installed, a successful sign-in stands by itself. In this whole branch
    // busy_ stays set, so the waiting row remains up while the switch is being settled.
    if (!services_.confirmAccountSwitch) co_return true;
    Task<bool> confirming = services_.confirmAccountSwitch(context);
    Task<Settled<bool>> settlingSwitch = settle(confirming);
    const Settled<bool> switched = co_await settlingSwitch;
    // A check that throws answers false. That is still an answer, so the dialog closes as not
    // signed in instead of offering another try.
    bool stands = false;
    try {
      stands = switched.result();
    } catch (...) {
      logLine(kSignInLogTag, QStringLiteral("falha ao entrar: ") + errorTypeName(std::current_exception()));
    }
    if (!context) co_return std::nullopt;
    co_return stands;
  }
  busy_ = false;
  // The status is not ok here, so there is a message to show, and the idle row returns with it.
  message_ = signInMessageFor(status);
  Q_EMIT changed();
  co_return std::nullopt;
}

// Does not close anything itself: it tells the caller whether it may. While busy the answer is no,
// and the dialog stays until the attempt has ended and a later request finds it idle.
bool SignInDialogState::close() {
  if (!busy_) return true;
  // A sign-in left unfinished in the browser would otherwise hold the dialog
  // open for good: the attempt ends as canceled and the dialog says so.
  if (services_.google) services_.google->cancel();
  return false;
}

namespace {

// The dialog's column: the pitch, the Google button or the waiting row, the
// note, and the message.
class SignInBody : public QWidget {
 public:
  // Builds both the waiting and the idle part once; refresh then only switches their visibility
  // and texts. The closing call to refresh sets the first view, since no change has been signalled
  // yet.
  SignInBody(SignInDialogState* state, std::function<void()> submit, const AppLocalizations& app,
             const CorvelleSyncLocalizations& sync)
      : state_(state), submit_(std::move(submit)), app_(&app), sync_(&sync) {
    auto* column = settingsColumn(this);
    column->addWidget(new harbeck::HbTextBlock(app.accountSameLibraryPitch(), quillon::bodyTextStyle, 0));
    column->addSpacing(16);

    waiting_ = new QWidget;
    waiting_->setObjectName(QStringLiteral("sign-in-waiting"));
    auto* row = new QHBoxLayout(waiting_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* spinner = new ReleaseNotesSpinner(16, 2);
    spinner->setObjectName(QString());
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    waitingText_ = new SettingsLiveText(QString(), quillon::bodyTextStyle, 0);
    row->addWidget(waitingText_, 1);
    // Kept aside because the label is emptied while idle. Going from empty to this text is what
    // makes screen readers announce the wait at each attempt.
    waitingTextValue_ = app.browserOpenedForSignIn();
    column->addWidget(waiting_);

    idle_ = new QWidget;
    auto* idle = settingsColumn(idle_);
    google_ = new harbeck::HbButton(sync.signInWithGoogleLabel(), {}, harbeck::HbButtonKind::secondary);
    google_->setObjectName(QStringLiteral("sign-in-google"));
    google_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    idle->addWidget(google_);
    idle->addSpacing(12);
    const bool mac = harbeck::currentPlatform() == harbeck::HbPlatform::macOS;
    auto* note = new harbeck::HbTextBlock(
        mac ? app.signInWithGoogleMac() : app.signInWithGoogleThisComputer(), quillon::captionTextStyle, 0);
    note->setObjectName(QStringLiteral("sign-in-apple-note"));
    idle->addWidget(note);
    // The 8 px gap lives inside this box, so hiding the box removes the gap along with the text.
    // The message box does the same with its 12 px.
    notAvailable_ = new QWidget;
    auto* na = settingsColumn(notAvailable_);
    na->addSpacing(8);
    na->addWidget(new harbeck::HbTextBlock(signInNotAvailableText(sync), quillon::captionTextStyle, 0));
    idle->addWidget(notAvailable_);
    column->addWidget(idle_);

    messageBox_ = new QWidget;
    auto* mb = settingsColumn(messageBox_);
    mb->addSpacing(12);
    message_ = new SettingsLiveText(QString(), quillon::bodyTextStyle, 0);
    message_->setObjectName(QStringLiteral("sign-in-message"));
    mb->addWidget(message_);
    column->addWidget(messageBox_);

    QObject::connect(state_, &SignInDialogState::changed, this, [this] { refresh(); });
    refresh();
  }

  void refresh() {
    if (!state_) return;
    const bool busy = state_->busy();
    waiting_->setVisible(busy);
    waitingText_->setLiveText(busy ? waitingTextValue_ : QString());
    idle_->setVisible(!busy);
    google_->setLabel(busy ? sync_->signingIn() : sync_->signInWithGoogleLabel());
    // The button gets an empty callback while busy or without a configured provider, so a press
    // has nothing to run.
    google_->setOnPressed(!busy && state_->configured() ? submit_ : std::function<void()>());
    notAvailable_->setVisible(!state_->configured());
    const std::optional<SignInMessage> message = state_->message();
    message_->setLiveText(message ? signInMessageText(*message, *app_, *sync_) : QString());
    messageBox_->setVisible(message.has_value());
    updateGeometry();
    // The content's height changes with the rows shown, so the layer is asked to fit again. There
    // is no layer yet when the constructor calls this.
    if (auto* layer = harbeck::HbModalLayer::of(this)) layer->refit();
  }

 private:
  QPointer<SignInDialogState> state_;
  std::function<void()> submit_;
  // Both localizations are borrowed and must outlive this widget, as refresh reads them at every
  // change.
  const AppLocalizations* app_;
  const CorvelleSyncLocalizations* sync_;
  QWidget* waiting_;
  SettingsLiveText* waitingText_;
  QString waitingTextValue_;
  QWidget* idle_;
  harbeck::HbButton* google_;
  QWidget* notAvailable_;
  QWidget* messageBox_;
  SettingsLiveText* message_;
};

// Closed without an answer counts as not signed in.
Task<bool> signInDialogAnswer(Task<std::optional<bool>> shown) {
  const std::optional<bool> answer = co_await shown;
  co_return answer.value_or(false);
}

}  // namespace

Task<bool> openSignInDialog(QWidget* context) {
  // A caller that comes too late gets false at once and does not wait for the dialog already open.
  if (signInOpenCount > 0 || !context) return readyTask(false);
  const LocalizationScope* scope = LocalizationScope::find(context);
  if (!scope) return readyTask(false);
  // Asked anew at each opening. Without a provider the services are empty, so the dialog opens
  // with its button inert and the note about availability shown.
  SignInDialogServices services =
      signInServicesProvider() ? signInServicesProvider()() : SignInDialogServices{};

  // The callbacks are needed to build the dialog, so they capture this holder and the dialog is
  // put into it afterwards. Until then, and once the dialog is gone, they do nothing.
  auto holder = std::make_shared<QPointer<harbeck::HbDialog>>();
  auto* state =
      new SignInDialogState(std::move(services), harbeck::currentPlatform() == harbeck::HbPlatform::linuxOS);
  QPointer<SignInDialogState> guarded(state);
  auto submit = [holder, guarded] {
    if (!guarded || !*holder) return;
    QPointer<harbeck::HbDialog> dialog = *holder;
    guarded->submit(dialog).then(
        guarded.data(),
        [dialog](const std::optional<bool>& result) {
          // No result means the attempt ended with a message, so the dialog stays. Both true and
          // false close it.
          if (!result || !dialog) return;
          if (auto* layer = harbeck::HbModalLayer::of(dialog)) layer->pop(*result);
        },
        [](std::exception_ptr) {});
  };
  auto cancel = [holder, guarded] {
    if (!guarded || !*holder || !guarded->close()) return;
    if (auto* layer = harbeck::HbModalLayer::of(holder->data())) layer->pop(false);
  };

  harbeck::HbDialogConfig config;
  config.title = scope->app().signInToAccountTitle();
  auto* body = new SignInBody(state, submit, scope->app(), scope->corvelleSync());
  config.content = body;
  config.size = harbeck::HbDialogSize::medium;
  config.showCloseButton = true;
  config.actions = {
      {harbeck::harbeckStringsOf(context).cancel(), cancel, harbeck::HbButtonKind::secondary, false}};
  auto* dialog = new harbeck::HbDialog(std::move(config));
  dialog->setObjectName(QStringLiteral("sign-in-dialog"));
  dialog->buttons()[0]->setObjectName(QStringLiteral("sign-in-cancel"));
  // The dialog owns the state, so destroying the dialog also lowers the open count and allows the
  // next one.
  state->setParent(dialog);
  *holder = dialog;

  harbeck::HbModalLayer* layer = nullptr;
  // showModal fills in layer, which must be set before the dismissal rule below can be attached.
  Task<std::optional<bool>> shown =
      harbeck::showModal<bool>(context, dialog, {accountDialogBarrier(context), false}, &layer);
  // Escape and the close button: refused while busy, which ends the attempt instead.
  layer->setWillPop([guarded] { return !guarded || guarded->close(); });
  return signInDialogAnswer(std::move(shown));
}

}  // namespace velodia
