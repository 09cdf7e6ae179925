#pragma once

#include "host/channel_handler.h"

#include <QMap>
#include <QString>

namespace velodia::host {

// "velodia/activity": marks spans of user-initiated work. On this system they
// are bookkeeping only: like the activities they stand for, they keep neither
// the display nor an idle system awake.
class ActivityChannel : public ChannelHandler {
 public:
  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override;

  // Running activities by token, with their reasons.
  const QMap<qint64, QString>& activities() const { return activities_; }

 private:
  QMap<qint64, QString> activities_;
  qint64 next_ = 1;  // tokens are never reused within a run
};

}  // namespace velodia::host
