/*
 * Keeps one online flag from readings of the network state. The constructor, a change of owner,
 * the retry timer and isOnline lead to refreshNetworkState, which ends in setOnline, where the
 * flag changes and the next retry is armed.
 */
#include "app/cloud/account/song_fetch_gate.h"

#include <QSet>

namespace velodia {

SongFetchGate::SongFetchGate(CloudOwner& owner, NetworkStateReader& reader, Clock& clock, QObject* parent)
    : QObject(parent), owner_(&owner), reader_(&reader), clock_(&clock) {
  connect(owner_, &CloudOwner::changed, this, [this] { refreshNetworkState(); });
  refreshNetworkState();
}

void SongFetchGate::setOnline(bool value) {
  // The old timer goes first, so at most one retry is pending. Another offline reading arms a new
  // wait even though the flag stays the same and no signal goes out.
  retryTimer_.reset();
  if (!value && owner_->userId()) {
    retryTimer_ = clock_->startTimer(5'000, [this] { refreshNetworkState(); });
  }
  if (value == online_) return;
  online_ = value;
  Q_EMIT onlineChanged();
}

Task<void> SongFetchGate::refreshNetworkState() {
  if (!owner_->userId()) {
    setOnline(true);
    return readyTask();
  }
  return readAndSet();
}

Task<void> SongFetchGate::readAndSet() {
  co_await bindTo(this);
  bool online = true;
  try {
    Task<NetworkKind> reading = reader_->readNetworkState();
    const NetworkKind state = co_await reading;
    online = state != NetworkKind::none;
  } catch (...) {
  }
  // A reading that throws leaves the initial true, so an unreadable state counts as online and
  // arms no retry.
  setOnline(online);
}

Task<bool> SongFetchGate::isOnline() {
  if (!owner_->userId()) return readyTask(true);
  return readOnline();
}

Task<bool> SongFetchGate::readOnline() {
  co_await bindTo(this);
  Task<void> refreshing = refreshNetworkState();
  co_await refreshing;
  co_return online_;
}

bool SongFetchGate::isPlayableFormat(const QString& format) {
  static const QSet<QString> formats{"mp3",  "m4a", "aac",  "flac", "wav", "ogg", "oga", "opus", "aif",
                                     "aiff", "caf", "aifc", "m4b",  "wma", "ape", "wv",  "mka",  "amr"};
  return formats.contains(format.toLower());
}

}  // namespace velodia
