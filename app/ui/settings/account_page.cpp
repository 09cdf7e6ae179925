/*
 * Shows the signed-in account, its sync status and its devices in the settings, and starts
 * sign-in, sign-out, syncing and account deletion. Session and engine signals reach the page state
 * through a sources object; the state keeps copies, emits changed() when one differs, and the
 * page's rebuild() then replaces only the parts whose data changed. Presses on the signed-in page
 * go the other way, through the state or its sources to the session, engine or account actions.
 * Device lists load asynchronously under a generation number that discards superseded results. No
 * content is built until a LocalizationScope exists above the page.
 */
#include "app/ui/settings/account_page.h"

#include "app/messages/avatar_initial.h"

#include "app/cloud/sync/sync_engine.h"
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/date_format.h"
#include "app/messages/localization_scope.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/ui/account/account_actions.h"
#include "app/ui/account/account_photo_view.h"
#include "app/ui/settings/settings_widgets.h"
#include "app/ui/settings/sign_in_dialog.h"
#include "app/ui/shell/account_card.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icon.h"
#include "kits/quillon/ql_typography.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace velodia {

using harbeck::HbButton;
using harbeck::HbButtonKind;
using harbeck::HbFormRow;
using harbeck::HbTextBlock;

namespace {

const QString kAccountPageLogTag = QStringLiteral("conta");

// Follow-ups nobody waits for end quietly.
template <typename T>
void accountPageDetach(Task<T> task, QObject* context) {
  // Both handlers are empty, so a result is dropped and an exception ends here. The generic lambda
  // takes any arguments, which lets the same call serve Task<void> and tasks with a value.
  task.then(
      context, [](auto&&...) {}, [](std::exception_ptr) {});
}

}  // namespace

// Session and engine may each be null: their connections are then skipped, and the methods below
// fall back to a fixed answer or a failed task.
ServiceAccountPageSources::ServiceAccountPageSources(AccountSession* session, SyncEngine* engine,
                                                     AccountActions* actions, harbeck::HbToaster* toaster,
                                                     QObject* parent)
    : AccountPageSources(parent), session_(session), engine_(engine), actions_(actions), toaster_(toaster) {
  if (session) connect(session, &AccountSession::photoRefChanged, this, &AccountPageSources::photoRefChanged);
  // A change of user is passed on as a photo change because photoRef() carries the user as well.
  // When both signals fire for one change, AccountPageState::onPhotoRef() drops the second, as the
  // value is then equal.
  if (session) connect(session, &AccountSession::userChanged, this, &AccountPageSources::photoRefChanged);
  if (engine)
    connect(&engine->statusFeed(), &SyncStatusFeed::statusChanged, this,
            &AccountPageSources::syncStatusChanged);
}

// No session reads as signed out: the state then loads no devices and the page shows its sign-in
// content.
std::optional<AccountPhotoRef> ServiceAccountPageSources::photoRef() const {
  return session_ ? session_->photoRef() : std::nullopt;
}

// Without an engine the page works with a default SyncStatus, which never changes because no
// status signal is connected.
SyncStatus ServiceAccountPageSources::syncStatus() const {
  return engine_ ? engine_->currentStatus() : SyncStatus{};
}

Task<QList<AccountDevice>> ServiceAccountPageSources::listDevices() {
  // A failed task rather than an empty list: the state would show an empty list as "no devices",
  // while a failure leads to the message with the retry button.
  if (!session_) return Task<QList<AccountDevice>>::fromException(std::runtime_error("no session"));
  return session_->listDevices();
}

Task<void> ServiceAccountPageSources::syncNow() {
  return actions_ ? actions_->syncNowAction() : readyTask();
}

Task<bool> ServiceAccountPageSources::confirmAccountSwitch(QWidget* context) {
  return actions_ ? actions_->confirmAccountSwitch(context) : readyTask(true);
}

Task<bool> ServiceAccountPageSources::signOutOtherDevice(QWidget* context, AccountDevice device) {
  // False means that nobody was signed out, so AccountPageState::revoke() leaves the device list
  // as it is.
  return actions_ ? actions_->signOutOtherDevice(context, std::move(device)) : readyTask(false);
}

Task<bool> ServiceAccountPageSources::signOut(QWidget* context) {
  return actions_ ? actions_->signOutFlow(context) : readyTask(false);
}

void ServiceAccountPageSources::setPhotoHidden(bool hidden) {
  if (session_) session_->setPhotoHidden(hidden);
}

Task<QString> ServiceAccountPageSources::deleteAccount(QString confirmation) {
  // The failure ends in AccountPageState::runDelete(), which logs it and shows the error toast
  // instead of the success one.
  if (!engine_) return Task<QString>::fromException(std::runtime_error("no sync engine"));
  return engine_->deleteAccountEngine(std::move(confirmation));
}

void ServiceAccountPageSources::showToast(QWidget* context, const QString& text, bool error) {
  if (toaster_ && context)
    toaster_->showToast(context, text, error ? harbeck::HbToastKind::error : harbeck::HbToastKind::success);
}

// Null without a session, in which case AccountAvatarButton paints the initial itself. The view is
// created without a parent; the button that receives it becomes its parent and so its owner.
QWidget* ServiceAccountPageSources::avatar(int size) {
  return session_ ? new AccountPhotoView(session_.data(), size) : nullptr;
}

