/*
 * Keeps an in-memory answer to which marked roots hold a file key, following the changes in the
 * index database. Table changes are gathered as flags and row ids, one reading loop at a time
 * turns them into a new State, and publish swaps that in under the mutex. A published State is not
 * changed again and shares untouched shards with the next, so rootIdsOf can work on its own
 * snapshot while a read goes on.
 */
#include "app/cloud/media/library_file_roots.h"

#include "app/core/log.h"
#include "app/storage/library_index_database.h"

#include <QMutexLocker>

namespace velodia {

namespace {

const QString kFileRootsFileTable = QStringLiteral("library_file_model");
const QString kFileRootsRootTable = QStringLiteral("library_root_model");
// Keeps the number of bound parameters per statement below SQLite's limit.
constexpr int kFileRootsChunk = 500;
// Past this many changed rows one full read costs less than the chunks.
constexpr qsizetype kFileRootsFullReadFrom = 20'000;

// The seed is fixed, so the shard depends on the key alone and lookups land where the rows were
// put.
int fileRootsShardOf(const QString& key) {
  return int(qHash(key, size_t(0)) % LibraryFileRoots::kShards);
}

using FileRootsFound = QHash<qint64, std::pair<QString, LibraryFilePlace>>;

}  // namespace

// What one full read gives: the shards and the key of every row.
struct LibraryFileRootsRead {
  std::array<std::shared_ptr<const LibraryFileRoots::Shard>, LibraryFileRoots::kShards> shards;
  QHash<qint64, QString> keyOfRow;
};

namespace {

// Missing files are left out of both the full and the partial read. The text ends inside its WHERE
// clause so that readFileRootRows can append its AND.
const char* const kFileRootsPresent =
    "SELECT \"id\", \"root_id\", \"file_key\" FROM \"library_file_model\" WHERE \"missing_since_scan\" IS "
    "NULL";

LibraryFileRootsRead readAllFileRoots(SqliteConnection& c) {
  std::array<std::shared_ptr<LibraryFileRoots::Shard>, LibraryFileRoots::kShards> shards;
  for (auto& shard : shards) shard = std::make_shared<LibraryFileRoots::Shard>();
  LibraryFileRootsRead read;
  SqliteStatement& s = c.prepare(QLatin1String(kFileRootsPresent));
  while (s.step()) {
    const qint64 id = s.columnInt(0);
    const QString key = s.columnText(2);
    (*shards[fileRootsShardOf(key)])[key].append(LibraryFilePlace{id, s.columnText(1)});
    // A key may have several rows, one per place; this map leads back from a row to its key when
    // the row later changes or goes.
    read.keyOfRow.insert(id, key);
  }
  s.reset();
  for (int i = 0; i < LibraryFileRoots::kShards; ++i) read.shards[i] = std::move(shards[i]);
  return read;
}

// Ids that are deleted or marked missing have no entry in the result, which applyRows takes as a
// removal. 1,200 ids are read as 500, 500 and 200.
FileRootsFound readFileRootRows(SqliteConnection& c, const QList<qint64>& ids) {
  FileRootsFound found;
  for (qsizetype from = 0; from < ids.size(); from += kFileRootsChunk) {
    const QList<qint64> chunk = ids.mid(from, kFileRootsChunk);
    QString sql = QLatin1String(kFileRootsPresent) + QLatin1String(" AND \"id\" IN (");
    SqlArgs args;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
      sql += i ? QLatin1String(", ?") : QLatin1String("?");
      args.append(chunk[i]);
    }
    sql += QLatin1Char(')');
    for (const SqlRow& row : c.select(sql, args)) {
      const QString key = row.at(2).toText();
      found.insert(row.at(0).toInt(), {key, LibraryFilePlace{row.at(0).toInt(), row.at(1).toText()}});
    }
  }
  return found;
}

// A row whose kind is NULL fails the comparison, so that root is not marked.
QSet<QString> readMarkedRootIds(SqliteConnection& c) {
  QSet<QString> ids;
  for (const SqlRow& row :
       c.select(QStringLiteral("SELECT \"id\" FROM \"library_root_model\" WHERE \"kind\" <> 'velodia'")))
    ids.insert(row.at(0).toText());
  return ids;
}

}  // namespace

