#pragma once

#include "app/core/task.h"
#include "app/library/library_root.h"
#include "app/storage/library_index_tables.h"

#include <QList>
#include <QString>

namespace velodia {

class LibraryIndexDatabase;
class LibraryRootStore;

// One place a song's file lies: its root, its path under it, and whether
// the last read missed it.
struct RootFile {
  bool missing = false;
  QString relativePath;
  LibraryRoot root;
  bool operator==(const RootFile&) const = default;
};

// The rows whose root is known, those on an available root and not missing
// first; the order within each group is the rows'.
QList<RootFile> rootFilesOf(const QList<LibraryRoot>& roots, const QList<LibraryFileRow>& rows);

// Where the file of `fileKey` lies, read from the roots and the index. A
// database error fails the answer.
Task<QList<RootFile>> rootFilesForHashes(LibraryRootStore& roots, LibraryIndexDatabase& index,
                                         QString fileKey);

}  // namespace velodia
