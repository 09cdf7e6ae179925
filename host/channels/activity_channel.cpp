#include "host/channels/activity_channel.h"

namespace velodia::host {

void ActivityChannel::handle(const seam::MethodCall& call, const seam::MethodResult& result) {
  const seam::ArgMap args(call.argument);
  if (call.method == QLatin1String("begin")) {
    const qint64 token = next_++;
    activities_.insert(token, args.text(QStringLiteral("reason")).value_or(QStringLiteral("Velodia")));
    result.success(token);
  } else if (call.method == QLatin1String("end")) {
    if (const auto token = args.integer(QStringLiteral("token"))) activities_.remove(*token);
    result.success();
  } else {
    result.notImplemented();
  }
}

}  // namespace velodia::host
