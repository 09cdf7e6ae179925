#pragma once

#include "app/library/adoption_store.h"

namespace velodia {

class AppDatabase;
class LibraryIndexDatabase;

// The adoption store over the two databases: songs in the main database, file
// rows in the library index. The databases outlive the store.
class DatabaseAdoptionStore : public AdoptionStore {
 public:
  DatabaseAdoptionStore(AppDatabase* songs, LibraryIndexDatabase* index);

  Task<QList<SongModelData>> songsWithFileHashes(QStringList hashes) override;
  Task<QList<SongModelData>> songsWithContentIds(QStringList contentIds) override;
  Task<std::optional<SongModelData>> findSongById(qint64 id) override;
  Task<std::optional<SongModelData>> findSongByContentId(QString contentId) override;
  Task<std::optional<SongModelData>> findSongByFileHash(QString fileHash) override;

  Task<QList<qint64>> writeAdoption(AdoptionWrite write) override;
  Task<void> updateSongFromTags(SongFileUpdate update) override;
  Task<void> upsertFileRows(QList<FileRowRecord> records) override;

  Task<void> clearCloudTrashOnImport(qint64 songId) override;
  Task<bool> queueTransfer(QString contentId, qint64 sizeBytes, qint64 createdMs, qint64 updatedMs) override;

 private:
  AppDatabase* songs_;
  LibraryIndexDatabase* index_;
};

}  // namespace velodia
