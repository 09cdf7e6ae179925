#pragma once

#include "app/core/task.h"
#include "app/library/adoption_store.h"
#include "app/library/file_adopter.h"
#include "app/library/folder_walk.h"

#include <QList>
#include <QString>

#include <functional>

namespace velodia {

class Clock;

// Files of a read that failed to go in for an error (not for a rule), so the
// read is tried again later.
struct AdoptionFailures {
  int files = 0;
  bool noSpace = false;  // one of them for a full disk
};

// What a read needs to adopt the new files of one root.
struct FolderAdoption {
  FileAdopter* adopter;
  MediaHasher* hasher;
  AdoptionStore* store;
  Clock* clock;
  AdoptionFailures* failures = nullptr;  // counted when given
  // When given, the batch stops at its next step once `owner` is gone (it
  // holds the failures and the services above).
  QObject* owner = nullptr;
};

// A song adopted without the cover its tags hold (the cover could not be
// stored), to be tried again.
struct MissedCover {
  qint64 songId = 0;
  QString path;
};

struct FolderBatchResult {
  bool sizeChanged = false;   // a file's length differs from the walk's
  QList<FileRowRecord> rows;  // written for the adopted files, in order
  QList<MissedCover> missedCovers;
};

// Whether the failure is a full disk (or a used-up quota).
bool isNoSpaceFailure(const std::exception_ptr& error);

inline constexpr int kAdoptChunk = 10;
// Chunks whose tags are read while an earlier one is adopted.
inline constexpr int kAdoptChunksAhead = 2;
// The modification time kept for a file whose cover could not be stored: the
// next read of its root sees the file as changed and stores the cover then,
// after a restart too.
inline constexpr qint64 kCoverRetryModifiedAt = -1;

// `relativePath` under `rootPath`.
QString joinRootPath(const QString& rootPath, const QString& relativePath);

// Adopts the batch; when the batch fails as a whole, adopts each candidate
// alone, so one bad file never costs the others their adoption. On a full disk
// nothing is tried one by one: every candidate would fail the same way.
// Tags that `ahead` has read are taken from it.
Task<QList<AdoptionResult>> adoptBatchOrOneByOne(FolderAdoption deps, QList<FileCandidate> candidates,
                                                 FileAdopter::ReadAhead* ahead = nullptr);

// Hashes the walked files (8 at a time), adopts them in chunks of 10 and
// writes a file row (origin "folder") for each adopted one, one batch per
// chunk. A file that cannot be hashed or whose length changed gets no row and
// is found as new again by the next read.
Task<FolderBatchResult> adoptFolderBatch(FolderAdoption deps, QString rootId, QString rootPath,
                                         QList<WalkedFile> files, qint64 nowMs);
// The digests of the batch's files [from, from + count).
using BatchDigests = std::function<Task<QList<std::optional<FileDigests>>>(qsizetype from, qsizetype count)>;
// A read's look-ahead over all its new files, the batch's first at `offset`.
struct BatchReadAhead {
  FileAdopter::ReadAhead* ahead = nullptr;
  qsizetype offset = 0;
};
// The same with the files' digests already asked for; without `ahead`, the
// batch reads ahead over its own files.
Task<FolderBatchResult> adoptFolderBatch(FolderAdoption deps, QString rootId, QString rootPath,
                                         QList<WalkedFile> files, qint64 nowMs, BatchDigests digestsOf,
                                         BatchReadAhead ahead = {});

}  // namespace velodia
