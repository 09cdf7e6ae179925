// How LibraryImportService reads one root: the walk, the new files adopted
// in batches and the changed ones read again.
#include "app/library/library_import_service.h"

#include "app/core/clock.h"
#include "app/core/file_name_bytes.h"
#include "app/library/adoption_store.h"
#include "app/library/file_adopter.h"
#include "app/library/folder_batch.h"
#include "app/library/library_file_store.h"
#include "app/library/library_root_store.h"
#include "app/library/media_hasher.h"
#include "app/library/root_read_plan.h"
#include "app/platform/native_bridges_keep_awake.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"

#include <QFileInfo>
#include <QThreadPool>

namespace velodia {

namespace {

constexpr int kNewFileBatch = 40;
// Counts files done over the whole read, new ones included, and the last file is reported whatever
// its number.
constexpr int kChangedProgressEvery = 10;

// One answer per path: whether a regular file (links followed) is there. A
// path inside another root counts as gone.
Task<QList<bool>> filesExistOnWorker(QStringList paths, QStringList excluded) {
  // The answers keep the order and length of `paths`, so the caller can pair them with its rows by
  // index.
  return runInBackground([paths, excluded] {
    QList<bool> out;
    for (const QString& path : paths) {
      bool inside = false;
      for (const QString& ex : excluded)
        if (pathStrictlyInside(path, ex)) inside = true;
      out.append(!inside && regularFileSize(path).has_value());
    }
    return out;
  });
}

// A changed file's row under `key`. A function, not a lambda in the coroutine: GCC flags a
// coroutine frame that holds a local of a type without linkage.
QList<FileRowRecord> importChangedFileRecords(const LibraryRoot& root, const WalkedFile& file,
                                              const LibraryFileRow& row, const QString& sha1,
                                              const QString& key, qint64 nowMs) {
  // Path, size and time come from the walk and the origin from the old row. The key is passed
  // apart because changed content can move the file to another song.
  QList<FileRowRecord> records;
  records.append(
      FileRowRecord{root.id, file.relativePath, file.size, file.modifiedMs, sha1, key, nowMs, row.origin});
  return records;
}

}  // namespace

// Adopts one batch and shows its files in the published state at once, before the read ends. The
// result tells whether a file's size changed meanwhile, which readRoot turns into a later reread.
Task<bool> LibraryImportService::adoptFiles(LibraryRoot root, QList<WalkedFile> files, qint64 nowMs,
                                            BatchDigests digestsOf, BatchReadAhead ahead) {
  co_await bindTo(this);
  const FolderAdoption deps{s_.adopter, s_.hasher, s_.adoptionStore, s_.clock, &readFailures_, this};
  // Without a digest source the plain overload is used, as for the single file that
  // refreshChangedFile passes on.
  Task<FolderBatchResult> batch = digestsOf
                                      ? adoptFolderBatch(deps, root.id, root.path, files, nowMs, digestsOf, ahead)
                                      : adoptFolderBatch(deps, root.id, root.path, files, nowMs);
  const FolderBatchResult result = co_await batch;
  // Kept in memory per root and song, so a later miss for the same song replaces its path. The
  // next read of the root retries them through restoreMissedCovers.
  for (const MissedCover& cover : result.missedCovers)
    missedCovers_[root.id].insert(cover.songId, cover.path);
  addIndexedFiles(root, result.rows);
  co_return result.sizeChanged;
}

// Brings one changed file's row up to date. Unchanged content only gets its size and time
// rewritten; otherwise the song under the row's key decides whether the file is adopted anew,
// refreshes its song, moves to another song or is recorded as a replacement.
Task<void> LibraryImportService::refreshChangedFile(LibraryRoot root, LibraryFileRow row, WalkedFile file,
                                                    qint64 nowMs) {
  co_await bindTo(this);
  const QString path = joinRootPath(root.path, file.relativePath);
  QStringList one{path};
  Task<QList<std::optional<FileDigests>>> hashing = hashNewFiles(s_.hasher, one);
  const QList<std::optional<FileDigests>> digests = co_await hashing;
  const std::optional<FileDigests> d = digests.isEmpty() ? std::nullopt : digests.front();
  // Without a SHA-1 nothing can be compared, so the row keeps its old values.
  if (!d || !d->sha1) co_return;

  if (*d->sha1 == row.sha1) {
    WalkedFile seen = file;
    if (row.modifiedAt == kCoverRetryModifiedAt) {
      // The cover that a full disk kept out, now that there may be room;
      // still marked while it cannot be stored.
      bool stored = false;
      try {
        Task<std::optional<QString>> restoring = s_.adopter->restoreCover(path);
        const std::optional<QString> key = co_await restoring;
        if (key) {
          // The NULL test keeps a cover that the song got in the meantime.
          Task<void> write = s_.songs->run([fileKey = row.fileKey, key = *key](SqliteConnection& c) {
            c.execute(QStringLiteral("UPDATE \"song_model\" SET \"artwork_key\" = ? WHERE \"file_name\" = ? "
                                     "AND \"artwork_key\" IS NULL"),
                      {key, fileKey});
          });
          co_await write;
        }
        // Also reached when the file yields no cover: that counts as settled, and the retry mark
        // goes away with the upsert below.
        stored = true;
      } catch (const TaskCanceled&) {
        // A cancellation is not a failed file, so it must leave before the counter below.
        throw;
      } catch (...) {
        ++readFailures_.files;
        if (isNoSpaceFailure(std::current_exception())) readFailures_.noSpace = true;
      }
      // The mark takes the place of the real modification time, so the row still asks for its
      // cover the next time it comes through here.
      if (!stored) seen.modifiedMs = kCoverRetryModifiedAt;
    }
    Task<void> upsert =
        upsertFileRows(s_.database, importChangedFileRecords(root, seen, row, *d->sha1, row.fileKey, nowMs));
    co_await upsert;
    co_return;
  }
  Task<std::optional<SongModelData>> lookup = songWithFileName(s_.songs, row.fileKey);
  const std::optional<SongModelData> song = co_await lookup;
  QList<WalkedFile> files{file};
  QSet<QString> oldKey{row.fileKey};
  // No song can keep this row: it is gone, or it belongs to the account and is in the cloud's
  // trash or has no file. The file is then treated as a new one.
  if (!song || (song->fromAccount && (song->cloudTrashedAt || !song->hasFile))) {
    QList<qint64> ids{row.id};
    // Dropped before the adoption, so a failed adoption leaves no row tying the new content to the
    // old key.
    Task<void> drop = s_.database->deleteLibraryFileRows(ids);
    co_await drop;
    Task<bool> adopt = adoptFiles(root, files, nowMs);
    co_await adopt;
    // Without a song there is nothing under the old key to release.
    if (song) {
      Task<void> release = releaseKeys(oldKey);
      co_await release;
    }
    co_return;
  }
  const FileCandidate candidate{path, QFileInfo(path).fileName(), d};
  if (!song->fromAccount) {
    // The song keeps its id and file name here, so on success the row keeps its key and takes only
    // the new SHA-1, size and time.
    Task<std::optional<AdoptedFile>> refresh = s_.adopter->refreshSongFromFile(song->id, candidate);
    const std::optional<AdoptedFile> refreshed = co_await refresh;
    if (refreshed) {
      Task<void> upsert = upsertFileRows(
          s_.database, importChangedFileRecords(root, file, row, *d->sha1, row.fileKey, nowMs));
      co_await upsert;
      co_return;
    }
    // The new content is another song's.
    const FolderAdoption deps{s_.adopter, s_.hasher, s_.adoptionStore, s_.clock, &readFailures_, this};
    QList<FileCandidate> candidates{candidate};
    Task<QList<AdoptionResult>> adopt = adoptBatchOrOneByOne(deps, candidates);
    const QList<AdoptionResult> results = co_await adopt;
    // If the adoption gave no file, the row and the old key both stay as they were.
    if (!results.isEmpty())
      if (const AdoptedFile* adopted = adoptedFile(results.front())) {
        Task<void> upsert = upsertFileRows(
            s_.database, importChangedFileRecords(root, file, row, *d->sha1, adopted->fileName, nowMs));
        co_await upsert;
        // Released only after the upsert has moved the row to the new key, so this file no longer
        // counts for the old one.
        Task<void> release = releaseKeys(oldKey);
        co_await release;
      }
    co_return;
  }
  // A song of the account with its file: the song stays, the new content is
  // recorded for the backup to answer.
  Task<void> record = recordReplacedFile(s_.database, s_.clock->now(), row.fileKey,
                                         d->sha256.value_or(QString()), song->contentId.value_or(QString()));
  // Recorded before the row takes the new SHA-1. If this fails, the row still holds the old one,
  // and the next comparison finds the change again.
  co_await record;
  Task<void> upsert =
      upsertFileRows(s_.database, importChangedFileRecords(root, file, row, *d->sha1, row.fileKey, nowMs));
  co_await upsert;
}

// Reads one root from walk to bookkeeping: plan, drop stale rows, clear missing marks, adopt new
// files, refresh changed ones, and only then judge what is missing. Rows written before a failure
// stay, and the exception goes on to drainReadQueue, which schedules the retry.
Task<void> LibraryImportService::readRoot(LibraryRoot root) {
  co_await bindTo(this);
  // One time for the whole read, so its rows share the same seen time and missing mark.
  const qint64 nowMs = s_.clock->nowMs();
  Task<QList<LibraryRoot>> rootsTask = s_.rootStore->libraryRoots();
  const QList<LibraryRoot> roots = co_await rootsTask;
  QSet<QString> excludedSet;
  // A root nested in this one is left out of the walk, so its files are indexed once: with roots
  // /music and /music/live, reading /music skips the live folder.
  for (const LibraryRoot& other : roots)
    if (other.id != root.id && pathStrictlyInside(other.path, root.path)) excludedSet.insert(other.path);
  const QStringList excluded(excludedSet.begin(), excludedSet.end());

  // The indexed files and the songs' names are read while the folder is
  // walked, the files first: a file row is never newer than the names, so a
  // song added meanwhile never makes its row look stale. The files come from
  // the reading connection, which never waits behind another read's writes.
  Task<FolderWalkResult> walking = walkFolderOnWorker(root.path, excludedSet);
  const QString readRootId = root.id;
  Task<QList<LibraryFileRow>> knownTask = s_.database->executor()->runRead([readRootId](SqliteConnection& c) {
    return selectRows<LibraryFileRow>(
        c, QStringLiteral("SELECT * FROM \"library_file_model\" WHERE \"root_id\" = ?"), {readRootId});
  });
  QList<LibraryFileRow> known = co_await knownTask;
  Task<QSet<QString>> namesTask = songFileNames(s_.songs);
  FolderWalkResult walk = co_await walking;

  const RootListingPlan listing = planRootListing(walk, !known.isEmpty(), emptiedRoots_.contains(root.id));
  // Three answers: unset leaves the mark alone, true sets it and false clears it.
  // refreshRootAvailability reads the mark before it renews a stale bookmark.
  if (listing.emptied) {
    if (*listing.emptied)
      emptiedRoots_.insert(root.id);
    else
      emptiedRoots_.remove(root.id);
  }
  // An unreachable folder says nothing about its files, so no row is marked missing; the root only
  // becomes unavailable. This is a normal return, so the queue does not count it as a failure.
  if (!listing.reachable) {
    Task<std::optional<LibraryRoot>> update = s_.rootStore->updateRoot(root.id, std::nullopt, false);
    co_await update;
    stopRootWatcher(root.id);
    scheduleRootsRefresh();
    co_return;
  }

  // Failures in here are counted in readFailures_ instead of thrown, so a missing cover does not
  // stop the read.
  if (missedCovers_.contains(root.id)) {
    Task<void> covers = restoreMissedCovers(root.id);
    co_await covers;
  }

  QSet<QString> names = co_await namesTask;
  // Every file of the root is compared: on a worker, which also frees the
  // listing and the rows it no longer needs.
  Task<RootReadPlan> planning = runInBackground(
      [known = std::move(known), names = std::move(names), walk = std::move(walk), nowMs]() mutable {
        return planRootRead(std::move(known), std::move(names), std::move(walk), nowMs, kSettleMs);
      });
  RootReadPlan plan = co_await planning;
  const QList<qint64>& staleIds = plan.staleIds;
  QList<WalkedFile>& newFiles = plan.newFiles;
  const QList<QPair<LibraryFileRow, WalkedFile>>& changed = plan.changed;
  const QList<qint64>& reappeared = plan.reappeared;
  bool deferred = plan.deferred;
  if (!staleIds.isEmpty()) {
    Task<void> drop = s_.database->deleteLibraryFileRows(staleIds);
    co_await drop;
  }
  if (!reappeared.isEmpty()) {
    Task<void> clear = clearFilesMissing(s_.database, reappeared, nowMs);
    co_await clear;
  }

  const int total = int(newFiles.size() + changed.size());
  std::optional<qint64> token;
  // A read with nothing to adopt or refresh neither keeps the device awake nor publishes progress.
  if (total >= 1) {
    if (s_.activity) {
      Task<std::optional<qint64>> begin =
          s_.activity->beginKeepAwake(QStringLiteral("Velodia: lendo as pastas"));
      token = co_await begin;
    }
    setReadProgress(ReadProgress{root.displayName, 0, total});
  }
  // The new files are hashed in one stream from the start: the hashers go on
  // with the next batches while one batch is adopted.
  QStringList newPaths;
  newPaths.reserve(newFiles.size());
  // Same order as newFiles, so an index into one is an index into the other; the batch offsets
  // below depend on it.
  for (const WalkedFile& file : newFiles) newPaths.append(joinRootPath(root.path, file.relativePath));
  // Must be declared before `ahead`, whose callback refers to it: locals are destroyed in reverse
  // order, so the stream outlives its reader.
  FileHashStream hashing(s_.hasher, newPaths);
  // Tags are read ahead across the batches, as the hashers go on.
  static_assert(kNewFileBatch % kAdoptChunk == 0, "a batch's chunks start where the read's do");
  FileAdopter::ReadAhead ahead(
      *s_.adopter, this, std::move(newPaths),
      [&hashing](qsizetype from, qsizetype count) { return hashing.digests(from, count); }, kAdoptChunk);
  // Held until after the loop because a coroutine cannot co_await inside a catch block, and the
  // keep-awake token must be given back either way.
  std::exception_ptr failure;
  try {
    int done = 0;
    // With 90 new files the batches start at 0, 40 and 80, and the last one holds 10.
    for (qsizetype start = 0; start < newFiles.size(); start += kNewFileBatch) {
      const QList<WalkedFile> batch = newFiles.mid(start, kNewFileBatch);
      // The batch asks for digests by its own positions, and `start` shifts them into the stream:
      // position 8 of the second batch is file 48.
      Task<bool> adopt = adoptFiles(
          root, batch, nowMs,
          [&hashing, start](qsizetype from, qsizetype count) { return hashing.digests(start + from, count); },
          BatchReadAhead{&ahead, start});
      if (co_await adopt) deferred = true;
      done += int(batch.size());
      setReadProgress(ReadProgress{root.displayName, done, total});
    }
    for (const auto& [row, file] : changed) {
      Task<void> refresh = refreshChangedFile(root, row, file, nowMs);
      co_await refresh;
      ++done;
      // With 7 new and 8 changed files, done starts at 7 here and progress is published at 10 and
      // at 15.
      if (done % kChangedProgressEvery == 0 || done == total)
        setReadProgress(ReadProgress{root.displayName, done, total});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (token && s_.activity) {
    Task<void> end = s_.activity->endKeepAwake(token);
    co_await end;
  }
  if (total >= 1) setReadProgress(std::nullopt);
  // The batches already written still have to reach the state. Rethrowing here skips the
  // missing-file pass and leaves the root's read time unchanged.
  if (failure) {
    scheduleRootsRefresh();
    std::rethrow_exception(failure);
  }

  // Only a complete walk can show that a file is absent; after a partial one, unseen rows are left
  // alone.
  if (plan.complete) {
    const QList<LibraryFileRow>& unseen = plan.unseen;
    if (!unseen.isEmpty()) {
      QStringList paths;
      for (const LibraryFileRow& row : unseen) paths.append(joinRootPath(root.path, row.relativePath));
      // Files the walk did not list are looked up one by one, so a file that is there after all is
      // not judged by the listing alone.
      Task<QList<bool>> check = filesExistOnWorker(paths, excluded);
      const QList<bool> exists = co_await check;
      const MissingFilesPlan missing = planMissingFiles(unseen, exists, nowMs, kSettleMs);
      if (!missing.newlyMissing.isEmpty()) {
        Task<void> mark = markFilesMissing(s_.database, missing.newlyMissing, nowMs);
        co_await mark;
      }
      if (missing.rereadSoon) scheduleRootReread(root.id, kMissingRereadMs);
      // The rows go before their keys are released, so an expired row no longer counts as a holder
      // of its song.
      if (!missing.expired.isEmpty()) {
        Task<void> drop = s_.database->deleteLibraryFileRows(missing.expired);
        co_await drop;
        Task<void> release = releaseKeys(missing.expiredKeys);
        co_await release;
      }
    }
    Task<std::optional<LibraryRoot>> update =
        s_.rootStore->updateRoot(root.id, std::nullopt, std::nullopt, std::nullopt, s_.clock->now());
    co_await update;
  }
  // Stale rows were dropped without being adopted again in this read, so another read has to pick
  // their files up.
  if (deferred || !staleIds.isEmpty()) scheduleRootReread(root.id, kDeferredRereadMs);
  scheduleRootsRefresh();
  // A row per file: freed on a worker.
  QThreadPool::globalInstance()->start([dropped = std::move(plan)]() mutable { dropped = RootReadPlan(); });
}

}  // namespace velodia