// Translates the engine's status into the form that accountCardSubtitle() takes, for the status
// line of buildSync(). The switch has no default: a state added to SyncState leaves w.state at its
// initial value until it gets a case here.
WindowSyncStatus windowSyncStatusOf(const SyncStatus& status) {
  WindowSyncStatus w;
  switch (status.state) {
    case SyncState::off: w.state = WindowSyncState::off; break;
    case SyncState::signedOut: w.state = WindowSyncState::signedOut; break;
    case SyncState::idle: w.state = WindowSyncState::idle; break;
    case SyncState::syncing: w.state = WindowSyncState::syncing; break;
    case SyncState::offline: w.state = WindowSyncState::offline; break;
    case SyncState::needsUpdate: w.state = WindowSyncState::needsUpdate; break;
    case SyncState::error: w.state = WindowSyncState::error; break;
    case SyncState::accountSwitchPending: w.state = WindowSyncState::accountSwitchPending; break;
  }
  w.pending = int(status.pending);
  w.realtime = status.realtime;
  // Left unset when there has been no sync time. The time is in UTC, like the current time that
  // buildSync() passes next to it.
  if (status.lastSyncAtMs) w.lastSyncAt = QDateTime::fromMSecsSinceEpoch(*status.lastSyncAtMs, Qt::UTC);
  if (status.error) w.error = status.error->kind;
  return w;
}

// The description under the sync row's title, or none. With pending = 3 an idle status gives the
// text for 3 changes, pending = 0 gives nothing, and 3 during a pending account switch gives
// nothing either, since the user must decide about the account first.
std::optional<QString> changesToSendText(const SyncStatus& status, const CorvelleSyncLocalizations& sync) {
  if (status.pending < 1 || status.state == SyncState::accountSwitchPending) return std::nullopt;
  return sync.changesToSend(status.pending);
}

// Keeps this app's entries only and puts this device first, then the others by most recent use.
// For example, last-seen times 300, 100 (current) and 200 come out as 100, 300, 200.
QList<AccountDevice> accountPageDevices(const QList<AccountDevice>& devices) {
  QList<AccountDevice> kept;
  for (const AccountDevice& d : devices)
    if (d.appId == kVelodiaAppId) kept << d;
  // The sort is stable, so devices with the same time keep the order they arrived in and rows do
  // not swap places between loads of the same list.
  std::stable_sort(kept.begin(), kept.end(), [](const AccountDevice& a, const AccountDevice& b) {
    if (a.current != b.current) return a.current;
    return a.lastSeenAtMs > b.lastSeenAtMs;
  });
  return kept;
}

// Finds the platform by comparing with devicePlatformName(), so the spellings are kept in one
// place. The match is exact, case included; other text gives nullopt, which callers must handle. A
// new DevicePlatform value has to be added to this list to be recognised.
std::optional<DevicePlatform> parseDevicePlatform(const QString& text) {
  for (DevicePlatform p : {DevicePlatform::android, DevicePlatform::ios, DevicePlatform::macos,
                           DevicePlatform::windows, DevicePlatform::linux_})
    if (devicePlatformName(p) == text) return p;
  return std::nullopt;
}

// An empty optional equals none of the three, so an unknown platform counts as no computer: its
// row gets the phone icon and, if current, the "this device" badge.
bool isComputerPlatform(std::optional<DevicePlatform> platform) {
  return platform == DevicePlatform::macos || platform == DevicePlatform::windows ||
         platform == DevicePlatform::linux_;
}

QString deviceDetailLine(const AccountDevice& device, const CorvelleSyncLocalizations& sync,
                         const VelodiaCoreLocalizations& core, const QString& localeName) {
  // The stored time is in milliseconds since the epoch; it is turned into local time before
  // formatting, so the user reads the date and hour of their own zone.
  const QDateTime seen = QDateTime::fromMSecsSinceEpoch(device.lastSeenAtMs).toLocalTime();
  const QString when = formatDateSkeleton(seen, QStringLiteral("yMd"), localeName) + QLatin1Char(' ') +
                       formatDateSkeleton(seen, QStringLiteral("Hm"), localeName);
  const QString line = sync.deviceSeenOn(when);
  // An unknown platform is treated as android only to reach the default case, where phones too get
  // the "seen on" line without a platform name in front.
  switch (parseDevicePlatform(device.platform).value_or(DevicePlatform::android)) {
    case DevicePlatform::macos: return core.joinWithDot(sync.platformMac(), line);
    case DevicePlatform::windows: return core.joinWithDot(sync.platformWindows(), line);
    case DevicePlatform::linux_: return core.joinWithDot(sync.platformLinux(), line);
    default: return line;
  }
}

// The e-mail gets a line of its own only when a display name exists that is more than spaces.
// Otherwise identity.email stays empty and buildIdentity() shows the title alone.
AccountPageIdentity accountPageIdentity(const AccountUser& user) {
  const bool fromDisplayName = user.displayName && !user.displayName->trimmed().isEmpty();
  AccountPageIdentity identity;
  identity.name = accountCardTitle(WindowAccountUser{user.id, user.displayName, user.email});
  if (fromDisplayName && user.email && !user.email->isEmpty()) identity.email = *user.email;
  return identity;
}

