/*
 * Keeps the library roots in memory in step with their table in the index database. The
 * asynchronous operations first await ensureLoaded, which shares one load: entries of the older
 * preference list go into the table, then the table is read into cache_. Lookups answer from
 * cache_. Changes write the database first and only then replace the list through setRoots, which
 * emits rootListChanged, so a write that throws leaves the cache as it was. The free functions
 * convert between rows and roots and compare paths purely as text.
 */
#include "app/library/library_root_store.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/library/folder_bookmark_client.h"
#include "app/storage/hex_id.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velodia {

// Both times are brought to UTC here, as LibraryRoot promises, whatever zone the row carries them
// in.
LibraryRoot libraryRootOf(const LibraryRootRow& row) {
  LibraryRoot root;
  root.id = row.id;
  root.path = row.path;
  root.displayName = row.displayName;
  root.bookmark = row.bookmark;
  root.addedAt = row.addedAt.toUTC();
  root.kind = row.kind;
  root.available = row.available;
  if (row.lastFullScanAt) root.lastFullScanAt = row.lastFullScanAt->toUTC();
  return root;
}

// The reverse of libraryRootOf; the times pass through unchanged because a root already holds them
// in UTC.
LibraryRootRow libraryRootRowOf(const LibraryRoot& root) {
  LibraryRootRow row;
  row.id = root.id;
  row.kind = root.kind;
  row.path = root.path;
  row.bookmark = root.bookmark;
  row.displayName = root.displayName;
  row.available = root.available;
  row.addedAt = root.addedAt;
  row.lastFullScanAt = root.lastFullScanAt;
  return row;
}

