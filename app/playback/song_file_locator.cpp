/*
 * Answers from the library index whether a song's file is present and what its path is. The first
 * answer comes from a set of keys held in memory, which reloadPresent swaps whole at construction
 * and about 300 ms after a change to the file or root table; the second queries afresh. Once the
 * set has loaded, both count a file only under an available root and when no scan has marked it
 * missing.
 */
#include "app/playback/song_file_locator.h"

#include "app/core/log.h"
#include "app/library/library_root_store.h"
#include "app/storage/library_index_database.h"

#include <QDir>

namespace velodia {

namespace {
const QString kFiles = QStringLiteral("library_file_model");
const QString kRoots = QStringLiteral("library_root_model");
}  // namespace

SongFileLocator::SongFileLocator(LibraryIndexDatabase* index, LibraryRootStore* roots, QObject* parent)
    : QObject(parent), index_(index), roots_(roots) {
  // A folder read writes file rows in batches of ten; reading every present
  // key after each batch would cost more than the read itself.
  reloadSoon_.setSingleShot(true);
  reloadSoon_.setInterval(300);
  connect(&reloadSoon_, &QTimer::timeout, this, [this] { reloadPresent(); });
  connect(index_->executor(), &DatabaseExecutor::tablesChanged, this, [this](const QSet<QString>& tables) {
    // A running timer is not restarted, so a long stream of writes still gets reloads on the way
    // instead of pushing them back until it stops.
    if ((tables.contains(kFiles) || tables.contains(kRoots)) && !reloadSoon_.isActive()) reloadSoon_.start();
  });
  reloadPresent();
}

bool SongFileLocator::isOnDisk(const QString& fileName) const {
  return !present_ || present_->contains(fileName);
}

Task<void> SongFileLocator::reloadPresent() {
  co_await bindTo(this);
  // One read at a time: a request during it sets the flag, and the loop reads once more however
  // many came.
  if (loading_) {
    reloadPending_ = true;
    co_return;
  }
  loading_ = true;
  do {
    // Cleared before the read, so a request that arrives while it is awaited survives until the
    // loop's test.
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
      // The former set stays in use after a failure.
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
    // A key may have several rows; the first present one under an available root gives the path.
    if (f.missingSinceScan || pathOf.contains(f.fileKey)) continue;
    auto root = rootPath.constFind(f.rootId);
    if (root == rootPath.constEnd()) continue;
    pathOf.insert(f.fileKey, QDir::cleanPath(*root + QLatin1Char('/') + f.relativePath));
  }
  QStringList out;
  out.reserve(fileNames.size());
  // One entry for each name asked for, repeats included and in the same order; a name without a
  // path gives an empty string.
  for (const QString& name : fileNames) out.append(pathOf.value(name));
  co_return out;
}

}  // namespace velodia