// The text the user has to type before deletion: the e-mail, else the display name, else the first
// eight characters of the id, so "a1b2c3d4e5f6" asks for "a1b2c3d4". This is only for the dialog;
// runDelete() chooses separately what it sends to the service.
QString accountDeletionExpected(const AccountUser& user) {
  if (user.email && !user.email->isEmpty()) return *user.email;
  if (user.displayName && !user.displayName->isEmpty()) return *user.displayName;
  return user.id.left(8);
}

// Letter case and spaces at either end do not count, so " ANA " matches "Ana"; spaces inside the
// text do.
bool accountDeletionMatches(const QString& typed, const QString& expected) {
  return typed.trimmed().toLower() == expected.trimmed().toLower();
}

// ---- state ----------------------------------------------------------------

AccountPageState::AccountPageState(std::shared_ptr<AccountPageSources> sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
  // These copies must be filled before the load at the end of the constructor, because runLoad()
  // looks at photoRef_ to decide whether there is anything to fetch. The two handlers also compare
  // new values with them.
  photoRef_ = sources_->photoRef();
  status_ = sources_->syncStatus();
  connect(sources_.get(), &AccountPageSources::photoRefChanged, this, &AccountPageState::onPhotoRef);
  connect(sources_.get(), &AccountPageSources::syncStatusChanged, this, &AccountPageState::onSyncStatus);
  accountPageDetach(loadDevices(), this);
}

AccountPageState::~AccountPageState() = default;

void AccountPageState::onPhotoRef() {
  std::optional<AccountPhotoRef> next = sources_->photoRef();
  if (next == photoRef_) return;
  // Only a different user id reloads the devices; a new name or a hidden photo just emits
  // changed(). Signing out counts as a different id: the load then clears the list, and its new
  // generation makes a fetch still running for the former account drop its result.
  const std::optional<QString> before = photoRef_ ? std::optional(photoRef_->user.id) : std::nullopt;
  const std::optional<QString> after = next ? std::optional(next->user.id) : std::nullopt;
  photoRef_ = std::move(next);
  Q_EMIT changed();
  if (before != after) accountPageDetach(loadDevices(), this);
}

void AccountPageState::onSyncStatus() {
  SyncStatus next = sources_->syncStatus();
  if (next == status_) return;
  status_ = std::move(next);
  Q_EMIT changed();
}

// Each call supersedes those before it. With loads 1 and 2 under way loadGeneration_ is 2, so load
// 1 stops at the generation check even if it finishes last and cannot overwrite the newer list.
Task<void> AccountPageState::loadDevices() {
  return runLoad(++loadGeneration_);
}

Task<void> AccountPageState::runLoad(int generation) {
  co_await bindTo(this);
  // Signed out there is nothing to fetch; a list or failure left from before is cleared, and
  // changed() is emitted only if there was one.
  if (!photoRef_) {
    if (devices_ || devicesFailed_) {
      devices_.reset();
      devicesFailed_ = false;
      Q_EMIT changed();
    }
    co_return;
  }
  // No list and no failure together mean "loading", for which buildDevices() shows a skeleton.
  // Clearing both here also makes a retry or reload replace the old rows or the error message at
  // once.
  if (devices_ || devicesFailed_) {
    devices_.reset();
    devicesFailed_ = false;
    Q_EMIT changed();
  }
  Task<QList<AccountDevice>> fetching = sources_->listDevices();
  // settle() hands a failure back as a value, and result() throws it inside the try further down.
  // The generation check sits between the two, so the failure of a superseded load is neither
  // logged nor shown.
  Task<Settled<QList<AccountDevice>>> settling = settle(fetching);
  const Settled<QList<AccountDevice>> outcome = co_await settling;
  if (generation != loadGeneration_) co_return;
  std::optional<QList<AccountDevice>> list;
  try {
    list = accountPageDevices(outcome.result());
  } catch (...) {
    logLine(kAccountPageLogTag,
            QStringLiteral("falha ao ler os aparelhos: ") + errorTypeName(std::current_exception()));
  }
  // Only one of the two members ends up set: both were cleared before the fetch, an older load
  // fails the generation check, and a newer one would have made this load stop there.
  if (list) {
    devices_ = std::move(list);
  } else {
    devicesFailed_ = true;
  }
  Q_EMIT changed();
}

Task<void> AccountPageState::syncNow() {
  // While a sync started here is running, a further call ends without starting another.
  if (syncNowBusy_) co_return;
  co_await bindTo(this);
  syncNowBusy_ = true;
  Q_EMIT changed();
  Task<void> syncing = sources_->syncNow();
  Task<Settled<void>> settling = settle(syncing);
  // The outcome is not read, so a failed sync clears the busy flag too and still goes on to reload
  // the devices.
  co_await settling;
  // Cleared and announced before the reload, so the button can be pressed again while the device
  // list is still loading.
  syncNowBusy_ = false;
  Q_EMIT changed();
  Task<void> loading = loadDevices();
  co_await loading;
}

