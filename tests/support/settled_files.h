#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

namespace velodia::testing {

// A file dated an hour back: the import takes it at once, where a file younger
// than its settle time would be read again seconds later, on the real clock.
inline bool markSettled(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadWrite) &&
         file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

inline bool copySettled(const QString& from, const QString& to) {
  return QFile::copy(from, to) && markSettled(to);
}

}  // namespace velodia::testing
