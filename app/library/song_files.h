#pragma once

#include "app/core/task.h"

#include <QString>
#include <QStringList>

namespace velodia {

// Where song files are. The library's file locator answers it; playback and
// the account's uploads read through it.
class SongFiles {
 public:
  virtual ~SongFiles() = default;
  // From the index of files present; answers at once.
  virtual bool isOnDisk(const QString& fileName) const = 0;
  // Absolute paths in the same order; "" for a name without a file.
  virtual Task<QStringList> resolvePaths(QStringList fileNames) = 0;
};

}  // namespace velodia