// Neither the answer nor a failure is looked at: the devices are loaded again whatever the user
// decided about the account switch.
Task<void> AccountPageState::resolve(QWidget* context) {
  co_await bindTo(this);
  Task<bool> confirming = sources_->confirmAccountSwitch(context);
  Task<Settled<bool>> settling = settle(confirming);
  co_await settling;
  Task<void> loading = loadDevices();
  co_await loading;
}

// Reloads the list only after a confirmed sign-out. There is no settle() here, so an exception
// leaves through the returned task and the rows stay as they were; the page detaches that task,
// which ends the exception quietly.
Task<void> AccountPageState::revoke(QWidget* context, AccountDevice device) {
  co_await bindTo(this);
  Task<bool> revoking = sources_->signOutOtherDevice(context, std::move(device));
  const bool signedOut = co_await revoking;
  if (!signedOut) co_return;
  Task<void> loading = loadDevices();
  co_await loading;
}

// Takes the wanted value rather than flipping the current one, and does nothing when it already
// holds. photoRef_ is not touched here: the new flag arrives through photoRefChanged and
// onPhotoRef().
void AccountPageState::togglePhotoHidden(bool hidden) {
  if (!photoRef_ || photoRef_->photoHidden == hidden) return;
  sources_->setPhotoHidden(hidden);
}

// The user is copied into the coroutine at the press. The text asked for and the confirmation sent
// therefore belong to the same account, even if photoRef_ changes while the dialog is open.
Task<bool> AccountPageState::deleteAccount(QWidget* context) {
  if (!photoRef_) return readyTask(false);
  return runDelete(QPointer<QWidget>(context), photoRef_->user);
}

// The context is held as a QPointer because the page can be destroyed during any of the waits; it
// is checked again after each one before it is used.
Task<bool> AccountPageState::runDelete(QPointer<QWidget> context, AccountUser user) {
  co_await bindTo(this);
  if (!context) co_return false;
  Task<std::optional<bool>> asking = showAccountDeletionDialog(context, accountDeletionExpected(user));
  const std::optional<bool> answer = co_await asking;
  // Both false and an empty answer, which also comes back when the dialog could not be shown, end
  // here without deleting anything.
  if (answer != true || !context) co_return false;
  // This is the account's own e-mail or full id, not the typed text. A user with only a display
  // name types that name in the dialog, yet the id is what is sent.
  const QString confirmation = user.email && !user.email->isEmpty() ? *user.email : user.id;
  Task<QString> deleting = sources_->deleteAccount(confirmation);
  Task<Settled<QString>> settling = settle(deleting);
  const Settled<QString> outcome = co_await settling;
  bool deleted = true;
  try {
    // Called only because it throws when the deletion failed; the returned string is not used.
    outcome.result();
  } catch (...) {
    logLine(kAccountPageLogTag,
            QStringLiteral("falha ao excluir a conta: ") + errorTypeName(std::current_exception()));
    deleted = false;
  }
  // If the page is gone by now only the toast is left out; the outcome is still logged on failure
  // and returned.
  if (context) {
    const std::shared_ptr<const CorvelleSyncLocalizations> texts = corvelleSyncStringsOf(context);
    sources_->showToast(context, deleted ? texts->accountDeleted() : texts->genericErrorPleaseTryAgain(),
                        !deleted);
  }
  co_return deleted;
}

// ---- deletion dialog --------------------------------------------------------

namespace {

// The dialog's content: the explanation and a field whose text decides whether the delete button
// works. The button is created by the dialog after this body, so setConfirm() has to be called
// once the dialog exists; until then typing has no effect.
class AccountDeletionBody : public QWidget {
 public:
  AccountDeletionBody(const QString& expected, const AppLocalizations& app) : expected_(expected) {
    auto* column = settingsColumn(this);
    column->addWidget(new HbTextBlock(app.deleteAccountDescription(), quillon::bodyTextStyle, 0));
    column->addSpacing(12);
    column->addWidget(new HbTextBlock(app.typeAccountEmailToConfirm(expected), quillon::bodyTextStyle, 0));
    column->addSpacing(8);
    field_ = new harbeck::HbTextField;
    field_->setObjectName(QStringLiteral("account-delete-email"));
    field_->setPlaceholder(app.accountEmail());
    field_->setSemanticsLabel(app.accountEmail());
    field_->setAutofocus(true);
    field_->lineEdit()->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    field_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    field_->setOnChanged([this](const QString&) { refresh(); });
    // Submitting from the keyboard does not go through the button, so the match has to be tested
    // here again. confirm_ is empty until setConfirm() has run.
    field_->setOnSubmitted([this](const QString&) {
      if (matches() && confirm_) confirm_();
    });
    column->addWidget(field_);
  }

  bool matches() const { return accountDeletionMatches(field_->lineEdit()->text(), expected_); }

  // The refresh at the end brings the button in line with the field straight away instead of at
  // the first keystroke.
  void setConfirm(HbButton* button, std::function<void()> confirm) {
    button_ = button;
    confirm_ = std::move(confirm);
    refresh();
  }

 private:
  void refresh() {
    // An empty handler stands for a button that cannot be pressed, as in AccountPage::buildSync().
    // It is set anew on each change of the text, so the button also goes back to that when a
    // matching text is edited.
    if (button_) button_->setOnPressed(matches() ? confirm_ : std::function<void()>());
  }

