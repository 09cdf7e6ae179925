#pragma once

#include "app/cloud/media/delete_judging.h"
#include "app/cloud/media/delete_pass_plan.h"
#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/exclusive_runner.h"
#include "app/core/task.h"
#include "app/platform/settings_store.h"
#include "app/storage/play_count_tables.h"
#include "app/storage/song_model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class AppDatabase;
class CatalogClient;
class Clock;
class ComputerBackupOptionsStore;
class SongFiles;
struct BackupEngineHeadJob;

struct DeletePassResult {
  int removed = 0;  // local files moved to the Trash

  bool operator==(const DeletePassResult&) const = default;
};

// The songs a remote brake holds back, by the device that ordered them.
struct BrakeGroup {
  std::optional<QString> deviceName;
  QStringList contentIds;
  QList<qint64> songIds;

  bool operator==(const BrakeGroup&) const = default;
};

// What the notices panel shows of deletions; published at the end of a pass.
struct RemoteDeleteNotices {
  QList<BrakeGroup> brakeGroups;
  QList<qint64> trashedHere;
  QList<qint64> deletedHere;
  bool backupDeleted = false;

  bool isEmpty() const {
    return brakeGroups.isEmpty() && trashedHere.isEmpty() && deletedHere.isEmpty() && !backupDeleted;
  }
  bool operator==(const RemoteDeleteNotices&) const = default;
};

class RemoteDeleteNoticesValue : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  const RemoteDeleteNotices& current() const { return notices_; }
  void publish(RemoteDeleteNotices notices) {
    if (notices == notices_) return;
    notices_ = std::move(notices);
    Q_EMIT changed(notices_);
  }

 Q_SIGNALS:
  void changed(const velodia::RemoteDeleteNotices& notices);

 private:
  RemoteDeleteNotices notices_;
};

// The delete pass and the approvals: follows deletions made on other devices
// (and finishes this computer's own) on the local files, one pass at a time.
// UI thread only.
class BackupEngine : public QObject {
  Q_OBJECT

 public:
  struct Services {
    AppDatabase* database = nullptr;
    CatalogClient* catalog = nullptr;
    Clock* clock = nullptr;
    SettingsStore settings;
    ComputerBackupOptionsStore* computerOptions = nullptr;
    SongFiles* songFiles = nullptr;
    std::function<std::optional<QString>()> signedInUserId;
    std::function<bool()> isAppInForeground;
    // The original's size in the account's store; none when it is not there.
    std::function<Task<std::optional<qint64>>(QString contentId)> headCloudObjectSize;
    // Any failure gives an empty map.
    std::function<Task<QHash<QString, QString>>()> accountDeviceNames;
    // Completes once the player no longer holds the songs.
    std::function<Task<void>(QSet<qint64> songIds)> removeSongsFromQueue;
    // Moves every file of the song's key to the system Trash, with a receipt
    // "remote_order" for each.
    std::function<Task<void>(QString fileName)> trashSongFiles;
    // The file keys of Trash receipts "remote_order" not restored. A song
    // whose files are gone and whose key is among them went on an order that
    // a pass stopped before recording (optional).
    std::function<Task<QSet<QString>>()> remoteOrderTrashedKeys;
    QString artworkFolder;
    QString downloadsFolder;
  };

  explicit BackupEngine(Services services, QObject* parent = nullptr);
  ~BackupEngine() override;

  const Services& services() const { return services_; }
  ExclusiveRunner& runner() { return runner_; }
  RemoteDeleteNoticesValue& notices() { return notices_; }
  bool hasOpenRequests() const { return hasOpenRequests_; }

  // The delete pass through the engine's runner; a pass asked for while one
  // runs follows it. Failures are logged and give 0.
  Task<DeletePassResult> runBackupPass(std::optional<ExclusiveRun> inside = std::nullopt);
  // Publishes the notices from the tables without a pass (on binding).
  Task<void> publishNoticesFromTables();
  // On unbinding.
  void publishEmptyNotices() { notices_.publish(RemoteDeleteNotices{}); }

  // The person chose to delete these songs here: their requests go approved
  // and a pass runs at once, inside the runner.
  Task<DeletePassResult> approveRemoteDelete(QStringList contentIds);
  // Songs deleted from the account go up again; answers the rows queued.
  Task<int> requeueSongsForBackup(QList<qint64> songIds);

  // Deletes every full-size artwork file whose key no song with its file
  // uses; the thumbnails stay.
  Task<void> pruneUnusedArtwork();

  // Every request, in table order; rows whose origin or state names no value
  // are skipped.
  Task<QList<RemoteDeleteModelData>> loadDeleteApprovals();

  // Artwork written this recently is kept even when no song uses it yet: an
  // adoption may have written it and not yet committed its song.
  static constexpr qint64 kArtworkKeepMs = 10 * 60 * 1000;
  static constexpr int kHeadWorkers = 4;

 private:
  Task<DeletePassResult> runDeletePass(ExclusiveRun run);
  Task<DeletePassResult> deletePassBody(ExclusiveRun run);
  Task<DeletePassFacts> readDeletePassFacts(DeleteCandidates collected);
  // Moves the songs' files to the Trash, each recorded with its request; the
  // number moved.
  Task<int> trashRemovals(DeleteRemovals removals);
  // Stale partial downloads and old finished requests go; answers the requests left.
  Task<QList<RemoteDeleteModelData>> tidyAfterPass(QList<SongModelData> songs, qint64 nowMs);
  Task<void> checkCloudCopies(std::shared_ptr<BackupEngineHeadJob> job, QList<DeleteCandidate> candidates);
  // The song without its file and its request done, in one transaction.
  Task<void> recordSongTrashed(qint64 songId, RemoteDeleteModelData request);
  Task<void> publishFromTables();
  Task<void> publishDeleteNotices(QList<SongModelData> songs, QList<RemoteDeleteModelData> requests);
  // `songs` (the songs of the contents `read`) and the songs of whatever else
  // the notices of `requests` and the catalogue name, in ascending id.
  Task<QList<SongModelData>> withNoticeSongs(QList<SongModelData> songs, QStringList read,
                                             QList<RemoteDeleteModelData> requests);
  Task<DeletePassResult> approveInside(QStringList contentIds, ExclusiveRun run);
  std::optional<QString> boundUser() const;

  Services services_;
  ExclusiveRunner runner_;
  RemoteDeleteNoticesValue notices_;
  bool hasOpenRequests_ = true;
  QHash<QString, QString> deviceNames_;
};

namespace seam {
class NativeWindow;
}

// True when the main window is visible and the application is active or
// inactive (not hidden or suspended); false without a window or a GUI
// application.
bool isAppInForeground(bool windowVisible, std::optional<int> applicationState);
bool isAppInForeground(const seam::NativeWindow* mainWindow);

}  // namespace velodia
