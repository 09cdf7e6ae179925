/*
 * Defines the main database's schema, its upgrades and the queries that need more than a plain
 * table access. The schema list and upgradeMainDatabase are joined in a migration strategy, which
 * the AppDatabase constructor hands to its executor for use on opening the connection. The query
 * methods copy their arguments into a function and pass it to run, which gives it the connection
 * and returns a task. Long lists of ids are split into chunks, and changes that must agree with
 * one another share a transaction.
 */
#include "app/storage/app_database.h"

#include "app/storage/fractional_index.h"
#include "app/storage/hex_id.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

#include <QDir>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace velodia {

namespace {

// Bound values per IN list, kept under 999, SQLite's long-standing default limit on parameters.
// For example, 1200 ids become statements of 500, 500 and 200.
constexpr int kIdChunk = 500;
constexpr int kRemoteDeleteBatch = 50;

// Keeps the first occurrence of each value, in order: a, b, a gives a, b. The chunked queries rely
// on this, because a value repeated in two chunks would return its row twice.
QStringList distinct(const QStringList& values) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& v : values)
    if (!seen.contains(v)) {
      seen.insert(v);
      out.append(v);
    }
  return out;
}

// One statement per chunk of at most kIdChunk bound values; the column name
// is ours, never a caller's.
QList<SongModelData> songsWhereIn(SqliteConnection& connection, QLatin1String column, const SqlArgs& values) {
  QList<SongModelData> songs;
  for (qsizetype start = 0; start < values.size(); start += kIdChunk) {
    const SqlArgs chunk = values.mid(start, kIdChunk);
    songs.append(selectRows<SongModelData>(connection,
                                           QLatin1String("SELECT * FROM \"song_model\" WHERE \"") + column +
                                               QLatin1String("\" IN (") + placeholders(int(chunk.size())) +
                                               QLatin1Char(')'),
                                           chunk));
  }
  // Each chunk returns its rows separately, so the combined list is sorted here to give one order
  // by id, however the values were split.
  std::sort(songs.begin(), songs.end(),
            [](const SongModelData& a, const SongModelData& b) { return a.id < b.id; });
  return songs;
}

}  // namespace

// The index is described twice: the plain statement, and the IF NOT EXISTS form that the upgrade
// step runs. Both must name the same columns, or new and upgraded databases would differ.
const IndexDef& songModelContentIdIndex() {
  static const IndexDef def{
      "song_model_content_id", "song_model",
      "CREATE UNIQUE INDEX song_model_content_id ON song_model (content_id)",
      "CREATE UNIQUE INDEX IF NOT EXISTS song_model_content_id ON song_model (content_id)"};
  return def;
}

const IndexDef& playlistModelUidIndex() {
  static const IndexDef def{"playlist_model_uid", "playlist_model",
                            "CREATE UNIQUE INDEX playlist_model_uid ON playlist_model (uid)",
                            "CREATE UNIQUE INDEX IF NOT EXISTS playlist_model_uid ON playlist_model (uid)"};
  return def;
}

// The complete current schema. The tables come before the two indexes that refer to them. The list
// stores addresses, so each definition must live as long as the program, as the static ones above
// do. A new table or index belongs both here and in an upgrade step.
const QList<SchemaEntity>& mainSchemaEntities() {
  using K = SchemaEntity::Kind;
  static const QList<SchemaEntity> entities{
      {K::table, &songModelTableDef()},
      {K::table, &playlistModelTableDef()},
      {K::table, &playlistSongModelTableDef()},
      {K::table, &queueEntryModelTableDef()},
      {K::table, &catalogEntryModelTableDef()},
      {K::table, &catalogStateModelTableDef()},
      {K::table, &transferQueueModelTableDef()},
      {K::table, &playOwnModelTableDef()},
      {K::table, &remoteDeleteModelTableDef()},
      {K::table, &libraryOutboxModelTableDef()},
      {K::index, nullptr, &songModelContentIdIndex()},
      {K::index, nullptr, &playlistModelUidIndex()},
  };
  return entities;
}

MigrationStrategy mainMigrationStrategy() {
  MigrationStrategy strategy;
  strategy.schemaVersion = AppDatabase::kSchemaVersion;
  strategy.entities = mainSchemaEntities();
  strategy.onUpgrade = &upgradeMainDatabase;
  return strategy;
}