  QString expected_;
  harbeck::HbTextField* field_;
  QPointer<HbButton> button_;
  std::function<void()> confirm_;
};

}  // namespace

// Asks for the confirming text; true means delete, false means keep. Without a context or a
// language scope above it no dialog appears and the task is ready at once with an empty answer.
Task<std::optional<bool>> showAccountDeletionDialog(QWidget* context, QString expected) {
  const LocalizationScope* scope = context ? LocalizationScope::find(context) : nullptr;
  if (!scope) return readyTask(std::optional<bool>());
  const CorvelleSyncLocalizations& sync = scope->corvelleSync();
  auto* body = new AccountDeletionBody(expected, scope->app());
  // The action handlers go into the config before the dialog exists, so they share this holder,
  // which is filled after the dialog is made. As a QPointer it turns null with the dialog, and a
  // later answer then does nothing.
  auto holder = std::make_shared<QPointer<harbeck::HbDialog>>();
  auto answer = [holder](bool value) {
    if (*holder)
      if (auto* layer = harbeck::HbModalLayer::of(holder->data())) layer->pop(value);
  };
  harbeck::HbDialogConfig config;
  config.title = sync.deleteAccountQuestion();
  config.content = body;
  config.size = harbeck::HbDialogSize::medium;
  config.showCloseButton = true;
  // The delete action gets no handler here; the body supplies it through setConfirm() while the
  // text matches. The order matters: buttons()[0] and buttons()[1] below rely on "keep" being
  // first and "delete" second.
  config.actions = {{sync.keepAccount(), [answer] { answer(false); }, HbButtonKind::secondary, false},
                    {sync.deleteAccountLabel(), {}, HbButtonKind::primary, false}};
  auto* dialog = new harbeck::HbDialog(std::move(config));
  dialog->setObjectName(QStringLiteral("account-delete-dialog"));
  dialog->buttons()[0]->setObjectName(QStringLiteral("account-delete-keep"));
  dialog->buttons()[1]->setObjectName(QStringLiteral("account-delete-confirm"));
  *holder = dialog;
  body->setConfirm(dialog->buttons()[1], [answer] { answer(true); });
  return harbeck::showModal<bool>(context, dialog, {accountDialogBarrier(context), true});
}

// ---- view -------------------------------------------------------------------

