#pragma once

#include "app/cloud/account/account_flow_ports.h"
#include "app/cloud/media/backup_records.h"
#include "app/core/task.h"
#include "app/library/library_root.h"
#include "app/model/song_lookup.h"
#include "app/storage/song_model.h"

#include <QList>
#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {
class HbToaster;
}

namespace velodia {

class BackupSettingsStore;

// Downloading the account's songs to this computer from a window: the
// selected ones or everything. Each flow is bound to its window and ends
// quietly once that is gone after a wait. Refusals are told with toasts;
// other failures reach the caller.
class DownloadActions : public QObject {
  Q_OBJECT
 public:
  struct Services {
    AccountDownloadPort* downloads = nullptr;
    AccountBackupPort* backup = nullptr;
    BackupOwnerHolder* owner = nullptr;  // the account the cloud features work for
    BackupSettingsStore* backupSettings = nullptr;
    harbeck::HbToaster* toaster = nullptr;
    // Every song row, in library order (what "download everything" counts).
    std::function<Task<QList<SongModelData>>()> allSongs;
    const SongLookup* songs = nullptr;
    std::function<Task<std::optional<LibraryRoot>>()> appFolderRoot;
    // Lets the user choose the app's folder; the root it became, or none.
    std::function<Task<std::optional<LibraryRoot>>(QWidget*)> chooseAppFolder;
    // Free bytes of the app folder's disk; none when they cannot be read.
    std::function<Task<std::optional<qint64>>()> readFreeDiskBytes;
    std::function<Task<BackupNetwork>()> readNetworkState;
  };

  explicit DownloadActions(Services services, QObject* parent = nullptr);

  Task<void> downloadSelectionAction(QWidget* context, QList<qint64> songIds);
  Task<void> downloadAllAction(QWidget* context);
  // True when the app's folder exists and is available, after asking the
  // user to choose it when there is none.
  Task<bool> ensureAppFolder(QWidget* context);
  Task<bool> checkFreeSpaceForDownload(QWidget* context, qint64 bytes);
  // Why the network holds downloads back now, none when it does not.
  Task<std::optional<BackupWait>> downloadNetworkBlock();
  // The downloadable songs among the ids, in library order.
  Task<QList<SongModelData>> downloadCandidates(QList<qint64> songIds);

 private:
  void toastQueued(QWidget* context, int queued, const std::optional<BackupWait>& block);

  Services services_;
};

}  // namespace velodia
