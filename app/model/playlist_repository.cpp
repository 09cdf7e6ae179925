// The playlist layer of LibraryRepository.
#include "app/model/fold_key.h"
#include "app/model/library_repository.h"
#include "app/model/playlist_order.h"
#include "app/storage/app_database.h"
#include "app/storage/change_journal.h"
#include "app/storage/fractional_index.h"
#include "app/storage/hex_id.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

#include <QHash>

namespace velodia {

namespace {

// The sort key can be null in the table; callers then derive one from the position, which is why
// both are loaded.
struct ItemRow {
  qint64 songId;
  qint64 position;
  std::optional<QString> sortKey;
};

// Runs on the caller's connection inside its transaction, so it sees what that transaction has
// already written, such as the deletes in removePlaylistItems.
QList<ItemRow> itemsByPosition(SqliteConnection& connection, qint64 playlistId) {
  QList<ItemRow> items;
  for (const SqlRow& row : connection.select(
           QStringLiteral("SELECT \"song_id\", \"position\", \"sort_key\" FROM \"playlist_song_model\" WHERE "
                          "\"playlist_id\" = ? ORDER BY \"position\""),
           {playlistId})) {
    const SqlValue key = row.at(2);
    items.append({row.at(0).toInt(), row.at(1).toInt(),
                  key.isNull() ? std::nullopt : std::optional<QString>(key.toText())});
  }
  return items;
}

void setPosition(SqliteConnection& connection, qint64 playlistId, qint64 songId, qint64 position) {
  connection.execute(
      QStringLiteral("UPDATE \"playlist_song_model\" SET \"position\" = ? WHERE \"playlist_id\" = ? "
                     "AND \"song_id\" = ?"),
      {position, playlistId, songId});
}

void setSortKey(SqliteConnection& connection, qint64 playlistId, qint64 songId, const QString& key) {
  connection.execute(
      QStringLiteral("UPDATE \"playlist_song_model\" SET \"sort_key\" = ? WHERE \"playlist_id\" = ? "
                     "AND \"song_id\" = ?"),
      {key, playlistId, songId});
}

SqlArgs playlistIdArgs(const QList<qint64>& ids) {
  SqlArgs args;
  args.reserve(ids.size());
  for (qint64 id : ids) args.append(id);
  return args;
}

}  // namespace

namespace playlist_rows {

// Makes the positions 0, 1, 2 and so on follow the sort keys. Items without a key go last; equal
// keys are settled by content id and then by song id, so the outcome does not depend on the old
// positions. The left join keeps items that have no matching song row, and a missing content id
// counts as empty text.
void renumberPositions(SqliteConnection& connection, qint64 playlistId) {
  const QList<SqlRow> rows = connection.select(
      QStringLiteral(
          "SELECT i.\"song_id\", i.\"position\" FROM \"playlist_song_model\" i LEFT JOIN \"song_model\" s "
          "ON s.\"id\" = i.\"song_id\" WHERE i.\"playlist_id\" = ? ORDER BY i.\"sort_key\" IS NULL, "
          "i.\"sort_key\", COALESCE(s.\"content_id\", ''), i.\"song_id\""),
      {playlistId});
  // Only rows whose position is off are written, so a playlist already in order costs no updates.
  for (qsizetype i = 0; i < rows.size(); ++i)
    if (rows[i].at(1).toInt() != i) setPosition(connection, playlistId, rows[i].at(0).toInt(), i);
}

void journalPlaylist(SqliteConnection& connection, qint64 playlistId) {
  enqueueLibraryChanges(connection, QStringLiteral("playlist"), journal::playlistKeyQuery(), {playlistId});
}

// Works in slices so that a statement binds a bounded number of song ids however long the list is.
// The song ids are bound first and the playlist id last, and the key query is built for the size
// of the slice. An empty list journals nothing.
void journalPlaylistItems(SqliteConnection& connection, qint64 playlistId, const QList<qint64>& songIds) {
  for (const QList<qint64>& slice : chunked(songIds)) {
    SqlArgs args = playlistIdArgs(slice);
    args.append(playlistId);
    enqueueLibraryChanges(connection, QStringLiteral("playlist_item"),
                          journal::playlistItemKeyQuery(int(slice.size())), args);
  }
}

}  // namespace playlist_rows

// Loads the playlists in the order of their folded names, then their items with one query per
// slice of playlists instead of one per playlist. A playlist without items stays in the result
// with an empty list.
Task<PlaylistRows> LibraryRepository::loadPlaylistsWithSongIds() const {
  return db_->run([](SqliteConnection& connection) {
    PlaylistRows out;
    const QList<PlaylistModelData> playlists = selectRows<PlaylistModelData>(
        connection, QStringLiteral("SELECT * FROM \"playlist_model\" ORDER BY \"name_key\""));
    if (playlists.isEmpty()) return out;
    // Maps a playlist id to its place in the result, so item rows can be filed without a search.
    QHash<qint64, qsizetype> at;
    QList<qint64> ids;
    for (const PlaylistModelData& p : playlists) {
      at.insert(p.id, out.size());
      ids.append(p.id);
      out.append({p, {}});
    }
    // A playlist falls into exactly one slice, so ordering by position alone still yields its
    // songs in order, even though rows of several playlists are interleaved.
    for (const QList<qint64>& slice : chunked(ids)) {
      for (const SqlRow& row : connection.select(
               QLatin1String("SELECT \"playlist_id\", \"song_id\" FROM \"playlist_song_model\" WHERE "
                             "\"playlist_id\" IN (") +
                   placeholders(int(slice.size())) + QLatin1String(") ORDER BY \"position\""),
               playlistIdArgs(slice)))
        out[at.value(row.at(0).toInt())].songIds.append(row.at(1).toInt());
    }
    return out;
  });
}

std::unique_ptr<TableWatch<PlaylistRows>> LibraryRepository::watchPlaylists() const {
  // The loader keeps a plain pointer to the repository, so the repository has to outlive the
  // watch. Both tables are watched because the result combines playlist rows with their song ids.
  const LibraryRepository* self = this;
  return watchTables<PlaylistRows>({QStringLiteral("playlist_model"), QStringLiteral("playlist_song_model")},
                                   [self] { return self->loadPlaylistsWithSongIds(); });
}

// Trims and folds the name as validatePlaylistName does but does not check it, so callers validate
// first. The insert and its journal entry share one transaction.
Task<qint64> LibraryRepository::createPlaylistRecord(QString name, QDateTime now) const {
  return db_->run([name, now](SqliteConnection& connection) {
    return connection.transaction([&] {
      const QString trimmed = name.trimmed();
      PlaylistModelCompanion row;
      row.name = trimmed;
      row.nameKey = foldForCompare(trimmed);
      row.createdAt = now;
      row.updatedAt = now;
      row.uid = std::optional<QString>(newHexId());
      const qint64 id = insertCompanion(connection, row);
      playlist_rows::journalPlaylist(connection, id);
      return id;
    });
  });
}

// Adds the songs that are not yet in the playlist, in the given order. When there is nothing new
// it returns 0 before touching updated_at or the journal.
Task<int> LibraryRepository::appendPlaylistItems(qint64 playlistId, QList<qint64> songIds,
                                                 QDateTime now) const {
  if (songIds.isEmpty()) return readyTask(0);
  return db_->run([playlistId, songIds, now](SqliteConnection& connection) {
    return connection.transaction([&]() -> int {
      const QList<ItemRow> items = itemsByPosition(connection, playlistId);
      QSet<qint64> present;
      qint64 lastPosition = -1;
      std::optional<QString> lastKey;
      for (const ItemRow& item : items) {
        present.insert(item.songId);
        lastPosition = std::max(lastPosition, item.position);
        // A missing key is derived for this comparison and not stored. The largest key is taken
        // rather than the last item's, so the new songs sort after all items even where keys and
        // positions disagree.
        const QString key = item.sortKey ? *item.sortKey : sortKeyFromPosition(item.position);
        if (!lastKey || *lastKey < key) lastKey = key;
      }
      QList<qint64> added;
      for (qint64 id : songIds)
        if (!present.contains(id)) {
          // Marking the id as present also drops repeats within the request: with song 5 in the
          // playlist, [5, 7, 7, 8] adds 7 and 8.
          present.insert(id);
          added.append(id);
        }
      if (added.isEmpty()) return 0;
      const QStringList keys = sortKeysAfter(int(added.size()), lastKey);
      for (qsizetype i = 0; i < added.size(); ++i) {
        PlaylistSongModelCompanion item;
        item.playlistId = playlistId;
        item.songId = added[i];
        // After a last position of 4, two new songs get 5 and 6. An empty playlist leaves
        // lastPosition at -1, so its first song gets 0.
        item.position = lastPosition + 1 + i;
        item.addedAt = now;
        item.sortKey = std::optional<QString>(keys[i]);
        insertCompanion(connection, item);
      }
      // This statement is written by hand rather than through a companion, so the time is
      // converted to epoch seconds here.
      connection.execute(QStringLiteral("UPDATE \"playlist_model\" SET \"updated_at\" = ? WHERE \"id\" = ?"),
                         {now.toSecsSinceEpoch(), playlistId});
      playlist_rows::journalPlaylistItems(connection, playlistId, added);
      return int(added.size());
    });
  });
}

// Journals, deletes and closes the gaps in one transaction. The sort keys of the remaining songs
// are left alone, since a removal does not change their relative order.
Task<void> LibraryRepository::removePlaylistItems(qint64 playlistId, QList<qint64> songIds) const {
  if (songIds.isEmpty()) return readyTask();
  return db_->run([playlistId, songIds](SqliteConnection& connection) {
    connection.transaction([&] {
      // The journal keys come from the playlist and the songs, not the items.
      playlist_rows::journalPlaylistItems(connection, playlistId, songIds);
      for (const QList<qint64>& slice : chunked(songIds)) {
        // The playlist id is bound first here, because its placeholder stands before the song
        // list.
        SqlArgs args{playlistId};
        args.append(playlistIdArgs(slice));
        connection.execute(QLatin1String("DELETE FROM \"playlist_song_model\" WHERE \"playlist_id\" = ? AND "
                                         "\"song_id\" IN (") +
                               placeholders(int(slice.size())) + QLatin1Char(')'),
                           args);
      }
      const QList<ItemRow> items = itemsByPosition(connection, playlistId);
      // Positions 0, 2, 5 become 0, 1, 2; the first row already fits and is not written.
      for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].position != i) setPosition(connection, playlistId, items[i].songId, i);
    });
  });
}