// Steps run from oldest to newest, each guarded by the version being left. From version 1 all
// three run; from version 3 only the last does. A later schema needs a new guarded step at the end
// and a higher kSchemaVersion.
void upgradeMainDatabase(SqliteConnection& connection, int from, int) {
  if (from < 2) addSchemaV2(connection);
  if (from < 3) addSchemaV3(connection);
  if (from < 4) addSchemaV4(connection);
}

void addSchemaV2(SqliteConnection& connection) {
  connection.transaction([&] {
    const TableDef& song = songModelTableDef();
    for (const char* column : {"content_id", "has_file", "offloaded_at", "from_account"})
      addColumnIfMissing(connection, song, column);
    addColumnIfMissing(connection, playlistModelTableDef(), "uid");
    addColumnIfMissing(connection, playlistSongModelTableDef(), "sort_key");
    // The unique indexes come after the columns they cover have been added. Existing rows hold
    // NULL there at first, and SQLite treats NULLs as distinct in a unique index, so they do not
    // collide.
    connection.executeScript(QString::fromUtf8(songModelContentIdIndex().createIfMissingSql));
    connection.executeScript(QString::fromUtf8(playlistModelUidIndex().createIfMissingSql));
    createTableIfMissing(connection, catalogEntryModelTableDef());
    createTableIfMissing(connection, catalogStateModelTableDef());
    createTableIfMissing(connection, transferQueueModelTableDef());
    createTableIfMissing(connection, playOwnModelTableDef());
  });
}

// Both altered tables exist by now: song_model from the start, and transfer_queue_model from the
// version 2 step for databases that began before it.
void addSchemaV3(SqliteConnection& connection) {
  connection.transaction([&] {
    addColumnIfMissing(connection, songModelTableDef(), "cloud_trashed_at");
    addColumnIfMissing(connection, transferQueueModelTableDef(), "released_for");
    createTableIfMissing(connection, remoteDeleteModelTableDef());
  });
}

// Besides adding columns, this step fills in values that older rows lack. It all happens in one
// transaction, so the new columns and the filled rows are committed together.
void addSchemaV4(SqliteConnection& connection) {
  connection.transaction([&] {
    addColumnIfMissing(connection, catalogStateModelTableDef(), "play_epoch");
    addColumnIfMissing(connection, catalogStateModelTableDef(), "plays_sent_at");
    createTableIfMissing(connection, libraryOutboxModelTableDef());

    // Playlists without a uid each get a fresh one; those that already have one keep it, since
    // other records may refer to it.
    for (const SqlRow& row :
         connection.select(QStringLiteral("SELECT \"id\" FROM \"playlist_model\" WHERE \"uid\" IS NULL")))
      connection.execute(QStringLiteral("UPDATE \"playlist_model\" SET \"uid\" = ? WHERE \"id\" = ?"),
                         {newHexId(), row.value(QStringLiteral("id"))});

    // Derives the missing sort keys from the old integer positions, so existing playlists get keys
    // based on the order they had. Rows are addressed by playlist and song together, and keys
    // already present are left alone.
    for (const SqlRow& row : connection.select(
             QStringLiteral("SELECT \"playlist_id\", \"song_id\", \"position\" FROM \"playlist_song_model\" "
                            "WHERE \"sort_key\" IS NULL")))
      connection.execute(
          QStringLiteral("UPDATE \"playlist_song_model\" SET \"sort_key\" = ? WHERE \"playlist_id\" = ? AND "
                         "\"song_id\" = ?"),
          {sortKeyFromPosition(row.value(QStringLiteral("position")).toInt()),
           row.value(QStringLiteral("playlist_id")), row.value(QStringLiteral("song_id"))});

    // Queues a merge for each song that came from the account and has a content id, using the
    // song's id as seq: song 7 with content id ab becomes merge, ab, 7. An entry already in the
    // outbox stays as it is. The WHERE clause also matters to the parser, since SQLite could
    // otherwise read ON CONFLICT as a join condition.
    connection.execute(
        QStringLiteral("INSERT INTO \"library_outbox_model\" (\"entity\", \"entry_key\", \"seq\") "
                       "SELECT 'merge', \"content_id\", \"id\" FROM \"song_model\" "
                       "WHERE \"from_account\" = 1 AND \"content_id\" IS NOT NULL ON CONFLICT DO NOTHING"));
  });
}

