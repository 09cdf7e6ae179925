#include "app/model/library_song_table.h"

#include "app/storage/song_model.h"
#include "app/storage/sql_value.h"

#include "app/core/file_name_bytes.h"
#include "app/core/side_job.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace velodia {

namespace {

// The reader's columns: one per field of the row, in the fields' order.
enum class SongColumn : int {
#define VELODIA_SONG_COLUMN(Type, name) name,
  VELODIA_SONG_MODEL_FIELDS(VELODIA_SONG_COLUMN)
#undef VELODIA_SONG_COLUMN
      count
};
constexpr int kSongTableColumns = int(SongColumn::count);

constexpr std::array<const char*, kSongTableColumns> kSongFieldNames = {
#define VELODIA_SONG_FIELD_NAME(Type, name) #name,
    VELODIA_SONG_MODEL_FIELDS(VELODIA_SONG_FIELD_NAME)
#undef VELODIA_SONG_FIELD_NAME
};

template <typename T>
constexpr bool kSongTextField = std::is_same_v<T, QString> || std::is_same_v<T, std::optional<QString>>;

// Which columns hold text.
constexpr std::array<bool, kSongTableColumns> kSongTableTextColumn = {
#define VELODIA_SONG_TEXT_COLUMN(Type, name) kSongTextField<Type>,
    VELODIA_SONG_MODEL_FIELDS(VELODIA_SONG_TEXT_COLUMN)
#undef VELODIA_SONG_TEXT_COLUMN
};

// Texts that many songs repeat, taken from the pool.
constexpr bool songFieldPooled(std::string_view field) {
  return field == "format" || field == "artist" || field == "album" || field == "albumArtist" ||
         field == "genre" || field == "artworkKey";
}

const QString& songTableSelect() {
  static const QString sql = []() -> QString {
    QStringList columns;
    for (const QString& column : songTableColumns())
      columns.append(QLatin1Char('"') + column + QLatin1Char('"'));
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
           QStringLiteral(" FROM \"song_model\"");
  }();
  return sql;
}

// The columns of the statement's current row.
class SongTableStatementRow {
 public:
  explicit SongTableStatementRow(SqliteStatement& st) : st_(st) {}
  bool isNull(int column) const { return st_.columnIsNull(column); }
  qint64 integer(int column) const { return st_.columnInt(column); }
  QString text(int column) const { return st_.columnText(column); }
  // Valid until the statement steps on.
  QByteArrayView bytes(int column) const { return st_.columnBytes(column); }
  static constexpr bool kBytesStay = false;

 private:
  SqliteStatement& st_;
};

// Rows copied out of the statement as it gave them, to be converted on a
// worker: per column a tag (null, integer, text), then the integer or the
// text's length and bytes.
class SongTableRawRows {
 public:
  // The caller holds the connection's lock: the values are read without it.
  void append(SqliteStatement& st) {
    sqlite3_stmt* statement = st.handle();
    for (int c = 0; c < kSongTableColumns; ++c) {
      sqlite3_value* column = sqlite3_column_value(statement, c);
      if (sqlite3_value_type(column) == SQLITE_NULL) {
        bytes_.append('n');
      } else if (kSongTableTextColumn[size_t(c)]) {
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(column));
        const qint32 size = qint32(sqlite3_value_bytes(column));
        bytes_.append('t');
        bytes_.append(reinterpret_cast<const char*>(&size), sizeof size);
        bytes_.append(text, size);
      } else {
        const qint64 value = sqlite3_value_int64(column);
        bytes_.append('i');
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
      }
    }
    ++rows_;
  }
  int rows() const { return rows_; }
  const QByteArray& bytes() const { return bytes_; }
  void reserve(qsizetype size) { bytes_.reserve(size); }

 private:
  QByteArray bytes_;
  int rows_ = 0;
};

// One row of SongTableRawRows, its columns found once.
class SongTableRawRow {
 public:
  // Reads the row at `at` and moves `at` past it.
  SongTableRawRow(const QByteArray& bytes, qsizetype& at) : bytes_(bytes) {
    for (int c = 0; c < kSongTableColumns; ++c) {
      offsets_[size_t(c)] = at;
      const char tag = bytes[at++];
      if (tag == 'i') {
        at += qsizetype(sizeof(qint64));
      } else if (tag == 't') {
        qint32 size = 0;
        std::memcpy(&size, bytes.constData() + at, sizeof size);
        at += qsizetype(sizeof size) + size;
      }
    }
  }
  bool isNull(int column) const { return bytes_[offsets_[size_t(column)]] == 'n'; }
  qint64 integer(int column) const {
    qint64 value = 0;
    std::memcpy(&value, bytes_.constData() + offsets_[size_t(column)] + 1, sizeof value);
    return value;
  }
  QString text(int column) const {
    const QByteArrayView b = bytes(column);
    // Decoded as columnText decodes.
    return decodeFileNameBytes(QByteArray::fromRawData(b.data(), b.size()));
  }
  // Valid while the rows are.
  QByteArrayView bytes(int column) const {
    const qsizetype at = offsets_[size_t(column)] + 1;
    qint32 size = 0;
    std::memcpy(&size, bytes_.constData() + at, sizeof size);
    return QByteArrayView(bytes_.constData() + at + qsizetype(sizeof size), size);
  }
  static constexpr bool kBytesStay = true;

