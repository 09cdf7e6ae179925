#pragma once

#include "app/core/task.h"
#include "app/ui/notices/notice_picking.h"

#include <QObject>

namespace velodia {

// What the notices panel reads of the backup layers and asks of them. Each
// action completes when its sources have caught up, so the next card shows.
class NoticeSources : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual NoticeInputs inputs() const = 0;
  // Whether this account's backup on this device is on.
  virtual Task<bool> accountBackupEnabled() = 0;

  // On the backup runner: the removal's files back from the Trash, the
  // removal marked seen (every entry it holds); answers how many came back.
  virtual Task<int> keepHere(RemoteRemovalNotice removal) = 0;
  // On the backup runner: every entry of the removal marked seen.
  virtual Task<void> markRemovalSeen(RemoteRemovalNotice removal) = 0;
  // The catalogue's titles of the content ids, in their order; an id without
  // an entry gives an empty title.
  virtual Task<QStringList> requestTitles(QStringList contentIds) = 0;
  // The content ids of those songs that have one.
  virtual Task<QStringList> contentIdsOfSongs(QList<qint64> songIds) = 0;
  // Restores from the cloud Trash and asks for a backup cycle; answers how
  // many came back.
  virtual Task<int> restoreInCloud(QStringList contentIds) = 0;
  // Approves their removal here; answers how many were approved.
  virtual Task<int> approveRemoval(QStringList contentIds) = 0;
  // Queues them for upload again and recomputes the findings; answers how
  // many were queued.
  virtual Task<int> keepInAccount(QList<qint64> songIds) = 0;
  // Moves their files to the Trash with receipts; answers how many left.
  virtual Task<int> removeHere(QList<qint64> songIds) = 0;
  // The old versions into the cloud Trash, the rows answered; answers how
  // many went.
  virtual Task<int> deleteOld(ReplacedFiles replaced) = 0;
  virtual Task<void> keepBoth(ReplacedFiles replaced) = 0;
  virtual Task<void> clearBackupDeletedElsewhere() = 0;

 Q_SIGNALS:
  // Any of the inputs changed.
  void changed();
};

}  // namespace velodia
