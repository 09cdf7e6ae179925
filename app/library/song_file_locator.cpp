/*
 * Keeps an in-memory index of the song files present on disk, resolves file keys to paths, and
 * moves a key's files to the system Trash. Database change signals collect row ids, a short timer
 * gathers them, and one catch-up loop reads them and adjusts the counts that answer presence
 * queries. Path resolution and Trash moves bypass that index and query the roots and file rows
 * directly. A Trash move also needs the Trash services to have been set beforehand.
 */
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
  // Stays false when the path cannot be examined or is not a regular file; the other two fields
  // are then zero.
  bool regular = false;
  qint64 size = 0;
  qint64 modifiedMs = 0;
};

namespace {
const QString kFiles = QStringLiteral("library_file_model");
const QString kRoots = QStringLiteral("library_root_model");
constexpr int kSongFileHashSlice = 500;

// stat follows symbolic links, so a link to a regular file counts as regular. The time is cut to
// whole milliseconds: 12 s and 987,654,321 ns give 12987, the precision that the row comparison
// relies on.
SongFileStamp songFileStampOf(const QString& path) {
  struct stat st {};
  if (::stat(encodeFileNameBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000};
}

// The lambda captures its own copy of the path, so the background work does not depend on this
// function's parameter, which is gone once the task is returned.
Task<SongFileStamp> songFileStampOnWorker(QString path) {
  return runInBackground([path] { return songFileStampOf(path); });
}
}  // namespace

SongFileLocator::SongFileLocator(LibraryIndexDatabase* index, LibraryRootStore* roots, QObject* parent)
    : QObject(parent), index_(index), roots_(roots) {
  // A folder read writes file rows in batches of ten: the rows of a burst are
  // read once, and only those rows, never every present key again.
  catchUpSoon_.setSingleShot(true);
  catchUpSoon_.setInterval(300);
  connect(&catchUpSoon_, &QTimer::timeout, this, [this] { catchUp(); });
  // Connected before the first read starts, so a change signalled during that read is noted and
  // picked up by a later round.
  connect(index_->executor(), &DatabaseExecutor::rowsChanged, this, &SongFileLocator::onRowsChanged);
  catchUp();
}

bool SongFileLocator::isOnDisk(const QString& fileName) const {
  return !loaded_ || rowsOfKey_.contains(fileName);
}

// A root change can alter the presence of rows that did not change themselves, and a whole-table
// change carries no usable row ids, so both ask for a full read. Changes to other tables are
// ignored.
void SongFileLocator::onRowsChanged(const TableChangesPtr& changes) {
  if (changes->touches(kRoots) || changes->whole.contains(kFiles))
    wantFull_ = true;
  else if (const auto rows = changes->rowids.constFind(kFiles); rows != changes->rowids.cend())
    wantRows_.unite(*rows);
  else
    return;
  // A running timer is not restarted, so steady writes cannot postpone the read: with the 300 ms
  // delay, changes at 0, 100 and 250 ms share one read at 300 ms.
  if (!catchUpSoon_.isActive()) catchUpSoon_.start();
}

namespace {

// These two conditions define a present row for both the full and the partial read; the partial
// read appends its id filter, so the text must keep ending inside the WHERE clause.
const char* const kPresentRows =
    "SELECT f.id, f.file_key FROM library_file_model f JOIN library_root_model r ON r.id = f.root_id "
    "WHERE r.available = 1 AND f.missing_since_scan IS NULL";
constexpr int kPresentRowsChunk = 500;
// Past this many changed rows one full read costs less than the chunks.
constexpr qsizetype kPresentFullReadFrom = 20'000;

// Without ids, returns the key of every present row. With ids, a requested id absent from the
// result is no longer present, which is how applyRows learns of removals.
QHash<qint64, QString> readPresentRows(SqliteConnection& c, const std::optional<QList<qint64>>& ids) {
  QHash<qint64, QString> found;
  if (!ids) {
    SqliteStatement& st = c.prepare(QLatin1String(kPresentRows));
    try {
      while (st.step()) found.insert(st.columnInt(0), st.columnText(1));
      st.reset();
    } catch (...) {
      // The statement is reset on the failing path as well, so a later use does not find it
      // stopped partway through its rows.
      st.reset();
      throw;
    }
    return found;
  }
  // 1200 ids are read as chunks of 500, 500 and 200, which bounds the number of placeholders in
  // one statement.
  for (qsizetype from = 0; from < ids->size(); from += kPresentRowsChunk) {
    const QList<qint64> chunk = ids->mid(from, kPresentRowsChunk);
    // Not prepared: a statement per chunk length would stay in the cache.
    QString sql = QLatin1String(kPresentRows) + QLatin1String(" AND f.id IN (");
    SqlArgs args;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
      sql += i ? QLatin1String(", ?") : QLatin1String("?");
      args.append(chunk[i]);
    }
    sql += QLatin1Char(')');
    for (const SqlRow& row : c.select(sql, args)) found.insert(row.at(0).toInt(), row.at(1).toText());
  }
  return found;
}

}  // namespace

