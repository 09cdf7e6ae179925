#pragma once

#include "app/core/task.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace velodia {

// A file of the app's folder could not be made, copied or found a free name.
class AppFolderFileException : public std::runtime_error {
 public:
  AppFolderFileException(const char* message, QString path, int osCode = 0)
      : std::runtime_error(message), path_(std::move(path)), osCode_(osCode) {}
  const QString& path() const { return path_; }
  int osCode() const { return osCode_; }

 private:
  QString path_;
  int osCode_;
};

// A name that would put the file outside the app's folder.
class AppFolderArgumentException : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr int kMaxNameBytes = 200;
inline constexpr int kMaxNameNumber = 999;

// A name safe on every file system: no reserved characters or device names,
// no leading or trailing dots and spaces, at most 200 bytes of UTF-8.
QString sanitizeFileName(const std::optional<QString>& name, const QString& fallback);
// `baseName` sanitised (fallback "Velodia") with the cleaned extension
// (`extension` may start with a dot), at most 200 bytes in all.
QString cleanFileName(const QString& baseName, const QString& extension);
// The longest prefix of whole code points within `maxBytes` of UTF-8, without
// trailing dots and spaces.
QString truncateUtf8(const QString& text, int maxBytes = kMaxNameBytes);
// "song.mp3", 2 -> "song (2).mp3".
QString numberedName(const QString& name, int n);

// Makes a new empty file in `folder` named after `sourcePath` (numbered when
// taken) and answers its absolute path. Only a taken name moves on to the
// next number; any other failure ends the search with its own error.
Task<QString> uniqueNameInAppFolder(QString folder, QString sourcePath);
QString uniqueNameInAppFolderNow(const QString& folder, const QString& sourcePath);

// Streams `source` into `target`; on failure removes the partial target and
// fails with the copy's error.
Task<void> copyIntoAppFolder(QString sourcePath, QString targetPath);
// Removes `path` if it exists; a failure is logged, never thrown.
void deleteLeftoverFile(const QString& path);

}  // namespace velodia
