/*
 * Shows the account and its sync state as one button in the sidebar, with a menu behind it. Status
 * changes from WindowActions pass through HomeSyncStatus, which holds short syncs back and keeps a
 * shown one up for a minimum time, so the card does not flicker. What it decides to show, or a
 * change of account, makes the card replace its button. The menu follows the shown status too, not
 * the latest one received.
 */
#include "app/ui/shell/account_card.h"

#include "app/core/clock.h"
#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/ui/shell/window_menus.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_sidebar.h"
#include "kits/quillon/ql_icons.h"

#include <QVBoxLayout>

namespace velodia {

// A name with visible characters wins, then the email. A name of blanks only comes after the email
// but before the id, of which the first 8 characters are used.
QString accountCardTitle(const WindowAccountUser& user) {
  if (user.displayName && !user.displayName->trimmed().isEmpty()) return user.displayName->trimmed();
  if (user.email && !user.email->isEmpty()) return *user.email;
  if (user.displayName && !user.displayName->isEmpty()) return *user.displayName;
  return user.id.left(8);
}

QString accountCardSubtitle(const WindowSyncStatus& status, const CorvelleSyncLocalizations& sync,
                            const QDateTime& now) {
  switch (status.state) {
    case WindowSyncState::off:
    case WindowSyncState::signedOut: return sync.signIn();
    case WindowSyncState::idle: {
      if (!status.lastSyncAt) return sync.notSyncedYet();
      const qint64 elapsed = status.lastSyncAt->msecsTo(now);
      constexpr qint64 minute = 60'000, hour = 60 * minute, day = 24 * hour;
      // A last sync later than now gives a negative span and also lands here. Further on, division
      // drops the remainder: 90 minutes reads as 1 hour and 47 hours as 1 day.
      if (elapsed < minute) return sync.syncedJustNow();
      if (elapsed < hour) return sync.syncedMinutesAgo(elapsed / minute);
      if (elapsed >= day) return sync.syncedDaysAgo(elapsed / day);
      return sync.syncedHoursAgo(elapsed / hour);
    }
    case WindowSyncState::syncing: return sync.syncing();
    case WindowSyncState::offline: return sync.noConnectionWillSync();
    case WindowSyncState::needsUpdate: return sync.updateVelodiaToKeepSyncing();
    case WindowSyncState::error: return sync.syncFailedWillRetry();
    case WindowSyncState::accountSwitchPending: return sync.waitingForOtherAccountConfirmation();
  }
  return QString();
}

HomeSyncStatus::HomeSyncStatus(Clock* clock, WindowSyncStatus initial, QObject* parent)
    : QObject(parent), clock_(clock), latest_(std::move(initial)) {
  // Set here because a first status of syncing only starts the delay and does not reach show(),
  // which would otherwise work this out.
  value_.canRefresh = latest_.state != WindowSyncState::off && latest_.state != WindowSyncState::signedOut;
  onStatus(latest_);
}

HomeSyncStatus::~HomeSyncStatus() {
  dispose();
}

// The timer callbacks capture this, so their handles are dropped before the object goes. Later
// statuses are ignored.
void HomeSyncStatus::dispose() {
  disposed_ = true;
  showDelay_.reset();
  minimumShown_.reset();
}

void HomeSyncStatus::onStatus(const WindowSyncStatus& status) {
  if (disposed_) return;
  latest_ = status;
  decide();
}

// Runs after each status and each timer, always from latest_. A sync must last kShowDelayMs to
// appear, and once shown stays for at least kMinimumShownMs unless a state needing attention
// replaces it.
void HomeSyncStatus::decide() {
  const WindowSyncStatus& s = latest_;
  const bool syncingShown = value_.shown && value_.shown->state == WindowSyncState::syncing;
  if (s.state != WindowSyncState::syncing) {
    // The sync is over, so a pending delay is cancelled and the next sync has to wait its full
    // time again.
    showDelay_.reset();
    delayElapsed_ = false;
    switch (s.state) {
      case WindowSyncState::offline:
      case WindowSyncState::error:
      case WindowSyncState::needsUpdate:
      case WindowSyncState::accountSwitchPending:
        // These states matter more than a steady display: they replace a shown sync at once, even
        // within its minimum time.
        minimumShown_.reset();
        show(s);
        return;
      default:
        // The minimum display's end decides again.
        if (syncingShown && minimumShown_) return;
        minimumShown_.reset();
        show(std::nullopt);
        return;
    }
  }
  // Covers a sync that resumes while the earlier one is still held on screen: it carries on
  // without a new delay.
  if (syncingShown) {
    show(s);
    return;
  }
  if (delayElapsed_) {
    showDelay_.reset();
    minimumShown_ = clock_->startTimer(kMinimumShownMs, [this] {
      // Cleared before deciding, because decide() takes a set handle to mean that the minimum time
      // is still running. If the sync has ended meanwhile, this call is what removes it.
      minimumShown_.reset();
      decide();
    });
    show(s);
    return;
  }
  // Repeated syncing statuses must not restart the delay, or frequent progress could keep the sync
  // hidden. Until it elapses the previous display stays, such as an earlier error.
  if (!showDelay_)
    showDelay_ = clock_->startTimer(kShowDelayMs, [this] {
      showDelay_.reset();
      delayElapsed_ = true;
      decide();
    });
}

void HomeSyncStatus::show(std::optional<WindowSyncStatus> shown) {
  HomeSyncStatusValue next;
  next.shown = std::move(shown);
  next.canRefresh = latest_.state != WindowSyncState::off && latest_.state != WindowSyncState::signedOut;
  // Listeners hear only real changes, which spares the card a new button for each repeated status.
  if (next.shown == value_.shown && next.canRefresh == value_.canRefresh) return;
  value_ = std::move(next);
  Q_EMIT changed();
}

AccountCard::AccountCard(WindowActions* actions, Clock* clock, AccountCardCommands commands,
                         std::function<QWidget*()> avatar, QWidget* parent)
    : QWidget(parent),
      actions_(actions),
      clock_(clock),
      commands_(std::move(commands)),
      avatar_(std::move(avatar)) {
  setObjectName(QStringLiteral("sidebar-account-card-host"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 8);
  layout->setSpacing(0);
  // Without actions there is no status and no user, so the card stays a plain sign-in button.
  if (actions_) {
    status_ = new HomeSyncStatus(clock_, actions_->syncStatus(), this);
    connect(actions_, &WindowActions::syncStatusChanged, this,
            [this] { status_->onStatus(actions_->syncStatus()); });
    connect(actions_, &WindowActions::accountChanged, this, &AccountCard::rebuild);
    connect(status_, &HomeSyncStatus::changed, this, &AccountCard::rebuild);
  }
  rebuild();
}

harbeck::HbMenuEntries AccountCard::menuEntries() const {
  const LocalizationScope* scope = LocalizationScope::find(this);
  harbeck::HbMenuEntries entries;
  if (!scope || !actions_) return entries;
  const CorvelleSyncLocalizations& sync = scope->corvelleSync();
  const std::optional<WindowSyncStatus> shown = status_ ? status_->value().shown : std::nullopt;
  // The entries can outlive the actions object, so each callback holds it weakly and checks it
  // when chosen.
  QPointer<WindowActions> actions = actions_;
  if (shown && shown->state == WindowSyncState::accountSwitchPending) {
    entries.emplace_back(harbeck::HbMenuItem{sync.decideNow(),
                                             [actions] {
                                               if (actions) actions->confirmAccountSwitch();
                                             },
                                             std::nullopt, std::nullopt, std::nullopt});
    entries.emplace_back(harbeck::HbMenuDivider{});
  }
  if (shown && shown->state == WindowSyncState::needsUpdate) {
    entries.emplace_back(harbeck::HbMenuItem{sync.updateApp(),
                                             [actions] {
                                               if (actions) actions->showUpdateDialog();
                                             },
                                             std::nullopt, std::nullopt, std::nullopt});
    entries.emplace_back(harbeck::HbMenuDivider{});
  }
  entries.emplace_back(harbeck::HbMenuItem{sync.syncNowLabel(),
                                           [actions] {
                                             if (actions) actions->requestSync();
                                           },
                                           windowkeys::syncNow(), quillon::QlIcons::reload, std::nullopt});
  entries.emplace_back(harbeck::HbMenuItem{sync.accountOptions(), commands_.openAccountSettings, std::nullopt,
                                           quillon::QlIcons::person, std::nullopt});
  entries.emplace_back(harbeck::HbMenuItem{scope->app().settingsEllipsis(), commands_.openSettings,
                                           windowkeys::settings(), quillon::QlIcons::settings2,
                                           std::nullopt});
  entries.emplace_back(harbeck::HbMenuDivider{});
  entries.emplace_back(harbeck::HbMenuItem{sync.signOut(),
                                           [actions] {
                                             if (actions) actions->signOut();
                                           },
                                           std::nullopt, std::nullopt, std::nullopt});
  return entries;
}

void AccountCard::rebuild() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const std::optional<WindowAccountUser> user = actions_ ? actions_->accountUser() : std::nullopt;
  if (button_) {
    // The old button leaves the view at once but is deleted later, so that a handler of its own
    // still running can finish first.
    button_->hide();
    button_->setParent(nullptr);
    button_->deleteLater();
  }
  button_ = nullptr;
  subtitle_.reset();
  QWidget* avatar = nullptr;
  std::function<void(QPoint)> open;
  harbeck::HbMenuEntries menu;
  if (!user) {
    // Before a localization scope can be found the title is empty.
    title_ = scope ? scope->corvelleSync().signIn() : QString();
    QPointer<WindowActions> actions = actions_;
    open = [actions](QPoint) {
      // A second sign-in dialog is refused.
      if (actions && !actions->signInDialogOpen()) actions->signIn();
    };
  } else {
    title_ = accountCardTitle(*user);
    // A quiet account has nothing shown, and then the card has no subtitle. The time is taken at
    // the rebuild and does not advance between rebuilds.
    if (status_ && status_->value().shown && scope)
      subtitle_ = accountCardSubtitle(*status_->value().shown, scope->corvelleSync(),
                                      QDateTime::fromMSecsSinceEpoch(clock_->nowMs(), Qt::UTC));
    avatar = avatar_ ? avatar_() : nullptr;
    // The entries are built again on opening, so the menu reflects the status shown at that
    // moment.
    open = [this](QPoint global) { harbeck::showContextMenu(this, menuEntries(), global); };
    menu = menuEntries();
  }
  auto* button = new harbeck::HbAvatarButton(title_, subtitle_, avatar, open, std::move(menu), this);
  button->setObjectName(QStringLiteral("sidebar-account-card"));
  // Title and subtitle are joined, so screen readers get the sync state together with the account.
  button->setAccessibleName(subtitle_ ? title_ + QStringLiteral(", ") + *subtitle_ : title_);
  layout()->addWidget(button);
  button_ = button;
}

}  // namespace velodia