namespace {

// "This computer" or "This device" on a tinted pill.
class AccountDeviceBadge : public QWidget {
 public:
  AccountDeviceBadge(const QString& text, QWidget* parent = nullptr) : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("settings-account-device-badge"));
    setAccessibleName(text);
    // Keeps the pill at its size hint, so the device row's layout does not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  const QString& text() const { return text_; }
  QSize sizeHint() const override {
    // The text is drawn centred, so the extra 24 and 8 px become 12 px at each side and 4 px above
    // and below: a text of 80 by 16 px gives a badge of 104 by 24 px.
    const QFontMetrics m(badgeFont());
    return {m.horizontalAdvance(text_) + 24, m.height() + 8};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
    // With high contrast the tint comes from the text colour instead of the accent colour.
    const quillon::QlColor fill =
        scheme.highContrast ? scheme.text.withAlpha(0.12) : scheme.accent.withAlpha(0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(fill.toQColor());
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    p.setPen(scheme.text.toQColor());
    p.setFont(badgeFont());
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  // Used for both measuring and painting; with two different fonts the text would no longer fit
  // the size from sizeHint().
  QFont badgeFont() const {
    QFont f = quillon::kitTextStyle(this, 13, std::nullopt, 500).font;
    return f;
  }
  QString text_;
};

// The avatar inside a pressable control with the kit's focus ring.
class AccountAvatarButton : public harbeck::HbInteractive {
 public:
  static constexpr int kSize = 48;
  // Takes over the avatar by becoming its parent. `avatar` may be null, and then paintSurface()
  // draws `initial` on a filled shape.
  AccountAvatarButton(QWidget* avatar, const QString& initial) : initial_(initial) {
    setFixedSize(kSize, kSize);
    setFocusable(true);
    setIsButton(true);
    setExcludeChildSemantics(true);
    if (avatar) {
      avatar->setParent(this);
      avatar->setGeometry(0, 0, kSize, kSize);
      // The avatar covers the whole button; without this it would receive the mouse events in the
      // button's place.
      avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    hasAvatar_ = avatar != nullptr;
  }

 protected:
  void paintSurface(QPainter& p, harbeck::HbStates states) override {
    const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
    if (!hasAvatar_) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(scheme.accent.toQColor());
      // The corner radius is 2.0 * 48 / 7, about 13.7 px. The floating-point 2.0 matters, as
      // integer arithmetic would cut it to 13. The focus ring below uses the same radius so that
      // it follows this outline.
      p.drawRoundedRect(QRectF(rect()), 2.0 * kSize / 7, 2.0 * kSize / 7);
      p.setPen(scheme.onAccent.toQColor());
      QFont f = quillon::kitTextStyle(this, 20, std::nullopt, 600).font;
      p.setFont(f);
      p.drawText(rect(), Qt::AlignCenter, initial_);
    }
    if (states.testFlag(harbeck::HbState::focused))
      harbeck::paintFocusRing(p, QRectF(rect()), quillon::focusRingDecoration(this, 2.0 * kSize / 7));
  }

 private:
  QString initial_;
  bool hasAvatar_ = false;
};

// Out of the page at once (a button of it may be handling its own click), deleted later.
void accountPageRetire(QWidget* w) {
  w->hide();
  w->setParent(nullptr);
  // Without a parent no other object would delete the widget.
  w->deleteLater();
}

// Puts `next` in place of what `holder` shows, keeping the keyboard focus on
// the control of the same key.
void accountPageReplace(QWidget* holder, QWidget* next) {
  // The object name serves as the key and must be read before the old widgets are retired, since
  // hiding a focused widget takes the focus away. Controls that should keep the focus over a
  // rebuild therefore need the same object name each time.
  QString focusedKey;
  QWidget* focused = QApplication::focusWidget();
  if (focused && holder->isAncestorOf(focused)) focusedKey = focused->objectName();
  // takeAt() hands over the layout item but not its widget, so the item is deleted here and the
  // widget retired separately.
  while (QLayoutItem* item = holder->layout()->takeAt(0)) {
    if (QWidget* w = item->widget()) accountPageRetire(w);
    delete item;
  }
  holder->layout()->addWidget(next);
  next->show();
  if (focusedKey.isEmpty()) return;
  // findChild() searches descendants only, so `next` itself is tested first. If the new part has
  // no control of that name, no focus is set.
  QWidget* same = next->objectName() == focusedKey ? next : next->findChild<QWidget*>(focusedKey);
  if (same) same->setFocus(Qt::OtherFocusReason);
}

}  // namespace

// The state is a child of the page and may have started loading before changed() is connected.
// Nothing is lost by that, because rebuild() reads the state's current values rather than anything
// from the signal.
AccountPage::AccountPage(std::shared_ptr<AccountPageSources> sources, QWidget* parent)
    : QWidget(parent), state_(new AccountPageState(std::move(sources), this)) {
  setObjectName(QStringLiteral("settings-account"));
  settingsColumn(this);
  connect(state_, &AccountPageState::changed, this, &AccountPage::rebuild);
  rebuild();
}

// Retries the first build when the page gets a parent or is polished, as rebuild() in the
// constructor finds no language while the page stands alone. Once content_ exists these events
// change nothing.
bool AccountPage::event(QEvent* event) {
  // Built once a language is found above the page.
  if ((event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) && !content_) rebuild();
  return QWidget::event(event);
}

// Brings the widgets in line with the state and can be called at any time. Signing in or out swaps
// the whole content; otherwise shown_ remembers what each part was built from, and it must be
// updated together with the part.
void AccountPage::rebuild() {
  if (!LocalizationScope::find(this)) return;
  const bool signedIn = state_->photoRef().has_value();
  if (!content_ || signedIn != shown_.signedIn) {
    QWidget* next = signedIn ? buildSignedIn() : buildSignedOut();
    if (content_) accountPageRetire(content_);
    content_ = next;
    layout()->addWidget(next);
    next->show();
    // The new holders are empty, so what the former content showed is forgotten; otherwise a part
    // with unchanged data would be left unbuilt.
    shown_ = Shown{};
    shown_.signedIn = signedIn;
  }
  // The three holders belong to the signed-in content, so they must not be used past this point
  // when signed out.
  if (!signedIn) return;
  // Each part is built again only when what it shows changed: a sync tick
  // keeps the photo, the device rows and the focus where they are.
  const AccountUser& user = state_->photoRef()->user;
  // Compares the user only: a change of the photo flag alone leaves the identity row standing.
  if (shown_.user != user) {
    shown_.user = user;
    accountPageReplace(identityHolder_, buildIdentity());
  }
  const SyncStatus& status = state_->syncStatus();
  if (shown_.status != status || shown_.syncNowBusy != state_->syncNowBusy()) {
    shown_.status = status;
    shown_.syncNowBusy = state_->syncNowBusy();
    accountPageReplace(syncHolder_, buildSync());
  }
  // devicesBuilt is needed because the loading state, with no list and no failure, looks just like
  // a fresh Shown; without the flag the skeleton would not appear on the first build.
  if (!shown_.devicesBuilt || shown_.devices != state_->devices() ||
      shown_.devicesFailed != state_->devicesFailed()) {
    shown_.devicesBuilt = true;
    shown_.devices = state_->devices();
    shown_.devicesFailed = state_->devicesFailed();
    accountPageReplace(devicesHolder_, buildDevices());
  }
}

QWidget* AccountPage::buildSignedOut() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const CorvelleSyncLocalizations& sync = scope->corvelleSync();
  auto* box = new QWidget;
  auto* column = settingsColumn(box);
  column->addWidget(settingsCaption(scope->app().accountSameLibraryPitch()));
  column->addSpacing(12);
  QPointer<AccountPage> self(this);
  auto* signIn = new HbButton(
      sync.signIn(),
      [self] {
        // The page is checked first because it serves as the dialog's context. The result is not
        // used here: a successful sign-in reaches the page through the state's changed() signal.
        if (self) accountPageDetach(openSignInDialog(self), self);
      },
      HbButtonKind::primary);
  signIn->setObjectName(QStringLiteral("settings-account-sign-in"));
  column->addWidget(new HbFormRow(sync.account(), sync.notSignedIn(), settingsTrailing(signIn), 220));
  column->addStretch(1);
  return box;
}

