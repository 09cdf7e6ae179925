#pragma once

#include "app/cloud/media/media_records.h"
#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/catalog_slice.h"
#include "app/cloud/sync/catalog_state.h"
#include "app/core/clock.h"
#include "app/core/task.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>

namespace velodia {

class AppDatabase;
class HybridClock;
class SqliteConnection;

// A write on a catalogue that is not bound to an account.
class CatalogStateException : public std::runtime_error {
 public:
  explicit CatalogStateException(const QString& message)
      : std::runtime_error(message.toStdString()), message(message) {}
  QString message;
};

// Upserts entries into catalog_entry_model, 50 to a transaction.
void storeCatalogEntriesIn(SqliteConnection& connection, const QList<CatalogEntry>& entries);

// The changed media keys with more added, built away from the UI thread.
struct CatalogMediaKeysUnion {
  QSet<QString> united;
  QStringList added;
};

// This device's copy of the account's catalogue: the in-memory catalogue, its
// state, the bound owner, the last head and the write chain through which
// every change of them runs, one at a time. UI thread only.
class CatalogClient : public QObject {
  Q_OBJECT
 public:
  static inline const QString kUnboundMessage =
      QStringLiteral("o catálogo não está ligado a uma conta (bind)");
  static constexpr int kPublishAtOnce = 200;
  static constexpr qint64 kPublishDelayMs = 5'000;
  static constexpr int kBackgroundDecodeAt = 2'000;

  // This device's account device id.
  using DeviceIdSource = std::function<Task<QString>()>;
  // Sends the pending changes; queued on the write chain. The catalogue's
  // network code plugs it in; without it pending changes wait.
  using PublishStep = std::function<Task<void>()>;

  CatalogClient(AppDatabase& database, HybridClock& hlc, Clock& wall, DeviceIdSource deviceId,
                QObject* parent = nullptr);
  ~CatalogClient() override;

  AppDatabase& database() const { return *database_; }
  HybridClock& hybridClock() const { return *hlc_; }
  Clock& wallClock() const { return *wall_; }

  const Catalog& catalog() const { return catalog_; }
  const CatalogState& state() const { return state_; }
  // Keeps `state` in memory and writes row 1.
  Task<void> saveState(CatalogState state);
  const std::optional<QString>& owner() const { return owner_; }
  bool isBound() const { return owner_ && bound_; }

  // The last head read from the account and when it was read.
  const std::optional<CatalogHead>& head() const { return head_; }
  void setHead(CatalogHead head);
  // On unbinding: the head and stored position of the account that went.
  void forgetHeadAndState() {
    head_.reset();
    state_ = CatalogState();
  }
  // The estimated server time; the local time before any head.
  qint64 serverNow() const;
  bool newerFormat() const { return newerFormat_; }
  void setNewerFormat(bool newer) { newerFormat_ = newer; }
  void setPublishStep(PublishStep step) { publish_ = std::move(step); }
  void cancelPublishTimer() { publishTimer_.reset(); }

  // Deltas this process applied or uploaded itself; the pull does not read
  // them again.
  const QSet<QString>& appliedDeltaIds() const { return appliedDeltaIds_; }
  void addAppliedDeltaId(const QString& id) { appliedDeltaIds_.insert(id); }
  void clearAppliedDeltaIds() { appliedDeltaIds_.clear(); }
  // Set when a pull ran to its end; cleared on binding and when the change
  // push meets a network failure.
  bool inStep() const { return inStep_; }
  void setInStep(bool inStep) { inStep_ = inStep; }
  // Before this wall-clock time the change push and compaction do no media
  // work (the account's budget and rate limits).
  const std::optional<qint64>& holdOffUntilMs() const { return holdOffUntilMs_; }
  void setHoldOffUntilMs(std::optional<qint64> ms) { holdOffUntilMs_ = ms; }
  bool isHeldOff() const { return holdOffUntilMs_ && wall_->nowMs() < *holdOffUntilMs_; }
  std::mt19937_64& random() { return random_; }
  void addChangedMediaKeys(const QStringList& keys);
  // Every media key of the catalogue joins the changed media keys; the union
  // is built on a worker.
  Task<void> addAllMediaKeysAsChanged();
  // The catalogue emptied after the account's library was replaced; run
  // inside the write chain.
  void clearCatalog();

