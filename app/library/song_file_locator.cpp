#include "app/library/song_file_locator.h"

#include "app/core/clock.h"
#include "app/core/file_name_bytes.h"
#include "app/core/log.h"
#include "app/library/folder_batch.h"
#include "app/library/library_root_store.h"
#include "app/library/local_trash_client.h"
#include "app/library/local_trash_types.h"
#include "app/library/media_hasher.h"
#include "app/library/trash_receipt_store.h"
#include "app/storage/library_index_database.h"

#include <QDir>
#include <QHash>

#include <sys/stat.h>

namespace velodia {

// Outside the anonymous namespace: it lives in a coroutine frame, and GCC
// flags a frame that holds a local of an internal type.
struct SongFileStamp {
  bool regular = false;
  qint64 size = 0;
  qint64 modifiedMs = 0;
};

namespace {
const QString kFiles = QStringLiteral("library_file_model");
const QString kRoots = QStringLiteral("library_root_model");
constexpr int kSongFileHashSlice = 500;

SongFileStamp songFileStampOf(const QString& path) {
  struct stat st {};
  if (::stat(encodeFileNameBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000};
}

Task<SongFileStamp> songFileStampOnWorker(QString path) {
  return runInBackground([path] { return songFileStampOf(path); });
}
}  // namespace

SongFileLocator::SongFileLocator(LibraryIndexDatabase* index, LibraryRootStore* roots, QObject* parent)
    : QObject(parent), index_(index), roots_(roots) {
  // A folder read writes file rows in batches of ten; reading every present
  // key after each batch would cost more than the read itself.
  reloadSoon_.setSingleShot(true);
  reloadSoon_.setInterval(300);
  connect(&reloadSoon_, &QTimer::timeout, this, [this] { reloadPresent(); });
  connect(index_->executor(), &DatabaseExecutor::tablesChanged, this, [this](const QSet<QString>& tables) {
    if ((tables.contains(kFiles) || tables.contains(kRoots)) && !reloadSoon_.isActive()) reloadSoon_.start();
  });
  reloadPresent();
}

bool SongFileLocator::isOnDisk(const QString& fileName) const {
  return !present_ || present_->contains(fileName);
}

Task<void> SongFileLocator::reloadPresent() {
  co_await bindTo(this);
  if (loading_) {
    reloadPending_ = true;
    co_return;
  }
  loading_ = true;
  do {
    reloadPending_ = false;
    try {
      // On the reading connection: the import's writes never wait for it.
      Task<QSet<QString>> keys = index_->executor()->runRead([](SqliteConnection& c) {
        QSet<QString> out;
        for (const SqlRow& row : c.select(QStringLiteral(
                 "SELECT f.file_key FROM library_file_model f JOIN library_root_model r ON r.id = f.root_id "
                 "WHERE r.available = 1 AND f.missing_since_scan IS NULL")))
          out.insert(row.at(0).toText());
        return out;
      });
      const QSet<QString> found = co_await keys;
      present_ = std::make_shared<const QSet<QString>>(found);
    } catch (...) {
      logLine(QStringLiteral("biblioteca"), QStringLiteral("falha ao ler os ficheiros presentes (") +
                                                errorTypeName(std::current_exception()) +
                                                QStringLiteral(")"));
    }
  } while (reloadPending_);
  loading_ = false;
}

Task<QStringList> SongFileLocator::resolvePaths(QStringList fileNames) {
  co_await bindTo(this);
  Task<QList<LibraryRoot>> rootsTask = roots_->libraryRoots();
  const QList<LibraryRoot> roots = co_await rootsTask;
  QHash<QString, QString> rootPath;
  for (const LibraryRoot& r : roots)
    if (r.available) rootPath.insert(r.id, r.path);

  QStringList keys;
  for (const QString& name : fileNames)
    if (!name.isEmpty() && !keys.contains(name)) keys.append(name);
  Task<QList<LibraryFileRow>> filesTask = index_->selectLibraryFilesByKeys(keys);
  const QList<LibraryFileRow> files = co_await filesTask;

  QHash<QString, QString> pathOf;
  for (const LibraryFileRow& f : files) {
    if (f.missingSinceScan || pathOf.contains(f.fileKey)) continue;
    auto root = rootPath.constFind(f.rootId);
    if (root == rootPath.constEnd()) continue;
    pathOf.insert(f.fileKey, QDir::cleanPath(*root + QLatin1Char('/') + f.relativePath));
  }
  QStringList out;
  out.reserve(fileNames.size());
  for (const QString& name : fileNames) out.append(pathOf.value(name));
  co_return out;
}

Task<std::optional<QString>> SongFileLocator::expectedFileHash(QString fileKey, QList<LibraryFileRow> files) {
  co_await bindTo(this);
  QStringList hashes;
  for (const LibraryFileRow& f : files)
    if (!f.sha1.isEmpty() && !hashes.contains(f.sha1)) hashes.append(f.sha1);
  for (qsizetype start = 0; start < hashes.size(); start += kSongFileHashSlice) {
    Task<QList<SongModelData>> slice = trash_.songsWithFileHashes(hashes.mid(start, kSongFileHashSlice));
    const QList<SongModelData> songs = co_await slice;
    for (const SongModelData& song : songs)
      if (song.fileName == fileKey) co_return std::optional<QString>(song.fileHash);
  }
  Task<QList<SongModelData>> ofKeyTask = trash_.songs->songsByFileNames({fileKey});
  const QList<SongModelData> ofKey = co_await ofKeyTask;
  if (!ofKey.isEmpty()) co_return std::optional<QString>(ofKey.first().fileHash);
  co_return std::nullopt;
}

Task<void> SongFileLocator::moveSongFilesToTrash(QString fileKey, QString reason,
                                                 std::optional<QString> onlyOrigin) {
  co_await bindTo(this);
  Task<QList<LibraryRoot>> rootsTask = roots_->libraryRoots();
  const QList<LibraryRoot> roots = co_await rootsTask;
  QHash<QString, QString> rootPath;
  for (const LibraryRoot& r : roots)
    if (r.available) rootPath.insert(r.id, r.path);
  TrashReceiptStore store(index_);
  Task<QList<LibraryFileRow>> filesTask = store.selectLibraryFilesByKeys({fileKey});
  const QList<LibraryFileRow> found = co_await filesTask;
  QList<LibraryFileRow> files;
  QStringList paths;
  for (const LibraryFileRow& f : found) {
    const auto root = rootPath.constFind(f.rootId);
    if (f.fileKey != fileKey || root == rootPath.constEnd() || (onlyOrigin && f.origin != *onlyOrigin))
      continue;
    files.append(f);
    paths.append(joinRootPath(*root, f.relativePath));
  }
  if (files.isEmpty()) co_return;

  // A switch hands the whole library over: what the previous account left
  // here goes, edited or not.
  std::optional<QString> expected;
  if (reason != kTrashReasonAccountSwitch) {
    Task<std::optional<QString>> expectedTask = expectedFileHash(fileKey, files);
    expected = co_await expectedTask;
  }
  QList<int> toMove;
  QList<LibraryFileRow> changed;
  for (int i = 0; i < files.size(); ++i) {
    bool matches = true;
    if (expected) {
      Task<bool> check = trash_.fileMatches(files[i], paths[i], *expected);
      matches = co_await check;
    }
    if (matches)
      toMove.append(i);
    else
      changed.append(files[i]);
  }

  QStringList movePaths;
  for (int i : toMove) movePaths.append(paths[i]);
  Task<SystemTrashResult> trashTask = trash_.trash->trashPaths(movePaths);
  const SystemTrashResult moved = co_await trashTask;
  QHash<QString, QString> trashPathOf;
  for (const TrashedFile& t : moved.trashed) trashPathOf.insert(t.path, t.trashPath);

  const QDateTime at = trash_.clock->now().toUTC();
  QList<LibraryTrashReceiptRow> receipts;
  QList<qint64> gone;
  for (int i : toMove) {
    const auto inTrash = trashPathOf.constFind(paths[i]);
    if (inTrash == trashPathOf.constEnd()) continue;
    LibraryTrashReceiptRow receipt;
    receipt.fileKey = fileKey;
    receipt.rootId = files[i].rootId;
    receipt.relativePath = files[i].relativePath;
    receipt.originalPath = paths[i];
    receipt.trashPath = *inTrash;
    receipt.reason = reason;
    receipt.at = at;
    receipts.append(receipt);
    gone.append(files[i].id);
  }
  Task<QList<qint64>> insertTask = store.insertTrashReceipts(receipts);
  const QList<qint64> receiptIds = co_await insertTask;
  Task<void> settleTask = store.updateTrashReceipts(receiptIds, kReceiptSettled);
  co_await settleTask;
  for (const LibraryFileRow& f : changed) gone.append(f.id);
  Task<void> forgetTask = store.deleteLibraryFileRows(gone);
  co_await forgetTask;

  if (changed.isEmpty()) co_return;
  logLine(QStringLiteral("lixo"),
          QString::number(changed.size()) +
              QStringLiteral(" arquivos mudaram desde a última leitura e ficaram onde estão"));
  QStringList changedRoots;
  for (const LibraryFileRow& f : changed)
    if (!changedRoots.contains(f.rootId)) changedRoots.append(f.rootId);
  if (trash_.rootChanged)
    for (const QString& rootId : changedRoots) trash_.rootChanged(rootId);
}

Task<bool> localFileMatches(MediaHasher* hasher, LibraryFileRow row, QString path, QString expectedSha1) {
  try {
    Task<SongFileStamp> stampTask = songFileStampOnWorker(path);
    const SongFileStamp stamp = co_await stampTask;
    if (!stamp.regular) co_return false;
    if (row.sha1 == expectedSha1 && stamp.size == row.size && stamp.modifiedMs == row.modifiedAt)
      co_return true;
    Task<FileDigests> digestsTask = hasher->fileDigests(path, false, true);
    const FileDigests digests = co_await digestsTask;
    co_return digests.sha1&&* digests.sha1 == expectedSha1;
  } catch (...) {
    co_return false;
  }
}

}  // namespace velodia