// Builds the fixed frame: headings, explanations and the sign-out and delete rows. The identity,
// sync and device holders stay empty here and are filled by rebuild(), which must run its
// comparisons right afterwards.
QWidget* AccountPage::buildSignedIn() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const CorvelleSyncLocalizations& sync = scope->corvelleSync();
  const AppLocalizations& app = scope->app();
  QPointer<AccountPage> self(this);
  AccountPageState* state = state_;

  auto* box = new QWidget;
  auto* column = settingsColumn(box);

  // Who is signed in.
  identityHolder_ = new QWidget;
  settingsColumn(identityHolder_);
  column->addWidget(identityHolder_);
  column->addSpacing(12);
  column->addWidget(settingsCaption(app.syncExplanation()));

  // Sync: the first section, 16 px below the text rather than a divider.
  column->addSpacing(16);
  column->addWidget(settingsSectionHeading(sync.sync(), false));
  syncHolder_ = new QWidget;
  settingsColumn(syncHolder_);
  column->addWidget(syncHolder_);

  // Devices.
  column->addWidget(settingsSectionHeading(sync.devices()));
  column->addWidget(settingsCaption(sync.devicesExplanation()));
  column->addSpacing(8);
  devicesHolder_ = new QWidget;
  settingsColumn(devicesHolder_);
  column->addWidget(devicesHolder_);

  // This computer.
  column->addWidget(settingsSectionHeading(sync.accountOptions()));
  auto* signOut = new HbButton(
      sync.signOut(),
      [self, state] {
        // Nothing is done with the answer; the page changes over when the session reports that the
        // user is gone.
        if (self) accountPageDetach(state->sources().signOut(self), state);
      },
      HbButtonKind::secondary);
  signOut->setObjectName(QStringLiteral("settings-account-sign-out"));
  column->addWidget(new HbFormRow(app.signOutOfThisComputer(), app.signOutKeepsLocalSongs(),
                                  settingsTrailing(signOut), 220));
  column->addWidget(new SettingsDivider(16));
  auto* remove = new HbButton(
      sync.deleteAccountLabel(),
      [self, state] {
        if (self) accountPageDetach(state->deleteAccount(self), state);
      },
      HbButtonKind::secondary);
  remove->setObjectName(QStringLiteral("settings-account-delete"));
  column->addWidget(new HbFormRow(sync.deleteAccountLabel(), sync.deleteAccountExplanation(),
                                  settingsTrailing(remove), 220));
  column->addStretch(1);
  return box;
}

QWidget* AccountPage::buildIdentity() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const CorvelleSyncLocalizations& sync = scope->corvelleSync();
  const AppLocalizations& app = scope->app();
  // The dereference relies on rebuild() calling this only while a user is signed in.
  const AccountPhotoRef& ref = *state_->photoRef();
  AccountPageState* state = state_;
  auto* box = new QWidget;
  auto* identityRow = new QHBoxLayout(box);
  identityRow->setContentsMargins(0, 0, 0, 0);
  const AccountPageIdentity identity = accountPageIdentity(ref.user);
  identityRow->setSpacing(12);
  // The initial is always passed along but is painted only when the sources return no avatar.
  auto* avatar = new AccountAvatarButton(
      state_->sources().avatar(AccountAvatarButton::kSize),
      upperCaseForLocale(avatarInitial(ref.user.displayName, ref.user.email), app.localeName()));
  avatar->setObjectName(QStringLiteral("settings-account-avatar"));
  avatar->setToolTip(app.showPhotoOrInitial());
  avatar->setSemanticsLabel(sync.profileImage());
  // The photo view follows the session: read the flag at the press.
  avatar->setOnPressed([state] {
    if (state->photoRef()) state->togglePhotoHidden(!state->photoRef()->photoHidden);
  });
  identityRow->addWidget(avatar, 0, Qt::AlignVCenter);
  auto* names = new QWidget;
  auto* namesColumn = settingsColumn(names, 2);
  auto* name = new HbTextBlock(identity.name, quillon::sectionTitleStyle, 1);
  name->setObjectName(QStringLiteral("settings-account-name"));
  namesColumn->addWidget(name);
  if (identity.email) {
    auto* email = new HbTextBlock(*identity.email, quillon::captionTextStyle, 1);
    email->setObjectName(QStringLiteral("settings-account-email"));
    namesColumn->addWidget(email);
  }
  identityRow->addWidget(names, 1, Qt::AlignVCenter);
  return box;
}