  // Reads the state and the stored entries and binds to `owner`. Large lists
  // are decoded on a worker.
  Task<void> bindCatalog(QString owner);
  void unbindCatalog();

  // Throws CatalogStateException unless bound.
  void requireCatalogBound() const;
  bool hasMediaQuota() const;
  bool isCatalogSyncDue() const;
  QSet<QString> takeChangedMediaKeys();

  QString nextCatalogHlc();
  // A fresh stamp that also sorts after `floor`, the stamp of the entry a
  // change replaces: a clock set back by the server must not let a change
  // lose to this device's own earlier entry.
  QString nextCatalogHlcAbove(const QString& floor);
  Task<QString> catalogDeviceId();

  // Runs catalogue-changing tasks one after another; a task starts in the
  // caller's turn when none is running. Not re-entrant: a task must not queue
  // another write and wait for it.
  template <typename T>
  Task<T> runCatalogWrite(std::function<Task<T>()> task) {
    Task<void> previous = busy_ ? tail_ : readyTask();
    busy_ = true;
    TaskSource<void> done;
    tail_ = done.task();
    return writeAfter<T>(previous, std::move(task), done);
  }

  // Completes once every write queued so far has ended.
  Task<void> idle() const { return tail_; }

  // Local entries: bound check, then queued for publication.
  Task<void> commitCatalogEntries(QList<CatalogEntry> entries);
  // Folds a batch in (with the writing device, when the batch is that
  // device's slice), stores the winners and announces the new catalogue.
  // Run inside the write chain.
  Task<void> applyCatalogBatch(QList<CatalogEntry> entries, std::optional<QString> device = std::nullopt);
  // Run inside the write chain.
  Task<void> queueLocalCatalogChanges(QList<CatalogEntry> entries);
  bool publishTimerRunning() const { return publishTimer_ != nullptr; }

 Q_SIGNALS:
  void catalogChanged(const velodia::Catalog& catalog);

 private:
  template <typename T>
  Task<T> writeAfter(Task<void> previous, std::function<Task<T>()> task, TaskSource<void> done) {
    co_await previous;
    Task<Settled<T>> settling = settle(task);
    const Settled<T> outcome = co_await settling;
    if (tail_.state() == done.task().state()) busy_ = false;
    done.setValue();
    co_return outcome.result();
  }
  void queuePublish();
  // Takes a union of the changed media keys built on a worker from the keys
  // held at `version`; when they changed since, only the added keys go in.
  void takeChangedMediaKeysUnion(CatalogMediaKeysUnion keys, quint64 version);

  AppDatabase* database_;
  HybridClock* hlc_;
  Clock* wall_;
  DeviceIdSource deviceId_;
  PublishStep publish_;
  Catalog catalog_;
  CatalogState state_;
  std::optional<QString> owner_;
  bool bound_ = false;
  std::optional<CatalogHead> head_;
  qint64 headReadAtMs_ = 0;
  bool newerFormat_ = false;
  Task<void> tail_ = readyTask();
  bool busy_ = false;
  std::unique_ptr<Timer> publishTimer_;
  QSet<QString> changedMediaKeys_;
  // Moves on every change of changedMediaKeys_, so a worker's union of them
  // is taken only when nothing changed them meanwhile.
  quint64 changedMediaKeysVersion_ = 0;
  QSet<QString> appliedDeltaIds_;
  bool inStep_ = false;
  std::optional<qint64> holdOffUntilMs_;
  std::mt19937_64 random_{std::random_device{}()};
};

struct BuiltCatalogSlice {
  QByteArray bytes;
  SliceSummary summary;
};
// A slice of this device's entries, stamped with its id and the time now.
Task<BuiltCatalogSlice> buildCatalogSlice(CatalogClient& client, QList<QJsonObject> entries);

}  // namespace velodia
