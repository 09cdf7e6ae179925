/*
 * Brings the song table into line with the catalogue's "media" entries. A run reads the facts of
 * the songs concerned, lets planCatalogMedia sort them into lists without touching the database,
 * and then writes those lists in chunks, one kind of change after another. Large runs plan on a
 * worker, small ones directly. Songs whose file matches an entry by hash but which have no content
 * id are not changed; their ids are returned to the caller. applyCatalogMedia runs the applier
 * only after these writes.
 */
#include "app/cloud/media/catalog_media_apply.h"

#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/storage/app_database.h"
#include "app/storage/change_journal.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

#include <QDateTime>

#include <algorithm>

namespace velodia {

namespace {

// Caps the values in one IN list, as SQLite limits the bound parameters of a statement. 1200
// values run as queries of 500, 500 and 200.
constexpr int kMediaApplyInList = 500;

// The time columns are written in whole seconds, so 1999 ms becomes 1.
qint64 mediaApplySecs(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toSecsSinceEpoch();
}

// Copies only the columns the plan decides on, so the plan does not need whole rows. The trash
// time shrinks to a yes or no.
SongMediaFacts mediaFactsOf(const SongModelData& row) {
  SongMediaFacts f;
  f.id = row.id;
  f.contentId = row.contentId;
  f.fileHash = row.fileHash;
  f.hasFile = row.hasFile;
  f.fromAccount = row.fromAccount;
  f.addedAtMs = row.addedAt.toMSecsSinceEpoch();
  f.cloudTrashed = row.cloudTrashedAt.has_value();
  return f;
}

template <typename T>
QList<QList<T>> mediaApplyChunks(const QList<T>& items, int size) {
  // The size must be above zero or the loop would not end. mid() shortens the last piece, and an
  // empty list gives no chunks, so callers then run no statement.
  QList<QList<T>> out;
  for (qsizetype from = 0; from < items.size(); from += size) out.append(items.mid(from, size));
  return out;
}

SqlArgs mediaApplyIdArgs(const QList<qint64>& ids) {
  SqlArgs args;
  for (qint64 id : ids) args.append(id);
  return args;
}

// The column name is pasted into the SQL, so it must be a fixed name from the code; the values are
// bound. A value repeated in two chunks returns its rows twice.
QList<SongModelData> mediaApplySongsWhere(SqliteConnection& c, const QString& column,
                                          const QStringList& values) {
  QList<SongModelData> out;
  for (const QStringList& chunk : mediaApplyChunks(values, kMediaApplyInList)) {
    SqlArgs args;
    for (const QString& v : chunk) args.append(v);
    out.append(selectRows<SongModelData>(c,
                                         QStringLiteral("SELECT * FROM song_model WHERE ") + column +
                                             QStringLiteral(" IN (") + placeholders(int(chunk.size())) +
                                             QStringLiteral(")"),
                                         args));
  }
  return out;
}

}  // namespace

QStringList mediaCatalogEntries(const Catalog& catalog) {
  return catalog.entityMap(QStringLiteral("media")).keys();
}

QStringList cloudTrashedContentIds(const Catalog& catalog) {
  QStringList out;
  for (const QString& key : mediaCatalogEntries(catalog)) {
    const std::optional<MediaEntry> media = mediaEntryOf(catalog, key);
    // A key whose entry cannot be read as media is skipped, like one without a trash time.
    if (media && media->trashedAt) out.append(key);
  }
  return out;
}

// Compares each content id in scope with its entry and its song, and only fills lists. A song that
// already agrees with its entry is put in none of them, so running again after the writes does not
// repeat them.
MediaPlan planCatalogMedia(const QSet<QString>& scope, const QList<SongMediaFacts>& facts,
                           const Catalog& catalog) {
  // Both maps point into facts, which must stay unchanged while they are used. If two songs share
  // a key, the later one in the list wins.
  QHash<QString, const SongMediaFacts*> byContent;
  QHash<QString, const SongMediaFacts*> bySha1;
  for (const SongMediaFacts& f : facts) {
    if (f.contentId) byContent.insert(*f.contentId, &f);
    bySha1.insert(f.fileHash, &f);
  }
  QStringList ordered(scope.begin(), scope.end());
  // A set has no fixed order. Sorting makes the plan repeatable, and with it the choice of which
  // new row keeps a hash that several entries share.
  ordered.sort();
  MediaPlan plan;
  for (const QString& c : ordered) {
    const CatalogEntry* raw = catalog.lookup(QStringLiteral("media"), c);
    const SongMediaFacts* song = byContent.value(c);
    const std::optional<MediaEntry> media = mediaEntryOf(catalog, c);
    if (media && !song) {
      const SongMediaFacts* other = media->sha1 ? bySha1.value(*media->sha1) : nullptr;
      // The file is already here but has no content id yet. If the entry has hash h and song 7 has
      // a file with hash h, 7 is listed once for identification and no second row is planned, even
      // when the entry is trashed.
      if (other && !other->contentId && other->hasFile) {
        if (!plan.needIdentity.contains(other->id)) plan.needIdentity.append(other->id);
      } else if (!media->trashedAt) {
        plan.newSongs.append(*media);
      }
    } else if (media && !media->trashedAt) {
      // This comes before the file check so that rows without a file lose their trash mark too.
      if (song->cloudTrashed) plan.untrash.append(song->id);
      if (!song->hasFile) continue;
      std::optional<qint64> earlier;
      // Both times are cut to seconds, the precision that is written. An entry at 4900 ms is
      // earlier than a song at 5000 ms (4 against 5), but one at 5200 ms is not earlier than 5900
      // ms. An entry time of zero or less is ignored.
      if (media->addedAt > 0 && mediaApplySecs(media->addedAt) < mediaApplySecs(song->addedAtMs))
        earlier = media->addedAt;
      // A song already marked as backed up is listed again only to move its date back.
      if (!song->fromAccount || earlier) plan.backedUp.append({song->id, earlier});
    } else if (media) {
      // A song that already has a mark keeps its first trash time, and a file that is not from the
      // account gets no mark.
      if (song->fromAccount && !song->cloudTrashed) plan.trashed.insert(song->id, *media->trashedAt);
    } else if (!raw || raw->op == CatalogOp::del) {
      if (!song) continue;
      // A row without a file has nothing left to stand for and is removed; a song with a file
      // stays and only loses its account marks.
      if (!song->hasFile)
        plan.removed.append(song->id);
      else if (song->fromAccount || song->cloudTrashed)
        plan.notBackedUp.append(song->id);
    }
  }
  return plan;
}

namespace {

// Which rows take "cid:" is decided in entry order.
QList<QList<SongModelCompanion>> accountOnlyRowChunks(const QList<MediaEntry>& entries,
                                                      QSet<QString> takenHashes) {
  QList<QList<SongModelCompanion>> chunks;
  // Rounds up to count a last partial chunk: with 100 rows to a chunk, 250 entries would give (250
  // + 99) / 100 = 3.
  chunks.reserve((entries.size() + kMediaRowsChunk - 1) / kMediaRowsChunk);
  for (qsizetype from = 0; from < entries.size(); from += kMediaRowsChunk) {
    QList<SongModelCompanion> rows;
    const qsizetype to = std::min(entries.size(), from + kMediaRowsChunk);
    rows.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
      const MediaEntry& m = entries.at(i);
      // The flag tells whether the hash is in use by a song or by an earlier entry. Of two entries
      // with the same new hash, the first gets false and the second true, because the hash is
      // added right after the row is made.
      rows.append(songRowFromMediaEntry(m, m.sha1 && takenHashes.contains(*m.sha1)));
      if (m.sha1) takenHashes.insert(*m.sha1);
    }
    chunks.append(std::move(rows));
  }
  return chunks;
}

}  // namespace