// The status line with one button beside it. It is built again for each change of the status or of
// the busy flag, so the values read here need no updating later.
QWidget* AccountPage::buildSync() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const CorvelleSyncLocalizations& sync = scope->corvelleSync();
  const SyncStatus& status = state_->syncStatus();
  QPointer<AccountPage> self(this);
  AccountPageState* state = state_;
  auto* controls = new QWidget;
  auto* wrap = new QHBoxLayout(controls);
  wrap->setContentsMargins(0, 0, 0, 0);
  wrap->setSpacing(12);
  auto* line = new SettingsLiveText(QString(), quillon::captionTextStyle, 2);
  line->setObjectName(QStringLiteral("settings-account-status"));
  line->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(quillon::kitClock().nowMs(), Qt::UTC);
  line->setLiveText(accountCardSubtitle(windowSyncStatusOf(status), sync, now));
  // The line takes the room the button leaves, against the button.
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  wrap->addWidget(line, 1, Qt::AlignVCenter);
  // While an account switch waits for a decision, the button that asks for it takes the place of
  // "sync now".
  if (status.state == SyncState::accountSwitchPending) {
    auto* resolve = new HbButton(
        sync.decideNow(),
        [self, state] {
          if (self) accountPageDetach(state->resolve(self), state);
        },
        HbButtonKind::primary);
    resolve->setObjectName(QStringLiteral("settings-account-resolve"));
    wrap->addWidget(resolve, 0, Qt::AlignVCenter);
  } else {
    // The button stays visible but gets no handler while a sync started here is running, or when
    // the state is needsUpdate.
    const bool enabled = !state_->syncNowBusy() && status.state != SyncState::needsUpdate;
    auto* now =
        new HbButton(sync.syncNowLabel(),
                     enabled ? std::function<void()>([state] { accountPageDetach(state->syncNow(), state); })
                             : std::function<void()>(),
                     HbButtonKind::secondary);
    now->setLeadingIcon(quillon::QlIcons::reload);
    now->setObjectName(QStringLiteral("settings-account-sync-now"));
    wrap->addWidget(now, 0, Qt::AlignVCenter);
  }
  return new HbFormRow(sync.sync(), changesToSendText(status, sync), controls, 220);
}

// Shows one of four things: the failure with a retry, the loading skeleton, the "no devices" text
// or the rows.
QWidget* AccountPage::buildDevices() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const CorvelleSyncLocalizations& sync = scope->corvelleSync();
  const VelodiaCoreLocalizations& core = scope->core();
  AccountPageState* state = state_;
  QPointer<AccountPage> self(this);
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("settings-account-devices"));
  auto* column = settingsColumn(block);
  // Must be tested before the missing list: after a failure devices() is empty as well, and the
  // skeleton would be shown as if the load were still going on.
  if (state_->devicesFailed()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new HbTextBlock(scope->app().couldNotLoadDevices(), quillon::bodyTextStyle, 0), 1);
    auto* retry = new HbButton(
        scope->app().tryAgain(), [state] { accountPageDetach(state->loadDevices(), state); },
        HbButtonKind::secondary);
    retry->setObjectName(QStringLiteral("settings-account-devices-retry"));
    row->addWidget(retry, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return block;
  }
  // A missing list means the answer has not come yet, while an empty one, handled next, means that
  // it held no device of this app.
  if (!state_->devices()) {
    column->addWidget(new harbeck::HbSkeletonList(3));
    return block;
  }
  if (state_->devices()->isEmpty()) {
    column->addWidget(settingsCaption(sync.noDevices()));
    return block;
  }
  const QString localeName = scope->app().localeName();
  for (const AccountDevice& device : *state_->devices()) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("settings-account-device-") + device.id);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(12);
    const std::optional<DevicePlatform> platform = parseDevicePlatform(device.platform);
    const bool computer = isComputerPlatform(platform);
    h->addWidget(new quillon::QlIcon(
                     computer ? quillon::QlIcons::laptop : quillon::QlIcons::smartphoneMobilePhone, 16),
                 0, Qt::AlignVCenter);
    auto* texts = new QWidget;
    auto* v = settingsColumn(texts, 2);
    v->addWidget(new HbTextBlock(
        device.name, [](const QWidget* w) { return quillon::kitTextStyle(w, 14); }, 1));
    v->addWidget(new HbTextBlock(
        deviceDetailLine(device, sync, core, localeName),
        [](const QWidget* w) { return quillon::kitTextStyle(w, 12, quillon::kitThemeOf(w).textSecondary); },
        1));
    h->addWidget(texts, 1);
    // The current device gets a badge and no button here; signing it out is done in the account
    // options below the list.
    if (device.current) {
      h->addWidget(new AccountDeviceBadge(computer ? sync.thisComputer() : sync.thisDevice()), 0,
                   Qt::AlignVCenter);
    } else {
      // The handler holds its own copy of the device, because the list in the state can be
      // replaced while the button still exists.
      auto* revoke = new HbButton(
          sync.signOut(),
          [self, state, device] {
            if (self) accountPageDetach(state->revoke(self, device), state);
          },
          HbButtonKind::secondary);
      // The id makes the name unique, so accountPageReplace() puts the focus back on the button of
      // the same device even if the order of the rows has changed.
      revoke->setObjectName(QStringLiteral("settings-account-revoke-") + device.id);
      // The visible text is the same on each of these buttons; the label adds the device name so
      // that they can be told apart without seeing the row.
      revoke->setSemanticsLabel(core.joinWithDot(sync.signOut(), device.name));
      h->addWidget(revoke, 0, Qt::AlignVCenter);
    }
    column->addWidget(row);
  }
  return block;
}

}  // namespace velodia
