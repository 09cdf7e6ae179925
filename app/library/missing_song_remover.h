#pragma once

#include "app/core/task.h"

#include <QList>
#include <QSet>
#include <QString>

namespace velodia {

class AppDatabase;
class ArtworkStore;
class LibraryIndexDatabase;

// What releasing songs needs of the player: both commands are chained behind
// the player's earlier ones and complete once they have run.
class PlaybackReleasePort {
 public:
  virtual ~PlaybackReleasePort() = default;
  virtual Task<void> markSongsOffDiskCommand(QSet<qint64> ids) = 0;
  virtual Task<void> removeSongsFromQueueCommand(QSet<qint64> ids) = 0;
};

// Takes out of the library the songs whose files left every root: a song whose
// content the account holds stays as an account-only song, any other is
// deleted with its playlist items and queue entries.
class MissingSongRemover {
 public:
  // Without an artwork store nothing is pruned; without a player nothing is
  // asked of it.
  MissingSongRemover(LibraryIndexDatabase* index, AppDatabase* songs, ArtworkStore* artwork,
                     PlaybackReleasePort* playback);

  // Only keys without any file row are acted on.
  Task<void> releaseMissingSongs(QSet<QString> fileKeys);

 private:
  LibraryIndexDatabase* index_;
  AppDatabase* songs_;
  ArtworkStore* artwork_;
  PlaybackReleasePort* playback_;
};

// Library repository operations of the same names, on the main database.
// has_file 0 and from_account 1, 50 songs per transaction, with a "merge"
// journal row for the songs that were not from the account.
Task<void> markSongsOffDisk(AppDatabase* songs, QList<qint64> ids);
// One transaction: playlist items, queue entries and songs, 500 ids a slice.
Task<void> deleteSongsByIds(AppDatabase* songs, QList<qint64> ids);
// Content ids the account's catalogue lists as present.
Task<QSet<QString>> accountMediaKeys(AppDatabase* songs);
// The distinct artwork keys songs use.
Task<QSet<QString>> artworkKeysInUse(AppDatabase* songs);

inline constexpr int kOffDiskSlice = 50;

}  // namespace velodia