// A relative path is anchored at the current directory, then ".", "..", doubled slashes and a
// trailing slash are dropped. Symbolic links are not resolved, so a link and its target count as
// two different paths.
QString normalizedRootPath(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The slash added to the parent keeps siblings apart: "/music2/a" is not inside "/music", because
// the prefix tested is "/music/". A parent of "/" already ends in one and gets no second.
bool pathStrictlyInside(const QString& path, const QString& parent) {
  if (path == parent) return false;
  const QString prefix = parent.endsWith(u'/') ? parent : parent + u'/';
  return path.startsWith(prefix);
}

// For "/" the file name is empty, so the root shows as "/".
QString rootDisplayName(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  return name.isEmpty() ? path : name;
}

namespace {

const QString kLogTag = QStringLiteral("biblioteca");

// A root of the older preference list, or none when the entry is not one.
std::optional<LibraryRootRow> legacyRoot(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  const QJsonValue id = o.value(QStringLiteral("id")), path = o.value(QStringLiteral("path")),
                   name = o.value(QStringLiteral("displayName")), added = o.value(QStringLiteral("addedAt")),
                   bookmark = o.value(QStringLiteral("bookmark"));
  // The id and path must be non-empty; the display name only has to be a string. An entry that
  // fails is dropped alone, and the caller still takes the rest of the list.
  if (!id.isString() || id.toString().isEmpty() || !path.isString() || path.toString().isEmpty() ||
      !name.isString() || !added.isString())
    return std::nullopt;
  const QDateTime addedAt = QDateTime::fromString(added.toString(), Qt::ISODateWithMs);
  if (!addedAt.isValid()) return std::nullopt;
  LibraryRootRow row;
  // The bookmark is optional: when it is absent or not a string the row simply has none. A string
  // that is not valid base64 rejects the whole entry.
  if (bookmark.isString()) {
    const auto decoded = QByteArray::fromBase64Encoding(bookmark.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    row.bookmark = *decoded;
  }
  row.id = id.toString();
  row.kind = LibraryRootKind::folder;
  row.path = path.toString();
  row.displayName = name.toString();
  // Nothing has looked for the folder yet, so the root starts as unavailable until updateRoot says
  // otherwise.
  row.available = false;
  row.addedAt = addedAt.toUTC();
  return row;
}

// Leaves lastFullScanAt unset, as neither kind of row inserted here has been through a full scan.
LibraryRootModelCompanion insertForm(const LibraryRootRow& row) {
  LibraryRootModelCompanion c;
  c.id = row.id;
  c.kind = row.kind;
  c.path = row.path;
  c.bookmark = row.bookmark;
  c.displayName = row.displayName;
  c.available = row.available;
  c.addedAt = row.addedAt;
  return c;
}

void logTakeOverFailed(const std::exception_ptr& error) {
  logLine(kLogTag, QStringLiteral("falha ao levar as raízes da preferência: ") + errorTypeName(error));
}

void logBookmarkFailed(const FolderBookmarkException& e) {
  logLine(kLogTag, QStringLiteral("o bookmark da pasta não foi criado (") + e.code() + u')');
}

// Thrown to reach the catch in takeOverPreferenceList, which skips the removal of the setting and
// so keeps the unreadable text.
class NotJson : public std::runtime_error {
 public:
  NotJson() : std::runtime_error("not JSON") {}
};

}  // namespace

LibraryRootStore::LibraryRootStore(LibraryIndexDatabase* database, SettingsStore settings,
                                   FolderBookmarkClient* bookmarks, Clock* clock, QObject* parent)
    : QObject(parent), database_(database), settings_(settings), bookmarks_(bookmarks), clock_(clock) {}

// loading_ holds the running task, so callers that arrive before the load is done await the same
// one instead of taking over the list twice.
Task<void> LibraryRootStore::ensureLoaded() {
  if (loaded_) return readyTask();
  if (!loading_) loading_ = load();
  return *loading_;
}

Task<void> LibraryRootStore::load() {
  co_await bindTo(this);
  // This must finish before the select, or the roots it inserts would be missing from the cache.
  // It handles its own errors, so a failure there does not stop the load.
  Task<void> takeOver = takeOverPreferenceList();
  co_await takeOver;
  Task<QList<LibraryRootRow>> rows = database_->run([](SqliteConnection& connection) {
    return selectRows<LibraryRootRow>(
        connection,
        QStringLiteral("SELECT * FROM \"library_root_model\" ORDER BY \"added_at\" ASC, \"id\" ASC"));
  });
  const QList<LibraryRootRow> stored = co_await rows;
  QList<LibraryRoot> roots;
  for (const LibraryRootRow& row : stored) roots.append(libraryRootOf(row));
  // Set directly and not through setRoots, so the first load emits no rootListChanged.
  cache_ = roots;
  loaded_ = true;
}

// Inserts the old entries, then removes the setting. If the run ends between the two, the next
// load repeats the work, and OnConflict::ignore passes over rows that are already there. After a
// failure the setting stays for another attempt.
Task<void> LibraryRootStore::takeOverPreferenceList() {
  co_await bindTo(this);
  std::exception_ptr failure;
  try {
    Task<std::optional<QString>> read = settings_.readSetting(kLegacyRootsKey);
    const std::optional<QString> text = co_await read;
    if (!text || text->isEmpty()) co_return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) throw NotJson();
    // Valid JSON that is not an array holds no roots; nothing is inserted, but the setting is
    // still removed below.
    if (doc.isArray()) {
      QList<LibraryRootRow> rows;
      for (const QJsonValue& entry : doc.array())
        if (auto row = legacyRoot(entry)) rows.append(*row);
      Task<void> insert = database_->run([rows](SqliteConnection& connection) {
        // One transaction, so a failing insert leaves none of the rows behind.
        connection.transaction([&] {
          for (const LibraryRootRow& row : rows)
            insertCompanion(connection, insertForm(row), OnConflict::ignore);
        });
      });
      co_await insert;
    }
    // Only reached once the insert has been awaited; removing the setting earlier could lose the
    // list if the insert failed.
    Task<void> remove = settings_.removeSetting(kLegacyRootsKey);
    co_await remove;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logTakeOverFailed(failure);
}

Task<QList<LibraryRoot>> LibraryRootStore::libraryRoots() {
  co_await bindTo(this);
  Task<void> loading = ensureLoaded();
  co_await loading;
  co_return cache_;
}

Task<std::optional<LibraryRoot>> LibraryRootStore::rootById(QString id) {
  co_await bindTo(this);
  Task<void> loading = ensureLoaded();
  co_await loading;
  for (const LibraryRoot& root : cache_)
    if (root.id == id) co_return root;
  co_return std::nullopt;
}

Task<std::optional<LibraryRoot>> LibraryRootStore::appFolderRoot() {
  co_await bindTo(this);
  Task<void> loading = ensureLoaded();
  co_await loading;
  // If several roots had this kind, the first in cache order would be the answer.
  for (const LibraryRoot& root : cache_)
    if (root.kind == LibraryRootKind::velodia) co_return root;
  co_return std::nullopt;
}

// Builds the changed root as a copy, compares it with the cached one, and writes the row and then
// the cache only when they differ.
Task<std::optional<LibraryRoot>> LibraryRootStore::updateRoot(QString id, std::optional<QString> path,
                                                              std::optional<bool> available,
                                                              std::optional<QByteArray> bookmark,
                                                              std::optional<QDateTime> lastFullScanAt) {
  co_await bindTo(this);
  Task<void> loading = ensureLoaded();
  co_await loading;
  qsizetype at = -1;
  for (qsizetype i = 0; i < cache_.size(); ++i)
    if (cache_[i].id == id) {
      at = i;
      break;
    }
  if (at < 0) co_return std::nullopt;
  const LibraryRoot old = cache_[at];
  LibraryRoot candidate = old;
  if (path) {
    // The display name follows the folder: a new path "/mnt/Jazz" names the root "Jazz". A path
    // without a last component, such as "/", keeps the old name.
    candidate.path = *path;
    const QString name = QFileInfo(*path).fileName();
    if (!name.isEmpty()) candidate.displayName = name;
  }
  if (available) candidate.available = *available;
  if (bookmark) candidate.bookmark = *bookmark;
  // Whole seconds, as the column keeps them, so the cache equals a reload.
  if (lastFullScanAt)
    candidate.lastFullScanAt = QDateTime::fromSecsSinceEpoch(lastFullScanAt->toSecsSinceEpoch(), Qt::UTC);
  // Compared after the scan time was cut to seconds, so a time of 12:00:05.700 against a stored
  // 12:00:05 counts as no change.
  if (candidate == old) co_return old;

  LibraryRootModelCompanion changes;
  // The name is written with every update, as a new path may have changed it; the other columns
  // are set only when their argument was given.
  changes.displayName = candidate.displayName;
  if (path) changes.path = *path;
  if (available) changes.available = *available;
  if (bookmark) changes.bookmark = std::optional<QByteArray>(*bookmark);
  if (lastFullScanAt) changes.lastFullScanAt = candidate.lastFullScanAt;
  Task<void> write = database_->run([changes, id](SqliteConnection& connection) {
    updateCompanion(connection, changes, QStringLiteral("\"id\" = ?"), {id});
  });
  co_await write;
  // The list may have changed while the row was written.
  QList<LibraryRoot> roots = cache_;
  // If the root was removed during the write, no entry matches and it is not brought back.
  for (LibraryRoot& root : roots)
    if (root.id == id) root = candidate;
  setRoots(roots);
  co_return candidate;
}

// Checks the path against every cached root, creates the bookmark, writes the row, and adds the
// root to the cache last. The first root that conflicts, in list order, is the one named in the
// result.
Task<AddRootResult> LibraryRootStore::addRootChecked(QString path, LibraryRootKind kind) {
  co_await bindTo(this);
  Task<void> loading = ensureLoaded();
  co_await loading;
  const QString normalized = normalizedRootPath(path);
  for (const LibraryRoot& root : cache_) {
    if (root.path == normalized) co_return AddRootResult{AddRootResult::Outcome::alreadyAdded, root};
    // The overlap tests apply only between two roots of other kinds: a root of this kind may lie
    // inside a marked folder or contain one. An equal path was already refused above.
    if (kind == LibraryRootKind::velodia || root.kind == LibraryRootKind::velodia) continue;
    // With "/music" in the list, "/music/jazz" ends here as insideOther. With "/music/jazz" in the
    // list, adding "/music" ends below as containsOther.
    if (pathStrictlyInside(normalized, root.path))
      co_return AddRootResult{AddRootResult::Outcome::insideOther, root};
    if (pathStrictlyInside(root.path, normalized))
      co_return AddRootResult{AddRootResult::Outcome::containsOther, root};
  }
  // The bookmark is made before anything is stored, so a refusal leaves neither a row nor a cache
  // entry.
  QByteArray bookmark;
  try {
    Task<QByteArray> create = bookmarks_->createBookmark(normalized);
    bookmark = co_await create;
  } catch (const FolderBookmarkException& e) {
    logBookmarkFailed(e);
    // A default AddRootResult already says bookmarkFailed and carries no root.
    co_return AddRootResult{};
  }
  LibraryRoot root;
  root.id = newHexId();
  root.path = normalized;
  root.displayName = rootDisplayName(normalized);
  root.bookmark = bookmark;
  // Whole seconds, as the row stores it, so the cache equals a reload.
  root.addedAt = QDateTime::fromSecsSinceEpoch(clock_->now().toSecsSinceEpoch(), Qt::UTC);
  root.kind = kind;
  root.available = true;
  LibraryRootRow row;
  row.id = root.id;
  row.kind = kind;
  row.path = root.path;
  row.bookmark = root.bookmark;
  row.displayName = root.displayName;
  row.available = true;
  row.addedAt = root.addedAt;
  Task<void> insert = database_->run([row](SqliteConnection& connection) {
    insertCompanion(connection, insertForm(row), OnConflict::ignore);
  });
  co_await insert;
  // Copied after the insert was awaited, so changes made to the list in the meantime are kept.
  QList<LibraryRoot> roots = cache_;
  roots.append(root);
  setRoots(roots);
  co_return AddRootResult{AddRootResult::Outcome::added, root};
}

Task<QSet<QString>> LibraryRootStore::removeRootRows(QString id) {
  co_await bindTo(this);
  Task<void> loading = ensureLoaded();
  co_await loading;
  Task<QSet<QString>> remove = database_->run([id](SqliteConnection& connection) {
    return connection.transaction([&] {
      // The keys are read before the delete, in the same transaction, so they are exactly those of
      // the rows that go. An unknown id deletes nothing and gives an empty set.
      QSet<QString> keys;
      for (const SqlRow& row : connection.select(
               QStringLiteral("SELECT \"file_key\" FROM \"library_file_model\" WHERE \"root_id\" = ?"), {id}))
        keys.insert(row.at(0).toText());
      connection.execute(QStringLiteral("DELETE FROM \"library_file_model\" WHERE \"root_id\" = ?"), {id});
      connection.execute(QStringLiteral("DELETE FROM \"library_root_model\" WHERE \"id\" = ?"), {id});
      return keys;
    });
  });
  const QSet<QString> keys = co_await remove;
  QList<LibraryRoot> roots;
  // Filters the cache as it stands after the write, not a copy taken before it.
  for (const LibraryRoot& root : cache_)
    if (root.id != id) roots.append(root);
  setRoots(roots);
  co_return keys;
}

// The cache is replaced before the signal, so a receiver that reads cachedRoots already sees the
// new list.
void LibraryRootStore::setRoots(QList<LibraryRoot> roots) {
  cache_ = std::move(roots);
  Q_EMIT rootListChanged(cache_);
}

}  // namespace velodia
