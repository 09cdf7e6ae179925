#include "app/model/artwork_folder.h"

#include <QDir>
#include <QFileInfo>

namespace velodia {

qint64 regularFilesSize(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists()) return 0;
  qint64 total = 0;
  // Symbolic links are not files of the folder; subfolders are not counted.
  for (const QFileInfo& info :
       dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks))
    total += info.size();
  return total;
}

namespace {

Task<qint64> measure(Task<QString> folderTask) {
  const QString folder = co_await folderTask;
  Task<qint64> work = runInBackground([folder] { return regularFilesSize(folder); });
  co_return co_await work;
}

}  // namespace

Task<qint64> folderSizeBytes(ArtworkFolderSource& store) {
  return measure(store.artworkFolder());
}

}  // namespace velodia
