#include "app/model/library_song_table.h"

#include "app/storage/sql_value.h"

#include <QDateTime>

#include <algorithm>

namespace velodia {

namespace {

// song_model's columns in the order the reader takes them.
const QString& songTableSelect() {
  static const QString sql = QStringLiteral(
      "SELECT \"id\", \"file_name\", \"file_hash\", \"source_name\", \"format\", \"size_bytes\", "
      "\"duration_ms\", \"title\", \"artist\", \"album\", \"album_artist\", \"track_number\", "
      "\"disc_number\", \"year\", \"genre\", \"artwork_key\", \"tags_edited\", \"added_at\", "
      "\"favorited_at\", \"play_count\", \"last_played_at\", \"content_id\", \"has_file\", "
      "\"from_account\", \"cloud_trashed_at\" FROM \"song_model\"");
  return sql;
}

std::optional<QString> songTableOptionalText(SqliteStatement& st, int column) {
  if (st.columnIsNull(column)) return std::nullopt;
  return st.columnText(column);
}

std::optional<qint64> songTableOptionalInt(SqliteStatement& st, int column) {
  if (st.columnIsNull(column)) return std::nullopt;
  return st.columnInt(column);
}

// Stored times are whole seconds, read as UTC (no zone lookup per value).
QDateTime songTableTime(SqliteStatement& st, int column) {
  return QDateTime::fromSecsSinceEpoch(st.columnInt(column), Qt::UTC);
}

std::optional<QDateTime> songTableOptionalTime(SqliteStatement& st, int column) {
  if (st.columnIsNull(column)) return std::nullopt;
  return songTableTime(st, column);
}

StoredSong songTableReadRow(SqliteStatement& st, SongTextPool& pool) {
  auto s = std::make_shared<Song>();
  s->id = st.columnInt(0);
  s->fileName = st.columnText(1);
  s->fileHash = st.columnText(2);
  s->sourceName = st.columnText(3);
  s->format = st.columnText(4);
  s->sizeBytes = st.columnInt(5);
  s->durationMs = st.columnInt(6);
  s->title = st.columnText(7);
  s->artist = songTableOptionalText(st, 8);
  s->album = songTableOptionalText(st, 9);
  s->albumArtist = songTableOptionalText(st, 10);
  s->trackNumber = songTableOptionalInt(st, 11);
  s->discNumber = songTableOptionalInt(st, 12);
  s->year = songTableOptionalInt(st, 13);
  s->genre = songTableOptionalText(st, 14);
  s->artworkKey = songTableOptionalText(st, 15);
  s->tagsEdited = st.columnInt(16) != 0;
  s->addedAt = songTableTime(st, 17);
  s->favoritedAt = songTableOptionalTime(st, 18);
  s->playCount = st.columnInt(19);
  s->lastPlayedAt = songTableOptionalTime(st, 20);
  s->contentId = songTableOptionalText(st, 21);
  s->hasFile = st.columnInt(22) != 0;
  s->fromAccount = st.columnInt(23) != 0;
  pool.intern(s->format);
  pool.intern(s->artist);
  pool.intern(s->album);
  pool.intern(s->albumArtist);
  pool.intern(s->genre);
  pool.intern(s->artworkKey);
  return StoredSong{std::move(s), !st.columnIsNull(24)};
}

void songTableRead(SqliteConnection& connection, const QString& sql, const SqlArgs& args, SongTextPool& pool,
                   std::vector<StoredSong>& out) {
  SqliteStatement& st = connection.prepare(sql);
  try {
    st.bindAll(args);
    while (st.step()) out.push_back(songTableReadRow(st, pool));
    st.reset();
  } catch (...) {
    st.reset();
    throw;
  }
}

// Whether a changed song keeps its place and every figure of its album and
// artist groups, so the index needs only the new song put in.
bool songTableSameIndexPlace(const Song& a, const Song& b) {
  return a.album == b.album && a.albumArtist == b.albumArtist && a.artist == b.artist && a.title == b.title &&
         a.discNumber == b.discNumber && a.trackNumber == b.trackNumber && a.year == b.year &&
         a.artworkKey == b.artworkKey && a.durationMs == b.durationMs;
}

bool songTablePasses(const StoredSong& row, bool cloudLibraryVisible) {
  return cloudLibraryVisible ? !row.cloudTrashed : row.song->hasFile;
}

}  // namespace

void SongTextPool::intern(QString& text) {
  if (text.isEmpty()) return;
  const auto it = texts_.constFind(text);
  if (it != texts_.constEnd())
    text = *it;
  else
    texts_.insert(text);
}

std::vector<StoredSong> readAllStoredSongs(SqliteConnection& connection, SongTextPool& pool) {
  std::vector<StoredSong> out;
  songTableRead(connection, songTableSelect() + QStringLiteral(" ORDER BY \"id\""), {}, pool, out);
  return out;
}

std::vector<StoredSong> readStoredSongsByIds(SqliteConnection& connection, QList<qint64> ids,
                                             SongTextPool& pool) {
  std::sort(ids.begin(), ids.end());
  std::vector<StoredSong> out;
  out.reserve(size_t(ids.size()));
  // One read transaction, so the slices agree with each other.
  connection.transaction([&] {
    for (const QList<qint64>& slice : chunked(ids)) {
      SqlArgs args;
      args.reserve(slice.size());
      for (qint64 id : slice) args.append(id);
      QString sql = songTableSelect() + QStringLiteral(" WHERE \"id\" IN (");
      for (qsizetype i = 0; i < slice.size(); ++i) sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
      songTableRead(connection, sql + QStringLiteral(") ORDER BY \"id\""), args, pool, out);
    }
  });
  return out;
}

LibrarySongTablePtr applySongChanges(const LibrarySongTable& before, const QSet<qint64>& changed,
                                     std::vector<StoredSong> read) {
  auto table = std::make_shared<LibrarySongTable>();
  table->rows.reserve(before.rows.size() + read.size());
  auto next = read.begin();
  for (const StoredSong& row : before.rows) {
    const qint64 id = row.song->id;
    while (next != read.end() && next->song->id < id) table->rows.push_back(std::move(*next++));
    if (next != read.end() && next->song->id == id) {
      table->rows.push_back(std::move(*next++));
      continue;
    }
    if (!changed.contains(id)) table->rows.push_back(row);
  }
  while (next != read.end()) table->rows.push_back(std::move(*next++));
  return table;
}

SnapshotTotals snapshotTotalsOf(const SnapshotParts& parts) {
  return SnapshotTotals{parts.localBytes, parts.songsWithoutFile, parts.localFiles, parts.artworkKeys};
}

SnapshotParts deriveSnapshotParts(const LibrarySongTable& table, bool cloudLibraryVisible,
                                  const LibrarySnapshot* previous, const QSet<qint64>& changed,
                                  const SnapshotTotals* previousTotals) {
  SnapshotParts parts;
  parts.songs.reserve(qsizetype(table.rows.size()));
  for (const StoredSong& row : table.rows)
    if (songTablePasses(row, cloudLibraryVisible)) parts.songs.append(row.song);

  bool patch = previous != nullptr;
  // Each changed song's share of the totals is taken out and its new one put
  // in; a change of artwork needs the whole walk, as the key may still be in
  // use by another song.
  std::optional<SnapshotTotals> totals;
  if (previous && previousTotals) totals = *previousTotals;
  const auto takeShare = [&totals](const Song& song, qint64 sign) {
    if (!song.hasFile) {
      totals->songsWithoutFile += sign;
    } else {
      totals->localFiles += sign;
      totals->localBytes += sign * song.sizeBytes;
    }
  };
  QHash<const Song*, SongPtr> replaced;
  if (previous) {
    // Only the changed ids can differ from the previous snapshot.
    parts.songById = previous->songById;
    for (qint64 id : changed) {
      const SongPtr old = previous->songById.value(id);
      const auto at = std::lower_bound(table.rows.begin(), table.rows.end(), id,
                                       [](const StoredSong& row, qint64 key) { return row.song->id < key; });
      SongPtr now;
      if (at != table.rows.end() && at->song->id == id && songTablePasses(*at, cloudLibraryVisible))
        now = at->song;
      if (now)
        parts.songById.insert(id, now);
      else
        parts.songById.remove(id);
      if (!old && !now) continue;
      if (totals) {
        if (!old || !now || old->artworkKey != now->artworkKey) {
          totals.reset();
        } else {
          takeShare(*old, -1);
          takeShare(*now, 1);
        }
      }
      if (!old || !now || !songTableSameIndexPlace(*old, *now)) {
        patch = false;
      } else if (old != now) {
        replaced.insert(old.get(), now);
      }
    }
  } else {
    parts.songById.reserve(parts.songs.size());
    for (const SongPtr& song : parts.songs) parts.songById.insert(song->id, song);
  }
  if (patch)
    parts.index = replaceIndexSongs(previous->index, replaced);
  else
    parts.index = buildLibraryIndex(parts.songs);

  if (totals) {
    parts.localBytes = totals->localBytes;
    parts.songsWithoutFile = totals->songsWithoutFile;
    parts.localFiles = totals->localFiles;
    parts.artworkKeys = std::move(totals->artworkKeys);
    return parts;
  }
  // Songs of one album mostly follow each other and share their artwork.
  const QString* lastArtwork = nullptr;
  for (const SongPtr& song : parts.songs) {
    if (!song->hasFile) {
      ++parts.songsWithoutFile;
    } else {
      ++parts.localFiles;
      parts.localBytes += song->sizeBytes;
    }
    if (song->artworkKey && !(lastArtwork && *lastArtwork == *song->artworkKey)) {
      parts.artworkKeys.insert(*song->artworkKey);
      lastArtwork = &*song->artworkKey;
    }
  }
  return parts;
}

}  // namespace velodia
