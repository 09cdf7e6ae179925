#include "app/library/folder_batch.h"

#include "app/core/clock.h"
#include "app/core/log.h"

#include <QFileInfo>

namespace velodia {

namespace {

const QString kOriginFolder = QStringLiteral("folder");

void logBatchRetry(const std::exception_ptr& error) {
  logLine(QStringLiteral("biblioteca"), QStringLiteral("um lote não entrou inteiro (") +
                                            errorTypeName(error) + QStringLiteral("); um a um"));
}

QList<std::optional<qint64>> currentLengths(const QStringList& paths) {
  QList<std::optional<qint64>> out;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    out.append(info.isFile() ? std::optional(info.size()) : std::nullopt);
  }
  return out;
}

Task<QList<std::optional<qint64>>> currentLengthsOnWorker(QStringList paths) {
  return runInBackground([paths] { return currentLengths(paths); });
}

}  // namespace

QString joinRootPath(const QString& rootPath, const QString& relativePath) {
  if (rootPath.endsWith(u'/')) return rootPath + relativePath;
  return rootPath + u'/' + relativePath;
}

Task<QList<AdoptionResult>> adoptBatchOrOneByOne(FolderAdoption deps, QList<FileCandidate> candidates) {
  std::exception_ptr failure;
  try {
    co_return co_await deps.adopter->adopt(candidates, deps.clock->now(), false);
  } catch (...) {
    failure = std::current_exception();
  }
  logBatchRetry(failure);
  QList<AdoptionResult> results;
  for (const FileCandidate& candidate : candidates) {
    AdoptionResult result = SkippedFile{};
    try {
      QList<FileCandidate> alone;
      alone.append(candidate);
      const QList<AdoptionResult> one = co_await deps.adopter->adopt(alone, deps.clock->now(), false);
      if (!one.isEmpty()) result = one.front();
    } catch (...) {
    }
    results.append(result);
  }
  co_return results;
}

Task<FolderBatchResult> adoptFolderBatch(FolderAdoption deps, QString rootId, QString rootPath,
                                         QList<WalkedFile> files, qint64 nowMs) {
  FolderBatchResult out;
  QStringList paths;
  for (const WalkedFile& file : files) paths.append(joinRootPath(rootPath, file.relativePath));
  const QList<std::optional<FileDigests>> digests = co_await hashNewFiles(deps.hasher, paths);
  const QList<std::optional<qint64>> lengths = co_await currentLengthsOnWorker(paths);

  QList<FileCandidate> candidates;
  QList<qsizetype> fileOf;
  for (qsizetype i = 0; i < files.size(); ++i) {
    if (!digests[i] || !lengths[i]) continue;
    if (*lengths[i] != files[i].size) {
      out.sizeChanged = true;
      continue;
    }
    candidates.append({paths[i], QFileInfo(paths[i]).fileName(), digests[i]});
    fileOf.append(i);
  }

  for (qsizetype start = 0; start < candidates.size(); start += kAdoptChunk) {
    const QList<FileCandidate> chunk = candidates.mid(start, kAdoptChunk);
    const QList<AdoptionResult> results = co_await adoptBatchOrOneByOne(deps, chunk);
    QList<FileRowRecord> rows;
    for (qsizetype k = 0; k < results.size() && k < chunk.size(); ++k) {
      const AdoptedFile* adopted = adoptedFile(results[k]);
      if (!adopted) continue;
      const WalkedFile& file = files[fileOf[start + k]];
      rows.append({rootId, file.relativePath, file.size, file.modifiedMs, adopted->fileHash,
                   adopted->fileName, nowMs, kOriginFolder});
    }
    if (!rows.isEmpty()) co_await deps.store->upsertFileRows(rows);
    out.rows.append(rows);
  }
  co_return out;
}

}  // namespace velodia