LibraryFileRoots::LibraryFileRoots(LibraryIndexDatabase* index, QObject* parent)
    : QObject(parent), index_(index->executor()) {
  auto empty = std::make_shared<const Shard>();
  auto state = std::make_shared<State>();
  // The shards all start as the same empty one, so rootIdsOf finds a valid state before the first
  // read is through.
  state->shards.fill(empty);
  state_ = std::move(state);
  // Connected before catchUp, so a change that arrives during a read started there is noted.
  connect(index_, &DatabaseExecutor::rowsChanged, this, &LibraryFileRoots::onRowsChanged);
  catchUp();
}

LibraryFileRoots::~LibraryFileRoots() = default;

std::shared_ptr<const LibraryFileRoots::State> LibraryFileRoots::state() const {
  // Held just long enough to copy the pointer; the copy keeps the snapshot alive after a newer one
  // is published.
  QMutexLocker lock(&mutex_);
  return state_;
}

void LibraryFileRoots::publish(std::shared_ptr<const State> state) {
  {
    // The lock ends with the block, before updated is emitted, so a slot may call rootIdsOf, which
    // takes the same mutex.
    QMutexLocker lock(&mutex_);
    state_ = std::move(state);
  }
  Q_EMIT updated();
}

QStringList LibraryFileRoots::rootIdsOf(const QString& fileKey) const {
  // One snapshot serves both lookups, so places and marked roots belong together. A key with
  // places in roots A, A and B, with only A marked, gives A once.
  const std::shared_ptr<const State> s = state();
  const Shard& shard = *s->shards[fileRootsShardOf(fileKey)];
  const auto found = shard.constFind(fileKey);
  QStringList ids;
  if (found == shard.constEnd()) return ids;
  for (const LibraryFilePlace& place : *found)
    if (s->markedRoots.contains(place.rootId) && !ids.contains(place.rootId)) ids.append(place.rootId);
  return ids;
}

void LibraryFileRoots::onRowsChanged(const TableChangesPtr& changes) {
  bool wanted = false;
  if (changes->touches(kFileRootsRootTable)) wanted = wantRoots_ = true;
  // A change to the whole table asks for a full read, which covers any single rows, so row ids are
  // looked at only otherwise.
  if (changes->whole.contains(kFileRootsFileTable)) {
    wanted = wantFull_ = true;
  } else if (const auto rows = changes->rowids.constFind(kFileRootsFileTable);
             rows != changes->rowids.cend()) {
    wantRows_.unite(*rows);
    wanted = true;
  }
  if (wanted) catchUp();
}

void LibraryFileRoots::catchUp() {
  // A loop already under way picks up the new wants when it tests its condition again.
  if (reading_) return;
  reading_ = true;
  readChanges();
}

// What one read brought in.
struct LibraryFileRootsChanges {
  // Unset means not read this time, as opposed to read and empty, so applyChanges knows what to
  // leave alone.
  std::optional<QSet<QString>> marked;
  std::optional<LibraryFileRootsRead> all;
  FileRootsFound found;
};

namespace {

// Bound to the database: once it is gone, the read ends canceled rather than
// touching it.
Task<LibraryFileRootsChanges> readFileRootsOnce(DatabaseExecutor* index, bool full, bool withRoots,
                                                QList<qint64> rows) {
  co_await bindTo(index);
  LibraryFileRootsChanges changes;
  if (withRoots) {
    Task<QSet<QString>> reading = index->run(readMarkedRootIds);
    changes.marked = co_await reading;
  }
  if (full) {
    Task<LibraryFileRootsRead> reading = index->run(readAllFileRoots);
    changes.all = co_await reading;
  } else if (!rows.isEmpty()) {
    Task<FileRootsFound> reading =
        index->run([rows](SqliteConnection& c) { return readFileRootRows(c, rows); });
    changes.found = co_await reading;
  }
  co_return changes;
}

}  // namespace