Task<void> insertAccountOnlySongs(AppDatabase& database, QList<MediaEntry> entries,
                                  QSet<QString> takenHashes) {
  // Built on a worker and freed on the database thread: a whole library's rows
  // held the UI thread for a second. One owner, so each chunk moves out whole.
  using Chunks = std::shared_ptr<QList<QList<SongModelCompanion>>>;
  Task<Chunks> building =
      runInBackground([entries = std::move(entries), takenHashes = std::move(takenHashes)]() mutable {
        Chunks chunks = std::make_shared<QList<QList<SongModelCompanion>>>(
            accountOnlyRowChunks(entries, std::move(takenHashes)));
        // The closure is mutable so that it can drop the entries here, on the worker, once the
        // rows exist.
        entries = {};
        return chunks;
      });
  const Chunks chunks = co_await building;
  for (QList<SongModelCompanion>& chunk : *chunks) {
    Task<void> writing = database.run([rows = std::move(chunk)](SqliteConnection& c) {
      c.transaction([&] {
        // A row that clashes with one already in the table is skipped and does not undo the rest
        // of its chunk.
        for (const SongModelCompanion& row : rows) insertCompanion(c, row, OnConflict::ignore);
      });
    });
    co_await writing;
  }
}

Task<void> markSongsBackedUp(AppDatabase& database, QList<std::pair<qint64, std::optional<qint64>>> songs) {
  for (const auto& chunk : mediaApplyChunks(songs, kMediaRowsChunk)) {
    Task<void> writing = database.run([chunk](SqliteConnection& c) {
      c.transaction([&] {
        QList<qint64> ids;
        for (const auto& song : chunk) ids.append(song.first);
        // Must run before the updates: it picks songs by from_account = 0, and after them none of
        // these would match. Sharing the transaction keeps the queued change and the mark
        // together. Songs listed only for an earlier date are already 1 and queue nothing.
        enqueueLibraryChanges(
            c, QStringLiteral("merge"),
            QStringLiteral("SELECT content_id AS k FROM song_model WHERE from_account = 0 AND "
                           "content_id IS NOT NULL AND id IN (") +
                placeholders(int(ids.size())) + QStringLiteral(")"),
            mediaApplyIdArgs(ids));
        for (const auto& song : chunk) {
          // Without an earlier date, added_at is left as it is.
          if (song.second)
            c.execute(QStringLiteral("UPDATE song_model SET from_account = 1, added_at = ? WHERE id = ?"),
                      {mediaApplySecs(*song.second), song.first});
          else
            c.execute(QStringLiteral("UPDATE song_model SET from_account = 1 WHERE id = ?"), {song.first});
        }
      });
    });
    co_await writing;
  }
}

