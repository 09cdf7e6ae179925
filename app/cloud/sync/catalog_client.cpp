/*
 * Keeps the account's catalogue in memory and in the database and routes local changes towards
 * publication. Binding loads the stored state and entries; after that each batch is folded into
 * the current catalogue, its winners are stored, and only then does memory change and the signal
 * go out. Local changes also join the pending list in the saved state, which a count or a timer
 * sends on through the write chain. Batches rely on that chain, because the catalogue must not
 * change while one of them is suspended. The changed media keys carry a version, so that a union
 * built on a worker can tell whether it is stale.
 */
#include "app/cloud/sync/catalog_client.h"

#include "app/cloud/sync/hybrid_clock.h"
#include "app/storage/app_database.h"

#include <QStringList>

#include <utility>

namespace velodia {

namespace {

constexpr int kCatalogStoreSlice = 50;

// Only data_json is read back: bindCatalog rebuilds each entry from its text, so the other columns
// are not needed here.
Task<QStringList> catalogStoredTexts(AppDatabase& database) {
  return database.run([](SqliteConnection& c) {
    QStringList texts;
    SqliteStatement& statement = c.prepare(QStringLiteral("SELECT data_json FROM catalog_entry_model"));
    while (statement.step()) texts.append(statement.columnText(0));
    return texts;
  });
}

// Lets go of a large value on a worker: freeing a whole library's entries held
// the UI thread for a tenth of a second and more.
template <typename T>
void catalogFreeOnWorker(T value) {
  // The closure owns the value and replaces it with an empty one on the worker, so the
  // destructor's cost falls there. Nobody waits for the task.
  Task<void> freeing = runInBackground([value = std::move(value)]() mutable { value = T(); });
  Q_UNUSED(freeing);
}

QStringList catalogMediaKeysOf(const QList<CatalogEntry>& entries) {
  QStringList keys;
  for (const CatalogEntry& e : entries)
    if (e.entity == QLatin1String("media")) keys.append(e.key);
  return keys;
}

// Returns the added keys beside the union, because takeChangedMediaKeysUnion falls back to them
// when the union has gone stale.
CatalogMediaKeysUnion catalogUniteMediaKeys(QSet<QString> held, QStringList added) {
  for (const QString& k : std::as_const(added)) held.insert(k);
  return {std::move(held), std::move(added)};
}

}  // namespace

// A batch folded into the catalogue, with what it does to the clock and to
// the changed media keys; large batches are worked out on a worker.
struct CatalogBatchWork {
  CatalogFold fold;
  HlcBatchScan stamps;
  CatalogMediaKeysUnion mediaKeys;
};

namespace {

// Touches nothing but its arguments, so it can run on either thread. Without heldMediaKeys the
// union stays empty and the caller inserts the added keys itself.
CatalogBatchWork catalogBatchWorkOf(const Catalog& catalog, QList<CatalogEntry> entries,
                                    const std::optional<QString>& device, qint64 stampLimitMs,
                                    std::optional<QSet<QString>> heldMediaKeys) {
  CatalogBatchWork work;
  work.fold = foldCatalogEntries(catalog, entries, device);
  QStringList stamps;
  stamps.reserve(entries.size());
  // The stamps of the whole batch are scanned, not just those of the winners, so an entry that
  // loses the fold still counts for the clock.
  for (const CatalogEntry& e : std::as_const(entries)) stamps.append(e.hlc);
  work.stamps = scanHlcBatch(stamps, stampLimitMs);
  QStringList added = catalogMediaKeysOf(work.fold.accepted);
  if (heldMediaKeys)
    work.mediaKeys = catalogUniteMediaKeys(std::move(*heldMediaKeys), std::move(added));
  else
    work.mediaKeys.added = std::move(added);
  return work;
}

}  // namespace

// Overwrites a stored row without comparing stamps, so callers must pass entries that have already
// won the fold. With 120 entries the transactions cover 0 to 49, 50 to 99 and 100 to 119; slices
// committed before a failure stay stored.
void storeCatalogEntriesIn(SqliteConnection& connection, const QList<CatalogEntry>& entries) {
  for (qsizetype from = 0; from < entries.size(); from += kCatalogStoreSlice) {
    connection.transaction([&] {
      const qsizetype to = std::min<qsizetype>(entries.size(), from + kCatalogStoreSlice);
      for (qsizetype i = from; i < to; ++i) {
        const CatalogEntry& e = entries[i];
        connection.execute(
            QStringLiteral(
                "INSERT INTO catalog_entry_model (entity, entry_key, hlc, op, data_json) VALUES (?, ?, "
                "?, ?, ?) ON CONFLICT (entity, entry_key) DO UPDATE SET hlc = excluded.hlc, op = "
                "excluded.op, data_json = excluded.data_json"),
            {e.entity, e.key, e.hlc, catalogOpName(e.op), QString::fromUtf8(catalogEntryObjectText(e.json))});
      }
    });
  }
}

CatalogClient::CatalogClient(AppDatabase& database, HybridClock& hlc, Clock& wall, DeviceIdSource deviceId,
                             QObject* parent)
    : QObject(parent), database_(&database), hlc_(&hlc), wall_(&wall), deviceId_(std::move(deviceId)) {}

CatalogClient::~CatalogClient() = default;

// Memory takes the new state before the write has finished, so code that runs meanwhile already
// sees it.
Task<void> CatalogClient::saveState(CatalogState state) {
  state_ = state;
  return saveCatalogState(*database_->executor(), std::move(state));
}

void CatalogClient::setHead(CatalogHead head) {
  head_ = std::move(head);
  // The local time is noted together with the head, since serverNow needs both to estimate the
  // server's time later.
  headReadAtMs_ = wall_->nowMs();
}

qint64 CatalogClient::serverNow() const {
  std::optional<qint64> server;
  if (head_ && head_->serverTime.isValid()) server = head_->serverTime.toMSecsSinceEpoch();
  return catalogServerNow(server, headReadAtMs_, wall_->nowMs());
}

// Loads everything into locals first, so a failed read or save leaves the previous binding in
// place. From the assignment of state_ onwards nothing suspends, so other UI thread code cannot
// run between two of the member changes.
Task<void> CatalogClient::bindCatalog(QString owner) {
  Task<CatalogState> loading = loadCatalogState(*database_->executor());
  CatalogState state = co_await loading;
  QStringList texts;
  {
    // Scoped so the task's own copy lets go before the texts move on.
    Task<QStringList> reading = catalogStoredTexts(*database_);
    texts = co_await reading;
  }
  Catalog catalog;
  if (texts.size() >= kBackgroundDecodeAt) {
    // The texts are freed on the worker as well.
    Task<Catalog> decoding = runInBackground([texts = std::move(texts)]() mutable {
      Catalog decoded = catalogFromEntries(decodeCatalogEntryList(texts));
      texts = {};
      return decoded;
    });
    catalog = co_await decoding;
  } else {
    catalog = catalogFromEntries(decodeCatalogEntryList(texts));
  }
  if (state.owner != owner) {
    state.owner = owner;
    Task<void> saving = saveCatalogState(*database_->executor(), state);
    co_await saving;
  }
  state_ = std::move(state);
  catalogFreeOnWorker(std::exchange(catalog_, std::move(catalog)));
  owner_ = owner;
  bound_ = true;
  inStep_ = false;
  catalogFreeOnWorker(std::exchange(changedMediaKeys_, {}));
  // Makes a union still being built from the earlier keys stale, so that it cannot replace the
  // emptied set.
  ++changedMediaKeysVersion_;
  Q_EMIT catalogChanged(catalog_);
}

// Empties only the copy in memory; the rows of catalog_entry_model and state_ are left as they
// are.
void CatalogClient::clearCatalog() {
  catalogFreeOnWorker(std::exchange(catalog_, Catalog()));
  Q_EMIT catalogChanged(catalog_);
}

void CatalogClient::addChangedMediaKeys(const QStringList& keys) {
  if (keys.isEmpty()) return;
  for (const QString& k : keys) changedMediaKeys_.insert(k);
  ++changedMediaKeysVersion_;
}

Task<void> CatalogClient::addAllMediaKeysAsChanged() {
  // Read in the same turn as the copies handed to the worker, so the version describes exactly the
  // set the union starts from.
  const quint64 version = changedMediaKeysVersion_;
  Task<CatalogMediaKeysUnion> uniting =
      runInBackground([catalog = catalog_, held = changedMediaKeys_]() mutable {
        return catalogUniteMediaKeys(std::move(held), catalog.entityMap(QStringLiteral("media")).keys());
      });
  CatalogMediaKeysUnion keys = co_await uniting;
  takeChangedMediaKeysUnion(std::move(keys), version);
}

void CatalogClient::takeChangedMediaKeysUnion(CatalogMediaKeysUnion keys, quint64 version) {
  if (keys.added.isEmpty()) {
    catalogFreeOnWorker(std::move(keys));
    return;
  }
  // An unchanged version means the union holds everything and can be swapped in whole. Otherwise
  // it might bring back keys already taken: with {a} held and b added, a takeChangedMediaKeys in
  // between means that only b goes in.
  if (version == changedMediaKeysVersion_) {
    catalogFreeOnWorker(std::exchange(changedMediaKeys_, std::move(keys.united)));
  } else {
    for (const QString& k : std::as_const(keys.added)) changedMediaKeys_.insert(k);
  }
  ++changedMediaKeysVersion_;
  catalogFreeOnWorker(std::move(keys));
}

// Leaves catalog_, state_ and head_ alone; clearCatalog and forgetHeadAndState deal with those.
// Dropping the timer does not drop the pending changes, which stay in the state.
void CatalogClient::unbindCatalog() {
  owner_.reset();
  bound_ = false;
  publishTimer_.reset();
  catalogFreeOnWorker(std::exchange(changedMediaKeys_, {}));
  ++changedMediaKeysVersion_;
  appliedDeltaIds_.clear();
  newerFormat_ = false;
  holdOffUntilMs_.reset();
  inStep_ = false;
}

void CatalogClient::requireCatalogBound() const {
  if (!isBound()) throw CatalogStateException(kUnboundMessage);
}

// A quota of one byte or more is enough, whether it stands in the usage itself or in its account
// part. Without an owner or a head the answer is no.
bool CatalogClient::hasMediaQuota() const {
  if (!owner_ || !head_) return false;
  if (head_->usage.quotaBytes >= 1) return true;
  return head_->usage.account && head_->usage.account->quotaBytes >= 1;
}

// The device must have caught up with the account first: with appliedSeq 41 and lastSeq 42 it is
// not due, with 42 and 42 it is.
bool CatalogClient::isCatalogSyncDue() const {
  return hasMediaQuota() && isBound() && !newerFormat_ && head_ && state_.appliedSeq >= head_->lastSeq;
}

// Hands over the keys and leaves the set empty. A caller that cannot finish its work has to return
// them through addChangedMediaKeys.
QSet<QString> CatalogClient::takeChangedMediaKeys() {
  QSet<QString> out;
  out.swap(changedMediaKeys_);
  ++changedMediaKeysVersion_;
  return out;
}

QString CatalogClient::nextCatalogHlc() {
  return hlc_->nextHlcText();
}

QString CatalogClient::nextCatalogHlcAbove(const QString& floor) {
  return formatHlc(hlc_->tickAbove(floor));
}

Task<QString> CatalogClient::catalogDeviceId() {
  if (deviceId_) return deviceId_();
  return readyTask(hlc_->deviceId());
}

Task<void> CatalogClient::commitCatalogEntries(QList<CatalogEntry> entries) {
  return runCatalogWrite<void>([this, entries]() -> Task<void> {
    // Checked when the write's turn comes, since the catalogue may be unbound while it waits in
    // the chain. An empty list on an unbound catalogue therefore throws too.
    requireCatalogBound();
    if (entries.isEmpty()) return readyTask();
    return queueLocalCatalogChanges(entries);
  });
}

// catalog_ is read before the suspensions and replaced after them, so a second batch running
// meanwhile would have its result overwritten; the write chain prevents that.
Task<void> CatalogClient::applyCatalogBatch(QList<CatalogEntry> entries, std::optional<QString> device) {
  std::optional<qint64> headTime;
  if (head_ && head_->serverTime.isValid()) headTime = head_->serverTime.toMSecsSinceEpoch();
  const qint64 stampLimit = hlc_->entryStampLimitMs(headTime);
  const quint64 keysVersion = changedMediaKeysVersion_;
  // 1,999 entries are folded on the calling thread, 2,000 on a worker. Only the worker path copies
  // the held keys.
  const bool large = entries.size() >= kBackgroundDecodeAt;
  CatalogBatchWork work;
  if (large) {
    // The catalogue is immutable, so a worker may fold a large batch into it;
    // the batch and the keys it replaces are freed there too.
    Task<CatalogBatchWork> working =
        runInBackground([catalog = catalog_, entries = std::move(entries), device, stampLimit,
                         held = changedMediaKeys_]() mutable {
          return catalogBatchWorkOf(catalog, std::move(entries), device, stampLimit, std::move(held));
        });
    work = co_await working;
  } else {
    work = catalogBatchWorkOf(catalog_, std::move(entries), device, stampLimit, std::nullopt);
  }
  // The clock moves on even when no entry wins; the return below then skips the store, the keys
  // and the signal.
  hlc_->advanceClockFromScan(work.stamps);
  if (work.fold.accepted.isEmpty()) co_return;
  // The winners end on the database thread, which lets go of them.
  Task<void> storing = database_->run(
      [winners = std::move(work.fold.accepted)](SqliteConnection& c) { storeCatalogEntriesIn(c, winners); });
  // Memory changes only after the store has succeeded, so a failed write leaves catalog_ and the
  // changed keys as they were.
  co_await storing;
  // The maps the fold replaced go to a worker to be freed: at a whole
  // library's size that held the UI thread for a tenth of a second.
  catalogFreeOnWorker(std::exchange(catalog_, std::move(work.fold.catalog)));
  if (large)
    takeChangedMediaKeysUnion(std::move(work.mediaKeys), keysVersion);
  else
    addChangedMediaKeys(work.mediaKeys.added);
  Q_EMIT catalogChanged(catalog_);
}

Task<void> CatalogClient::queueLocalCatalogChanges(QList<CatalogEntry> entries) {
  Task<void> applying = applyCatalogBatch(entries);
  co_await applying;
  // Copied after the batch has been applied, so state changes made during that wait are kept.
  CatalogState next = state_;
  next.pendingChanges.append(entries);
  Task<void> saving = saveState(next);
  co_await saving;
  // Counts everything pending, not just this batch: 150 waiting and 50 new reach 200 and go at
  // once. Below that a running timer is not restarted, so steady edits are still sent 5 seconds
  // after the first.
  if (state_.pendingChanges.size() >= kPublishAtOnce) {
    publishTimer_.reset();
    queuePublish();
  } else if (!publishTimer_) {
    publishTimer_ = wall_->startTimer(kPublishDelayMs, [this] {
      publishTimer_.reset();
      queuePublish();
    });
  }
}

// May be called from inside a write. Waiting there for the publishing task would deadlock, because
// that task starts only after the current write ends.
void CatalogClient::queuePublish() {
  if (!publish_) return;
  PublishStep step = publish_;
  // Queued behind the running write; nobody waits for it here.
  Task<void> publishing = runCatalogWrite<void>([step] { return step(); });
  Q_UNUSED(publishing);
}

Task<BuiltCatalogSlice> buildCatalogSlice(CatalogClient& client, QList<QJsonObject> entries) {
  Task<QString> reading = client.catalogDeviceId();
  const QString device = co_await reading;
  CatalogSlice slice{device, client.wallClock().nowMs(), std::move(entries)};
  QByteArray bytes = encodeCatalogSlice(slice);
  // Measured from both the slice and its encoded bytes, so it must come before the bytes are moved
  // into the result.
  const SliceSummary summary = sliceSizeOf(slice, bytes);
  co_return BuiltCatalogSlice{std::move(bytes), summary};
}

}  // namespace velodia
