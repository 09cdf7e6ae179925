#pragma once

#include "app/cloud/sync/catalog.h"
#include "app/core/task.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace velodia {

class AppDatabase;
class CatalogApplier;
class CatalogClient;

// What the media step reads of one local song.
struct SongMediaFacts {
  qint64 id = 0;
  std::optional<QString> contentId;
  QString fileHash;
  bool hasFile = false;
  bool fromAccount = false;
  qint64 addedAtMs = 0;
  bool cloudTrashed = false;
};

struct MediaPlan {
  QList<MediaEntry> newSongs;
  QList<std::pair<qint64, std::optional<qint64>>> backedUp;  // song id, earlier added time
  QList<qint64> notBackedUp;
  QList<qint64> removed;
  QMap<qint64, qint64> trashed;  // song id -> trashedAt ms
  QList<qint64> untrash;
  QList<qint64> needIdentity;

  bool isEmpty() const {
    return newSongs.isEmpty() && backedUp.isEmpty() && notBackedUp.isEmpty() && removed.isEmpty() &&
           trashed.isEmpty() && untrash.isEmpty() && needIdentity.isEmpty();
  }
};

// Scopes up to this many content ids read only their own songs.
inline constexpr int kMediaScopeReadsSongsUpTo = 400;

// The pure decision: how the songs of `scope` follow the catalogue's media
// entries. Content ids are walked in sorted order.
MediaPlan planCatalogMedia(const QSet<QString>& scope, const QList<SongMediaFacts>& facts,
                           const Catalog& catalog);

// Brings song rows in line with the media entries of `scope` (none: every
// song and every media entry) and answers the songs that need their content
// identity read first.
Task<QSet<qint64>> reconcileSongsWithMedia(AppDatabase& database, Catalog catalog,
                                           std::optional<QSet<QString>> scope);
// reconcileSongsWithMedia, then the other entities of the same songs through
// the applier.
Task<QSet<qint64>> applyCatalogMedia(CatalogClient& client, CatalogApplier& applier,
                                     std::optional<QSet<QString>> scope);

// Keys of the catalogue's "media" entries, either op, in key order.
QStringList mediaCatalogEntries(const Catalog& catalog);
// Content ids whose media entry is usable and in the cloud Trash, in key order.
QStringList cloudTrashedContentIds(const Catalog& catalog);

// The row writers, 50 songs to a transaction or batch.
Task<void> insertAccountOnlySongs(AppDatabase& database, QList<MediaEntry> entries,
                                  QSet<QString> takenHashes);
Task<void> markSongsBackedUp(AppDatabase& database, QList<std::pair<qint64, std::optional<qint64>>> songs);
Task<void> markSongsNotBackedUp(AppDatabase& database, QList<qint64> songIds);
Task<void> removeAccountOnlySongs(AppDatabase& database, QList<qint64> songIds);
Task<void> updateSongsInChunks(AppDatabase& database, QMap<qint64, std::optional<qint64>> trashedAt,
                               bool setFromAccount = false);
Task<void> clearCloudTrashMarks(AppDatabase& database, QList<qint64> songIds);

inline constexpr int kMediaRowsChunk = 50;

}  // namespace velodia