// Sort keys carry the order and positions are derived from them: the current keys are gathered,
// the fewest needed are replaced, and the positions are then renumbered to match.
Task<void> LibraryRepository::writePlaylistOrder(qint64 playlistId, QList<qint64> wantedOrder) const {
  return db_->run([playlistId, wantedOrder](SqliteConnection& connection) {
    connection.transaction([&] {
      QList<PlaylistItemKey> keys;
      for (const ItemRow& item : itemsByPosition(connection, playlistId)) {
        QString key;
        if (item.sortKey) {
          key = *item.sortKey;
          // A stored key that is not well formed fails the reorder.
          validateSortKey(key);
        } else {
          // Stored even if the song does not move, because renumberPositions would otherwise put
          // an item without a key last.
          key = sortKeyFromPosition(item.position);
          setSortKey(connection, playlistId, item.songId, key);
        }
        keys.append({item.songId, key});
      }
      const QList<QPair<qint64, QString>> changes = reorderKeyChanges(keys, wantedOrder);
      QList<qint64> changed;
      for (const auto& [songId, key] : changes) {
        setSortKey(connection, playlistId, songId, key);
        changed.append(songId);
      }
      // Has to follow the key updates, as it reads the order back from the table. It also runs
      // when no key changed, so positions that disagree with the keys are still brought into line.
      playlist_rows::renumberPositions(connection, playlistId);
      if (!changed.isEmpty()) playlist_rows::journalPlaylistItems(connection, playlistId, changed);
    });
  });
}

