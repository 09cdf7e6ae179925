#pragma once

#include "app/core/task.h"

#include <QString>

#include <optional>

namespace velodia::seam {
class Messenger;
}

namespace velodia {

// Free space left untouched by downloads.
inline constexpr qint64 kDiskReserveBytes = 2'000'000'000;

// Free disk space through the host ("velodia/disk"). Never fails: an unknown
// figure is absent.
class DiskSpaceBridge {
 public:
  explicit DiskSpaceBridge(seam::Messenger* messenger) : messenger_(messenger) {}

  Task<std::optional<qint64>> requestFreeBytes(QString path) const;

 private:
  seam::Messenger* messenger_;
};

// Bytes that must still be freed before a download of `size` bytes leaves the
// reserve untouched; 0 when nothing is missing or the free space is unknown.
qint64 bytesMissingForSize(qint64 size, std::optional<qint64> freeBytes);

}  // namespace velodia