 private:
  const QByteArray& bytes_;
  std::array<qsizetype, kSongTableColumns> offsets_{};
};

template <typename Row>
std::optional<QString> songTableOptionalText(const Row& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return row.text(column);
}

template <typename Row>
std::optional<qint64> songTableOptionalInt(const Row& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return row.integer(column);
}

// Stored times are whole seconds, read as UTC (no zone lookup per value).
template <typename Row>
QDateTime songTableTime(const Row& row, int column) {
  return QDateTime::fromSecsSinceEpoch(row.integer(column), Qt::UTC);
}

template <typename Row>
std::optional<QDateTime> songTableOptionalTime(const Row& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return songTableTime(row, column);
}

// The pooled texts of one pass over rows. Where the rows' bytes stay put, a
// column whose bytes are the previous row's takes that row's text without
// asking the pool: songs of one album mostly follow each other.
class SongTablePooledTexts {
 public:
  explicit SongTablePooledTexts(SongTextPool& pool) : pool_(pool) {}
  template <typename Row>
  std::optional<QString> text(const Row& row, int column) {
    if (row.isNull(column)) return std::nullopt;
    const QByteArrayView bytes = row.bytes(column);
    Last& last = last_[size_t(column)];
    if (Row::kBytesStay && last.held && last.bytes.size() == bytes.size() &&
        std::memcmp(last.bytes.data(), bytes.data(), size_t(bytes.size())) == 0)
      return last.text;
    QString text = pool_.text(bytes);
    if (Row::kBytesStay) last = Last{true, bytes, text};
    return text;
  }

 private:
  struct Last {
    bool held = false;
    QByteArrayView bytes;
    QString text;
  };
  SongTextPool& pool_;
  std::array<Last, kSongTableColumns> last_{};
};

// One field from its column, read as the field's type asks; `pool` takes a
// text from the pass's pooled texts.
template <typename Row>
void songTableReadField(const Row& row, int column, SongTablePooledTexts&, bool, qint64& out) {
  out = row.integer(column);
}
template <typename Row>
void songTableReadField(const Row& row, int column, SongTablePooledTexts&, bool, bool& out) {
  out = row.integer(column) != 0;
}
template <typename Row>
void songTableReadField(const Row& row, int column, SongTablePooledTexts& pooled, bool pool, QString& out) {
  out = pool ? pooled.text(row, column).value_or(QString()) : row.text(column);
}
template <typename Row>
void songTableReadField(const Row& row, int column, SongTablePooledTexts& pooled, bool pool,
                        std::optional<QString>& out) {
  out = pool ? pooled.text(row, column) : songTableOptionalText(row, column);
}
template <typename Row>
void songTableReadField(const Row& row, int column, SongTablePooledTexts&, bool, std::optional<qint64>& out) {
  out = songTableOptionalInt(row, column);
}
template <typename Row>
void songTableReadField(const Row& row, int column, SongTablePooledTexts&, bool, QDateTime& out) {
  out = songTableTime(row, column);
}
template <typename Row>
void songTableReadField(const Row& row, int column, SongTablePooledTexts&, bool,
                        std::optional<QDateTime>& out) {
  out = songTableOptionalTime(row, column);
}