// Runs as a single loop guarded by loading_. Each round takes the pending requests, reads them,
// and merges the result; requests that arrive during the read cause another round.
Task<void> SongFileLocator::catchUp() {
  co_await bindTo(this);
  // A running catch-up takes in what arrives meanwhile.
  if (loading_) co_return;
  loading_ = true;
  while (wantFull_ || !wantRows_.isEmpty()) {
    // Before the first successful load even a few changed rows need a full read, because a partial
    // result would leave the other present keys looking absent.
    const bool full = wantFull_ || !loaded_ || wantRows_.size() >= kPresentFullReadFrom;
    std::optional<QList<qint64>> rows;
    if (!full) rows = QList<qint64>(wantRows_.cbegin(), wantRows_.cend());
    // The requests are cleared before the await, not after it; otherwise changes arriving while
    // the read is suspended would be erased unread.
    wantFull_ = false;
    wantRows_.clear();
    try {
      // On the reading connection: the import's writes never wait for it.
      Task<QHash<qint64, QString>> reading =
          index_->executor()->runRead([rows](SqliteConnection& c) { return readPresentRows(c, rows); });
      QHash<qint64, QString> found = co_await reading;
      if (rows) {
        applyRows(*rows, found);
      } else {
        rowsOfKey_.clear();
        // Rebuilds the counts from nothing, before found is moved away: a key with rows under two
        // roots gets the count 2.
        for (auto it = found.cbegin(); it != found.cend(); ++it) ++rowsOfKey_[*it];
        keyOfRow_ = std::move(found);
        loaded_ = true;
      }
    } catch (...) {
      logLine(QStringLiteral("biblioteca"), QStringLiteral("falha ao ler os ficheiros presentes (") +
                                                errorTypeName(std::current_exception()) +
                                                QStringLiteral(")"));
      // The rows asked for are lost: the next change reads everything.
      wantFull_ = true;
      wantRows_.clear();
      break;
    }
  }
  loading_ = false;
}

// Each asked row is first taken out under its old key and then put back under its current one,
// which covers rows that appeared, vanished or changed key. If a key has two rows and one goes
// missing, its count drops from 2 to 1 and it still counts as on disk; at 0 the entry is erased,
// since isOnDisk tests only for the key.
void SongFileLocator::applyRows(const QList<qint64>& asked, const QHash<qint64, QString>& found) {
  for (const qint64 id : asked) {
    if (const auto old = keyOfRow_.constFind(id); old != keyOfRow_.cend()) {
      if (const auto count = rowsOfKey_.find(*old); count != rowsOfKey_.end() && --*count <= 0)
        rowsOfKey_.erase(count);
      keyOfRow_.erase(old);
    }
    if (const auto now = found.constFind(id); now != found.cend()) {
      keyOfRow_.insert(id, *now);
      ++rowsOfKey_[*now];
    }
  }
}

// The answer runs parallel to fileNames, duplicates included, with an empty string where no
// present file was found. Callers can therefore match names and paths by index.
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
    // The first usable row of a key wins; rows marked missing or under an unavailable root are
    // passed over, so a later copy can still supply the path.
    if (f.missingSinceScan || pathOf.contains(f.fileKey)) continue;
    auto root = rootPath.constFind(f.rootId);
    if (root == rootPath.constEnd()) continue;
    // Cleaning removes doubled separators: root "/music/" and "a/b.mp3" give "/music/a/b.mp3".
    pathOf.insert(f.fileKey, QDir::cleanPath(*root + QLatin1Char('/') + f.relativePath));
  }
  QStringList out;
  out.reserve(fileNames.size());
  for (const QString& name : fileNames) out.append(pathOf.value(name));
  co_return out;
}

