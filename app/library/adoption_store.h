#pragma once

#include "app/core/task.h"
#include "app/library/tag_reader.h"
#include "app/storage/song_model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

// A song that lives only in the account gets its file back: size_bytes = the
// size, artwork_key = the key when given (unchanged otherwise), has_file = 1,
// offloaded_at = NULL.
struct SongReattach {
  qint64 songId = 0;
  std::optional<QString> artworkKey;
  qint64 sizeBytes = 0;

  bool operator==(const SongReattach&) const = default;
};

// The writes of one adoption batch, committed together or not at all.
struct AdoptionWrite {
  // newSongCompanion's insert form: the columns it leaves absent take their
  // defaults (has_file 1, from_account 0, the rest NULL, id by autoincrement).
  QList<SongModelCompanion> inserts;
  QList<SongReattach> reattaches;
};

// A changed file rewritten into its song (see songAfterFileUpdate).
struct SongFileUpdate {
  qint64 songId = 0;
  std::optional<QString> artworkKey;
  QString sha256;
  qint64 durationMs = 0;
  QString sha1;
  qint64 sizeBytes = 0;
  std::optional<TagRecord> tags;  // normalised; none when no tags were read
};

// One library_file_model row as a read writes it.
struct FileRowRecord {
  QString rootId;
  QString relativePath;
  qint64 size = 0;
  qint64 modifiedAt = 0;  // ms
  QString sha1;
  QString fileKey;
  qint64 seenAt = 0;  // ms
  QString origin;

  bool operator==(const FileRowRecord&) const = default;
};

// What adoption needs of the two databases and of the account's services.
// Every call is asynchronous and continues on the UI thread; the real
// implementation runs the statements on the databases' executors:
// - songsWithFileHashes / songsWithContentIds: one SELECT on song_model with
//   `file_hash IN (...)` / `content_id IN (...)`; callers pass at most 500
//   values (songsByFileHash and songsByContentIds below do the slicing).
// - writeAdoption: one transaction of the main database: every insert of
//   `inserts` in order (answering the new ids in that order), then every
//   re-attach. On any failure (a unique constraint on file_name, file_hash or
//   content_id) the transaction rolls back and the task fails.
// - upsertFileRows: one batch of the library-index database; on an existing
//   (root_id, relative_path) row it rewrites size, modified_at, sha1,
//   file_key and seen_at, clears missing_since_scan (the file is there) and
//   keeps origin.
// - updateSongFromTags: one transaction: load the row, apply
//   songAfterFileUpdate, write it; nothing for a song that is gone.
// - clearCloudTrashOnImport and queueTransfer: the sync engine's and the
//   backup layer's operations of the same names; adoption ignores their
//   answers and failures.
// Adoption writes no change-journal rows.
class AdoptionStore {
 public:
  virtual ~AdoptionStore() = default;

  virtual Task<QList<SongModelData>> songsWithFileHashes(QStringList hashes) = 0;
  virtual Task<QList<SongModelData>> songsWithContentIds(QStringList contentIds) = 0;
  virtual Task<std::optional<SongModelData>> findSongById(qint64 id) = 0;
  virtual Task<std::optional<SongModelData>> findSongByContentId(QString contentId) = 0;
  virtual Task<std::optional<SongModelData>> findSongByFileHash(QString fileHash) = 0;

  virtual Task<QList<qint64>> writeAdoption(AdoptionWrite write) = 0;
  virtual Task<void> updateSongFromTags(SongFileUpdate update) = 0;
  virtual Task<void> upsertFileRows(QList<FileRowRecord> records) = 0;

  virtual Task<void> clearCloudTrashOnImport(qint64 songId) = 0;
  virtual Task<bool> queueTransfer(QString contentId, qint64 sizeBytes, qint64 createdMs,
                                   qint64 updatedMs) = 0;
};

inline constexpr int kLookupSlice = 500;

// The rows of every slice of 500, appended slice by slice.
Task<QList<SongModelData>> songsByFileHash(AdoptionStore* store, QStringList hashes);
Task<QList<SongModelData>> songsByContentIds(AdoptionStore* store, QStringList contentIds);

// The row after its file changed: file hash, size, content id (unless the
// song is from the account), duration (when 1 or more) and artwork key (when
// given) follow the file; the tag columns follow the tags unless the user
// edited them or no tags were read.
SongModelData songAfterFileUpdate(const SongModelData& song, const SongFileUpdate& update);

}  // namespace velodia
