/*
 * Takes the files a walk found under one root into the library, kAdoptChunk at a time. Each chunk
 * waits for its digests, has its current lengths read on a worker and compared with the walk's,
 * goes through the adopter, and ends with a write of the rows of its adopted files. Results are
 * matched to files by position, so each step has to keep its lists aligned. An exception from the
 * adopter becomes SkippedFile results and, when counting is wanted, an entry in the shared
 * AdoptionFailures, while one from hashing or from the row store ends the batch.
 */
#include "app/library/folder_batch.h"

#include "app/core/file_name_bytes.h"

#include "app/core/clock.h"
#include "app/core/log.h"

#include "app/library/artwork_store.h"
#include "app/storage/database_errors.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

namespace velodia {

namespace {

const QString kBatchOriginFolder = QStringLiteral("folder");

// Without `failures` nothing is counted. noSpace is only ever raised here, so a later failure of
// another kind leaves it set.
void noteAdoptionFailure(AdoptionFailures* failures, const std::exception_ptr& error, int files) {
  if (!failures) return;
  failures->files += files;
  if (isNoSpaceFailure(error)) failures->noSpace = true;
}

void logBatchRetry(const std::exception_ptr& error) {
  logLine(QStringLiteral("biblioteca"), QStringLiteral("um lote não entrou inteiro (") +
                                            errorTypeName(error) + QStringLiteral("); um a um"));
}

// One entry for each path, in the same order, so that index k names the same file in both lists. A
// path without a size keeps its place as an empty entry.
QList<std::optional<qint64>> currentLengths(const QStringList& paths) {
  QList<std::optional<qint64>> out;
  for (const QString& path : paths) {
    out.append(regularFileSize(path));
  }
  return out;
}

Task<QList<std::optional<qint64>>> currentLengthsOnWorker(QStringList paths) {
  // The list is captured by value because the worker may still be running when the caller's own
  // list is gone.
  return runInBackground([paths] { return currentLengths(paths); });
}

}  // namespace

bool isNoSpaceFailure(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    // Rethrown just to sort it by type: the database, the file system and the artwork store each
    // report a full disk with a type of their own.
    std::rethrow_exception(error);
  } catch (const DatabaseException& e) {
    return e.code() == SQLITE_FULL;
  } catch (const std::system_error& e) {
    // std::errc has no name for a used-up quota, so EDQUOT is compared as a raw value.
    return e.code() == std::errc::no_space_on_device || e.code().value() == EDQUOT;
  } catch (const ArtworkNoSpaceException&) {
    return true;
  } catch (...) {
  }
  return false;
}

QString joinRootPath(const QString& rootPath, const QString& relativePath) {
  // For the root "/" and "a.mp3" this gives "/a.mp3", not "//a.mp3".
  if (rootPath.endsWith(u'/')) return rootPath + relativePath;
  return rootPath + u'/' + relativePath;
}

Task<QList<AdoptionResult>> adoptBatchOrOneByOne(FolderAdoption deps, QList<FileCandidate> candidates,
                                                 FileAdopter::ReadAhead* ahead) {
  if (deps.owner) co_await bindTo(deps.owner);
  // Kept in a variable because co_await is not allowed inside a catch handler, and the retries
  // below have to await.
  std::exception_ptr failure;
  try {
    co_return co_await deps.adopter->adopt(candidates, deps.clock->now(), false, ahead);
  } catch (...) {
    failure = std::current_exception();
  }
  QList<AdoptionResult> results;
  if (isNoSpaceFailure(failure)) {
    // Said once by the read's owner, not once per batch.
    if (deps.failures)
      noteAdoptionFailure(deps.failures, failure, int(candidates.size()));
    else
      logBatchRetry(failure);
    // One SkippedFile for each candidate keeps the answer as long as the request, because the
    // caller pairs results with files by index.
    for (qsizetype i = 0; i < candidates.size(); ++i) results.append(SkippedFile{});
    co_return results;
  }
  logBatchRetry(failure);
  for (const FileCandidate& candidate : candidates) {
    // Starts as skipped, so a throw or an empty answer still appends exactly one result and the
    // later candidates keep their positions.
    AdoptionResult result = SkippedFile{};
    try {
      QList<FileCandidate> alone;
      alone.append(candidate);
      const QList<AdoptionResult> one = co_await deps.adopter->adopt(alone, deps.clock->now(), false);
      if (!one.isEmpty()) result = one.front();
    } catch (...) {
      noteAdoptionFailure(deps.failures, std::current_exception(), 1);
    }
    results.append(result);
  }
  co_return results;
}

namespace {

// The caller keeps from + count within files.size(); there is no check here.
QStringList chunkPathsOf(const QList<WalkedFile>& files, const QString& rootPath, qsizetype from,
                         qsizetype count) {
  QStringList paths;
  for (qsizetype i = from; i < from + count; ++i) paths.append(joinRootPath(rootPath, files[i].relativePath));
  return paths;
}

}  // namespace