// Writes the name and its folded key together, so that sorting by name_key keeps matching the
// shown name. As on creation, the name is not validated here.
Task<void> LibraryRepository::renamePlaylistRecord(qint64 playlistId, QString name, QDateTime now) const {
  return db_->run([playlistId, name, now](SqliteConnection& connection) {
    connection.transaction([&] {
      const QString trimmed = name.trimmed();
      PlaylistModelCompanion changes;
      changes.name = trimmed;
      changes.nameKey = foldForCompare(trimmed);
      changes.updatedAt = now;
      updateCompanion(connection, changes, QStringLiteral("\"id\" = ?"), {playlistId});
      playlist_rows::journalPlaylist(connection, playlistId);
    });
  });
}

Task<void> LibraryRepository::deletePlaylistRecord(qint64 playlistId) const {
  return db_->run([playlistId](SqliteConnection& connection) {
    connection.transaction([&] {
      // Journalled first, while the row still has its uid.
      playlist_rows::journalPlaylist(connection, playlistId);
      connection.execute(QStringLiteral("DELETE FROM \"playlist_song_model\" WHERE \"playlist_id\" = ?"),
                         {playlistId});
      connection.execute(QStringLiteral("DELETE FROM \"playlist_model\" WHERE \"id\" = ?"), {playlistId});
    });
  });
}

// Gives the shared renumbering a transaction of its own; the reorder calls the helper directly
// because it is already inside one.
Task<void> LibraryRepository::renumberPlaylistPositions(qint64 playlistId) const {
  return db_->run([playlistId](SqliteConnection& connection) {
    connection.transaction([&] { playlist_rows::renumberPositions(connection, playlistId); });
  });
}

}  // namespace velodia
