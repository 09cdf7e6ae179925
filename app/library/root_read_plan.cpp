/*
 * Turns what a folder walk saw into decisions about a root's indexed files, without touching the
 * disk or the database itself. One step judges whether the listing can be believed, the next sorts
 * files into new, changed, reappeared and unseen, and the last separates unseen files to mark
 * missing from those to drop.
 */
#include "app/library/root_read_plan.h"

#include <QHash>

namespace velodia {

RootListingPlan planRootListing(const FolderWalkResult& walk, bool filesIndexed, bool emptiedBefore) {
  if (!walk.ok) return {false, std::nullopt};
  // An empty listing with nothing indexed is an ordinary empty root: it counts as reachable and
  // clears the mark.
  const bool emptyListing = walk.files.isEmpty() && filesIndexed;
  // The mark stays while the listing stays empty, so the following reads go
  // on following the files as gone.
  if (emptyListing) return {walk.complete && emptiedBefore, true};
  return {true, false};
}

RootReadPlan planRootRead(QList<LibraryFileRow> known, QSet<QString> names, FolderWalkResult walk,
                          qint64 nowMs, qint64 settleMs) {
  RootReadPlan plan;
  plan.complete = walk.complete;
  QList<LibraryFileRow> kept;
  kept.reserve(known.size());
  for (LibraryFileRow& row : known) {
    if (names.contains(row.fileKey))
      kept.append(std::move(row));
    else
      plan.staleIds.append(row.id);
  }
  known = QList<LibraryFileRow>();
  names = QSet<QString>();

  QHash<QString, qsizetype> byPath;
  byPath.reserve(kept.size());
  for (qsizetype i = 0; i < kept.size(); ++i) byPath.insert(kept[i].relativePath, i);
  QSet<QString> seen;
  // Unreadable paths count as seen, so a file the walk could not examine is not reported as
  // unseen.
  for (const QString& path : walk.unreadable) seen.insert(path);
  for (const WalkedFile& file : walk.files) {
    seen.insert(file.relativePath);
    // With settleMs 5000, a file written 4000 ms ago is deferred; a modification time in the
    // future gives a negative age and is deferred too.
    const bool settled = nowMs - file.modifiedMs >= settleMs;
    const auto it = byPath.constFind(file.relativePath);
    if (it == byPath.constEnd()) {
      if (settled)
        plan.newFiles.append(file);
      else
        plan.deferred = true;
      continue;
    }
    const LibraryFileRow& row = kept[*it];
    if (row.size == file.size && row.modifiedAt == file.modifiedMs) {
      if (row.missingSinceScan) plan.reappeared.append(row.id);
    } else if (settled) {
      plan.changed.append({row, file});
    } else {
      plan.deferred = true;
    }
  }
  // Only a complete walk can show absence; after a partial one, unseen stays empty.
  if (walk.complete)
    for (const LibraryFileRow& row : kept)
      if (!seen.contains(row.relativePath)) plan.unseen.append(row);
  return plan;
}

MissingFilesPlan planMissingFiles(const QList<LibraryFileRow>& unseen, const QList<bool>& exists,
                                  qint64 nowMs, qint64 settleMs) {
  MissingFilesPlan plan;
  for (qsizetype i = 0; i < unseen.size(); ++i) {
    // An index beyond the end of `exists` counts as existing, so a short list cannot expire a row.
    if (exists.value(i, true)) continue;
    const LibraryFileRow& row = unseen[i];
    // The first absence only asks for a mark. A row marked at 10000 with settleMs 5000 is still
    // waiting at 14000 and expires at 15000.
    if (!row.missingSinceScan) {
      plan.newlyMissing.append(row.id);
    } else if (nowMs - *row.missingSinceScan >= settleMs) {
      plan.expired.append(row.id);
      plan.expiredKeys.insert(row.fileKey);
    } else {
      plan.rereadSoon = true;
    }
  }
  if (!plan.newlyMissing.isEmpty()) plan.rereadSoon = true;
  return plan;
}

}  // namespace velodia
