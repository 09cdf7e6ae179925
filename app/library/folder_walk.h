#pragma once

#include "app/core/task.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace velodia {

// One audio file found under a root.
struct WalkedFile {
  QString relativePath;  // "/"-joined, no leading "/"
  qint64 size = 0;
  qint64 modifiedMs = 0;  // floor of the file's microsecond time / 1000

  bool operator==(const WalkedFile&) const = default;
};

struct FolderWalkResult {
  bool ok = false;          // the root is a directory and its own listing worked
  bool complete = false;    // no listing of a directory below the root failed
  QList<WalkedFile> files;  // breadth-first, each directory in listing order
  // Audio files that were listed but whose status could not be read; they are
  // neither new nor gone.
  QStringList unreadable;
};

// Directory suffixes the walk never enters: application and media-library
// bundles and unfinished downloads.
const QStringList& skippedBundleSuffixes();
// The extensions the walk lists (the adopter accepts more).
const QStringList& folderAudioExtensions();

// Lists every audio file under `rootPath`, leaving out hidden entries,
// bundles, links and the subtrees at `excluded`. Touches only the file system.
FolderWalkResult walkFolder(const QString& rootPath, const QSet<QString>& excluded);
// The same on a one-shot worker.
Task<FolderWalkResult> walkFolderOnWorker(QString rootPath, QSet<QString> excluded);

// `path` relative to `rootPath`, segments joined with "/".
QString relativeToRoot(const QString& rootPath, const QString& path);

// Floor division of a microsecond time to milliseconds (also before 1970).
qint64 microsToMillis(qint64 micros);

}  // namespace velodia
