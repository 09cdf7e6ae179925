#pragma once

#include "app/core/task.h"
#include "app/library/adoption_store.h"
#include "app/storage/library_index_tables.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velodia {

class AppDatabase;
class LibraryIndexDatabase;

// The small database operations that reading a root, releasing songs and the
// import service share.

// One batch: each record inserted, or, on an existing (root, relative path)
// row, its size, time, SHA-1, file key and seen time rewritten, its missing
// mark cleared and its origin kept.
Task<void> upsertFileRows(LibraryIndexDatabase* index, QList<FileRowRecord> records);
Task<QList<LibraryFileRow>> allLibraryFiles(LibraryIndexDatabase* index);
Task<QList<LibraryFileRow>> libraryFilesOfRoot(LibraryIndexDatabase* index, QString rootId);
// 500 ids per statement.
Task<void> markFilesMissing(LibraryIndexDatabase* index, QList<qint64> ids, qint64 nowMs);
Task<void> clearFilesMissing(LibraryIndexDatabase* index, QList<qint64> ids, qint64 nowMs);
// Insert or ignore on (file key, new content id).
Task<void> recordReplacedFile(LibraryIndexDatabase* index, QDateTime at, QString fileKey,
                              QString newContentId, QString oldContentId);

// file_name of every song.
Task<QSet<QString>> songFileNames(AppDatabase* songs);
// The song whose file_name is `fileName`.
Task<std::optional<SongModelData>> songWithFileName(AppDatabase* songs, QString fileName);

}  // namespace velodia