// ---- AppDatabase

QString AppDatabase::defaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// An empty folder is passed on as an empty path, not joined with the file name, which would have
// pointed into the working directory.
AppDatabase::AppDatabase(QString folder)
    : executor_(std::make_unique<DatabaseExecutor>(
          folder.isEmpty() ? QString() : QDir(folder).filePath(fileName()),
          [](SqliteConnection& connection) { openWithStrategy(connection, mainMigrationStrategy()); })),
      songModel_(this),
      playlistModel_(this),
      playlistSongModel_(this),
      queueEntryModel_(this),
      catalogEntryModel_(this),
      catalogStateModel_(this),
      transferQueueModel_(this),
      playOwnModel_(this),
      remoteDeleteModel_(this),
      libraryOutboxModel_(this) {}

AppDatabase::~AppDatabase() = default;

// Unknown ids are simply absent from the result, so it may be shorter than the input. The rows are
// not sorted here, so match them by content id and not by position.
Task<QList<SongModelData>> AppDatabase::songsByContentIds(QStringList contentIds) {
  return run([ids = distinct(contentIds)](SqliteConnection& connection) {
    QList<SongModelData> songs;
    for (int start = 0; start < ids.size(); start += kIdChunk) {
      const QStringList chunk = ids.mid(start, kIdChunk);
      SqlArgs args;
      for (const QString& id : chunk) args.append(id);
      songs.append(
          selectRows<SongModelData>(connection,
                                    QLatin1String("SELECT * FROM \"song_model\" WHERE \"content_id\" IN (") +
                                        placeholders(int(chunk.size())) + QLatin1Char(')'),
                                    args));
    }
    return songs;
  });
}

// Sorting first puts equal ids side by side, which std::unique needs in order to remove them. An
// empty list runs no statement and returns no songs.
Task<QList<SongModelData>> AppDatabase::songsByIds(QList<qint64> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  SqlArgs args;
  args.reserve(ids.size());
  for (qint64 id : ids) args.append(id);
  return run(
      [args](SqliteConnection& connection) { return songsWhereIn(connection, QLatin1String("id"), args); });
}

// Several songs may share a file name, so the result can hold more rows than there were names.
// They come back ordered by id.
Task<QList<SongModelData>> AppDatabase::songsByFileNames(QStringList fileNames) {
  SqlArgs args;
  for (const QString& name : distinct(fileNames)) args.append(name);
  return run([args](SqliteConnection& connection) {
    return songsWhereIn(connection, QLatin1String("file_name"), args);
  });
}

Task<std::optional<SongModelData>> AppDatabase::findSongByContentId(QString contentId) {
  return run([contentId](SqliteConnection& connection) {
    return selectFirstRow<SongModelData>(
        connection, QStringLiteral("SELECT * FROM \"song_model\" WHERE \"content_id\" = ?"), {contentId});
  });
}

// Marks an imported song as the user's own again and ends any removal request still open for it.
// Both updates share a transaction, so a song cannot be cleared while its request stays open. An
// unknown song id changes nothing.
Task<void> AppDatabase::clearCloudTrashOnImport(qint64 songId) {
  return run([songId](SqliteConnection& connection) {
    connection.transaction([&] {
      const auto song = connection.selectOne(
          QStringLiteral("SELECT \"content_id\" FROM \"song_model\" WHERE \"id\" = ?"), {songId});
      if (!song) return;
      connection.execute(
          QStringLiteral(
              "UPDATE \"song_model\" SET \"from_account\" = 0, \"cloud_trashed_at\" = NULL WHERE \"id\" = ?"),
          {songId});
      const SqlValue contentId = song->at(0);
      // Removal requests are keyed by content id, so a song without one has none to end. The first
      // update still stands.
      if (contentId.isNull()) return;
      connection.execute(
          QStringLiteral("UPDATE \"remote_delete_model\" SET \"state\" = 'ended', \"reason\" = "
                         "'imported' WHERE \"content_id\" = ? AND \"state\" IN ('pending', 'brake', "
                         "'approved')"),
          {contentId});
    });
  });
}

