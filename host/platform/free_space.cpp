/*
 * Multiplies the blocks open to ordinary users by the fragment size: 1000 blocks of 4096 bytes
 * give 4,096,000.
 */
#include "host/platform/free_space.h"

#include "host/platform/native_path.h"

#include <sys/statvfs.h>

#include <limits>

namespace velodia::host {

std::optional<qint64> freeBytesAt(const QString& path) {
  const auto native = nativePath(path);
  if (!native) return std::nullopt;
  struct statvfs st {};
  if (::statvfs(native->constData(), &st) != 0) return std::nullopt;
  qint64 bytes = 0;
  // A product too large for qint64 is capped instead of wrapping.
  if (__builtin_mul_overflow(st.f_bavail, st.f_frsize, &bytes)) return std::numeric_limits<qint64>::max();
  return bytes;
}

}  // namespace velodia::host
