#pragma once

#include "host/channel_handler.h"

#include <QMap>
#include <QString>

#include <memory>

namespace velodia::host {

class SleepInhibitor;

// "velodia/activity": marks spans of user-initiated work. While any runs, the
// computer is kept from suspending on its own (the screen may still blank);
// without an inhibitor the spans are bookkeeping only.
class ActivityChannel : public ChannelHandler {
 public:
  explicit ActivityChannel(std::shared_ptr<SleepInhibitor> inhibitor = nullptr);
  ~ActivityChannel() override;

  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override;

  // Running activities by token, with their reasons.
  const QMap<qint64, QString>& activities() const { return activities_; }

 private:
  std::shared_ptr<SleepInhibitor> inhibitor_;
  QMap<qint64, QString> activities_;
  qint64 next_ = 1;  // tokens are never reused within a run
};

}  // namespace velodia::host
