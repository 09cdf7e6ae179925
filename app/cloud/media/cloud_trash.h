#pragma once

#include "app/cloud/media_api_error.h"
#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_remote.h"
#include "app/core/task.h"
#include "app/storage/song_model.h"
#include "app/storage/table_watch.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velodia {

// The catalogue side of the cloud Trash. Each operation runs inside the
// client's write chain and fails with CatalogStateException while the
// catalogue is not bound.

// Applies the trashing entries, keeps them as a pending request and sends it;
// true when the account has them (nothing of the request is left pending).
Task<bool> putIntoCloudTrashCatalog(CatalogClient& client, CatalogRemote remote, QStringList contentIds,
                                    QList<CatalogEntry> entries, qint64 bytes);
// Answers the content ids the account restored, in the order given; an id
// the account no longer has in its Trash counts when the store holds its
// original with the entry's size.
Task<QStringList> restoreFromCloudTrashCatalog(CatalogClient& client, CatalogRemote remote,
                                               QStringList contentIds, QList<CatalogEntry> entries);

struct CloudTrashPurge {
  qint64 freedBytes = 0;
  int purgedCount = 0;

  bool operator==(const CloudTrashPurge&) const = default;
};
struct CloudTrashPurgeChunk {
  qint64 freedBytes = 0;
  QStringList purged;
};
inline constexpr int kCloudTrashPurgeChunk = 200;
inline constexpr int kCloudTrashRequestChunk = 500;

// Nothing unless `signedInUser` owns the catalogue; 200 ids to a request,
// each in its own write.
Task<CloudTrashPurge> purgeCloudTrashItems(CatalogClient& client, CatalogRemote remote,
                                           std::optional<QString> signedInUser, QStringList contentIds);
// An id the account no longer has in its Trash counts when the store no
// longer holds its original.
Task<CloudTrashPurgeChunk> purgeCloudTrashChunk(CatalogClient& client, CatalogRemote remote,
                                                QStringList contentIds);

// Budget and rate refusals hold the change push off; every failure passes on.
void noteCatalogRefusal(CatalogClient& client, const std::exception_ptr& failure);
template <typename T>
Task<T> runCatalogGuarded(CatalogClient& client, Task<T> step) {
  Task<Settled<T>> settling = settle(step);
  const Settled<T> outcome = co_await settling;
  if (outcome.failed()) {
    try {
      outcome.result();
    } catch (...) {
      noteCatalogRefusal(client, std::current_exception());
      throw;
    }
  }
  co_return outcome.result();
}

// One row of the cloud Trash page.
struct CloudTrashItem {
  QString contentId;
  QString title;
  std::optional<QString> artist;
  std::optional<QString> artworkKey;
  qint64 sizeBytes = 0;  // the local file's, else the account's copy's
  qint64 trashedAt = 0;
  int daysLeft = 0;
  bool hasFile = false;

  bool operator==(const CloudTrashItem&) const = default;
};

// The trashed media entries as rows, newest first, equal times by title
// regardless of case.
QList<CloudTrashItem> cloudTrashItems(const Catalog& catalog, const QList<SongModelData>& songs,
                                      qint64 serverNowMs);
// How many rows cloudTrashItems gives, without the songs.
int cloudTrashItemCount(const Catalog& catalog);
// Whole days, rounded up, until the account purges an item; 0 once due.
int cloudTrashDaysLeft(qint64 trashedAt, qint64 serverNowMs);

// The list again after every change of the catalogue or of the song table.
class CloudTrashItemsWatch : public QObject {
  Q_OBJECT

 public:
  // A watch over the songs of the given content ids.
  using SongsOfContent =
      std::function<std::unique_ptr<TableWatch<QList<SongModelData>>>(QStringList contentIds)>;

  // Reads only the songs the Trash names, so a change of the song table costs
  // a lookup of those few; a new set of trashed ids gets a watch of its own,
  // and the list waits for its first read.
  CloudTrashItemsWatch(CatalogClient* catalog, std::function<std::optional<QString>()> signedInUserId,
                       SongsOfContent songsOf, QObject* parent = nullptr);
  ~CloudTrashItemsWatch() override;

  const QList<CloudTrashItem>& current() const { return items_; }

  // Recomputes from the latest catalogue and songs (also when the time
  // moves on: the days left count down).
  void rebuild();

 Q_SIGNALS:
  void changed(const QList<velodia::CloudTrashItem>& items);

 private:
  void follow(std::unique_ptr<TableWatch<QList<SongModelData>>> songs);

  CatalogClient* catalog_;
  std::function<std::optional<QString>()> signedInUserId_;
  std::unique_ptr<TableWatch<QList<SongModelData>>> songs_;
  SongsOfContent songsOf_;
  QSet<QString> watchedIds_;
  QList<CloudTrashItem> items_;
};

// The list's length alone, which needs only the catalogue: following the
// song table too would read every song again after each import batch.
class CloudTrashCountWatch : public QObject {
  Q_OBJECT

 public:
  CloudTrashCountWatch(CatalogClient* catalog, std::function<bool()> signedIn, QObject* parent = nullptr);
  int current() const { return count_; }

 Q_SIGNALS:
  void changed(int count);

 private:
  void recount();

  CatalogClient* catalog_;
  std::function<bool()> signedIn_;
  int count_ = 0;
};

// What a cloud Trash page action needs of the page.
class CloudTrashActionPage {
 public:
  virtual ~CloudTrashActionPage() = default;
  virtual bool isShown() const = 0;
  virtual void setBusy(bool busy) = 0;
  virtual void showErrorToast(const QString& text) = 0;
  // The two failure texts: no connection, and anything else.
  virtual QString networkFailureText() const = 0;
  virtual QString generalFailureText() const = 0;
};

// Runs the action with the page busy; a failure is logged and, while the
// page is shown, told in a toast.
Task<void> runCloudTrashAction(std::shared_ptr<CloudTrashActionPage> page,
                               std::function<Task<void>()> action);
bool isCloudTrashNetworkFailure(const std::exception_ptr& failure);

}  // namespace velodia
