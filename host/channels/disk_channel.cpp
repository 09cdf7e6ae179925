/*
 * Answers a single method, "freeBytes", by passing the given path to freeBytesAt.
 */
#include "host/channels/disk_channel.h"

#include "host/platform/free_space.h"

namespace velodia::host {

void DiskChannel::handle(const seam::MethodCall& call, const seam::MethodResult& result) {
  const auto path = seam::ArgMap(call.argument).text(QStringLiteral("path"));
  if (call.method != QLatin1String("freeBytes") || !path) {
    result.notImplemented();
    return;
  }
  const auto bytes = freeBytesAt(*path);
  // When the free space cannot be read, the call still succeeds, with an empty value instead of a
  // number.
  result.success(bytes ? seam::Value(*bytes) : seam::Value());
}

}  // namespace velodia::host
