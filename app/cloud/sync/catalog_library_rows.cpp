/*
 * Reads the library rows the catalogue sync works from and writes the account's changes back into
 * them. Rows of library_outbox_model are local changes not yet sent: they are read in seq order
 * and deleted once sent, and the song and playlist writers check them so that a waiting local
 * change is not overwritten. Plays are kept as this device's own count per epoch in play_own_model
 * and added to the other devices' count in song_model. Long lists are written in slices, so a
 * failure in a later slice leaves the earlier ones in place.
 */
#include "app/cloud/sync/catalog_library_rows.h"

#include "app/model/fold_key.h"
#include "app/model/library_repository.h"
#include "app/storage/app_database.h"
#include "app/storage/fractional_index.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

#include <QDateTime>

namespace velodia {

namespace {

constexpr int kCatalogRowsSlice = 50;
constexpr int kCatalogRowsIdChunk = 500;
// 2^30, or 1'073'741'824: the position a newly inserted playlist item holds until its playlist is
// renumbered.
constexpr qint64 kCatalogItemPlaceholderPosition = qint64(1) << 30;

// Date-time columns hold whole seconds.
qint64 catalogRowsSecs(qint64 ms) {
  // The fraction is dropped, not rounded: 1'700'000'000'999 ms becomes 1'700'000'000 s.
  return QDateTime::fromMSecsSinceEpoch(ms).toSecsSinceEpoch();
}

SqlValue catalogRowsText(const std::optional<QString>& v) {
  return v ? SqlValue(*v) : SqlValue();
}
SqlValue catalogRowsInt(const std::optional<qint64>& v) {
  return v ? SqlValue(*v) : SqlValue();
}

QSet<QString> catalogPendingSongEntities(SqliteConnection& c, const QString& contentId) {
  QSet<QString> out;
  for (const SqlRow& row : c.select(
           QStringLiteral("SELECT entity FROM library_outbox_model WHERE entry_key = ? AND entity IN (?, "
                          "?, ?)"),
           {contentId, "merge", "favorite", "song_edit"}))
    out.insert(row.at(0).toText());
  return out;
}

// The journal names playlists by uid, so the local id is joined to its uid first. A playlist
// without a uid never matches and counts as having nothing pending.
bool catalogHasPendingPlaylistJournal(SqliteConnection& c, qint64 playlistId) {
  return c
      .selectOne(QStringLiteral("SELECT 1 AS x FROM library_outbox_model o JOIN playlist_model p ON p.uid = "
                                "o.entry_key WHERE o.entity = 'playlist' AND p.id = ? LIMIT 1"),
                 {playlistId})
      .has_value();
}

bool catalogHasPendingPlaylistUid(SqliteConnection& c, const QString& uid) {
  return c
      .selectOne(QStringLiteral("SELECT 1 AS x FROM library_outbox_model WHERE entity = 'playlist' AND "
                                "entry_key = ? LIMIT 1"),
                 {uid})
      .has_value();
}

// Builds one UPDATE from just the fields the update carries, then handles plays separately. The
// journal is read on the same connection and inside the caller's transaction, so the check and the
// write belong together. The arguments must be appended in the order of the SET parts, with the
// song id last.
void catalogWriteSongUpdate(SqliteConnection& c, const RemoteSongUpdate& u) {
  const QSet<QString> pending = catalogPendingSongEntities(c, u.contentId);
  // A waiting merge holds back the whole update, plays and added_at included; a waiting favorite
  // or song_edit holds back only its own columns.
  if (pending.contains(QStringLiteral("merge"))) return;
  QStringList sets;
  SqlArgs args;
  if (u.favoriteAtMs && !pending.contains(QStringLiteral("favorite"))) {
    sets << QStringLiteral("favorited_at = ?");
    // Two levels of optional: an empty outer one leaves the favourite alone, while an empty inner
    // one clears it to NULL.
    args << (*u.favoriteAtMs ? SqlValue(catalogRowsSecs(**u.favoriteAtMs)) : SqlValue());
  }
  if (u.edit && !pending.contains(QStringLiteral("song_edit"))) {
    const SongTags& t = u.edit->tags;
    sets << QStringLiteral("title = ?") << QStringLiteral("artist = ?") << QStringLiteral("album = ?")
         << QStringLiteral("album_artist = ?") << QStringLiteral("track_number = ?")
         << QStringLiteral("disc_number = ?") << QStringLiteral("year = ?") << QStringLiteral("genre = ?")
         << QStringLiteral("tags_edited = ?");
    args << t.title << catalogRowsText(t.artist) << catalogRowsText(t.album) << catalogRowsText(t.albumArtist)
         << catalogRowsInt(t.trackNumber) << catalogRowsInt(t.discNumber) << catalogRowsInt(t.year)
         << catalogRowsText(t.genre) << u.edit->edited;
  }
  if (u.addedAtMs) {
    sets << QStringLiteral("added_at = ?");
    args << catalogRowsSecs(*u.addedAtMs);
  }
  if (!sets.isEmpty()) {
    args << u.songId;
    c.execute(QStringLiteral("UPDATE song_model SET ") + sets.join(QStringLiteral(", ")) +
                  QStringLiteral(" WHERE id = ?"),
              args);
  }
  if (!u.plays) return;
  qint64 own = 0;
  std::optional<qint64> last = u.plays->othersLastMs;
  // The own count is added only when its epoch is not behind the update's. With 12 plays by others
  // in epoch 3, an own row of 7 in epoch 3 gives 19, but an own row of 7 in epoch 2 gives 12.
  if (const std::optional<SqlRow> row =
          c.selectOne(QStringLiteral("SELECT epoch, count, last_at FROM play_own_model WHERE content_id = ?"),
                      {u.contentId});
      row && row->at(0).toInt() >= u.plays->epoch) {
    own = row->at(1).toInt();
    // Both times are still milliseconds here, and the later one wins; when others have none, the
    // own time is used.
    if (!row->at(2).isNull()) last = std::max(last.value_or(row->at(2).toInt()), row->at(2).toInt());
  }
  c.execute(QStringLiteral("UPDATE song_model SET play_count = ?, last_played_at = ? WHERE id = ?"),
            {own + u.plays->othersCount, last ? SqlValue(catalogRowsSecs(*last)) : SqlValue(), u.songId});
}

// Deletes come first, then renames, then creates, so a name given up by one playlist is free for
// the next. Each of the three skips a playlist that has a journal row waiting.
void catalogWritePlaylistHeads(SqliteConnection& c, const PlaylistPlan& plan) {
  for (qint64 id : plan.deletes) {
    if (catalogHasPendingPlaylistJournal(c, id)) continue;
    // The items go before their playlist, so none are left pointing at a missing row.
    c.execute(QStringLiteral("DELETE FROM playlist_song_model WHERE playlist_id = ?"), {id});
    c.execute(QStringLiteral("DELETE FROM playlist_model WHERE id = ?"), {id});
  }
  QList<qint64> renamed;
  for (auto it = plan.renames.cbegin(); it != plan.renames.cend(); ++it)
    if (!catalogHasPendingPlaylistJournal(c, it.key())) renamed.append(it.key());
  // Every renamed playlist first gives up its key, so names can swap.
  for (qint64 id : renamed)
    c.execute(QStringLiteral("UPDATE playlist_model SET name_key = ? WHERE id = ?"),
              {QString(QString(QChar(0)) + QString::number(id)), id});
  // If playlists 4 and 5 trade names, their keys are NUL + "4" and NUL + "5" by now, so neither
  // new key meets the other's old one.
  for (qint64 id : renamed) {
    const QString name = plan.renames.value(id);
    c.execute(QStringLiteral("UPDATE playlist_model SET name = ?, name_key = ? WHERE id = ?"),
              {name, foldForCompare(name), id});
  }
  for (const PlaylistPlan::Create& create : plan.creates) {
    if (catalogHasPendingPlaylistUid(c, create.uid)) continue;
    const qint64 secs = catalogRowsSecs(create.createdAtMs);
    // An ignored insert is not reported. If no playlist ends up with this uid, writePlaylistPlan
    // finds no id for it and skips its items.
    c.execute(
        QStringLiteral("INSERT OR IGNORE INTO playlist_model (name, name_key, created_at, updated_at, uid) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {create.name, foldForCompare(create.name), secs, secs, create.uid});
  }
}

}  // namespace

Task<CatalogJournalRows> selectLibraryOutboxRows(AppDatabase& database) {
  return database.run([](SqliteConnection& c) {
    return selectRows<LibraryOutboxModelData>(
        c, QStringLiteral("SELECT * FROM library_outbox_model ORDER BY seq ASC"));
  });
}

// The seq is part of the match: if the same entity and key was journalled again under a new seq
// after the rows were read, that newer row stays and is sent next time.
Task<void> deleteSentJournalRows(AppDatabase& database, CatalogJournalRows rows) {
  return database.run([rows](SqliteConnection& c) {
    for (qsizetype from = 0; from < rows.size(); from += kCatalogRowsSlice) {
      c.transaction([&] {
        for (qsizetype i = from; i < std::min<qsizetype>(rows.size(), from + kCatalogRowsSlice); ++i)
          c.execute(QStringLiteral(
                        "DELETE FROM library_outbox_model WHERE entity = ? AND entry_key = ? AND seq = ?"),
                    {rows[i].entity, rows[i].entryKey, rows[i].seq});
      });
    }
  });
}

Task<CatalogPlayState> readPlayState(AppDatabase& database) {
  return database.run([](SqliteConnection& c) {
    CatalogPlayState state;
    // Without a row of id 1 the defaults of CatalogPlayState are returned, and a NULL
    // plays_sent_at leaves sentAtMs unset.
    if (const std::optional<SqlRow> row = c.selectOne(
            QStringLiteral("SELECT play_epoch, plays_sent_at FROM catalog_state_model WHERE id = 1"))) {
      state.epoch = row->at(0).toInt();
      if (!row->at(1).isNull()) state.sentAtMs = row->at(1).toInt();
    }
    return state;
  });
}

// The epoch only moves forward, as both updates require a smaller stored one. Adopting 5 zeroes
// own rows of epoch 4 and clears their dirty mark, but leaves rows already at 5 untouched. One
// transaction keeps the counts and the stored epoch in step.
Task<void> adoptPlayEpoch(AppDatabase& database, qint64 epoch) {
  return database.run([epoch](SqliteConnection& c) {
    c.transaction([&] {
      c.execute(
          QStringLiteral(
              "UPDATE play_own_model SET epoch = ?, count = 0, last_at = NULL, dirty = 0 WHERE epoch < ?"),
          {epoch, epoch});
      // Makes sure the single state row exists; without it the UPDATE below would change nothing
      // and the epoch would be lost.
      c.execute(QStringLiteral("INSERT OR IGNORE INTO catalog_state_model (id) VALUES (1)"));
      c.execute(
          QStringLiteral("UPDATE catalog_state_model SET play_epoch = ? WHERE id = 1 AND play_epoch < ?"),
          {epoch, epoch});
    });
  });
}

Task<QList<PlayOwnModelData>> selectPlayOwnRows(AppDatabase& database) {
  return database.run([](SqliteConnection& c) {
    return selectRows<PlayOwnModelData>(c, QStringLiteral("SELECT * FROM play_own_model"));
  });
}

// A row is cleaned only if it still has the epoch and count that were sent. If 7 was sent and
// another play has made it 8, the row stays dirty and goes out later.
Task<void> markPlaysSent(AppDatabase& database, QList<PlayOwnModelData> rows, qint64 nowMs) {
  return database.run([rows, nowMs](SqliteConnection& c) {
    for (qsizetype from = 0; from < rows.size(); from += kCatalogRowsSlice) {
      c.transaction([&] {
        for (qsizetype i = from; i < std::min<qsizetype>(rows.size(), from + kCatalogRowsSlice); ++i)
          c.execute(
              QStringLiteral("UPDATE play_own_model SET dirty = 0 WHERE content_id = ? AND epoch = ? AND "
                             "count = ?"),
              {rows[i].contentId, rows[i].epoch, rows[i].count});
      });
    }
    c.execute(QStringLiteral("INSERT OR IGNORE INTO catalog_state_model (id) VALUES (1)"));
    // Written after all slices, and also when the list is empty, so the time records the send
    // itself and not a changed row.
    c.execute(QStringLiteral("UPDATE catalog_state_model SET plays_sent_at = ? WHERE id = 1"), {nowMs});
  });
}

// An existing own row for the content id is kept as it is. A seed of 0 plays is stored without the
// dirty mark, so it is not pending for sending. lastMs goes in as milliseconds, unlike the
// date-time columns of song_model.
void seedOwnPlaysIn(SqliteConnection& c, const QString& contentId, qint64 count, qint64 epoch,
                    std::optional<qint64> lastMs) {
  c.execute(QStringLiteral("INSERT OR IGNORE INTO play_own_model (content_id, epoch, count, last_at, dirty) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {contentId, epoch, count, catalogRowsInt(lastMs), count > 0});
}

Task<QList<PlaylistModelData>> selectAllPlaylists(AppDatabase& database) {
  return database.run([](SqliteConnection& c) {
    return selectRows<PlaylistModelData>(c, QStringLiteral("SELECT * FROM playlist_model"));
  });
}

Task<QList<PlaylistSongModelData>> selectAllPlaylistItems(AppDatabase& database) {
  return database.run([](SqliteConnection& c) {
    return selectRows<PlaylistSongModelData>(
        c, QStringLiteral("SELECT * FROM playlist_song_model ORDER BY playlist_id, position"));
  });
}

// Gives the playlist its account name even when another one holds the same key. That other
// playlist is moved to NUL + key and keeps its visible name; it has to move first, while the key
// is still its own.
void renamePlaylistForAccountIn(SqliteConnection& c, qint64 playlistId, const QString& name) {
  const QString key = foldForCompare(name);
  c.transaction([&] {
    c.execute(QStringLiteral("UPDATE playlist_model SET name_key = ? WHERE name_key = ? AND id <> ?"),
              {QString(QString(QChar(0)) + key), key, playlistId});
    c.execute(QStringLiteral("UPDATE playlist_model SET name = ?, name_key = ? WHERE id = ?"),
              {name, key, playlistId});
  });
}

// Answers only for songs that are the account's and have a content id; other ids are simply absent
// from the result. Duplicates are dropped first, and 1'200 distinct ids are read in queries of
// 500, 500 and 200.
QHash<qint64, QString> accountSongContentIdsIn(SqliteConnection& c, const QList<qint64>& songIds) {
  QList<qint64> ids = QSet<qint64>(songIds.begin(), songIds.end()).values();
  QHash<qint64, QString> out;
  for (qsizetype from = 0; from < ids.size(); from += kCatalogRowsIdChunk) {
    const QList<qint64> chunk = ids.mid(from, kCatalogRowsIdChunk);
    SqlArgs args;
    for (qint64 id : chunk) args.append(id);
    for (const SqlRow& row : c.select(
             QStringLiteral("SELECT id, content_id FROM song_model WHERE from_account = 1 AND content_id IS "
                            "NOT NULL AND id IN (") +
                 placeholders(int(chunk.size())) + QLatin1Char(')'),
             args))
      out.insert(row.at(0).toInt(), row.at(1).toText());
  }
  return out;
}

Task<QList<SongModelData>> selectAccountSongs(AppDatabase& database, std::optional<QStringList> contentIds) {
  return database.run([contentIds](SqliteConnection& c) {
    const QString base =
        QStringLiteral("SELECT * FROM song_model WHERE from_account = 1 AND content_id IS NOT NULL");
    // No list means every account song, whereas an empty list runs no query and returns nothing.
    // With a list, the rows do not follow its order, as the ids pass through a set.
    if (!contentIds) return selectRows<SongModelData>(c, base);
    const QStringList ids = QSet<QString>(contentIds->begin(), contentIds->end()).values();
    QList<SongModelData> out;
    for (qsizetype from = 0; from < ids.size(); from += kCatalogRowsIdChunk) {
      const QStringList chunk = ids.mid(from, kCatalogRowsIdChunk);
      SqlArgs args;
      for (const QString& id : chunk) args.append(id);
      out.append(selectRows<SongModelData>(
          c,
          base + QStringLiteral(" AND content_id IN (") + placeholders(int(chunk.size())) + QLatin1Char(')'),
          args));
    }
    return out;
  });
}

Task<void> writeRemoteSongUpdates(AppDatabase& database, QList<RemoteSongUpdate> updates) {
  return database.run([updates](SqliteConnection& c) {
    for (qsizetype from = 0; from < updates.size(); from += kCatalogRowsSlice) {
      c.transaction([&] {
        for (qsizetype i = from; i < std::min<qsizetype>(updates.size(), from + kCatalogRowsSlice); ++i)
          catalogWriteSongUpdate(c, updates[i]);
      });
    }
  });
}

// An item's journal key is the playlist uid, ":" and the content id. A waiting merge of the song
// counts for every playlist, whatever the uid. A song without a content id gives false.
bool hasPendingItemOrMergeIn(SqliteConnection& c, qint64 songId, const QString& uid) {
  return c
      .selectOne(
          QStringLiteral("SELECT 1 AS x FROM song_model s JOIN library_outbox_model o ON (o.entity = "
                         "'playlist_item' AND o.entry_key = ? || ':' || s.content_id) OR (o.entity = "
                         "'merge' AND o.entry_key = s.content_id) WHERE s.id = ? AND s.content_id IS NOT "
                         "NULL LIMIT 1"),
          {uid, songId})
      .has_value();
}

// Works in stages, each with its own transactions: playlist rows, item removals, item upserts,
// renumbering. The playlist rows must come first because the items need the ids of playlists
// created there.
Task<void> writePlaylistPlan(AppDatabase& database, PlaylistPlan plan) {
  return database.run([plan](SqliteConnection& c) {
    c.transaction([&] { catalogWritePlaylistHeads(c, plan); });
    QHash<QString, qint64> idByUid;
    QHash<qint64, QString> uidById;
    // Read after the playlist rows are written, so the maps include new playlists and lack deleted
    // ones.
    for (const SqlRow& row :
         c.select(QStringLiteral("SELECT id, uid FROM playlist_model WHERE uid IS NOT NULL"))) {
      idByUid.insert(row.at(1).toText(), row.at(0).toInt());
      uidById.insert(row.at(0).toInt(), row.at(1).toText());
    }
    for (qsizetype from = 0; from < plan.itemRemovals.size(); from += kCatalogRowsSlice) {
      c.transaction([&] {
        for (qsizetype i = from; i < std::min<qsizetype>(plan.itemRemovals.size(), from + kCatalogRowsSlice);
             ++i) {
          const auto [playlistId, songId] = plan.itemRemovals[i];
          const auto uid = uidById.constFind(playlistId);
          // A playlist missing from the map has no uid to look up in the journal, so its removal
          // goes ahead without the check.
          if (uid != uidById.constEnd() && hasPendingItemOrMergeIn(c, songId, *uid)) continue;
          c.execute(QStringLiteral("DELETE FROM playlist_song_model WHERE playlist_id = ? AND song_id = ?"),
                    {playlistId, songId});
        }
      });
    }
    for (qsizetype from = 0; from < plan.itemUpserts.size(); from += kCatalogRowsSlice) {
      c.transaction([&] {
        for (qsizetype i = from; i < std::min<qsizetype>(plan.itemUpserts.size(), from + kCatalogRowsSlice);
             ++i) {
          const PlaylistPlan::Upsert& u = plan.itemUpserts[i];
          const auto id = idByUid.constFind(u.uid);
          if (id == idByUid.constEnd() || hasPendingItemOrMergeIn(c, u.songId, u.uid)) continue;
          // A song already in the playlist keeps its position and gets only the new added_at and
          // sort_key; a new one starts at the placeholder.
          c.execute(
              QStringLiteral("INSERT INTO playlist_song_model (playlist_id, song_id, position, added_at, "
                             "sort_key) VALUES (?, ?, ?, ?, ?) ON CONFLICT (playlist_id, song_id) DO UPDATE "
                             "SET added_at = excluded.added_at, sort_key = excluded.sort_key"),
              {*id, u.songId, kCatalogItemPlaceholderPosition, catalogRowsSecs(u.addedAtMs), u.sortKey});
        }
      });
    }
    // Placeholder positions are replaced here, so each playlist that gained a song has to be in
    // touchedUids. A uid without a local playlist is passed over.
    for (const QString& uid : plan.touchedUids) {
      const auto id = idByUid.constFind(uid);
      if (id == idByUid.constEnd()) continue;
      c.transaction([&] { playlist_rows::renumberPositions(c, *id); });
    }
  });
}

// Turns the two sort key exceptions into false; an exception of another type still reaches the
// caller.
bool isValidSortKey(const QString& key) {
  try {
    validateSortKey(key);
    return true;
  } catch (const SortKeyFormatException&) {
    return false;
  } catch (const SortKeyArgumentException&) {
    return false;
  }
}

Task<void> markSongsOffloaded(AppDatabase& database, QList<qint64> songIds, QDateTime at) {
  // With nothing to mark, a finished task is returned and the database is not used.
  if (songIds.isEmpty()) return readyTask();
  const qint64 seconds = at.toSecsSinceEpoch();
  return database.run([songIds, seconds](SqliteConnection& c) {
    for (qsizetype from = 0; from < songIds.size(); from += 50) {
      const QList<qint64> slice = songIds.mid(from, 50);
      // The time comes first because its placeholder stands before the id list in the statement.
      // For 120 songs the statements take 50, 50 and 20 ids, with no transaction around them all.
      SqlArgs args{seconds};
      for (qint64 id : slice) args.append(id);
      c.execute(
          QStringLiteral("UPDATE song_model SET has_file = 0, offloaded_at = ? WHERE from_account = 1 AND "
                         "content_id IS NOT NULL AND id IN (") +
              placeholders(int(slice.size())) + QLatin1Char(')'),
          args);
    }
  });
}

}  // namespace velodia
