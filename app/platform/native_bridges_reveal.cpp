/*
 * Asks the host to show a file in its file manager and waits for the answer. A missing handler or
 * a host error is logged and comes back as false, so callers need no handler for either.
 */
#include "app/platform/native_bridges_reveal.h"

#include "app/core/log.h"
#include "app/platform/native_bridges_channel.h"

namespace velodia {

namespace {
const QString kRevealChannel = QStringLiteral("velodia/reveal");
const QString kRevealMethod = QStringLiteral("reveal");

seam::Value revealPathArgument(const QString& path) {
  return seam::ValueMap{{QStringLiteral("path"), path}};
}

// Kept out of the coroutine's handler, where GCC cannot place string literals.
void logRevealFailure(const std::exception& e) {
  logLine(QStringLiteral("lançador"),
          QStringLiteral("o arquivo não apareceu no Finder (") + errorTypeName(e) + QStringLiteral(")"));
}
}  // namespace

Task<bool> showInFolder(seam::Messenger* messenger, QString path) {
  try {
    const seam::Value shown =
        co_await invokeNativeMethod(messenger, kRevealChannel, kRevealMethod, revealPathArgument(path));
    // An answer other than true gives false without a log line, unlike a failed call.
    co_return shown.isTrue();
  } catch (const std::exception& e) {
    logRevealFailure(e);
  }
  co_return false;
}

}  // namespace velodia
