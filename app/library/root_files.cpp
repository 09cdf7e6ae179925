/*
 * Joins indexed file rows with their library roots to list where a song's file lies, usable places
 * first. The asynchronous entry point loads the roots, then the key's rows, and hands both to the
 * synchronous join.
 */
#include "app/library/root_files.h"

#include "app/library/library_root_store.h"
#include "app/storage/library_index_database.h"

#include <QHash>

#include <algorithm>

namespace velodia {

QList<RootFile> rootFilesOf(const QList<LibraryRoot>& roots, const QList<LibraryFileRow>& rows) {
  QHash<QString, LibraryRoot> byId;
  for (const LibraryRoot& root : roots) byId.insert(root.id, root);
  QList<RootFile> files;
  for (const LibraryFileRow& row : rows) {
    const auto it = byId.constFind(row.rootId);
    if (it == byId.constEnd()) continue;
    files.append({row.missingSinceScan.has_value(), row.relativePath, *it});
  }
  // Rows a (missing), b (present), c (root unavailable) and d (present) come out as b, d, a, c; an
  // unstable partition could shuffle each group.
  std::stable_partition(files.begin(), files.end(),
                        [](const RootFile& f) { return f.root.available && !f.missing; });
  return files;
}

Task<QList<RootFile>> rootFilesForHashes(LibraryRootStore& roots, LibraryIndexDatabase& index,
                                         QString fileKey) {
  Task<QList<LibraryRoot>> loadingRoots = roots.libraryRoots();
  const QList<LibraryRoot> known = co_await loadingRoots;
  Task<QList<LibraryFileRow>> loadingRows = index.selectLibraryFilesByKeys(QStringList{fileKey});
  const QList<LibraryFileRow> rows = co_await loadingRows;
  co_return rootFilesOf(known, rows);
}

}  // namespace velodia
