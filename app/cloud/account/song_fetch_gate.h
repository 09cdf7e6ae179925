#pragma once

#include "app/cloud/account/network_state.h"
#include "app/cloud/cloud_owner.h"
#include "app/core/clock.h"

#include <QObject>

#include <memory>

namespace velodia {

// Whether songs that live only in the account can be fetched now, as far as
// the network goes: offline while a user owns the cloud features, the state
// is read again every 5 s until the network is back or the owner goes.
class SongFetchGate : public QObject {
  Q_OBJECT

 public:
  SongFetchGate(CloudOwner& owner, NetworkStateReader& reader, Clock& clock, QObject* parent = nullptr);

  bool online() const { return online_; }
  void setOnline(bool value);
  Task<void> refreshNetworkState();
  // True at once without an owner; otherwise reads the network first.
  Task<bool> isOnline();

  // One of the 18 formats playback can take (any case).
  static bool isPlayableFormat(const QString& format);

 Q_SIGNALS:
  void onlineChanged();

 private:
  Task<void> readAndSet();
  Task<bool> readOnline();

  CloudOwner* owner_;
  NetworkStateReader* reader_;
  Clock* clock_;
  bool online_ = true;
  std::unique_ptr<Timer> retryTimer_;
};

}  // namespace velodia
