/*
 * Checks that the given path exists and then asks the file manager to show it, answering false
 * when there is nothing to show.
 */
#include "host/channels/reveal_channel.h"

#include "host/platform/native_path.h"

#include <sys/stat.h>

namespace velodia::host {

RevealChannel::RevealChannel(QDBusConnection bus, FileManager::OpenUrl openFolder)
    : fileManager_(std::move(bus), std::move(openFolder)) {}

void RevealChannel::handle(const seam::MethodCall& call, const seam::MethodResult& result) {
  const auto path = seam::ArgMap(call.argument).text(QStringLiteral("path"));
  if (call.method != QLatin1String("reveal") || !path) {
    result.notImplemented();
    return;
  }
  const auto native = nativePath(*path);
  struct stat st {};
  // stat follows symbolic links, so a link whose target is gone answers false. The native form
  // serves this check only; showItem gets the original text.
  if (!native || ::stat(native->constData(), &st) != 0) {
    result.success(false);
    return;
  }
  // True means the request was made; the file manager answers nothing useful.
  fileManager_.showItem(*path);
  result.success(true);
}

}  // namespace velodia::host
