/*
 * Vets a path, then encodes it as Qt does for file names.
 */
#include "host/platform/native_path.h"

#include <QFile>

namespace velodia::host {

std::optional<QByteArray> nativePath(const QString& path) {
  if (path.isEmpty() || !path.startsWith(u'/') || path.contains(QChar(u'\0'))) return std::nullopt;
  return QFile::encodeName(path);
}

}  // namespace velodia::host
