#pragma once

#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/transfer_queue.h"
#include "app/core/clock.h"
#include "app/core/task.h"
#include "app/storage/song_model.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class AppDatabase;
class SongDownloads;
enum class DownloadOutcome;

struct DownloadQueueState {
  bool active = false;
  int queued = 0;  // download rows not in state failed
  std::optional<BackupWait> wait;
  bool operator==(const DownloadQueueState&) const = default;
};

// Brings the account's songs onto this computer in the background: the rows
// of direction down, five at a time, within the disk, network and retry
// limits. Kicks during a run only ask for another loop.
class MediaDownloader : public QObject {
  Q_OBJECT

 public:
  struct Services {
    AppDatabase* database = nullptr;
    SongDownloads* downloader = nullptr;
    TransferQueue* queue = nullptr;
    BackupSettingsStore* settings = nullptr;
    BackupOwnerHolder* owner = nullptr;
    Clock* clock = nullptr;
    std::function<Task<BackupNetwork>()> readNetworkState;
    // Free bytes of the library's own volume; none when unknown.
    std::function<Task<std::optional<qint64>>()> readFreeDiskBytes;
  };

  static constexpr int kWorkers = 5;
  static constexpr int kWorkersWhilePlaying = 3;
  static constexpr int kDueRowLimit = 50;
  static constexpr qint64 kWaitRetryMs = 60'000;
  static constexpr qint64 kReserveBytes = 2'000'000'000;
  static constexpr qint64 kUserPriorityBase = qint64(1) << 62;
  static constexpr qint64 kFavouritePriority = qint64(1) << 40;

  explicit MediaDownloader(Services services, QObject* parent = nullptr);

  void kickDownloads();
  Task<void> stopDownloads();
  // The rows queued for the songs that can be downloaded.
  Task<int> requestDownloads(QList<qint64> songIds);
  Task<void> planDownloadAll(BackupSettings settings);

  static bool isPlayableFormat(const QString& format);
  static bool isDownloadable(const SongModelData& song);
  // Eligible rows that are due, by priority, at most 50.
  static QList<TransferRow> dueRows(const QList<TransferRow>& rows, qint64 nowMs, bool userOnly);

  const DownloadQueueState& state() const { return state_; }
  bool playbackBusy() const { return playbackBusy_; }
  void setPlaybackBusy(bool busy);
  bool isRunning() const { return running_; }
  bool retryArmed() const { return retryTimer_ != nullptr; }

 Q_SIGNALS:
  void stateChanged(const velodia::DownloadQueueState& state);
  void playbackBusyChanged(bool busy);

 private:
  struct Batch;

  Task<void> run();
  Task<void> pass();
  Task<bool> batch(QList<TransferRow> rows);
  Task<void> worker(int number, std::shared_ptr<Batch> batch);
  Task<std::optional<DownloadOutcome>> downloadRow(TransferRow row);
  Task<void> failRow(TransferRow row, QString reasonText);
  Task<void> publishState(bool active);
  void publish(DownloadQueueState state);
  void schedule(qint64 delayMs);
  bool hasOwner() const { return services_.owner->ownerId().has_value(); }

  Services services_;
  DownloadQueueState state_;
  bool playbackBusy_ = false;
  bool running_ = false;
  std::optional<Task<void>> currentRun_;
  std::unique_ptr<Timer> retryTimer_;
  bool again_ = false;
  bool stopped_ = false;
  bool clearStoppedAtRunEnd_ = false;
  bool diskFull_ = false;
  bool cancelBatch_ = false;
  std::optional<BackupWait> wait_;
};

}  // namespace velodia