Task<void> markSongsNotBackedUp(AppDatabase& database, QList<qint64> songIds) {
  for (const QList<qint64>& chunk : mediaApplyChunks(songIds, kMediaRowsChunk)) {
    Task<void> writing = database.run([chunk](SqliteConnection& c) {
      // One statement per chunk, which SQLite applies whole or not at all, so there is no explicit
      // transaction. has_file is not touched.
      c.execute(
          QStringLiteral("UPDATE song_model SET from_account = 0, cloud_trashed_at = NULL WHERE id IN (") +
              placeholders(int(chunk.size())) + QStringLiteral(")"),
          mediaApplyIdArgs(chunk));
    });
    co_await writing;
  }
}

Task<void> removeAccountOnlySongs(AppDatabase& database, QList<qint64> songIds) {
  for (const QList<qint64>& chunk : mediaApplyChunks(songIds, kMediaRowsChunk)) {
    Task<void> writing = database.run([chunk](SqliteConnection& c) {
      c.transaction([&] {
        QList<qint64> gone;
        // The plan rests on an earlier read, so has_file is checked again. If song 4 of 3, 4 and 5
        // has gained a file since, only 3 and 5 are removed, and 4 keeps its playlist and queue
        // entries.
        for (const SqlRow& row :
             c.select(QStringLiteral("SELECT id FROM song_model WHERE has_file = 0 AND id IN (") +
                          placeholders(int(chunk.size())) + QStringLiteral(")"),
                      mediaApplyIdArgs(chunk)))
          gone.append(row.at(0).toInt());
        if (gone.isEmpty()) return;
        const QString in = QStringLiteral(" IN (") + placeholders(int(gone.size())) + QStringLiteral(")");
        const SqlArgs args = mediaApplyIdArgs(gone);
        // Playlist and queue entries go in the same transaction as the songs, so none is left
        // pointing at a removed row.
        c.execute(QStringLiteral("DELETE FROM playlist_song_model WHERE song_id") + in, args);
        c.execute(QStringLiteral("DELETE FROM queue_entry_model WHERE song_id") + in, args);
        c.execute(QStringLiteral("DELETE FROM song_model WHERE has_file = 0 AND id") + in, args);
      });
    });
    co_await writing;
  }
}

