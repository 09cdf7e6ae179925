/*
 * Turns each engine status into what the account card shows, with two timers that keep short
 * passes from flickering. The constructor takes the feed's current status and recomputes once;
 * later feed signals and both timer callbacks run recompute() again on latest_. Each timer
 * callback first clears its own pointer, because recompute() reads a null pointer as a timer that
 * is not running. After dispose() the value no longer changes.
 */
#include "app/cloud/sync/home_sync_status_model.h"

namespace velodia {

QString HomeSyncStatusValue::debugText() const {
  return QStringLiteral("HomeSyncStatusValue(shown: ") +
         (shown ? syncStateDebugText(shown->state) : QStringLiteral("null")) +
         QStringLiteral(", canRefresh: ") + (canRefresh ? QStringLiteral("true") : QStringLiteral("false")) +
         QStringLiteral(", pulled: ") + (pulled ? QStringLiteral("true") : QStringLiteral("false")) +
         QLatin1Char(')');
}

HomeSyncStatusModel::HomeSyncStatusModel(SyncStatusFeed& feed, Clock& clock, QObject* parent)
    : QObject(parent), feed_(&feed), clock_(&clock), latest_(feed.current()) {
  subscription_ = connect(feed_, &SyncStatusFeed::statusChanged, this, [this] {
    if (disposed_) return;
    latest_ = feed_->current();
    recompute();
  });
  recompute();
}

HomeSyncStatusModel::~HomeSyncStatusModel() = default;

void HomeSyncStatusModel::dispose() {
  disposed_ = true;
  delayTimer_.reset();
  holdTimer_.reset();
  disconnect(subscription_);
}

void HomeSyncStatusModel::recompute() {
  if (disposed_) return;
  const SyncStatus& s = latest_;
  const bool syncingShown = value_.shown && value_.shown->state == SyncState::syncing;
  std::optional<SyncStatus> shown = value_.shown;
  if (s.state != SyncState::syncing) {
    delayTimer_.reset();
    delayElapsed_ = false;
    switch (s.state) {
      case SyncState::offline:
      case SyncState::error:
      case SyncState::needsUpdate:
      case SyncState::accountSwitchPending:
        holdTimer_.reset();
        shown = s;
        break;
      default:
        // A pass that ends during the hold leaves the card on syncing: shown at 500 ms with idle
        // arriving at 700 ms, it is cleared by the hold timer at about 1,500 ms.
        if (!(syncingShown && holdTimer_)) {
          holdTimer_.reset();
          shown.reset();
        }
        break;
    }
  } else if (syncingShown) {
    // Once syncing shows, further syncing updates replace the status without restarting the hold.
    shown = s;
  } else if (delayElapsed_) {
    delayTimer_.reset();
    holdTimer_ = clock_->startTimer(kHoldMs, [this] {
      holdTimer_.reset();
      recompute();
    });
    shown = s;
  } else if (!delayTimer_) {
    delayTimer_ = clock_->startTimer(kSyncingDelayMs, [this] {
      delayTimer_.reset();
      if (disposed_) return;
      delayElapsed_ = true;
      recompute();
    });
  }
  const HomeSyncStatusValue next{shown, s.state != SyncState::off && s.state != SyncState::signedOut, false};
  if (next == value_) {
    value_ = next;
    return;
  }
  value_ = next;
  Q_EMIT valueChanged();
}

}  // namespace velodia
