#pragma once

#include "app/core/task.h"
#include "app/model/song_lookup.h"
#include "app/platform/settings_store.h"
#include "app/storage/library_index_tables.h"
#include "app/storage/play_count_tables.h"
#include "app/storage/song_model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velodia {

// Songs one device's order moved to the Trash here, with the receipts that
// bring their files back.
struct RemoteRemovalNotice {
  std::optional<QString> deviceName;
  QList<qint64> receiptIds;
  QList<qint64> songIds;
  QStringList noticeIds;  // content id "@" trashedAt

  bool operator==(const RemoteRemovalNotice&) const = default;
};

// The pure part: one notice per ordering device, in the order the devices
// are first met; done rows already seen, or whose song or receipts are gone,
// give nothing. Of the receipts of one file only the latest removal's count.
QList<RemoteRemovalNotice> buildRemoteRemovalNotices(const QList<RemoteDeleteModelData>& doneRemote,
                                                     const QSet<QString>& seen,
                                                     const QList<SongModelData>& songs,
                                                     const QList<LibraryTrashReceiptRow>& receipts,
                                                     const QHash<QString, QString>& deviceNames);

QString remoteNoticeId(const QString& contentId, qint64 trashedAt);

// The notices of removals ordered elsewhere, recomputed from the tables, and
// what the person does about them. Each call is one task of the backup
// runner, which queues them one after another.
class RemoteRemovalNotices : public QObject {
  Q_OBJECT

 public:
  struct Services {
    SettingsStore settings;
    std::function<std::optional<QString>()> signedInUserId;
    std::function<Task<QList<RemoteDeleteModelData>>()> deleteRequests;
    const SongLookup* songs = nullptr;
    // The Trash receipts of reason "remote_order".
    std::function<Task<QList<LibraryTrashReceiptRow>>()> remoteOrderReceipts;
    // Any failure gives an empty map.
    std::function<Task<QHash<QString, QString>>()> accountDeviceNames;
    // Puts the receipts' files back and adopts them; answers how many came back.
    std::function<Task<int>(QList<qint64> receiptIds)> restoreNoticeReceipts;
    // Brings the library in line with the account's catalogue again, so the
    // songs of the files that came back find their account entries.
    std::function<Task<void>()> applyRemoteCatalog;
  };

  explicit RemoteRemovalNotices(Services services, QObject* parent = nullptr)
      : QObject(parent), services_(std::move(services)) {}

  const QList<RemoteRemovalNotice>& current() const { return notices_; }
  void publish(QList<RemoteRemovalNotice> notices);

  // Does nothing while nobody is signed in.
  Task<void> refreshRemoteRemovalNotices();
  // The first read of a missing or unreadable list takes every done row as
  // seen, so removals from before it never raise a notice.
  Task<QSet<QString>> seenRemoteNotices(QList<RemoteDeleteModelData> doneRemote);
  // Adds the ids to the seen list; an unreadable list is replaced.
  Task<void> markRemoteNoticeSeen(QStringList noticeIds);

  // The notice's two actions.
  Task<void> dismissNotice(RemoteRemovalNotice notice);
  Task<int> restoreNotice(RemoteRemovalNotice notice);

 Q_SIGNALS:
  void changed(const QList<velodia::RemoteRemovalNotice>& notices);

 private:
  Task<void> writeSeen(QStringList ids);

  Services services_;
  QList<RemoteRemovalNotice> notices_;
};

}  // namespace velodia
