/*
 * Decides whether the before-start question is due, gathers the numbers its dialog shows and
 * stores the answer. A run goes from the due check to the summary, the saved folder exclusions and
 * the dialog, and looks at the window again after each of the first three waits. The answer is
 * then written in a fixed order, with the mark that the question was dealt with coming last. A
 * process-wide flag, held by a guard for the length of the run, keeps a second run from starting.
 */
#include "app/ui/account/before_start_flow.h"

#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/media_downloader.h"
#include "app/core/log.h"

#include <QPointer>

namespace velodia {

namespace {
// Shared by all BeforeStartFlow objects in the process, so a flow on one window also holds back a
// flow on another.
bool beforeStartRunningNow = false;
}  // namespace

// Clears the process-wide flag however the flow ends, also when its window
// goes and the flow is dropped.
struct BeforeStartRunningGuard {
  BeforeStartRunningGuard() { beforeStartRunningNow = true; }
  ~BeforeStartRunningGuard() { beforeStartRunningNow = false; }
  // Copying is ruled out because a copy's destructor would clear the flag while the first guard is
  // still alive.
  BeforeStartRunningGuard(const BeforeStartRunningGuard&) = delete;
  BeforeStartRunningGuard& operator=(const BeforeStartRunningGuard&) = delete;
};

QList<BeforeStartFolder> beforeStartFolders(const QList<SongModelData>& songs,
                                            const QList<LibraryRoot>& roots,
                                            const QHash<QString, QSet<QString>>& rootsOfKey) {
  // Songs are counted by root id first and put in root order afterwards. A 5 MB song held by two
  // roots adds one song and 5 MB to both, so the folders' totals can add up to more than the
  // library.
  QHash<QString, BeforeStartFolder> byRoot;
  for (const SongModelData& song : songs) {
    if (!song.hasFile || song.fromAccount) continue;
    for (const QString& rootId : rootsOfKey.value(song.fileName)) {
      BeforeStartFolder& folder = byRoot[rootId];
      folder.songCount += 1;
      folder.bytes += song.sizeBytes;
    }
  }
  QList<BeforeStartFolder> out;
  for (const LibraryRoot& root : roots) {
    // A root without counted songs gets a zero entry, so the result has one folder per root.
    // Counts for an id that isn't in `roots` are left out.
    BeforeStartFolder folder = byRoot.value(root.id);
    folder.root = root;
    out.append(folder);
  }
  return out;
}

AccountDownloadSummary accountDownloadSummaryOf(const QList<SongModelData>& songs,
                                                std::optional<MediaUsage> usage,
                                                std::optional<qint64> freeDiskBytes) {
  AccountDownloadSummary out;
  for (const SongModelData& song : songs)
    if (MediaDownloader::isDownloadable(song)) {
      out.songCount += 1;
      out.bytes += song.sizeBytes;
    }
  // Usage and free space pass through as given: a missing value stays missing and doesn't become
  // zero.
  out.usage = std::move(usage);
  out.freeDiskBytes = freeDiskBytes;
  return out;
}

bool BeforeStartFlow::running() {
  return beforeStartRunningNow;
}

// Conditions that need no waiting come first, then the stored mark, then the settings. Asking can
// also write: when backup is already on, the question is marked as done, so later calls stop at
// that mark.
Task<bool> BeforeStartFlow::isBeforeStartDue() {
  const std::optional<QString> owner = services_.owner->ownerId();
  if (!owner || services_.backup->binding() != BackupBinding::bound) co_return false;
  // The reference is used only before the first wait, while the current status can't be replaced
  // under it.
  const BackupStatus& status = services_.uploadStatus->current();
  if (!status.usage || status.mediaNotAllowed) co_return false;
  Task<bool> doneTask = services_.backupSettings->isBackupIntroDone(*owner);
  const bool done = co_await doneTask;
  if (done) co_return false;
  Task<BackupSettings> settingsTask = services_.backupSettings->readBackupSettings(owner);
  const BackupSettings settings = co_await settingsTask;
  if (!settings.enabled) co_return true;
  // Backup already on: the choice was made elsewhere.
  Task<void> mark = services_.backupSettings->writeBackupIntroDone(*owner);
  co_await mark;
  co_return false;
}

Task<BeforeStartSummary> BeforeStartFlow::buildBeforeStartSummary() {
  // Every song: the summary adds up each folder's songs and all the account's songs to download.
  Task<QList<SongModelData>> songsTask = services_.allSongs();
  const QList<SongModelData> songs = co_await songsTask;
  BeforeStartSummary summary;
  // Both are read after the wait for the songs and with no wait between them, so the roots and the
  // key map belong to the same moment.
  summary.folders = beforeStartFolders(songs, services_.roots(), services_.rootsOfKey());
  Task<std::optional<qint64>> freeTask = services_.readFreeDiskBytes();
  const std::optional<qint64> freeBytes = co_await freeTask;
  summary.download = accountDownloadSummaryOf(songs, services_.uploadStatus->current().usage, freeBytes);
  co_return summary;
}

// Without an owner there is nothing to mark, and a finished task is returned.
Task<void> BeforeStartFlow::markBeforeStartSeen() {
  const std::optional<QString> owner = services_.owner->ownerId();
  if (!owner) return readyTask();
  return services_.backupSettings->writeBackupIntroDone(*owner);
}

Task<void> BeforeStartFlow::runBeforeStartFlow(QWidget* context) {
  if (beforeStartRunningNow) co_return;
  co_await bindTo(context);
  const BeforeStartRunningGuard guard;
  // Becomes null when the widget is destroyed, which is how the checks after the waits below
  // notice that the window has gone.
  QPointer<QWidget> window(context);
  try {
    Task<bool> dueTask = isBeforeStartDue();
    const bool due = co_await dueTask;
    if (!due || !window) co_return;
    Task<BeforeStartSummary> summaryTask = buildBeforeStartSummary();
    const BeforeStartSummary summary = co_await summaryTask;
    if (!window) co_return;
    // Has to finish before excludedRoots() is read below, as that call gives the dialog its
    // starting exclusions without waiting.
    Task<void> options = services_.computerOptions->loadComputerBackupOptions();
    co_await options;
    if (!window) co_return;
    Task<std::optional<BeforeStartAnswer>> answerTask =
        services_.showDialog(window, summary, services_.computerOptions->excludedRoots());
    const std::optional<BeforeStartAnswer> answer = co_await answerTask;
    // Signed out meanwhile: the answer belongs to no account.
    const std::optional<QString> owner = services_.owner->ownerId();
    if (!owner) co_return;
    // A dismissed dialog counts as seen: the mark is written, while backup and the exclusions stay
    // as they were.
    if (!answer) {
      Task<void> seen = markBeforeStartSeen();
      co_await seen;
      co_return;
    }
    bool downloadAll = answer->downloadAll;
    if (downloadAll && window) {
      Task<bool> folderTask = services_.ensureAppFolder(window);
      // Failing to get a folder only turns the full download off; backup is still switched on
      // below.
      downloadAll = co_await folderTask;
    }
    // The exclusions are stored before backup is turned on, so they are in place by the time it is
    // enabled.
    Task<void> excluded = services_.computerOptions->saveExcludedRoots(answer->excludedRootIds);
    co_await excluded;
    // The stored settings are read and two fields changed, so the account's other choices survive
    // the write.
    Task<BackupSettings> settingsTask = services_.backupSettings->readBackupSettings(owner);
    BackupSettings settings = co_await settingsTask;
    settings.enabled = true;
    settings.downloadAll = downloadAll;
    Task<void> update = services_.backup->updateBackupSettings(settings);
    co_await update;
    // Marked last: if a write above throws, the question isn't marked as done by this run.
    Task<void> mark = services_.backupSettings->writeBackupIntroDone(*owner);
    co_await mark;
  } catch (...) {
    logLine(QStringLiteral("conta"),
            QStringLiteral("o Antes de começar falhou: ") + errorTypeName(std::current_exception()));
  }
}

}  // namespace velodia
