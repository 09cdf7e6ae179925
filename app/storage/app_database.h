#pragma once

#include "app/core/task.h"
#include "app/storage/catalog_tables.h"
#include "app/storage/database_executor.h"
#include "app/storage/hex_id.h"
#include "app/storage/library_outbox_model.h"
#include "app/storage/migration.h"
#include "app/storage/play_count_tables.h"
#include "app/storage/playlist_tables.h"
#include "app/storage/queue_entry_model.h"
#include "app/storage/song_model.h"
#include "app/storage/transfer_queue_model.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velodia {

// The main database "velodia" (velodia.sqlite): songs, playlists, the play
// queue, the account catalogue, transfers, play counts, remote deletes and the
// change journal. One per process.
//
// Nothing touches the file until the first job; that job opens it and creates
// or upgrades the schema before anything else runs (see openWithStrategy).
// All statements run on the database's own thread, one at a time; write your
// own with run(), inside connection.transaction() when they belong together.
class AppDatabase {
 public:
  static constexpr int kSchemaVersion = 4;
  static QString fileName() { return QStringLiteral("velodia.sqlite"); }
  // The platform's application-data folder.
  static QString defaultFolder();

  // `folder` holds the file; it is created when missing.
  explicit AppDatabase(QString folder = defaultFolder());
  ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  QString filePath() const { return executor_->path(); }
  DatabaseExecutor* executor() const { return executor_.get(); }
  // Runs `work(connection)` on the database thread (see DatabaseExecutor::run).
  template <typename F>
  auto run(F work) {
    return executor_->run(std::move(work));
  }
  Task<void> opened() { return executor_->opened(); }

  // Table objects, bound to this database.
  const SongModelTable& songModel() const { return songModel_; }
  const PlaylistModelTable& playlistModel() const { return playlistModel_; }
  const PlaylistSongModelTable& playlistSongModel() const { return playlistSongModel_; }
  const QueueEntryModelTable& queueEntryModel() const { return queueEntryModel_; }
  const CatalogEntryModelTable& catalogEntryModel() const { return catalogEntryModel_; }
  const CatalogStateModelTable& catalogStateModel() const { return catalogStateModel_; }
  const TransferQueueModelTable& transferQueueModel() const { return transferQueueModel_; }
  const PlayOwnModelTable& playOwnModel() const { return playOwnModel_; }
  const RemoteDeleteModelTable& remoteDeleteModel() const { return remoteDeleteModel_; }
  const LibraryOutboxModelTable& libraryOutboxModel() const { return libraryOutboxModel_; }

  // ---- operations other subsystems rely on

  // The songs with one of the ids (or file names), each once, in ascending id;
  // 500 values per statement.
  Task<QList<SongModelData>> songsByIds(QList<qint64> ids);
  Task<QList<SongModelData>> songsByFileNames(QStringList fileNames);
  // The songs whose content_id is one of `contentIds`, 500 ids per query.
  Task<QList<SongModelData>> songsByContentIds(QStringList contentIds);
  Task<std::optional<SongModelData>> findSongByContentId(QString contentId);
  // In one transaction: when the song exists, from_account 0 and
  // cloud_trashed_at NULL; its open remote delete requests end ("imported").
  Task<void> clearCloudTrashOnImport(qint64 songId);
  // The song has a file again: size, artwork key (when given), has_file 1,
  // offloaded_at NULL.
  Task<void> reattachSongFile(qint64 songId, std::optional<QString> artworkKey, qint64 sizeBytes);
  // Upserts whole request rows, 50 per transaction.
  Task<void> saveDeleteApprovals(QList<RemoteDeleteModelData> requests);
  // Sets cloud_trashed_at per song, 500 songs per transaction.
  Task<void> updateSongsInChunks(QMap<qint64, QDateTime> trashedAt);
  // When the catalogue holds a "del" media entry for `contentId`, queues its
  // upload again (up, waiting, released_for = the entry's hlc) unless its own
  // upload row already carries that stamp; the row's other columns are kept.
  // Answers whether the catalogue holds such a deletion.
  Task<bool> queueTransfer(QString contentId, qint64 sizeBytes, qint64 priority, qint64 nowMs);

 private:
  std::unique_ptr<DatabaseExecutor> executor_;
  SongModelTable songModel_;
  PlaylistModelTable playlistModel_;
  PlaylistSongModelTable playlistSongModel_;
  QueueEntryModelTable queueEntryModel_;
  CatalogEntryModelTable catalogEntryModel_;
  CatalogStateModelTable catalogStateModel_;
  TransferQueueModelTable transferQueueModel_;
  PlayOwnModelTable playOwnModel_;
  RemoteDeleteModelTable remoteDeleteModel_;
  LibraryOutboxModelTable libraryOutboxModel_;
};

// The twelve schema entities of the main database, in creation order.
const QList<SchemaEntity>& mainSchemaEntities();
const IndexDef& songModelContentIdIndex();
const IndexDef& playlistModelUidIndex();
MigrationStrategy mainMigrationStrategy();

// The upgrade hook and its steps. Each step runs in its own transaction and is
// guarded, so running it again over a file it changed partly or fully adds
// nothing twice.
void upgradeMainDatabase(SqliteConnection& connection, int from, int to);
void addSchemaV2(SqliteConnection& connection);
void addSchemaV3(SqliteConnection& connection);
void addSchemaV4(SqliteConnection& connection);

}  // namespace velodia
