#pragma once

#include "app/cloud/account/account_flow_ports.h"
#include "app/cloud/media/backup_records.h"
#include "app/core/task.h"
#include "app/library/library_root.h"
#include "app/storage/song_model.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace velodia {

class BackupSettingsStore;
class ComputerBackupOptionsStore;

struct BeforeStartFolder {
  LibraryRoot root;
  int songCount = 0;
  qint64 bytes = 0;
  bool operator==(const BeforeStartFolder&) const = default;
};

struct AccountDownloadSummary {
  int songCount = 0;  // the account's songs that could be downloaded
  qint64 bytes = 0;
  std::optional<MediaUsage> usage;
  std::optional<qint64> freeDiskBytes;
  bool operator==(const AccountDownloadSummary&) const = default;
};

struct BeforeStartSummary {
  QList<BeforeStartFolder> folders;  // in the import service's root order
  AccountDownloadSummary download;
  bool operator==(const BeforeStartSummary&) const = default;
};

struct BeforeStartAnswer {
  bool downloadAll = false;
  QSet<QString> excludedRootIds;
};

// Each marked folder's local songs and their bytes: a song counts for every
// root that holds its file; songs from the account and songs without a file
// count nowhere.
QList<BeforeStartFolder> beforeStartFolders(const QList<SongModelData>& songs,
                                            const QList<LibraryRoot>& roots,
                                            const QHash<QString, QSet<QString>>& rootsOfKey);
AccountDownloadSummary accountDownloadSummaryOf(const QList<SongModelData>& songs,
                                                std::optional<MediaUsage> usage,
                                                std::optional<qint64> freeDiskBytes);

// Asks once per account, when its library is first bound here and backup is
// not on for it, which folders go to the account and whether everything of
// the account comes down to this computer; then writes what the answer means.
class BeforeStartFlow {
 public:
  struct Services {
    BackupOwnerHolder* owner = nullptr;  // the account the cloud features work for
    AccountBackupPort* backup = nullptr;
    BackupStatusValue* uploadStatus = nullptr;
    BackupSettingsStore* backupSettings = nullptr;
    ComputerBackupOptionsStore* computerOptions = nullptr;
    // The song rows, the import service's roots in order and, by file key,
    // the roots holding that file.
    std::function<Task<QList<SongModelData>>()> allSongs;
    std::function<QList<LibraryRoot>()> roots;
    std::function<QHash<QString, QSet<QString>>()> rootsOfKey;
    std::function<Task<std::optional<qint64>>()> readFreeDiskBytes;
    // The before-start dialog: the answer of its primary button, none from
    // its secondary button or when dismissed.
    std::function<Task<std::optional<BeforeStartAnswer>>(QWidget*, BeforeStartSummary, QSet<QString>)>
        showDialog;
    // The download actions' check of the app's folder.
    std::function<Task<bool>(QWidget*)> ensureAppFolder;
  };

  explicit BeforeStartFlow(Services services) : services_(std::move(services)) {}

  // Failures are logged and swallowed; a window gone at a check ends the
  // flow without writing.
  Task<void> runBeforeStartFlow(QWidget* context);
  Task<bool> isBeforeStartDue();
  Task<BeforeStartSummary> buildBeforeStartSummary();
  Task<void> markBeforeStartSeen();
  // Whether a flow is running in this process.
  static bool running();

 private:
  Services services_;
};

}  // namespace velodia
