#pragma once

#include "app/library/folder_walk.h"
#include "app/storage/library_index_tables.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

namespace velodia {

// Whether a root's listing can be trusted. A listing with no file while
// files are indexed may be an empty mount point: the first time the root
// counts as unreachable; once a complete listing stays empty after that, the
// files really went.
struct RootListingPlan {
  bool reachable = false;
  std::optional<bool> emptied;  // the root's empty mark to set; none: leave it

  bool operator==(const RootListingPlan&) const = default;
};

RootListingPlan planRootListing(const FolderWalkResult& walk, bool filesIndexed, bool emptiedBefore);

// What a root's read does with its files, from the listing against the
// indexed rows.
struct RootReadPlan {
  QList<qint64> staleIds;  // rows whose song is gone
  QList<WalkedFile> newFiles;
  QList<QPair<LibraryFileRow, WalkedFile>> changed;
  QList<qint64> reappeared;
  QList<LibraryFileRow> unseen;  // indexed, not listed
  bool deferred = false;         // a file still settling
  bool complete = false;
};

// A file counts as new or changed once it has not been written for
// `settleMs`; `names` are the file keys that still have a song.
RootReadPlan planRootRead(QList<LibraryFileRow> known, QSet<QString> names, FolderWalkResult walk,
                          qint64 nowMs, qint64 settleMs);

// What becomes of the indexed files a complete listing did not show, given
// whether each still exists on disk (`exists` runs beside `unseen`).
struct MissingFilesPlan {
  QList<qint64> newlyMissing;
  QList<qint64> expired;  // missing for longer than the settle time: dropped
  QSet<QString> expiredKeys;
  bool rereadSoon = false;  // some are missing but not yet given up

  bool operator==(const MissingFilesPlan&) const = default;
};

MissingFilesPlan planMissingFiles(const QList<LibraryFileRow>& unseen, const QList<bool>& exists,
                                  qint64 nowMs, qint64 settleMs);

}  // namespace velodia
