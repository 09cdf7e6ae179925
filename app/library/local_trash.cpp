/*
 * Moves the files of songs to the system Trash and holds back the songs' own removal until a delay
 * has passed. A move writes receipts, calls the Trash, and enters a PendingMove in pending_ under
 * its first receipt id, while trashing_ holds the songs of such moves. When the timer fires, on
 * closing or at the next start, settleTrashReceipts removes the songs left without a file and
 * marks the receipts settled. undoTrashMove takes a move back before that; restoreTrashReceipts
 * brings files back from their receipts by adopting them. Receipt states are stored around each
 * step, so finishCutShortMoves can resolve a move or undo that was interrupted.
 */
#include "app/library/local_trash.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/library/file_adopter.h"
#include "app/library/folder_batch.h"
#include "app/library/local_trash_client.h"
#include "app/library/trash_receipt_store.h"

#include <QFileInfo>

namespace velodia {

// Outside the anonymous namespace: it lives in coroutine frames, and GCC flags a frame that
// holds a local of an internal type.
struct TrashFileStat {
  // False for a missing path and for one that is not a file, such as a folder; size and time then
  // stay 0.
  bool exists = false;
  qint64 size = 0;
  qint64 modifiedMs = 0;
};

namespace {

const QString kTrashTag = QStringLiteral("lixo");

// Gives one entry per path, in the same order, because callers match the result to their own list
// by index. A missing file therefore adds an empty entry instead of being left out.
QList<TrashFileStat> statFiles(const QStringList& paths) {
  QList<TrashFileStat> out;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (!info.isFile()) {
      out.append(TrashFileStat{});
      continue;
    }
    out.append(TrashFileStat{true, info.size(), info.lastModified().toMSecsSinceEpoch()});
  }
  return out;
}

// The list is copied into the closure, so the worker does not depend on the caller's copy while it
// queries the disk.
Task<QList<TrashFileStat>> statFilesOnWorker(QStringList paths) {
  return runInBackground([paths] { return statFiles(paths); });
}

// Accepts exactly 40 lowercase hex digits. Callers use it to decide whether a song's fileHash can
// serve as the SHA-1 of its file; any other form leaves that column empty.
bool isTrashSha1Hex(const QString& text) {
  if (text.size() != 40) return false;
  for (QChar c : text)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

void logFailure(const QString& what, const std::exception_ptr& error) {
  logLine(kTrashTag, what + QStringLiteral(" (") + errorTypeName(error) + QStringLiteral(")"));
}

}  // namespace

LocalTrash::LocalTrash(LocalTrashHost* host, TrashReceiptStore* store, LocalTrashClient* client,
                       FileAdopter* adopter, Clock* clock, QObject* parent)
    : QObject(parent), host_(host), store_(store), client_(client), adopter_(adopter), clock_(clock) {}

LocalTrash::~LocalTrash() = default;

// Replaces the whole set, so callers add with trashing_ | songs and take away with trashing_ -
// songs to leave the songs of other moves alone.
void LocalTrash::publishTrashing(QSet<qint64> songIds) {
  trashing_ = std::move(songIds);
  host_->publishTrashingSongs(trashing_);
}

// Finds the files by the songs' keys, sends those on available roots to the Trash, and then
// decides which songs leave. The songs are not removed here when a file moved; that waits for
// settlement so that the move can be undone.
Task<TrashOutcome> LocalTrash::moveSongsToSystemTrash(QSet<qint64> songIds) {
  co_await bindTo(this);
  Task<QList<SongModelData>> songsTask = host_->songLookup().songsByIds(songIds.values());
  const QList<SongModelData> songs = co_await songsTask;
  QStringList keys;
  // A song's fileName is the fileKey of its file rows; the two are matched this way throughout.
  for (const SongModelData& song : songs) keys.append(song.fileName);
  Task<QList<LibraryRootRow>> rootsTask = host_->libraryRoots();
  const QList<LibraryRootRow> rootList = co_await rootsTask;
  QHash<QString, LibraryRootRow> roots;
  for (const LibraryRootRow& root : rootList) roots.insert(root.id, root);
  Task<QList<LibraryFileRow>> rowsTask = store_->selectLibraryFilesByKeys(keys);
  const QList<LibraryFileRow> rows = co_await rowsTask;

  // Keys with at least one file that stays where it is. A song whose key is in here does not
  // leave.
  QSet<QString> keptKeys;
  int failed = 0;
  QList<QPair<LibraryFileRow, QString>> pairs;
  QStringList paths;
  for (const LibraryFileRow& row : rows) {
    const auto root = roots.constFind(row.rootId);
    // A file on an unknown or unavailable root is not attempted: it counts as failed and keeps its
    // song.
    if (root == roots.constEnd() || !root->available) {
      keptKeys.insert(row.fileKey);
      ++failed;
      continue;
    }
    const QString path = joinRootPath(root->path, row.relativePath);
    pairs.append({row, path});
    paths.append(path);
  }

  // The receipts come first, as "moving": a crash after the files went still
  // leaves the record of them, and the next start finishes or drops the move.
  const QDateTime now = clock_->now().toUTC();
  QList<LibraryTrashReceiptRow> intents;
  for (const auto& [row, path] : pairs) {
    LibraryTrashReceiptRow receipt;
    receipt.fileKey = row.fileKey;
    receipt.rootId = row.rootId;
    receipt.relativePath = row.relativePath;
    receipt.originalPath = path;
    receipt.reason = kReceiptRemoved;
    receipt.state = kReceiptMoving;
    receipt.at = now;
    intents.append(receipt);
  }
  Task<QList<qint64>> insertTask = store_->insertTrashReceipts(intents);
  // The ids are taken to be in the order of the intents, so intentIds.value(i) is the receipt of
  // pairs[i].
  const QList<qint64> intentIds = co_await insertTask;

  Task<SystemTrashResult> trashTask = client_->trashPaths(paths);
  const SystemTrashResult moved = co_await trashTask;
  // Looked up by original path, since a file that did not move has no entry among the trashed
  // ones.
  QHash<QString, QString> trashPathOf;
  for (const TrashedFile& file : moved.trashed) trashPathOf.insert(file.path, file.trashPath);

  QList<qint64> receiptIds;
  QHash<qint64, QString> receiptTrashPaths;
  QList<qint64> stayed;
  QList<LibraryFileRow> movedRows;
  QList<qint64> rowIds;
  for (int i = 0; i < pairs.size(); ++i) {
    const auto& [row, path] = pairs[i];
    const auto inTrash = trashPathOf.constFind(path);
    // The file was not reported as trashed, so its song stays and its receipt goes with those to
    // be dropped as never moved.
    if (inTrash == trashPathOf.constEnd()) {
      keptKeys.insert(row.fileKey);
      stayed.append(intentIds.value(i));
      continue;
    }
    receiptIds.append(intentIds.value(i));
    receiptTrashPaths.insert(intentIds.value(i), *inTrash);
    movedRows.append(row);
    rowIds.append(row.id);
  }
  // One call hands the store all three results together: the moved receipts with their Trash
  // paths, the receipts whose file stayed, and the index rows of the moved files.
  Task<void> finishTask = store_->finishTrashMove(receiptTrashPaths, stayed, rowIds);
  co_await finishTask;

  // Suppose a song has copies in two roots and only one reaches the Trash: the other put the key
  // in keptKeys, so the song stays. A song with no file row at all was never kept and leaves too.
  QSet<qint64> leaving;
  for (const SongModelData& song : songs)
    if (!keptKeys.contains(song.fileName)) leaving.insert(song.id);

  TrashOutcome outcome;
  outcome.receiptIds = receiptIds;
  outcome.songIds = leaving;
  outcome.trashedCount = int(moved.trashed.size());
  // Adds the files never attempted to those the Trash refused. With 5 files, 1 on an unavailable
  // root and 3 of the other 4 moved, trashedCount is 3 and failedCount is 2.
  outcome.failedCount = failed + int(moved.failed.size());
  outcome.anyReceipts = !receiptIds.isEmpty();

  if (!receiptIds.isEmpty()) {
    // The first receipt id names the move. canUndoTrash and undoTrashMove find it through
    // outcome.receiptIds.first(), so the order of that list must not change.
    const qint64 key = receiptIds.first();
    PendingMove move;
    move.receiptIds = receiptIds;
    move.songIds = leaving;
    // receiptIds and movedRows were filled side by side, so index i pairs them. The rows are kept
    // so that an undo can write them back with their own SHA-1 and origin.
    for (int i = 0; i < receiptIds.size(); ++i) move.rows.insert(receiptIds[i], movedRows[i]);
    // The timer carries only the key. If an undo or the closing has taken the move out of
    // pending_, settleTrashAfterDelay finds nothing and returns.
    move.timer = clock_->startTimer(kSettleDelayMs, [this, key] { settleTrashAfterDelay(key); });
    pending_[key] = std::move(move);
    publishTrashing(trashing_ | leaving);
  } else if (!leaving.isEmpty()) {
    // No file moved, so there is nothing to undo, and songs without any file leave at once.
    Task<void> settle = settleTrashReceipts({}, leaving);
    co_await settle;
  }
  Task<void> refresh = host_->refreshImportState();
  co_await refresh;
  co_return outcome;
}

// Removes the songs that have no file left, then marks the receipts settled. With songIds only
// those songs are considered; without them, as at start-up, the songs are found through the
// receipts' keys.
Task<void> LocalTrash::settleTrashReceipts(QList<LibraryTrashReceiptRow> receipts,
                                           std::optional<QSet<qint64>> songIds) {
  co_await bindTo(this);
  if (receipts.isEmpty() && (!songIds || songIds->isEmpty())) co_return;
  QSet<QString> receiptKeys;
  QList<qint64> receiptIds;
  for (const LibraryTrashReceiptRow& receipt : receipts) {
    receiptKeys.insert(receipt.fileKey);
    receiptIds.append(receipt.id);
  }
  // Asked now and not remembered from the move, because a file with the same key may still be
  // indexed elsewhere or have been indexed since. Its song then stays.
  Task<QList<LibraryFileRow>> rowsTask = store_->selectLibraryFilesByKeys(receiptKeys.values());
  const QList<LibraryFileRow> rows = co_await rowsTask;
  QSet<QString> stillIndexed;
  for (const LibraryFileRow& row : rows) stillIndexed.insert(row.fileKey);

  Task<QList<SongModelData>> songsTask = songIds ? host_->songLookup().songsByIds(songIds->values())
                                                 : host_->songLookup().songsByFileNames(receiptKeys.values());
  const QList<SongModelData> songs = co_await songsTask;
  QSet<qint64> out;
  for (const SongModelData& song : songs) {
    if (songIds) {
      if (!songIds->contains(song.id)) continue;
      // A listed song without a receipt leaves in any case; one with a receipt leaves only when no
      // file row holds its key.
      if (!receiptKeys.contains(song.fileName) || !stillIndexed.contains(song.fileName)) out.insert(song.id);
    } else if (receiptKeys.contains(song.fileName) && !stillIndexed.contains(song.fileName)) {
      out.insert(song.id);
    }
  }
  if (!out.isEmpty()) {
    try {
      // The queue lets go of the songs before they are removed from the library.
      Task<void> dequeue = host_->removeSongsFromQueueCommand(out);
      co_await dequeue;
    } catch (const TaskCanceled&) {
      throw;
    } catch (...) {
      // The songs leave the library whether or not the player let them go.
    }
    Task<void> removed = host_->songsRemoved(out);
    co_await removed;
  }
  // Last on purpose: if removing the songs throws, the receipts keep their earlier state and can
  // be settled again.
  if (!receiptIds.isEmpty()) {
    Task<void> update = store_->updateTrashReceipts(receiptIds, kReceiptSettled);
    co_await update;
  }
}

// Resolves receipts left as moving or restoring, the states written before files are touched. What
// is on the disk now decides how each one ended.
Task<void> LocalTrash::finishCutShortMoves() {
  co_await bindTo(this);
  Task<QList<LibraryTrashReceiptRow>> allTask = store_->trashReceipts(kReceiptRemoved);
  const QList<LibraryTrashReceiptRow> all = co_await allTask;
  QList<LibraryTrashReceiptRow> cut;
  for (const LibraryTrashReceiptRow& receipt : all)
    if (receipt.state == kReceiptMoving || receipt.state == kReceiptRestoring) cut.append(receipt);
  if (cut.isEmpty()) co_return;
  QStringList paths;
  for (const LibraryTrashReceiptRow& receipt : cut) paths.append(receipt.originalPath);
  Task<QList<TrashFileStat>> statTask = statFilesOnWorker(paths);
  const QList<TrashFileStat> stats = co_await statTask;
  QStringList cutKeys;
  for (const LibraryTrashReceiptRow& receipt : cut) cutKeys.append(receipt.fileKey);
  Task<QList<SongModelData>> songsTask = host_->songLookup().songsByFileNames(cutKeys);
  const QList<SongModelData> songs = co_await songsTask;
  QHash<QString, SongModelData> songByKey;
  for (const SongModelData& song : songs) songByKey.insert(song.fileName, song);

  // A move whose file is still in place never happened; one whose file is
  // gone did, and settles below with the other pending ones. An undo whose
  // file is back is finished with the song it had; one whose file did not
  // come back leaves the move to settle.
  QList<qint64> neverMoved;
  QHash<qint64, QString> wentToTrash;
  QList<qint64> unfinishedUndo;
  QList<FileRowRecord> putBackRows;
  QList<qint64> putBack;
  const qint64 nowMs = clock_->nowMs();
  for (int i = 0; i < cut.size(); ++i) {
    const LibraryTrashReceiptRow& receipt = cut[i];
    // stats and cut share their indexes.
    const bool inPlace = stats[i].exists;
    if (receipt.state == kReceiptMoving) {
      if (inPlace)
        neverMoved.append(receipt.id);
      else
        wentToTrash.insert(receipt.id, receipt.trashPath);
      continue;
    }
    const auto song = songByKey.constFind(receipt.fileKey);
    // The undo can be completed only with the file in place, a known root and relative path, and a
    // song that still exists. Otherwise the receipt returns to pending below and is settled like
    // any other.
    if (inPlace && receipt.rootId && receipt.relativePath && song != songByKey.constEnd()) {
      const QString hash = song->fileHash;
      putBackRows.append({*receipt.rootId, *receipt.relativePath, stats[i].size, stats[i].modifiedMs,
                          isTrashSha1Hex(hash) ? hash : QString(), receipt.fileKey, nowMs,
                          kFileOriginFolder});
      putBack.append(receipt.id);
    } else {
      unfinishedUndo.append(receipt.id);
    }
  }
  // The rows of files that went: the file keys of those receipts, on their root and path.
  QList<qint64> goneRows;
  if (!wentToTrash.isEmpty()) {
    QStringList keys;
    for (const LibraryTrashReceiptRow& receipt : cut)
      if (wentToTrash.contains(receipt.id)) keys.append(receipt.fileKey);
    Task<QList<LibraryFileRow>> rowsTask = store_->selectLibraryFilesByKeys(keys);
    const QList<LibraryFileRow> rows = co_await rowsTask;
    // Root and path must match as well as the key. If key "k" has files in two roots and only one
    // went, the row of the other has to survive, or its song would look as if it had no file.
    for (const LibraryFileRow& row : rows)
      for (const LibraryTrashReceiptRow& receipt : cut)
        if (wentToTrash.contains(receipt.id) && receipt.fileKey == row.fileKey &&
            receipt.rootId == row.rootId && receipt.relativePath == row.relativePath)
          goneRows.append(row.id);
  }
  Task<void> finish = store_->finishTrashMove(wentToTrash, neverMoved, goneRows);
  co_await finish;
  // The rows are written before the receipts become restored. If the run ends in between, they are
  // still marked restoring and the next start repeats this step.
  Task<void> upsert = store_->upsertFileRows(putBackRows);
  co_await upsert;
  Task<void> restored = store_->updateTrashReceipts(putBack, kReceiptRestored);
  co_await restored;
  Task<void> back = store_->updateTrashReceipts(unfinishedUndo, kReceiptPending);
  co_await back;
  logLine(kTrashTag, QStringLiteral("movimentos interrompidos retomados: ") + QString::number(cut.size()));
}

// The interrupted receipts are resolved first, so those that end up pending are picked up by the
// query that follows. No song ids are passed, as the PendingMove that held them existed only in
// memory.
Task<void> LocalTrash::settleLeftoverReceipts() {
  co_await bindTo(this);
  Task<void> finished = finishCutShortMoves();
  co_await finished;
  Task<QList<LibraryTrashReceiptRow>> leftTask = store_->trashReceipts(kReceiptRemoved, kReceiptPending);
  const QList<LibraryTrashReceiptRow> left = co_await leftTask;
  if (left.isEmpty()) co_return;
  Task<void> settle = settleTrashReceipts(left);
  co_await settle;
}

// Run by the timer of a move. The entry leaves pending_ before the first await, so an undo or the
// closing cannot work on the same move at the same time.
Task<void> LocalTrash::settleTrashAfterDelay(qint64 key) {
  co_await bindTo(this);
  auto found = pending_.find(key);
  if (found == pending_.end()) co_return;
  // Copied out because erasing the entry destroys them.
  const QList<qint64> receiptIds = found->second.receiptIds;
  const QSet<qint64> songs = found->second.songIds;
  pending_.erase(found);
  try {
    Task<QList<LibraryTrashReceiptRow>> receiptsTask = store_->trashReceiptsByIds(receiptIds);
    const QList<LibraryTrashReceiptRow> receipts = co_await receiptsTask;
    Task<void> settle = settleTrashReceipts(receipts, songs);
    co_await settle;
  } catch (const TaskCanceled&) {
    throw;
  } catch (...) {
    logFailure(QStringLiteral("o acerto falhou"), std::current_exception());
  }
  // Also reached after a logged failure, so the songs do not stay in the set for a move that is no
  // longer in pending_. Songs of other moves remain.
  publishTrashing(trashing_ - songs);
}

// An outcome can be undone only while its move is in pending_ with a running timer. Once
// settlement, an undo or the closing has taken the entry, the same outcome answers false.
bool LocalTrash::canUndoTrash(const TrashOutcome& outcome) const {
  if (!outcome.anyReceipts || outcome.receiptIds.isEmpty()) return false;
  const auto found = pending_.find(outcome.receiptIds.first());
  return found != pending_.end() && found->second.timer && found->second.timer->isActive();
}

// Brings the files back, rewrites their index rows, and settles whatever did not return. The
// result counts files, not songs, and is 0 when the move can no longer be undone.
Task<int> LocalTrash::undoTrashMove(TrashOutcome outcome) {
  co_await bindTo(this);
  if (!canUndoTrash(outcome)) co_return 0;
  auto found = pending_.find(outcome.receiptIds.first());
  // Taken out and its timer stopped before the first await; otherwise the delay could run out and
  // settle the songs while their files are being restored.
  PendingMove move = std::move(found->second);
  pending_.erase(found);
  move.timer->stop();

  Task<QList<LibraryTrashReceiptRow>> receiptsTask = store_->trashReceiptsByIds(outcome.receiptIds);
  const QList<LibraryTrashReceiptRow> unordered = co_await receiptsTask;
  QHash<qint64, LibraryTrashReceiptRow> byId;
  for (const LibraryTrashReceiptRow& receipt : unordered) byId.insert(receipt.id, receipt);
  QList<LibraryTrashReceiptRow> receipts;
  QList<TrashedFile> items;
  // Follows the order of the outcome, whatever order the store answered in, and leaves out ids
  // whose receipt no longer exists.
  for (qint64 id : outcome.receiptIds)
    if (byId.contains(id)) {
      receipts.append(byId.value(id));
      items.append({byId.value(id).originalPath, byId.value(id).trashPath});
    }
  // Said before any file comes back: a crash in between lets the next start
  // finish the undo with the same songs instead of settling them away.
  QList<qint64> restoring;
  for (const LibraryTrashReceiptRow& receipt : receipts) restoring.append(receipt.id);
  try {
    Task<void> marking = store_->updateTrashReceipts(restoring, kReceiptRestoring);
    co_await marking;
  } catch (const TaskCanceled&) {
    throw;
  } catch (...) {
    // Nothing came back: the move stays pending and settles as it would have.
    const qint64 key = outcome.receiptIds.first();
    // The whole delay starts again under the same key, so the move can still be undone after the
    // error reaches the caller.
    move.timer = clock_->startTimer(kSettleDelayMs, [this, key] { settleTrashAfterDelay(key); });
    pending_[key] = std::move(move);
    throw;
  }
  Task<QStringList> restoreTask = client_->restoreFromSystemTrash(items);
  const QStringList backList = co_await restoreTask;
  // Holds the original paths of the files that came back.
  const QSet<QString> back(backList.cbegin(), backList.cend());

  QStringList receiptKeys;
  for (const LibraryTrashReceiptRow& receipt : receipts) receiptKeys.append(receipt.fileKey);
  Task<QList<SongModelData>> songsTask = host_->songLookup().songsByFileNames(receiptKeys);
  const QList<SongModelData> songs = co_await songsTask;
  QHash<QString, SongModelData> songByKey;
  for (const SongModelData& song : songs) songByKey.insert(song.fileName, song);
  const qint64 nowMs = clock_->nowMs();

  QList<LibraryTrashReceiptRow> candidates;
  QStringList candidatePaths;
  // A file that is back but lacks a root, a relative path or a song gets no row here; its receipt
  // is settled further down with those that did not return.
  for (const LibraryTrashReceiptRow& receipt : receipts)
    if (back.contains(receipt.originalPath) && receipt.rootId && receipt.relativePath &&
        songByKey.contains(receipt.fileKey)) {
      candidates.append(receipt);
      candidatePaths.append(receipt.originalPath);
    }
  Task<QList<TrashFileStat>> statTask = statFilesOnWorker(candidatePaths);
  const QList<TrashFileStat> stats = co_await statTask;

  QList<FileRowRecord> fileRows;
  QList<qint64> putBack;
  QSet<QString> writtenKeys;
  for (int i = 0; i < candidates.size(); ++i) {
    const LibraryTrashReceiptRow& receipt = candidates[i];
    if (!stats[i].exists) continue;
    // Starts with the size and time found on the disk; they stand only when the move kept no row
    // for this receipt.
    FileRowRecord record{*receipt.rootId, *receipt.relativePath, stats[i].size, stats[i].modifiedMs,
                         QString(),       receipt.fileKey,       nowMs,         kFileOriginFolder};
    const auto saved = move.rows.constFind(receipt.id);
    if (saved != move.rows.constEnd()) {
      // The row as it was: its own SHA-1 (the song's file_hash may be a
      // content key) and its origin (a file of the app's folder stays
      // "dropped" or "downloaded"). A file that changed meanwhile keeps the
      // old size and time, so the next read sees the change and hashes it.
      record.sha1 = saved->sha1;
      record.origin = saved->origin;
      record.size = saved->size;
      record.modifiedAt = saved->modifiedAt;
    } else {
      const QString hash = songByKey.value(receipt.fileKey).fileHash;
      record.sha1 = isTrashSha1Hex(hash) ? hash : QString();
    }
    fileRows.append(record);
    putBack.append(receipt.id);
    writtenKeys.insert(receipt.fileKey);
  }
  // Must come before settleTrashReceipts, which looks for indexed keys: without these rows the
  // restored files would not count for their songs.
  Task<void> upsert = store_->upsertFileRows(fileRows);
  co_await upsert;
  Task<void> restored = store_->updateTrashReceipts(putBack, kReceiptRestored);
  co_await restored;

  // One written file is enough to keep a song, even if another file with the same key did not come
  // back.
  QSet<qint64> restoredSongs;
  for (qint64 id : move.songIds)
    for (const SongModelData& song : songs)
      if (song.id == id && writtenKeys.contains(song.fileName)) restoredSongs.insert(id);
  QList<LibraryTrashReceiptRow> notBack;
  for (const LibraryTrashReceiptRow& receipt : receipts)
    if (!putBack.contains(receipt.id)) notBack.append(receipt);
  if (!notBack.isEmpty()) {
    // Only songs that got no file back are offered for removal. For a move of songs 3 and 5 where
    // only the file of 3 returned, this settles the other receipt with the set {5}.
    Task<void> settle = settleTrashReceipts(notBack, move.songIds - restoredSongs);
    co_await settle;
  }
  // The songs of this move are now either restored or settled, so all of them leave the set.
  publishTrashing(trashing_ - move.songIds);
  Task<void> refresh = host_->refreshImportState();
  co_await refresh;
  co_return int(putBack.size());
}

// Works from stored receipts alone, without a PendingMove, so it also serves moves already settled
// whose songs are gone. That is why the files are adopted again instead of reusing the old key.
Task<int> LocalTrash::restoreTrashReceipts(QList<qint64> receiptIds) {
  co_await bindTo(this);
  if (receiptIds.isEmpty()) co_return 0;
  Task<QList<LibraryTrashReceiptRow>> receiptsTask = store_->trashReceiptsByIds(receiptIds);
  const QList<LibraryTrashReceiptRow> all = co_await receiptsTask;
  QList<LibraryTrashReceiptRow> kept;
  QList<TrashedFile> items;
  for (const LibraryTrashReceiptRow& receipt : all)
    if (receipt.state != kReceiptRestored && !receipt.trashPath.isEmpty()) {
      kept.append(receipt);
      items.append({receipt.originalPath, receipt.trashPath});
    }
  if (kept.isEmpty()) co_return 0;
  Task<QStringList> restoreTask = client_->restoreFromSystemTrash(items);
  const QStringList backList = co_await restoreTask;
  const QSet<QString> back(backList.cbegin(), backList.cend());
  Task<QList<LibraryRootRow>> rootsTask = host_->libraryRoots();
  const QList<LibraryRootRow> rootList = co_await rootsTask;
  QHash<QString, LibraryRootRow> roots;
  for (const LibraryRootRow& root : rootList) roots.insert(root.id, root);

  QList<LibraryTrashReceiptRow> candidates;
  QList<FileCandidate> files;
  for (const LibraryTrashReceiptRow& receipt : kept)
    if (back.contains(receipt.originalPath) && receipt.rootId && receipt.relativePath) {
      candidates.append(receipt);
      files.append({receipt.originalPath, QFileInfo(receipt.originalPath).fileName(), std::nullopt});
    }
  QList<AdoptionResult> results;
  if (!files.isEmpty()) {
    Task<QList<AdoptionResult>> adoptTask = adopter_->adopt(files, clock_->now().toLocalTime(), true);
    results = co_await adoptTask;
  }
  const qint64 nowMs = clock_->nowMs();
  QStringList adoptedPaths;
  QList<int> adoptedIndexes;
  // Results are matched to candidates by index; the double bound covers an empty or shorter result
  // list.
  for (int i = 0; i < results.size() && i < candidates.size(); ++i)
    if (adoptedFile(results[i])) {
      adoptedPaths.append(candidates[i].originalPath);
      adoptedIndexes.append(i);
    }
  Task<QList<TrashFileStat>> statTask = statFilesOnWorker(adoptedPaths);
  const QList<TrashFileStat> stats = co_await statTask;
  QList<FileRowRecord> fileRows;
  for (int j = 0; j < adoptedIndexes.size(); ++j) {
    // adoptedIndexes[j] leads from the j-th adopted path back to its candidate and result; a file
    // that has vanished since adoption gets no row.
    if (!stats[j].exists) continue;
    const LibraryTrashReceiptRow& receipt = candidates[adoptedIndexes[j]];
    const AdoptedFile* adopted = adoptedFile(results[adoptedIndexes[j]]);
    const auto root = roots.constFind(*receipt.rootId);
    // The origin depends on the root's kind; a root that is no longer listed is treated as an
    // ordinary folder.
    const bool appFolder = root != roots.constEnd() && root->kind == LibraryRootKind::velodia;
    // Key and hash come from the adoption, not from the receipt, as the song may now be stored
    // under another file name.
    fileRows.append({*receipt.rootId, *receipt.relativePath, stats[j].size, stats[j].modifiedMs,
                     adopted->fileHash, adopted->fileName, nowMs,
                     appFolder ? kFileOriginDropped : kFileOriginFolder});
  }
  Task<void> upsert = store_->upsertFileRows(fileRows);
  co_await upsert;
  // Every file that came back counts, even one the adopter did not take, because it is no longer
  // in the Trash.
  QList<qint64> restoredIds;
  for (const LibraryTrashReceiptRow& receipt : kept)
    if (back.contains(receipt.originalPath)) restoredIds.append(receipt.id);
  Task<void> update = store_->updateTrashReceipts(restoredIds, kReceiptRestored);
  co_await update;
  Task<void> refresh = host_->refreshImportState();
  co_await refresh;
  co_return int(restoredIds.size());
}

// Settles each waiting move at once instead of letting its delay run. A failed one is logged and
// the loop goes on, so the answer is true even then; only a cancellation ends it early.
Task<bool> LocalTrash::settlePendingTrashOnClose() {
  co_await bindTo(this);
  while (!pending_.empty()) {
    // Fetched anew on each pass and erased before any await, so no iterator is held while pending_
    // may change. A move added meanwhile is settled as well.
    auto first = pending_.begin();
    PendingMove move = std::move(first->second);
    pending_.erase(first);
    if (move.timer) move.timer->stop();
    try {
      Task<QList<LibraryTrashReceiptRow>> receiptsTask = store_->trashReceiptsByIds(move.receiptIds);
      const QList<LibraryTrashReceiptRow> receipts = co_await receiptsTask;
      Task<void> settle = settleTrashReceipts(receipts, move.songIds);
      co_await settle;
    } catch (const TaskCanceled&) {
      throw;
    } catch (...) {
      // The receipts stay pending and settle at the next start.
      logFailure(QStringLiteral("o acerto ao fechar falhou"), std::current_exception());
    }
  }
  publishTrashing({});
  co_return true;
}

}  // namespace velodia
