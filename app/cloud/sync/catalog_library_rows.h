#pragma once

#include "app/cloud/sync/catalog.h"
#include "app/core/task.h"
#include "app/storage/library_outbox_model.h"
#include "app/storage/play_count_tables.h"
#include "app/storage/playlist_tables.h"
#include "app/storage/song_model.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace velodia {

class AppDatabase;
class SqliteConnection;

// The library's side of the catalogue: the change journal, this device's
// play rows, and the writes through which catalogue entries reach songs and
// playlists. Each write checks the journal again inside its transaction, so a
// local change made meanwhile is never overwritten.

using CatalogJournalRows = QList<LibraryOutboxModelData>;

// Every journal row, by seq ascending.
Task<CatalogJournalRows> selectLibraryOutboxRows(AppDatabase& database);
// Deletes each row only while entity, key and seq are still the ones read,
// 50 to a transaction: a row changed during the run survives.
Task<void> deleteSentJournalRows(AppDatabase& database, CatalogJournalRows rows);
// The join key of an entity and key.
inline QString catalogJoinKey(const QString& entity, const QString& key) {
  return entity + QChar(0) + key;
}

struct CatalogPlayState {
  qint64 epoch = 0;
  std::optional<qint64> sentAtMs;
};
Task<CatalogPlayState> readPlayState(AppDatabase& database);
// Moves older own rows to `epoch` with nothing counted; the stored epoch
// never goes down.
Task<void> adoptPlayEpoch(AppDatabase& database, qint64 epoch);
Task<QList<PlayOwnModelData>> selectPlayOwnRows(AppDatabase& database);
// Clears dirty only where epoch and count are still the published ones.
Task<void> markPlaysSent(AppDatabase& database, QList<PlayOwnModelData> rows, qint64 nowMs);
// An existing row wins.
void seedOwnPlaysIn(SqliteConnection& connection, const QString& contentId, qint64 count, qint64 epoch,
                    std::optional<qint64> lastMs);

Task<QList<PlaylistModelData>> selectAllPlaylists(AppDatabase& database);
Task<QList<PlaylistSongModelData>> selectAllPlaylistItems(AppDatabase& database);
// Another playlist holding the new name's key gives it up first.
void renamePlaylistForAccountIn(SqliteConnection& connection, qint64 playlistId, const QString& name);
// Song id -> content id of the songs among `songIds` that are of the account.
QHash<qint64, QString> accountSongContentIdsIn(SqliteConnection& connection, const QList<qint64>& songIds);
// Songs from the account with a content id; all of them, or those of `contentIds`.
Task<QList<SongModelData>> selectAccountSongs(AppDatabase& database,
                                              std::optional<QStringList> contentIds = std::nullopt);

// The changes for one song; an absent part leaves its columns alone.
struct RemoteSongUpdate {
  qint64 songId = 0;
  QString contentId;
  // Present: set (a time) or clear (none).
  std::optional<std::optional<qint64>> favoriteAtMs;
  struct Edit {
    bool edited = false;
    SongTags tags;
    bool operator==(const Edit&) const = default;
  };
  std::optional<Edit> edit;
  std::optional<qint64> addedAtMs;
  struct Plays {
    qint64 epoch = 0;
    qint64 othersCount = 0;
    std::optional<qint64> othersLastMs;
    bool operator==(const Plays&) const = default;
  };
  std::optional<Plays> plays;
  bool operator==(const RemoteSongUpdate&) const = default;
};
// 50 to a transaction; a song with a pending "merge" takes nothing, a pending
// "favorite" or "song_edit" keeps that part.
Task<void> writeRemoteSongUpdates(AppDatabase& database, QList<RemoteSongUpdate> updates);

struct PlaylistPlan {
  struct Create {
    qint64 createdAtMs = 0;
    QString name;
    QString uid;
    bool operator==(const Create&) const = default;
  };
  struct Upsert {
    qint64 addedAtMs = 0;
    qint64 songId = 0;
    QString sortKey;
    QString uid;
    bool operator==(const Upsert&) const = default;
  };
  QList<Create> creates;
  QMap<qint64, QString> renames;
  QList<qint64> deletes;
  QList<Upsert> itemUpserts;
  QList<QPair<qint64, qint64>> itemRemovals;  // (playlist id, song id)
  QSet<QString> touchedUids;
  bool isEmpty() const {
    return creates.isEmpty() && renames.isEmpty() && deletes.isEmpty() && itemUpserts.isEmpty() &&
           itemRemovals.isEmpty();
  }
};
// Heads in one transaction (renames through a placeholder key, so names can
// swap), then items 50 to a transaction, then positions of touched playlists.
Task<void> writePlaylistPlan(AppDatabase& database, PlaylistPlan plan);
bool hasPendingItemOrMergeIn(SqliteConnection& connection, qint64 songId, const QString& uid);
// A remote sort key this program can place.
bool isValidSortKey(const QString& key);

// Songs of the account whose local file left: without a file since `at`.
// Each slice of 50 ids is its own statement; a song not (or no longer) of the
// account keeps its file flag.
Task<void> markSongsOffloaded(AppDatabase& database, QList<qint64> songIds, QDateTime at);

}  // namespace velodia