// Changes that come in during a read wait for the next one.
Task<void> LibraryFileRoots::readChanges() {
  co_await bindTo(this);
  while (index_ && (wantFull_ || wantRoots_ || !wantRows_.isEmpty())) {
    const bool full = wantFull_ || wantRows_.size() >= kFileRootsFullReadFrom;
    const bool withRoots = wantRoots_;
    const QList<qint64> rows = full ? QList<qint64>() : QList<qint64>(wantRows_.cbegin(), wantRows_.cend());
    // Cleared before the wait: clearing afterwards would wipe out the changes that came in during
    // the read.
    wantFull_ = wantRoots_ = false;
    wantRows_.clear();
    Task<LibraryFileRootsChanges> reading = readFileRootsOnce(index_, full, withRoots, rows);
    // settle hands a failure over as a value; result() then throws it inside the try, so the code
    // below still runs and reading_ isn't left set.
    Task<Settled<LibraryFileRootsChanges>> settling = settle(reading);
    const Settled<LibraryFileRootsChanges> outcome = co_await settling;
    if (outcome.failed()) {
      try {
        outcome.result();
      } catch (const std::exception& e) {
        logLine(QStringLiteral("backup"),
                QStringLiteral("as pastas dos arquivos não foram lidas: ") + errorTypeName(e));
      }
      // The next change reads everything again.
      wantFull_ = wantRoots_ = true;
      wantRows_.clear();
      // Leaves the loop although wants are set, as a lasting error would otherwise be retried
      // without pause.
      break;
    }
    applyChanges(outcome.result(), rows);
  }
  reading_ = false;
  // Fulfilled once, even when the first read failed, so whoever waits for the load isn't left
  // hanging.
  if (!loadedOnce_) {
    loadedOnce_ = true;
    loaded_.setValue();
  }
}

void LibraryFileRoots::applyChanges(const LibraryFileRootsChanges& changes, const QList<qint64>& asked) {
  // Copies the shard pointers, not their content; readers of the old state aren't disturbed.
  auto next = std::make_shared<State>(*state());
  if (changes.marked) next->markedRoots = *changes.marked;
  if (changes.all) {
    next->shards = changes.all->shards;
    keyOfRow_ = changes.all->keyOfRow;
  } else {
    applyRows(*next, asked, changes.found);
  }
  publish(std::move(next));
}

void LibraryFileRoots::applyRows(State& next, const QList<qint64>& asked, const FileRootsFound& found) {
  // Only the shards the rows fall in are copied; the rest stay shared.
  std::array<std::shared_ptr<Shard>, kShards> edited;
  const auto edit = [&](const QString& key) -> Shard& {
    const int i = fileRootsShardOf(key);
    // The published shard may be in use, so the first edit copies it and later ones in the same
    // round reuse the copy.
    if (!edited[i]) edited[i] = std::make_shared<Shard>(*next.shards[i]);
    return *edited[i];
  };
  for (const qint64 id : asked) {
    // The old place goes out before the new one comes in: row 5 moving from key a to key b leaves
    // a's list and joins b's, and a row that was not found is just removed. The old key has to
    // come from keyOfRow_, as the read brings only the present one.
    if (const auto old = keyOfRow_.constFind(id); old != keyOfRow_.cend()) {
      Shard& shard = edit(*old);
      if (const auto places = shard.find(*old); places != shard.end()) {
        places->removeIf([id](const LibraryFilePlace& p) { return p.rowId == id; });
        if (places->isEmpty()) shard.erase(places);
      }
      keyOfRow_.erase(old);
    }
    if (const auto now = found.constFind(id); now != found.cend()) {
      edit(now->first)[now->first].append(now->second);
      keyOfRow_.insert(id, now->first);
    }
  }
  for (int i = 0; i < kShards; ++i)
    if (edited[i]) next.shards[i] = std::move(edited[i]);
}

}  // namespace velodia
