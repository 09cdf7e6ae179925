/*
 * Asks the host for the free bytes at a path and works out how much room a download still lacks. A
 * failed call ends as an absent figure, which the calculation treats as nothing missing, so an
 * unknown figure does not hold a download back.
 */
#include "app/platform/native_bridges_disk.h"

#include "app/core/log.h"
#include "app/platform/native_bridges_channel.h"

namespace velodia {

namespace {

const QString kDiskChannel = QStringLiteral("velodia/disk");
const QString kDiskMethod = QStringLiteral("freeBytes");

seam::Value diskPathArgument(const QString& path) {
  return seam::ValueMap{{QStringLiteral("path"), path}};
}

// Kept out of the coroutine's handler, where GCC cannot place string literals.
void logDiskFailure(const std::exception& e) {
  logLine(QStringLiteral("disco"), QStringLiteral("o espaço livre não foi lido: ") + errorTypeName(e));
}

Task<std::optional<qint64>> freeBytes(seam::Messenger* messenger, QString path) {
  try {
    const seam::Value bytes =
        co_await invokeNativeMethod(messenger, kDiskChannel, kDiskMethod, diskPathArgument(path));
    // An answer that is no integer falls through to the absent result without a log line.
    if (bytes.isInt()) co_return bytes.toInt();
  } catch (const std::exception& e) {
    logDiskFailure(e);
  }
  co_return std::nullopt;
}

}  // namespace

Task<std::optional<qint64>> DiskSpaceBridge::requestFreeBytes(QString path) const {
  return freeBytes(messenger_, std::move(path));
}

qint64 bytesMissingForSize(qint64 size, std::optional<qint64> freeBytes) {
  if (!freeBytes) return 0;
  // A download of 500,000,000 bytes with 2,100,000,000 free lacks 400,000,000; with 3,000,000,000
  // free the result is -500,000,000, which becomes 0.
  const qint64 missing = size + kDiskReserveBytes - *freeBytes;
  return missing < 1 ? 0 : missing;
}

}  // namespace velodia
