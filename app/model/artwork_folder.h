#pragma once

#include "app/core/task.h"

#include <QString>

namespace velodia {

// What the library snapshot needs of the artwork store: where its folder is.
class ArtworkFolderSource {
 public:
  virtual ~ArtworkFolderSource() = default;
  // The artwork folder's path; the store creates it when missing.
  virtual Task<QString> artworkFolder() = 0;
};

// An artwork folder whose path is known at start.
class FixedArtworkFolder : public ArtworkFolderSource {
 public:
  explicit FixedArtworkFolder(QString folder) : folder_(std::move(folder)) {}
  Task<QString> artworkFolder() override { return readyTask(folder_); }

 private:
  QString folder_;
};

// The sum of the lengths of the regular files directly in `folder` (0 when it
// does not exist). Lists on a worker.
Task<qint64> folderSizeBytes(ArtworkFolderSource& store);
qint64 regularFilesSize(const QString& folder);

}  // namespace velodia
