#pragma once

#include "app/core/task.h"
#include "app/library/adoption_store.h"
#include "app/model/song_lookup.h"
#include "app/storage/play_count_tables.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace velodia {

class ActionWindow;
class LocalTrash;

// A catalogue entry as the cloud Trash writes it: op "put", entity "media",
// the content id as key, a new clock stamp, and the media's data map. The
// request sends it as {"op", "entity", "key", "hlc", "data"} in that order.
struct CloudCatalogEntry {
  QString op;
  QString entity;
  QString key;
  QString hlc;
  QVariantMap data;

  bool operator==(const CloudCatalogEntry&) const = default;
};

// The in-memory catalogue's media entry of a content id, with the Trash time
// its decoded form carries.
struct CloudMediaEntry {
  QString op;
  std::optional<QVariantMap> data;  // none when the data is not a map
  std::optional<qint64> trashedAt;
};

struct CloudTrashResult {
  int count = 0;
  bool confirmed = false;

  bool operator==(const CloudTrashResult&) const = default;
};

// The songs of one selection sorted by where they live, each list in
// selection order: in the account with and without a local file, only on this
// computer, and those whose file is in the account but not yet linked to them.
struct DeletePlan {
  QList<qint64> inAccountHere;
  QList<qint64> onlyInAccount;
  QList<qint64> localOnly;
  QList<qint64> matchedInAccount;

  bool operator==(const DeletePlan&) const = default;
};

// What the cloud Trash writers need of the account, the catalogue and the
// backup layer. trashInCloud and restoreFromCloud are run by the
// implementation inside `runCatalogWrite`; catalogueOwner is the catalogue
// state's owner when it is bound, none otherwise.
class CloudTrashHost {
 public:
  virtual ~CloudTrashHost() = default;
  virtual std::optional<QString> signedInUserId() const = 0;
  virtual std::optional<QString> catalogueOwner() const = 0;
  virtual qint64 catalogueGeneration() const = 0;
  virtual std::optional<CloudMediaEntry> mediaEntry(const QString& contentId) const = 0;
  virtual const SongLookup& songLookup() = 0;
  virtual Task<QString> deviceId() = 0;
  virtual qint64 serverNowMs() const = 0;
  virtual QString nextHlcText() = 0;
  virtual Task<void> saveDeleteApprovals(QList<RemoteDeleteModelData> requests) = 0;
  virtual Task<void> updateSongsInChunks(QMap<qint64, QDateTime> trashedAt) = 0;
  virtual Task<void> removeSongsFromQueueCommand(QSet<qint64> songIds) = 0;
  virtual Task<bool> trashInCloud(QStringList contentIds, QList<CloudCatalogEntry> entries, qint64 bytes) = 0;
  virtual Task<QStringList> restoreFromCloud(QStringList contentIds, QList<CloudCatalogEntry> entries) = 0;
  virtual Task<void> runBackupPass() = 0;
};

// Puts songs of the account into the cloud Trash and takes them out again;
// "delete everywhere" combines that with the local Trash.
class CloudTrashEntries : public QObject {
 public:
  static constexpr int kChunk = 500;

  CloudTrashEntries(CloudTrashHost* host, LocalTrash* localTrash, QObject* parent = nullptr)
      : QObject(parent), host_(host), localTrash_(localTrash) {}

  Task<CloudTrashResult> putIntoCloudTrash(QList<qint64> songIds);
  Task<QStringList> restoreCloudTrashEntries(QStringList contentIds);
  Task<void> deleteEverywhere(std::shared_ptr<ActionWindow> window, DeletePlan plan);

 private:
  CloudTrashHost* host_;
  LocalTrash* localTrash_;
};

// The entry with the three Trash keys set (or, with `trashed` false, present
// and null).
CloudCatalogEntry cloudTrashEntry(const QString& contentId, const QVariantMap& data, const QString& hlc,
                                  std::optional<qint64> trashedAt, const QString& deviceId);

}  // namespace velodia