Task<FolderBatchResult> adoptFolderBatch(FolderAdoption deps, QString rootId, QString rootPath,
                                         QList<WalkedFile> files, qint64 nowMs) {
  QStringList paths;
  // The paths have to be built before `files` is moved into the other overload below.
  for (const WalkedFile& file : files) paths.append(joinRootPath(rootPath, file.relativePath));
  // Shared because std::function needs a copyable callable: each copy of the lambda holds the same
  // stream and keeps it alive while the batch runs.
  auto stream = std::make_shared<FileHashStream>(deps.hasher, std::move(paths));
  return adoptFolderBatch(deps, std::move(rootId), std::move(rootPath), std::move(files), nowMs,
                          [stream](qsizetype from, qsizetype count) { return stream->digests(from, count); });
}

Task<FolderBatchResult> adoptFolderBatch(FolderAdoption deps, QString rootId, QString rootPath,
                                         QList<WalkedFile> files, qint64 nowMs, BatchDigests digestsOf,
                                         BatchReadAhead ahead) {
  if (deps.owner) co_await bindTo(deps.owner);
  FolderBatchResult out;
  // The tags and covers of the next chunks are read while this one goes into
  // the database: over the whole read when it is given, else over the batch.
  std::optional<FileAdopter::ReadAhead> own;
  if (!ahead.ahead) {
    QStringList all;
    for (const WalkedFile& file : files) all.append(joinRootPath(rootPath, file.relativePath));
    own.emplace(*deps.adopter, deps.owner, std::move(all), digestsOf, kAdoptChunk);
    // `own` lives in this coroutine's frame, so the pointer holds for the whole batch. Its list
    // starts with this batch's first file, hence offset 0.
    ahead = {&*own, 0};
  }
  // Chunk by chunk as the digests come: the first chunk goes in while the
  // rest of the batch is still being hashed.
  for (qsizetype from = 0; from < files.size(); from += kAdoptChunk) {
    const qsizetype count = std::min<qsizetype>(kAdoptChunk, files.size() - from);
    // Covers this chunk and the kAdoptChunksAhead after it: with offset 100 and from 20 the bounds
    // are 120 and 150. The upper one is not cut to the number of files.
    ahead.ahead->readBefore(ahead.offset + from, ahead.offset + from + (kAdoptChunksAhead + 1) * kAdoptChunk);
    const QStringList paths = chunkPathsOf(files, rootPath, from, count);
    Task<QList<std::optional<FileDigests>>> hashing = digestsOf(from, count);
    QList<std::optional<FileDigests>> digests = co_await hashing;
    // A short answer is padded with empty digests, so digests[k] exists for each k below count.
    digests.resize(count);
    // Read after the hashing, so that a file which changed length between the walk and the end of
    // its hashing is noticed.
    const QList<std::optional<qint64>> lengths = co_await currentLengthsOnWorker(paths);

    QList<FileCandidate> chunk;
    // Maps a position in `chunk` to one in `files`, since dropped files shift the two apart: if
    // the second of three files is dropped, fileOf is {0, 2} and result 1 belongs to files[2].
    QList<qsizetype> fileOf;
    for (qsizetype k = 0; k < count; ++k) {
      // A file without a digest or a length is dropped without setting sizeChanged, which stands
      // for a length that was read and differs.
      if (!digests[k] || !lengths.value(k)) continue;
      if (*lengths[k] != files[from + k].size) {
        out.sizeChanged = true;
        continue;
      }
      chunk.append({paths[k], QFileInfo(paths[k]).fileName(), digests[k]});
      fileOf.append(from + k);
    }
    if (chunk.isEmpty()) continue;
    const QList<AdoptionResult> results = co_await adoptBatchOrOneByOne(deps, chunk, ahead.ahead);
    QList<FileRowRecord> rows;
    for (qsizetype k = 0; k < results.size() && k < chunk.size(); ++k) {
      const AdoptedFile* adopted = adoptedFile(results[k]);
      if (!adopted) continue;
      const WalkedFile& file = files[fileOf[k]];
      if (adopted->coverMissed) {
        out.missedCovers.append({adopted->songId, chunk[k].path});
        // The song is in and gets its row, yet a missed cover still counts as a failure of the
        // read.
        if (deps.failures) {
          ++deps.failures->files;
          if (adopted->coverNoSpace) deps.failures->noSpace = true;
        }
      }
      rows.append({rootId, file.relativePath, file.size,
                   adopted->coverMissed ? kCoverRetryModifiedAt : file.modifiedMs, adopted->fileHash,
                   adopted->fileName, nowMs, kBatchOriginFolder});
    }
    // Awaited before the rows join the answer, so out.rows holds only rows whose write has come
    // back.
    if (!rows.isEmpty()) co_await deps.store->upsertFileRows(rows);
    out.rows.append(rows);
  }
  co_return out;
}

}  // namespace velodia
