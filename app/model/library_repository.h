#pragma once

#include "app/core/task.h"
#include "app/model/song.h"
#include "app/model/song_lookup.h"
#include "app/model/song_tags.h"
#include "app/storage/playlist_tables.h"
#include "app/storage/song_model.h"
#include "app/storage/table_watch.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace velodia {

class AppDatabase;

// A pure mapping, so the snapshot can run it on a worker.
Song songFromRow(const SongModelData& row);

// An edit writes every tag: an absent value clears its column.
using TagEdit = SongTags;

// A playlist row and the song ids of its items in position order.
struct PlaylistWithSongIds {
  PlaylistModelData playlist;
  QList<qint64> songIds;
  bool operator==(const PlaylistWithSongIds&) const = default;
};

using SongRows = QList<SongModelData>;
using PlaylistRows = QList<PlaylistWithSongIds>;

// One signal per committed change notice that touches song_model; loads
// nothing.
class SongsChangedStream : public QObject {
  Q_OBJECT
 public:
  explicit SongsChangedStream(DatabaseExecutor* database, QObject* parent = nullptr);
 Q_SIGNALS:
  void songsChanged();
};

// The one object through which code queries the main database: songs, then
// playlists (defined in playlist_repository.cpp). Keeps no cache.
class LibraryRepository : public RepositoryBase, public SongLookup {
 public:
  explicit LibraryRepository(AppDatabase& database);

  AppDatabase& appDatabase() const { return *db_; }

  // ---- songs
  // Every row, in storage order (ascending id). For a step that needs the
  // whole library; one that works on some songs reads them by key below.
  Task<SongRows> selectAllSongs() const;
  Task<SongRows> songsByIds(QList<qint64> ids) const override;
  Task<SongRows> songsByContentIds(QStringList contentIds) const override;
  Task<SongRows> songsByFileNames(QStringList fileNames) const override;
  Task<std::optional<SongModelData>> findSongById(qint64 id) const;
  // Exact, case-sensitive match.
  Task<std::optional<SongModelData>> findSongByFileHash(QString fileHash) const;
  std::unique_ptr<SongsChangedStream> songsChangedStream() const;

  // Marks (or clears) favourites, 500 ids per transaction with their journal
  // rows; a failing slice rolls back alone and ends the operation.
  Task<void> setFavoriteRows(QList<qint64> ids, bool favorite, QDateTime now) const;
  // Writes the eight tag columns and tags_edited, journalled as "song_edit".
  Task<void> editSongTagsRows(qint64 songId, TagEdit edit) const;
  // Clears every song's play count and last play in one transaction; while an
  // account is bound it also starts a new play epoch, zeroes this device's own
  // play rows and journals one "play_reset".
  Task<void> resetPlayHistory() const;

  // ---- playlists
  // Ordered by folded name.
  Task<PlaylistRows> loadPlaylistsWithSongIds() const;
  std::unique_ptr<TableWatch<PlaylistRows>> watchPlaylists() const;
  Task<qint64> createPlaylistRecord(QString name, QDateTime now) const;
  // Answers the number of songs added (ids already there or repeated are not).
  Task<int> appendPlaylistItems(qint64 playlistId, QList<qint64> songIds, QDateTime now) const;
  Task<void> removePlaylistItems(qint64 playlistId, QList<qint64> songIds) const;
  Task<void> writePlaylistOrder(qint64 playlistId, QList<qint64> wantedOrder) const;
  Task<void> renamePlaylistRecord(qint64 playlistId, QString name, QDateTime now) const;
  Task<void> deletePlaylistRecord(qint64 playlistId) const;
  Task<void> renumberPlaylistPositions(qint64 playlistId) const;

 private:
  AppDatabase* db_;
};

// The playlist layer is part of the one repository.
using PlaylistRepository = LibraryRepository;

// Database-thread steps of the playlist layer, for callers already inside a
// transaction (the sync engine renumbers after applying remote items).
namespace playlist_rows {
void renumberPositions(SqliteConnection& connection, qint64 playlistId);
void journalPlaylist(SqliteConnection& connection, qint64 playlistId);
void journalPlaylistItems(SqliteConnection& connection, qint64 playlistId, const QList<qint64>& songIds);
}  // namespace playlist_rows

}  // namespace velodia
