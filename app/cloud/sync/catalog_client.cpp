#include "app/cloud/sync/catalog_client.h"

#include "app/cloud/sync/hybrid_clock.h"
#include "app/storage/app_database.h"

#include <QStringList>

#include <utility>

namespace velodia {

namespace {

constexpr int kCatalogStoreSlice = 50;

Task<QStringList> catalogStoredTexts(AppDatabase& database) {
  return database.run([](SqliteConnection& c) {
    QStringList texts;
    SqliteStatement& statement = c.prepare(QStringLiteral("SELECT data_json FROM catalog_entry_model"));
    while (statement.step()) texts.append(statement.columnText(0));
    return texts;
  });
}

}  // namespace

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

Task<void> CatalogClient::saveState(CatalogState state) {
  state_ = state;
  return saveCatalogState(*database_->executor(), std::move(state));
}

void CatalogClient::setHead(CatalogHead head) {
  head_ = std::move(head);
  headReadAtMs_ = wall_->nowMs();
}

qint64 CatalogClient::serverNow() const {
  std::optional<qint64> server;
  if (head_ && head_->serverTime.isValid()) server = head_->serverTime.toMSecsSinceEpoch();
  return catalogServerNow(server, headReadAtMs_, wall_->nowMs());
}

Task<void> CatalogClient::bindCatalog(QString owner) {
  Task<CatalogState> loading = loadCatalogState(*database_->executor());
  CatalogState state = co_await loading;
  Task<QStringList> reading = catalogStoredTexts(*database_);
  const QStringList texts = co_await reading;
  Catalog catalog;
  if (texts.size() >= kBackgroundDecodeAt) {
    Task<Catalog> decoding =
        runInBackground([texts] { return catalogFromEntries(decodeCatalogEntryList(texts)); });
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
  catalog_ = std::move(catalog);
  owner_ = owner;
  bound_ = true;
  inStep_ = false;
  changedMediaKeys_.clear();
  Q_EMIT catalogChanged(catalog_);
}

void CatalogClient::clearCatalog() {
  catalog_ = Catalog();
  Q_EMIT catalogChanged(catalog_);
}

void CatalogClient::unbindCatalog() {
  owner_.reset();
  bound_ = false;
  publishTimer_.reset();
  changedMediaKeys_.clear();
  appliedDeltaIds_.clear();
  newerFormat_ = false;
  holdOffUntilMs_.reset();
  inStep_ = false;
}

void CatalogClient::requireCatalogBound() const {
  if (!isBound()) throw CatalogStateException(kUnboundMessage);
}

bool CatalogClient::hasMediaQuota() const {
  if (!owner_ || !head_) return false;
  if (head_->usage.quotaBytes >= 1) return true;
  return head_->usage.account && head_->usage.account->quotaBytes >= 1;
}

bool CatalogClient::isCatalogSyncDue() const {
  return hasMediaQuota() && isBound() && !newerFormat_ && head_ && state_.appliedSeq >= head_->lastSeq;
}

QSet<QString> CatalogClient::takeChangedMediaKeys() {
  QSet<QString> out;
  out.swap(changedMediaKeys_);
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
    requireCatalogBound();
    if (entries.isEmpty()) return readyTask();
    return queueLocalCatalogChanges(entries);
  });
}

Task<void> CatalogClient::applyCatalogBatch(QList<CatalogEntry> entries, std::optional<QString> device) {
  CatalogFold fold;
  if (entries.size() >= kBackgroundDecodeAt) {
    // The catalogue is immutable, so a worker may fold a large batch into it.
    Task<CatalogFold> folding = runInBackground(
        [catalog = catalog_, entries, device] { return foldCatalogEntries(catalog, entries, device); });
    fold = co_await folding;
  } else {
    fold = foldCatalogEntries(catalog_, entries, device);
  }
  QStringList stamps;
  stamps.reserve(entries.size());
  // Read through a const view: a detach here copied the whole batch.
  for (const CatalogEntry& e : std::as_const(entries)) stamps.append(e.hlc);
  std::optional<qint64> headTime;
  if (head_ && head_->serverTime.isValid()) headTime = head_->serverTime.toMSecsSinceEpoch();
  hlc_->advanceClockFromEntries(stamps, headTime);
  if (fold.accepted.isEmpty()) co_return;
  const QList<CatalogEntry> winners = fold.accepted;
  Task<void> storing = database_->run([winners](SqliteConnection& c) { storeCatalogEntriesIn(c, winners); });
  co_await storing;
  // The maps the fold replaced go to a worker to be freed: at a whole
  // library's size that held the UI thread for a tenth of a second.
  Catalog replaced = std::exchange(catalog_, fold.catalog);
  fold.catalog = Catalog();
  Task<void> freeing = runInBackground([replaced = std::move(replaced)]() mutable { replaced = Catalog(); });
  Q_UNUSED(freeing);
  for (const CatalogEntry& e : winners)
    if (e.entity == QLatin1String("media")) changedMediaKeys_.insert(e.key);
  Q_EMIT catalogChanged(catalog_);
}

Task<void> CatalogClient::queueLocalCatalogChanges(QList<CatalogEntry> entries) {
  Task<void> applying = applyCatalogBatch(entries);
  co_await applying;
  CatalogState next = state_;
  next.pendingChanges.append(entries);
  Task<void> saving = saveState(next);
  co_await saving;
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
  const SliceSummary summary = sliceSizeOf(slice, bytes);
  co_return BuiltCatalogSlice{std::move(bytes), summary};
}

}  // namespace velodia
