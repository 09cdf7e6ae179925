#pragma once

#include "app/core/task.h"
#include "app/library/adoption_store.h"
#include "app/library/local_trash_types.h"
#include "app/model/song_lookup.h"
#include "app/storage/library_index_tables.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <map>
#include <memory>
#include <optional>

namespace velodia {

class Clock;
class FileAdopter;
class LocalTrashClient;
class Timer;
class TrashReceiptStore;

// What the Trash needs of the library import service and of the player. The
// import service implements it over its own fields:
// - libraryRoots: the roots store's `libraryRoots` (rows in store order);
// - songLookup: reads of the main database's songs by key;
// - refreshImportState / publishTrashingSongs: its state updates (the second
//   replaces `trashingSongIds` and publishes);
// - songsRemoved: the song-removal hook (song rows, local copies, artwork);
// - removeSongsFromQueueCommand: the playback controller's command.
class LocalTrashHost {
 public:
  virtual ~LocalTrashHost() = default;
  virtual Task<QList<LibraryRootRow>> libraryRoots() = 0;
  virtual const SongLookup& songLookup() = 0;
  virtual Task<void> refreshImportState() = 0;
  virtual void publishTrashingSongs(QSet<qint64> songIds) = 0;
  virtual Task<void> songsRemoved(QSet<qint64> songIds) = 0;
  virtual Task<void> removeSongsFromQueueCommand(QSet<qint64> songIds) = 0;
};

// Moves songs' files to the system Trash with one receipt per file. A move
// stays pending for 5 seconds (its songs hidden through `trashingSongIds`),
// during which it can be undone; then it settles: songs whose files are under
// no root leave the queue and the library, and the receipts read "settled".
// The import service owns one and forwards its start-up settle and its
// before-close hook here.
class LocalTrash : public QObject {
 public:
  static constexpr qint64 kSettleDelayMs = 5000;

  LocalTrash(LocalTrashHost* host, TrashReceiptStore* store, LocalTrashClient* client, FileAdopter* adopter,
             Clock* clock, QObject* parent = nullptr);
  ~LocalTrash() override;

  // Database failures propagate; channel failures count the files as failed.
  Task<TrashOutcome> moveSongsToSystemTrash(QSet<qint64> songIds);
  // Without song ids: the songs of the receipts' file keys whose files left
  // every root. With song ids: those songs, unless a file of theirs is among
  // the receipts' keys and still indexed.
  Task<void> settleTrashReceipts(QList<LibraryTrashReceiptRow> receipts,
                                 std::optional<QSet<qint64>> songIds = std::nullopt);
  // The start-up step: settles the "removed" receipts left pending.
  Task<void> settleLeftoverReceipts();
  bool canUndoTrash(const TrashOutcome& outcome) const;
  // Answers the number of receipts put back.
  Task<int> undoTrashMove(TrashOutcome outcome);
  Task<int> restoreTrashReceipts(QList<qint64> receiptIds);
  // The before-close hook: settles every pending move now; always true.
  Task<bool> settlePendingTrashOnClose();

  const QSet<qint64>& trashingSongIds() const { return trashing_; }
  int pendingMoves() const { return int(pending_.size()); }

 private:
  struct PendingMove {
    std::unique_ptr<Timer> timer;
    QList<qint64> receiptIds;
    QSet<qint64> songIds;
    // The file row each receipt's file had, so an undo writes it back as it
    // was (origin and SHA-1 included).
    QHash<qint64, LibraryFileRow> rows;
  };

  Task<void> settleTrashAfterDelay(qint64 key);
  // Moves and undos that a crash cut short: finished or dropped by where
  // their files are now.
  Task<void> finishCutShortMoves();
  void publishTrashing(QSet<qint64> songIds);

  LocalTrashHost* host_;
  TrashReceiptStore* store_;
  LocalTrashClient* client_;
  FileAdopter* adopter_;
  Clock* clock_;
  std::map<qint64, PendingMove> pending_;  // by request key, i.e. in move order
  QSet<qint64> trashing_;
};

}  // namespace velodia