// Asks by content first, in slices that respect the 500-hash limit of the lookup: 1100 distinct
// hashes take three calls. Only when no slice yields a match does it fall back to the first song
// found by file name.
Task<std::optional<QString>> SongFileLocator::expectedFileHash(QString fileKey, QList<LibraryFileRow> files) {
  co_await bindTo(this);
  QStringList hashes;
  for (const LibraryFileRow& f : files)
    if (!f.sha1.isEmpty() && !hashes.contains(f.sha1)) hashes.append(f.sha1);
  for (qsizetype start = 0; start < hashes.size(); start += kSongFileHashSlice) {
    Task<QList<SongModelData>> slice = trash_.songsWithFileHashes(hashes.mid(start, kSongFileHashSlice));
    const QList<SongModelData> songs = co_await slice;
    // Another song may hold the same content, so a hash hit counts only when its file name is the
    // key.
    for (const SongModelData& song : songs)
      if (song.fileName == fileKey) co_return std::optional<QString>(song.fileHash);
  }
  Task<QList<SongModelData>> ofKeyTask = trash_.songs->songsByFileNames({fileKey});
  const QList<SongModelData> ofKey = co_await ofKeyTask;
  if (!ofKey.isEmpty()) co_return std::optional<QString>(ofKey.first().fileHash);
  co_return std::nullopt;
}

// Selects the key's files, separates those that still match the expected hash, moves these to the
// Trash, then records receipts and deletes rows. The files and paths lists run in parallel, and
// toMove holds indexes into both.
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
  // Without an expected hash, as in an account switch or when no song has the key, no check is
  // made and each selected file goes to the Trash.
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
  // The Trash may accept only some of the paths, so its answer is looked up by original path
  // rather than by position.
  QHash<QString, QString> trashPathOf;
  for (const TrashedFile& t : moved.trashed) trashPathOf.insert(t.path, t.trashPath);

  const QDateTime at = trash_.clock->now().toUTC();
  QList<LibraryTrashReceiptRow> receipts;
  QList<qint64> gone;
  for (int i : toMove) {
    const auto inTrash = trashPathOf.constFind(paths[i]);
    // A file the Trash did not report as moved gets no receipt and is not added to gone, so its
    // row survives.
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
  // The receipts must be inserted first, since settling them needs the ids that the insert
  // returns. The file rows are deleted only after both steps succeed, because a failure there
  // leaves the coroutine early.
  Task<QList<qint64>> insertTask = store.insertTrashReceipts(receipts);
  const QList<qint64> receiptIds = co_await insertTask;
  Task<void> settleTask = store.updateTrashReceipts(receiptIds, kReceiptSettled);
  co_await settleTask;
  // Changed files lose their rows without a receipt, as nothing was moved for them.
  for (const LibraryFileRow& f : changed) gone.append(f.id);
  Task<void> forgetTask = store.deleteLibraryFileRows(gone);
  co_await forgetTask;

  if (changed.isEmpty()) co_return;
  logLine(QStringLiteral("lixo"),
          QString::number(changed.size()) +
              QStringLiteral(" arquivos mudaram desde a última leitura e ficaram onde estão"));
  // Each root is listed once, so three changed files under one root lead to a single notification.
  QStringList changedRoots;
  for (const LibraryFileRow& f : changed)
    if (!changedRoots.contains(f.rootId)) changedRoots.append(f.rootId);
  if (trash_.rootChanged)
    for (const QString& rootId : changedRoots) trash_.rootChanged(rootId);
}

// Compares cheaply first and reads the file's content only when the stamp or the recorded hash
// does not settle the question.
Task<bool> localFileMatches(MediaHasher* hasher, LibraryFileRow row, QString path, QString expectedSha1) {
  try {
    Task<SongFileStamp> stampTask = songFileStampOnWorker(path);
    const SongFileStamp stamp = co_await stampTask;
    if (!stamp.regular) co_return false;
    // All three must agree: the recorded hash says nothing about the current content once the size
    // or the time differs.
    if (row.sha1 == expectedSha1 && stamp.size == row.size && stamp.modifiedMs == row.modifiedAt)
      co_return true;
    Task<FileDigests> digestsTask = hasher->fileDigests(path, false, true);
    const FileDigests digests = co_await digestsTask;
    // An absent digest counts as no match, and the test also keeps the optional from being
    // dereferenced while empty.
    co_return digests.sha1&&* digests.sha1 == expectedSha1;
  } catch (...) {
    // A file that cannot be checked is reported as not matching, so a Trash move using this
    // checker leaves it in place.
    co_return false;
  }
}

}  // namespace velodia