// Records that the song has its file again: the size is updated, has_file is set and the offload
// time is emptied. Without an artwork key that field of the change is left unset.
Task<void> AppDatabase::reattachSongFile(qint64 songId, std::optional<QString> artworkKey, qint64 sizeBytes) {
  return run([songId, artworkKey, sizeBytes](SqliteConnection& connection) {
    SongModelCompanion changes;
    changes.sizeBytes = sizeBytes;
    if (artworkKey) changes.artworkKey = std::optional<QString>(*artworkKey);
    changes.hasFile = true;
    changes.offloadedAt = std::optional<QDateTime>();
    updateCompanion(connection, changes, QStringLiteral("\"id\" = ?"), {songId});
  });
}

// Writes at most 50 requests per transaction, so 120 requests take three. If one batch fails, the
// earlier ones stay saved; repeating the call is harmless to them because an existing row is
// updated.
Task<void> AppDatabase::saveDeleteApprovals(QList<RemoteDeleteModelData> requests) {
  return run([requests](SqliteConnection& connection) {
    for (int start = 0; start < requests.size(); start += kRemoteDeleteBatch) {
      connection.transaction([&] {
        for (const RemoteDeleteModelData& request : requests.mid(start, kRemoteDeleteBatch))
          insertCompanion(connection, toCompanion(request), OnConflict::update);
      });
    }
  });
}

// Sets a separate trash time for each song, with up to 500 updates sharing a transaction. The
// chunks commit one by one, so a failure can leave the earlier songs marked and the later ones
// not.
Task<void> AppDatabase::updateSongsInChunks(QMap<qint64, QDateTime> trashedAt) {
  return run([trashedAt](SqliteConnection& connection) {
    const QList<qint64> ids = trashedAt.keys();
    for (int start = 0; start < ids.size(); start += kIdChunk) {
      connection.transaction([&] {
        for (qint64 id : ids.mid(start, kIdChunk)) {
          SongModelCompanion changes;
          changes.cloudTrashedAt = std::optional<QDateTime>(trashedAt.value(id));
          updateCompanion(connection, changes, QStringLiteral("\"id\" = ?"), {id});
        }
      });
    }
  });
}

// Queues an upload for media whose catalogue entry is a deletion. Returns true if the upload is
// queued or was already queued for that same deletion, and false if there is no such deletion.
// Reading and writing share a transaction, so the entry cannot change between the check and the
// insert.
Task<bool> AppDatabase::queueTransfer(QString contentId, qint64 sizeBytes, qint64 priority, qint64 nowMs) {
  return run([contentId, sizeBytes, priority, nowMs](SqliteConnection& connection) {
    return connection.transaction([&] {
      const auto entry = connection.selectOne(
          QStringLiteral("SELECT \"hlc\", \"op\" FROM \"catalog_entry_model\" WHERE \"entity\" = 'media' AND "
                         "\"entry_key\" = ?"),
          {contentId});
      if (!entry || entry->value(QStringLiteral("op")).toText() != QLatin1String("del")) return false;
      const QString hlc = entry->value(QStringLiteral("hlc")).toText();
      // Only this content id's own upload row can have been released already.
      const auto row = connection.selectOne(
          QStringLiteral("SELECT \"released_for\" FROM \"transfer_queue_model\" WHERE \"content_id\" = ? "
                         "AND \"direction\" = 'up'"),
          {contentId});
      // The row remembers the hlc of the deletion it was released for. The same hlc means this
      // request was already handled, so the job's state is not reset to waiting. A later deletion
      // has a different hlc and queues the upload again.
      if (row && !row->at(0).isNull() && row->at(0).toText() == hlc) return true;
      TransferQueueModelCompanion job =
          newTransferQueueCompanion(contentId, transferDirectionName(TransferDirection::up),
                                    transferStateName(TransferState::waiting), nowMs);
      job.bytes = sizeBytes;
      job.priority = priority;
      // Stored with the job so that the comparison above recognises a repeated call.
      job.releasedFor = std::optional<QString>(hlc);
      insertCompanion(connection, job, OnConflict::update);
      return true;
    });
  });
}

}  // namespace velodia
