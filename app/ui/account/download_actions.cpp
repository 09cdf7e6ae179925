/*
 * Runs the two downloads a user can start, for a selection and for everything, and holds the
 * checks they share. Both look for downloadable songs first, then make sure of the app's folder,
 * then of the disk space, and stop at the first check that fails. The network is read just before
 * queueing and doesn't stop it: it only decides which toast is shown. The window is checked again
 * after the waits that lead up to the network check, since it can close during any of them.
 */
#include "app/ui/account/download_actions.h"

#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/media_downloader.h"
#include "app/messages/byte_size.h"
#include "app/messages/localization_scope.h"
#include "app/platform/native_bridges_disk.h"
#include "app/ui/account/account_actions.h"
#include "kits/harbeck/hb_toaster.h"

#include <QPointer>
#include <QSet>

namespace velodia {

DownloadActions::DownloadActions(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// `block` changes the wording alone: with a reason to wait, the toast says the songs will download
// on connection, otherwise that they are downloading.
void DownloadActions::toastQueued(QWidget* context, int queued, const std::optional<BackupWait>& block) {
  if (!context || !services_.toaster) return;
  const AccountTexts texts = accountTextsOf(context);
  services_.toaster->showToast(context, block ? texts.core->songsWillDownloadOnConnection(queued)
                                              : texts.core->downloadingSongs(queued));
}

// Asks for the rows anew and filters them, so the result can be shorter than `songIds`, or empty,
// and callers have to handle that.
Task<QList<SongModelData>> DownloadActions::downloadCandidates(QList<qint64> songIds) {
  Task<QList<SongModelData>> rowsTask = services_.songs->songsByIds(songIds);
  const QList<SongModelData> rows = co_await rowsTask;
  QList<SongModelData> out;
  for (const SongModelData& song : rows)
    if (MediaDownloader::isDownloadable(song)) out.append(song);
  co_return out;
}

Task<std::optional<BackupWait>> DownloadActions::downloadNetworkBlock() {
  const std::optional<QString> owner = services_.owner->ownerId();
  // With no owner there are no settings to read, so the answer is offline without looking at the
  // network.
  if (!owner) co_return BackupWait::offline;
  Task<BackupSettings> settingsTask = services_.backupSettings->readBackupSettings(owner);
  const BackupSettings settings = co_await settingsTask;
  Task<BackupNetwork> networkTask = services_.readNetworkState();
  const BackupNetwork network = co_await networkTask;
  co_return networkBlockReason(network, settings);
}

// True only when the app's folder exists and is available. A folder that is set but unavailable
// gives an error toast and no offer to choose another; the question is asked only when no folder
// is set.
Task<bool> DownloadActions::ensureAppFolder(QWidget* context) {
  co_await bindTo(context);
  QPointer<QWidget> window(context);
  Task<std::optional<LibraryRoot>> rootTask = services_.appFolderRoot();
  const std::optional<LibraryRoot> root = co_await rootTask;
  if (!window) co_return false;
  const AccountTexts texts = accountTextsOf(window);
  if (root) {
    if (root->available) co_return true;
    if (services_.toaster)
      services_.toaster->showToast(window, texts.app->appFolderUnavailableNothingDownloaded(),
                                   harbeck::HbToastKind::error);
    co_return false;
  }
  Task<bool> askTask =
      confirmDialog(window, texts.app->chooseFolderEllipsis(), texts.app->accountSongsDownloadedToAppFolder(),
                    texts.app->whereShouldDownloadsGo());
  const bool choose = co_await askTask;
  if (!choose || !window) co_return false;
  Task<std::optional<LibraryRoot>> chosenTask = services_.chooseAppFolder(window);
  const std::optional<LibraryRoot> chosen = co_await chosenTask;
  // Closing the chooser without a folder and choosing one that is unavailable both count as no.
  co_return chosen && chosen->available;
}

// The answer doesn't depend on the window: if that is gone, the toast is left out and too little
// space still gives false.
Task<bool> DownloadActions::checkFreeSpaceForDownload(QWidget* context, qint64 bytes) {
  co_await bindTo(context);
  QPointer<QWidget> window(context);
  Task<std::optional<qint64>> freeTask = services_.readFreeDiskBytes();
  const std::optional<qint64> freeBytes = co_await freeTask;
  const qint64 missing = bytesMissingForSize(bytes, freeBytes);
  // Less than one missing byte means the songs fit. The toast below names the missing amount, not
  // the size of the whole download.
  if (missing < 1) co_return true;
  if (window && services_.toaster) {
    const AccountTexts texts = accountTextsOf(window);
    services_.toaster->showToast(window,
                                 texts.app->notEnoughSpaceOnFolderDisk(formatByteSize(missing, *texts.core)),
                                 harbeck::HbToastKind::error);
  }
  co_return false;
}

Task<void> DownloadActions::downloadSelectionAction(QWidget* context, QList<qint64> songIds) {
  co_await bindTo(context);
  QPointer<QWidget> window(context);
  Task<QList<SongModelData>> candidatesTask = downloadCandidates(songIds);
  const QList<SongModelData> candidates = co_await candidatesTask;
  if (!window) co_return;
  // Tested before the folder, so nobody is asked to choose one when there is nothing to put in it.
  if (candidates.isEmpty()) {
    if (services_.toaster)
      services_.toaster->showToast(window, accountTextsOf(window).app->nothingToDownloadAlreadyHere());
    co_return;
  }
  Task<bool> folderTask = ensureAppFolder(window);
  const bool folder = co_await folderTask;
  if (!folder || !window) co_return;
  // The total and the ids come from the same pass, so the space check covers exactly the songs
  // that are queued. Songs of 4, 5 and 6 MB give three ids and a total of 15 MB.
  qint64 total = 0;
  QList<qint64> ids;
  for (const SongModelData& song : candidates) {
    total += song.sizeBytes;
    ids.append(song.id);
  }
  Task<bool> spaceTask = checkFreeSpaceForDownload(window, total);
  const bool space = co_await spaceTask;
  if (!space || !window) co_return;
  // Read before queueing but not used to stop it: the songs are queued even when the network holds
  // them back.
  Task<std::optional<BackupWait>> blockTask = downloadNetworkBlock();
  const std::optional<BackupWait> block = co_await blockTask;
  Task<int> queueTask = services_.downloads->queueDownloads(ids);
  const int queued = co_await queueTask;
  // The window may be null by now; toastQueued then shows nothing.
  toastQueued(window, queued, block);
}

// Unlike a selection, this asks for confirmation first, with the number of songs and their size,
// because the user hasn't seen which songs are meant.
Task<void> DownloadActions::downloadAllAction(QWidget* context) {
  co_await bindTo(context);
  QPointer<QWidget> window(context);
  // Every song: any of them may be one of the account's this computer lacks.
  Task<QList<SongModelData>> rowsTask = services_.allSongs();
  const QList<SongModelData> rows = co_await rowsTask;
  if (!window) co_return;
  int count = 0;
  qint64 total = 0;
  for (const SongModelData& song : rows)
    if (MediaDownloader::isDownloadable(song)) {
      ++count;
      total += song.sizeBytes;
    }
  AccountTexts texts = accountTextsOf(window);
  // Leaving here keeps the confirmation from offering a download of zero songs.
  if (count == 0) {
    if (services_.toaster) services_.toaster->showToast(window, texts.app->nothingToDownloadAlreadyHere());
    co_return;
  }
  Task<bool> askTask =
      confirmDialog(window, texts.app->download(),
                    texts.app->accountSongsNotOnThisComputer(count, formatByteSize(total, *texts.core)),
                    texts.app->downloadEverythingToThisComputer());
  const bool confirmed = co_await askTask;
  if (!confirmed || !window) co_return;
  Task<bool> folderTask = ensureAppFolder(window);
  const bool folder = co_await folderTask;
  if (!folder || !window) co_return;
  // Uses the total the user confirmed; the rows aren't read again after the dialog.
  Task<bool> spaceTask = checkFreeSpaceForDownload(window, total);
  const bool space = co_await spaceTask;
  if (!space || !window) co_return;
  Task<std::optional<BackupWait>> blockTask = downloadNetworkBlock();
  const std::optional<BackupWait> block = co_await blockTask;
  // No ids are passed on, so the backup port settles what is queued. The toast therefore shows the
  // number it returns and not `count`.
  Task<int> queueTask = services_.backup->resumeBackupAndDownloadAll();
  const int queued = co_await queueTask;
  toastQueued(window, queued, block);
}

}  // namespace velodia
