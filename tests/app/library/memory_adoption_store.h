/*
 * Songs live in a map by id, and three hash indexes find them by file name, file hash or content
 * id; put is the one place that changes those indexes. Each call does its work before it returns
 * and hands back a finished task, so no event loop is needed. writeAdoption first checks the whole
 * batch against the indexes and against itself, and then stores it through put. Tests fill the
 * store with put and read the recorded sizes and ids afterwards.
 */
#pragma once

// An AdoptionStore held in memory with the real tables' unique keys, for tests
// and benchmarks. Header-only so the benchmarks can use it without the test
// support library.

#include "app/library/adoption_store.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

#include <stdexcept>

namespace velodia::testing {

// Reaches the caller as the failure of the task from writeAdoption, not as a throw from the call
// itself.
class UniqueConstraintFailed : public std::runtime_error {
 public:
  UniqueConstraintFailed() : std::runtime_error("UNIQUE constraint failed") {}
};

class MemoryAdoptionStore : public AdoptionStore {
 public:
  // Add rows with put: one inserted here directly is missing from the indexes, so lookups by name,
  // hash or content id do not find it.
  QMap<qint64, SongModelData> songs;
  QList<FileRowRecord> fileRows;
  qint64 nextId = 1;

  // Call counts and sizes, for the tests of slicing and batching.
  QList<int> hashQuerySizes;
  QList<int> contentQuerySizes;
  QList<int> insertBatchSizes;
  QList<qint64> clearedTrash;
  QList<QString> queuedTransfers;
  int failWritesLeft = 0;  // the next n writes fail as a whole

  Task<QList<SongModelData>> songsWithFileHashes(QStringList hashes) override {
    hashQuerySizes.append(int(hashes.size()));
    QList<SongModelData> out;
    // Results follow the order of the hashes. An unknown hash is skipped, so the list can be
    // shorter than the request, and a repeated hash returns its song twice.
    for (const QString& h : hashes)
      if (const qint64 id = index(FileHash, h)) out.append(songs.value(id));
    return readyTask(out);
  }
  Task<QList<SongModelData>> songsWithContentIds(QStringList contentIds) override {
    contentQuerySizes.append(int(contentIds.size()));
    QList<SongModelData> out;
    for (const QString& c : contentIds)
      if (const qint64 id = index(ContentId, c)) out.append(songs.value(id));
    return readyTask(out);
  }
  Task<std::optional<SongModelData>> findSongById(qint64 id) override {
    return readyTask(songs.contains(id) ? std::optional(songs.value(id)) : std::nullopt);
  }
  Task<std::optional<SongModelData>> findSongByContentId(QString contentId) override {
    const qint64 id = index(ContentId, contentId);
    return readyTask(id ? std::optional(songs.value(id)) : std::nullopt);
  }
  Task<std::optional<SongModelData>> findSongByFileHash(QString fileHash) override {
    const qint64 id = index(FileHash, fileHash);
    return readyTask(id ? std::optional(songs.value(id)) : std::nullopt);
  }

