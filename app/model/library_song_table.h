#pragma once

#include "app/model/library_snapshot.h"
#include "app/model/song.h"
#include "app/storage/sqlite_connection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace velodia {

// Texts that many songs repeat (artist, album, genre, format …) are kept once:
// every song holding one shares the pool's string.
// Safe to share among the workers of one read.
class SongTextPool {
 public:
  // The text of these stored bytes, decoded as a text column is; looked up by
  // the bytes, so a text met before costs no decoding and no copy.
  QString text(QByteArrayView bytes);

 private:
  static constexpr size_t kShards = 16;
  struct Shard {
    std::mutex lock;
    QHash<QByteArray, QString> texts;
  };
  std::array<Shard, kShards> shards_;
};

// One song_model row in memory: the song and what the snapshot's filter reads
// beside it; Song leaves that out, as it decides whether a song is shown, not
// what is shown.
struct StoredSong {
  SongPtr song;
  bool cloudTrashed = false;
};

// Every song_model row, in ascending id. Immutable; a change makes a new table
// that shares the unchanged songs.
struct LibrarySongTable {
  std::vector<StoredSong> rows;
};
using LibrarySongTablePtr = std::shared_ptr<const LibrarySongTable>;

// Whether a snapshot shows the song: with the account's library shown, every
// song not in its Trash; else only songs with a file here.
bool songTablePasses(const StoredSong& row, bool cloudLibraryVisible);

// The song_model columns the readers below select: one per field of the row,
// in the fields' order.
const QStringList& songTableColumns();

// Reads straight from the statement into songs, without the row form. A large
// table is converted in slices on workers while the statement reads on.
std::vector<StoredSong> readAllStoredSongs(SqliteConnection& connection, SongTextPool& pool);
// The rows of these ids that still exist, in ascending id.
std::vector<StoredSong> readStoredSongsByIds(SqliteConnection& connection, QList<qint64> ids,
                                             SongTextPool& pool);

// `before` with every id of `changed` replaced by its row of `read`, or
// dropped when `read` has none.
LibrarySongTablePtr applySongChanges(const LibrarySongTable& before, const QSet<qint64>& changed,
                                     std::vector<StoredSong> read);

// A build's totals, kept so the next build can patch them.
struct SnapshotTotals {
  qint64 localBytes = 0;
  qint64 songsWithoutFile = 0;
  qint64 localFiles = 0;
  QSet<QString> artworkKeys;
};
SnapshotTotals snapshotTotalsOf(const SnapshotParts& parts);

// A snapshot's parts from the table: a full build without `previous`; with it
// (built over the same visibility) only the songs of `changed` are looked at
// again and the index keeps every album and artist they do not touch. The
// totals of `previous` (`previousTotals`) are patched when the changed songs
// keep their artwork.
SnapshotParts deriveSnapshotParts(const LibrarySongTable& table, bool cloudLibraryVisible,
                                  const LibrarySnapshot* previous, const QSet<qint64>& changed,
                                  const SnapshotTotals* previousTotals = nullptr);

}  // namespace velodia
