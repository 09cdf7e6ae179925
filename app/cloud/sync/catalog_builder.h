#pragma once

#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/exclusive_runner.h"
#include "app/core/task.h"
#include "app/model/catalog_sync.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velodia {

class CatalogApplier;
class CatalogClient;

// Turns the change journal into stamped catalogue changes, commits them, and
// deletes the rows it consumed; it also publishes this device's play counts.
// Its runs share the applier's exclusive chain.
class CatalogBuilder : public QObject, public CatalogSyncScheduler {
  Q_OBJECT
 public:
  // Whether the bound owner's backup is on; off when not plugged in.
  using BackupEnabled = std::function<Task<bool>(QString owner)>;
  static constexpr qint64 kPlaysQuietMs = 86'400'000;

  CatalogBuilder(CatalogClient& client, CatalogApplier& applier, BackupEnabled backupEnabled = {},
                 QObject* parent = nullptr);

  // Queues one run for the end of this turn when the catalogue is due; more
  // calls before it starts add nothing. Failures are logged.
  void scheduleCatalogSync() override;
  bool syncScheduled() const { return scheduled_; }
  // The builder's run inside the applier's exclusive chain.
  Task<void> runCatalogSync(std::optional<ExclusiveRun> inside = std::nullopt);
  // The number of changes the last run emitted.
  int lastEmitted() const { return lastEmitted_; }

 private:
  Task<void> buildCatalogChanges(ExclusiveRun run);

  CatalogClient* client_;
  CatalogApplier* applier_;
  BackupEnabled backupEnabled_;
  bool scheduled_ = false;
  int lastEmitted_ = 0;
};

// The data of the builder's changes, keys in their written order.
QJsonObject favoriteData(qint64 ms);
QJsonObject resetData(qint64 epoch);
QJsonObject playlistData(qint64 createdAtMs, const QString& name);
QJsonObject itemData(qint64 addedAtMs, const QString& sortKey);
QJsonObject songEditTagsToJson(const SongTags& tags);
QString itemKey(const QString& uid, const QString& contentId);
// (content id, uid), split at the first ":".
std::optional<std::pair<QString, QString>> splitItemKey(const QString& key);
qint64 entryAtMillis(const CatalogEntry& entry);
// Absent maps differ; a key missing on one side reads as null.
bool mapsDiffer(const std::optional<QJsonObject>& a, const std::optional<QJsonObject>& b);

}  // namespace velodia