  Task<QList<qint64>> writeAdoption(AdoptionWrite write) override {
    // Comes before any other step, so a forced failure leaves the songs, nextId and
    // insertBatchSizes as they were.
    if (failWritesLeft > 0) {
      --failWritesLeft;
      return Task<QList<qint64>>::fromException(UniqueConstraintFailed());
    }
    // All or nothing, as one transaction.
    QSet<QString> names, hashes, contents;
    // This pass changes nothing in the store. The sets catch two inserts of one batch that share a
    // key, which the indexes cannot show yet.
    for (const SongModelCompanion& n : write.inserts) {
      const QString& fileName = n.fileName.value();
      const QString& fileHash = n.fileHash.value();
      // A content id that is unset or null takes no part in the check, so many songs may lack one,
      // as SQL allows for NULL in a unique column.
      const std::optional<QString> contentId = n.contentId.present() ? n.contentId.value() : std::nullopt;
      const bool taken = index(FileName, fileName) || index(FileHash, fileHash) ||
                         (contentId && index(ContentId, *contentId)) || names.contains(fileName) ||
                         hashes.contains(fileHash) || (contentId && contents.contains(*contentId));
      if (taken) return Task<QList<qint64>>::fromException(UniqueConstraintFailed());
      names.insert(fileName);
      hashes.insert(fileHash);
      if (contentId) contents.insert(*contentId);
    }
    // Ids are given in the order of the inserts: with nextId at 5, two inserts get 5 and 6, and
    // nextId ends at 7.
    qint64 id = nextId;
    QList<qint64> ids;
    for (const SongModelCompanion& n : write.inserts) {
      // The columns' defaults, then what the insert gives.
      SongModelData row;
      row.hasFile = true;
#define VELODIA_APPLY_PRESENT(Type, name) \
  if (n.name.present()) row.name = n.name.value();
      VELODIA_SONG_MODEL_FIELDS(VELODIA_APPLY_PRESENT)
#undef VELODIA_APPLY_PRESENT
      row.id = id++;
      put(row);
      ids.append(row.id);
    }
    for (const SongReattach& r : write.reattaches) {
      // A song that no longer exists is skipped without an error. The others are changed in place,
      // without put, because none of the fields set here is indexed.
      if (!songs.contains(r.songId)) continue;
      SongModelData& row = songs[r.songId];
      row.sizeBytes = r.sizeBytes;
      if (r.artworkKey) row.artworkKey = r.artworkKey;
      row.hasFile = true;
      row.offloadedAt.reset();
    }
    nextId = id;
    insertBatchSizes.append(int(write.inserts.size()));
    return readyTask(ids);
  }
  Task<void> updateSongFromTags(SongFileUpdate update) override {
    // Goes through put so that the old keys leave the indexes if the update changes them.
    if (songs.contains(update.songId)) put(songAfterFileUpdate(songs[update.songId], update));
    return readyTask();
  }
  Task<void> upsertFileRows(QList<FileRowRecord> records) override {
    for (const FileRowRecord& r : records) {
      // The line break keeps root "a" with path "bc" apart from root "ab" with path "c".
      const QString key = r.rootId + u'\n' + r.relativePath;
      if (const auto it = fileRowIndex_.constFind(key); it != fileRowIndex_.constEnd()) {
        // A known file takes over all the new values except its origin, which stays as first
        // recorded.
        const QString origin = fileRows[*it].origin;
        fileRows[*it] = r;
        fileRows[*it].origin = origin;
      } else {
        fileRowIndex_.insert(key, fileRows.size());
        fileRows.append(r);
      }
    }
    return readyTask();
  }
  Task<void> clearCloudTrashOnImport(qint64 songId) override {
    clearedTrash.append(songId);
    return readyTask();
  }
  Task<bool> queueTransfer(QString contentId, qint64, qint64, qint64) override {
    queuedTransfers.append(contentId);
    return readyTask(false);
  }

  // Adds or replaces a row, keeping the unique indexes.
  void put(const SongModelData& row) {
    // The old keys go first; otherwise a changed song could still be found by its former hash.
    if (songs.contains(row.id)) {
      const SongModelData& old = songs[row.id];
      indexes_[FileName].remove(old.fileName);
      indexes_[FileHash].remove(old.fileHash);
      if (old.contentId) indexes_[ContentId].remove(*old.contentId);
    }
    songs.insert(row.id, row);
    indexes_[FileName].insert(row.fileName, row.id);
    indexes_[FileHash].insert(row.fileHash, row.id);
    if (row.contentId) indexes_[ContentId].insert(*row.contentId, row.id);
    nextId = std::max(nextId, row.id + 1);
  }

 private:
  enum Key { FileName, FileHash, ContentId };
  // 0 means not found, which works because ids start at 1.
  qint64 index(Key key, const QString& value) const {
    return indexes_[key].value(value, 0);
  }
  QHash<QString, qint64> indexes_[3];
  // Maps root and path to a position in fileRows. The positions hold because rows are appended or
  // replaced in place, never removed.
  QHash<QString, qsizetype> fileRowIndex_;
};

}  // namespace velodia::testing