// Sets the trash time of each song, or clears it where the value is none. With setFromAccount the
// song is marked as being in the account as well. Rows without a content id are not changed in
// either form.
Task<void> updateSongsInChunks(AppDatabase& database, QMap<qint64, std::optional<qint64>> trashedAt,
                               bool setFromAccount) {
  QList<std::pair<qint64, std::optional<qint64>>> pairs;
  for (auto it = trashedAt.begin(); it != trashedAt.end(); ++it) pairs.append({it.key(), it.value()});
  for (const auto& chunk : mediaApplyChunks(pairs, kMediaRowsChunk)) {
    Task<void> writing = database.run([chunk, setFromAccount](SqliteConnection& c) {
      c.transaction([&] {
        const QString sql = setFromAccount ? QStringLiteral(
                                                 "UPDATE song_model SET cloud_trashed_at = ?, "
                                                 "from_account = 1 WHERE id = ? AND content_id IS "
                                                 "NOT NULL")
                                           : QStringLiteral(
                                                 "UPDATE song_model SET cloud_trashed_at = ? WHERE "
                                                 "id = ? AND content_id IS NOT NULL");
        for (const auto& [id, at] : chunk)
          c.execute(sql, {at ? SqlValue(mediaApplySecs(*at)) : SqlValue(), id});
      });
    });
    co_await writing;
  }
}

Task<void> clearCloudTrashMarks(AppDatabase& database, QList<qint64> songIds) {
  for (const QList<qint64>& chunk : mediaApplyChunks(songIds, kMediaRowsChunk)) {
    Task<void> writing = database.run([chunk](SqliteConnection& c) {
      // Unlike markSongsNotBackedUp, this leaves from_account alone: the song is still in the
      // account, just no longer in its Trash.
      c.execute(QStringLiteral("UPDATE song_model SET cloud_trashed_at = NULL WHERE id IN (") +
                    placeholders(int(chunk.size())) + QStringLiteral(")"),
                mediaApplyIdArgs(chunk));
    });
    co_await writing;
  }
}

// Held across awaits of reconcileSongsWithMedia, so not file-local (GCC).
struct MediaApplyRead {
  // One for each row read, with duplicates if the query gave any.
  QList<SongMediaFacts> facts;
  // The file hashes of the rows read, which insertAccountOnlySongs later treats as taken.
  QSet<QString> hashes;
};

struct MediaApplyPlanned {
  MediaPlan plan;
  // Stays empty when the plan has no new songs, as nothing else uses it.
  QSet<QString> takenHashes;
};

namespace {

MediaApplyRead mediaApplyReadOf(const QList<SongModelData>& rows) {
  MediaApplyRead read;
  read.facts.reserve(rows.size());
  for (const SongModelData& r : rows) {
    read.facts.append(mediaFactsOf(r));
    read.hashes.insert(r.fileHash);
  }
  return read;
}

// None: every media key and every song's content id.
MediaPlan mediaApplyPlan(const std::optional<QSet<QString>>& scope, const QList<SongMediaFacts>& facts,
                         const Catalog& catalog) {
  if (scope) return planCatalogMedia(*scope, facts, catalog);
  QSet<QString> all;
  for (const QString& key : mediaCatalogEntries(catalog)) all.insert(key);
  // Songs whose entry has vanished have no media key, so without their content ids the plan would
  // not visit them and could not unmark or remove them.
  for (const SongMediaFacts& f : facts)
    if (f.contentId) all.insert(*f.contentId);
  return planCatalogMedia(all, facts, catalog);
}

}  // namespace