template <typename Row>
StoredSong songTableReadRow(const Row& st, SongTablePooledTexts& pooled) {
  auto s = std::make_shared<Song>();
#define VELODIA_SONG_READ_FIELD(Type, name) \
  songTableReadField(st, int(SongColumn::name), pooled, songFieldPooled(#name), s->name);
  VELODIA_SONG_SHOWN_FIELDS(VELODIA_SONG_READ_FIELD)
#undef VELODIA_SONG_READ_FIELD
  return StoredSong{std::move(s), !st.isNull(int(SongColumn::cloudTrashedAt))};
}

std::vector<StoredSong> songTableConvertRaw(const SongTableRawRows& raw, SongTextPool& pool) {
  std::vector<StoredSong> out;
  out.reserve(size_t(raw.rows()));
  qsizetype at = 0;
  SongTablePooledTexts pooled(pool);
  for (int i = 0; i < raw.rows(); ++i)
    out.push_back(songTableReadRow(SongTableRawRow(raw.bytes(), at), pooled));
  return out;
}

// From this many songs on, a whole build fills its id lookup on a thread of its own.
constexpr qsizetype kSongTableSideById = 4096;

// Rows per slice of a parallel read; a table within one slice is read on
// the calling thread alone.
constexpr int kSongTableSliceRows = 2048;

void songTableRead(SqliteConnection& connection, const QString& sql, const SqlArgs& args, SongTextPool& pool,
                   std::vector<StoredSong>& out) {
  SqliteStatement& st = connection.prepare(sql);
  try {
    st.bindAll(args);
    const SongTableStatementRow row(st);
    SongTablePooledTexts pooled(pool);
    while (st.step()) out.push_back(songTableReadRow(row, pooled));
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

}  // namespace

const QStringList& songTableColumns() {
  static const QStringList columns = [] {
    const TableDef& def = songModelTableDef();
    QStringList out;
    for (const char* field : kSongFieldNames) {
      const auto column = std::find_if(def.columns.begin(), def.columns.end(), [field](const ColumnDef& c) {
        return std::strcmp(c.field, field) == 0;
      });
      if (column == def.columns.end())
        throw std::logic_error(std::string("song_model has no column for the field ") + field);
      out.append(QLatin1String(column->name));
    }
    return out;
  }();
  return columns;
}

bool songTablePasses(const StoredSong& row, bool cloudLibraryVisible) {
  return cloudLibraryVisible ? !row.cloudTrashed : row.song->hasFile;
}

QString SongTextPool::text(QByteArrayView bytes) {
  // A lookup key over the bytes as they are; the pool keeps a copy.
  const QByteArray key = QByteArray::fromRawData(bytes.data(), bytes.size());
  Shard& shard = shards_[qHash(key) % kShards];
  const std::lock_guard<std::mutex> hold(shard.lock);
  const auto it = shard.texts.constFind(key);
  if (it != shard.texts.constEnd()) return *it;
  QString text = decodeFileNameBytes(key);
  shard.texts.insert(QByteArray(bytes.data(), bytes.size()), text);
  return text;
}

std::vector<StoredSong> readAllStoredSongs(SqliteConnection& connection, SongTextPool& pool) {
  SqliteStatement& st = connection.prepare(songTableSelect() + QStringLiteral(" ORDER BY \"id\""));
  // Each full slice goes to a worker; the statement reads on meanwhile.
  std::deque<std::vector<StoredSong>> slices;
  std::vector<std::exception_ptr> failures;
  std::mutex failureLock;
  QSemaphore converted;
  int started = 0;
  // The workers use the slices and the pool: none may outlive this call.
  const auto waitForWorkers = qScopeGuard([&] { converted.acquire(started); });
  SongTableRawRows raw;
  {
    // The connection's own lock, held across the loop, makes each column call's
    // taking it again cheap; no other thread uses the connection meanwhile.
    sqlite3_mutex* connectionLock = sqlite3_db_mutex(connection.handle());
    sqlite3_mutex_enter(connectionLock);
    const auto unlock = qScopeGuard([connectionLock] { sqlite3_mutex_leave(connectionLock); });
    try {
      while (st.step()) {
        raw.append(st);
        if (raw.rows() < kSongTableSliceRows) continue;
        std::vector<StoredSong>* slice = &slices.emplace_back();
        // The next slice is about as long as this one.
        SongTableRawRows next;
        next.reserve(raw.bytes().size() + raw.bytes().size() / 8);
        QThreadPool::globalInstance()->start(
            [slice, &pool, &converted, &failures, &failureLock, rows = std::exchange(raw, std::move(next))] {
              try {
                *slice = songTableConvertRaw(rows, pool);
              } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                failures.push_back(std::current_exception());
              }
              converted.release();
            });
        ++started;
      }
      st.reset();
    } catch (...) {
      st.reset();
      throw;
    }
  }
  std::vector<StoredSong> last = songTableConvertRaw(raw, pool);
  converted.acquire(std::exchange(started, 0));
  if (!failures.empty()) std::rethrow_exception(failures.front());
  if (slices.empty()) return last;
  std::vector<StoredSong> out;
  out.reserve(slices.size() * kSongTableSliceRows + last.size());
  for (std::vector<StoredSong>& slice : slices)
    std::move(slice.begin(), slice.end(), std::back_inserter(out));
  std::move(last.begin(), last.end(), std::back_inserter(out));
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
  }
  // A whole build fills the id lookup beside the index.
  const auto fillById = [&parts] {
    parts.songById.reserve(parts.songs.size());
    for (const SongPtr& song : parts.songs) parts.songById.insert(song->id, song);
  };
  std::optional<SideJob> byId;
  if (!previous) {
    if (parts.songs.size() >= kSongTableSideById)
      byId.emplace(fillById);
    else
      fillById();
  }
  if (patch)
    parts.index = replaceIndexSongs(previous->index, replaced);
  else
    parts.index = buildLibraryIndex(parts.songs);
  if (byId) byId->join();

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
