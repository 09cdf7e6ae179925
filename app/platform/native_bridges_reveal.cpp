#include "app/platform/native_bridges_reveal.h"

#include "app/core/log.h"
#include "app/platform/native_bridges_channel.h"

namespace velodia {

namespace {
const QString kChannel = QStringLiteral("velodia/reveal");
const QString kMethod = QStringLiteral("reveal");

seam::Value pathArgument(const QString& path) {
  return seam::ValueMap{{QStringLiteral("path"), path}};
}

// Kept out of the coroutine's handler, where GCC cannot place string literals.
void logFailure(const std::exception& e) {
  logLine(QStringLiteral("lançador"),
          QStringLiteral("o arquivo não apareceu no Finder (") + errorTypeName(e) + QStringLiteral(")"));
}
}  // namespace

Task<bool> revealInFinder(seam::Messenger* messenger, QString path) {
  try {
    const seam::Value shown = co_await invokeNativeMethod(messenger, kChannel, kMethod, pathArgument(path));
    co_return shown.isTrue();
  } catch (const std::exception& e) {
    logFailure(e);
  }
  co_return false;
}

}  // namespace velodia