// The read, the plan and each kind of write are separate steps. If one fails, earlier writes stay,
// and the next run plans from what the table holds by then. The result is the ids of songs that
// still need a content id.
Task<QSet<qint64>> reconcileSongsWithMedia(AppDatabase& database, Catalog catalog,
                                           std::optional<QSet<QString>> scope) {
  MediaApplyRead read;
  // Without a scope every song is matched against the catalogue; a large scope costs as much.
  const bool whole = !scope || scope->size() > kMediaScopeReadsSongsUpTo;
  if (whole) {
    Task<MediaApplyRead> loading = database.run([](SqliteConnection& c) {
      return mediaApplyReadOf(selectRows<SongModelData>(c, QStringLiteral("SELECT * FROM song_model")));
    });
    read = co_await loading;
  } else {
    if (scope->isEmpty()) co_return QSet<qint64>();
    const QStringList ids(scope->begin(), scope->end());
    QStringList sha1s;
    // The content ids alone would miss a local file that has none yet, so rows are also looked up
    // by the hashes of the entries in scope.
    for (const QString& id : ids)
      if (const std::optional<MediaEntry> media = mediaEntryOf(catalog, id); media && media->sha1)
        sha1s.append(*media->sha1);
    Task<MediaApplyRead> loading = database.run([ids, sha1s](SqliteConnection& c) {
      QList<SongModelData> rows = mediaApplySongsWhere(c, QStringLiteral("content_id"), ids);
      QSet<qint64> seen;
      for (const SongModelData& r : rows) seen.insert(r.id);
      // A row found by both lookups is kept once.
      for (const SongModelData& r : mediaApplySongsWhere(c, QStringLiteral("file_hash"), sha1s))
        if (!seen.contains(r.id)) rows.append(r);
      return mediaApplyReadOf(rows);
    });
    read = co_await loading;
  }
  MediaPlan plan;
  QSet<QString> takenHashes;
  if (whole) {
    // The facts are freed on the worker too, and the hashes unless new rows
    // need them.
    Task<MediaApplyPlanned> planning = runInBackground([scope, read = std::move(read), catalog]() mutable {
      MediaApplyPlanned planned;
      planned.plan = mediaApplyPlan(scope, read.facts, catalog);
      if (!planned.plan.newSongs.isEmpty()) planned.takenHashes = std::move(read.hashes);
      read = {};
      return planned;
    });
    MediaApplyPlanned planned = co_await planning;
    plan = std::move(planned.plan);
    takenHashes = std::move(planned.takenHashes);
  } else {
    // The scope is small here, so the plan runs in place, without a worker.
    plan = planCatalogMedia(*scope, read.facts, catalog);
    takenHashes = std::move(read.hashes);
  }
  if (plan.isEmpty()) co_return QSet<qint64>();
  if (!plan.newSongs.isEmpty()) {
    // Both are moved out and must not be used after this; the later steps read only the other
    // lists.
    Task<void> writing = insertAccountOnlySongs(database, std::move(plan.newSongs), std::move(takenHashes));
    co_await writing;
  }
  // A song can be in both backedUp and untrash. The two writes set different columns, so neither
  // undoes the other.
  if (!plan.backedUp.isEmpty()) {
    Task<void> writing = markSongsBackedUp(database, plan.backedUp);
    co_await writing;
  }
  if (!plan.notBackedUp.isEmpty()) {
    Task<void> writing = markSongsNotBackedUp(database, plan.notBackedUp);
    co_await writing;
  }
  if (!plan.removed.isEmpty()) {
    Task<void> writing = removeAccountOnlySongs(database, plan.removed);
    co_await writing;
  }
  if (!plan.trashed.isEmpty()) {
    QMap<qint64, std::optional<qint64>> marks;
    // updateSongsInChunks takes optional times because it can also clear marks; here every song
    // has one.
    for (auto it = plan.trashed.begin(); it != plan.trashed.end(); ++it) marks.insert(it.key(), it.value());
    Task<void> writing = updateSongsInChunks(database, marks);
    co_await writing;
  }
  if (!plan.untrash.isEmpty()) {
    Task<void> writing = clearCloudTrashMarks(database, plan.untrash);
    co_await writing;
  }
  co_return QSet<qint64>(plan.needIdentity.begin(), plan.needIdentity.end());
}

Task<QSet<qint64>> applyCatalogMedia(CatalogClient& client, CatalogApplier& applier,
                                     std::optional<QSet<QString>> scope) {
  Task<QSet<qint64>> reconciling = reconcileSongsWithMedia(client.database(), client.catalog(), scope);
  const QSet<qint64> needIdentity = co_await reconciling;
  std::optional<QStringList> ids;
  // No scope stays none, which differs from an empty list.
  if (scope) ids = QStringList(scope->begin(), scope->end());
  Task<void> applying = applier.applyCatalogToLibrary(ids);
  co_await applying;
  co_return needIdentity;
}

}  // namespace velodia
