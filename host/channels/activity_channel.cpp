/*
 * Answers each begin with a new token and keeps the sleep inhibitor held until no begun activity
 * is left. Without an inhibitor the tokens are still counted.
 */
#include "host/channels/activity_channel.h"

#include "host/platform/sleep_inhibitor.h"

namespace velodia::host {

ActivityChannel::ActivityChannel(std::shared_ptr<SleepInhibitor> inhibitor)
    : inhibitor_(std::move(inhibitor)) {}

ActivityChannel::~ActivityChannel() = default;

void ActivityChannel::handle(const seam::MethodCall& call, const seam::MethodResult& result) {
  const seam::ArgMap args(call.argument);
  if (call.method == QLatin1String("begin")) {
    const qint64 token = next_++;
    const QString reason = args.text(QStringLiteral("reason")).value_or(QStringLiteral("Velodia"));
    activities_.insert(token, reason);
    if (inhibitor_) inhibitor_->hold(reason);
    result.success(token);
  } else if (call.method == QLatin1String("end")) {
    // After two begins, ending the first leaves one entry, so the hold stays. An unknown or absent
    // token removes nothing and still answers success.
    if (const auto token = args.integer(QStringLiteral("token"))) activities_.remove(*token);
    if (inhibitor_ && activities_.isEmpty()) inhibitor_->release();
    result.success();
  } else {
    result.notImplemented();
  }
}

}  // namespace velodia::host
