/*
 * Decides whether a song without a local file can be fetched into the app folder, fetches it, and
 * queues downloads ahead of playback. The gate turns away songs that have a file, asks the roots
 * whether the folder is available, and then hands over to the fetcher, which checks account,
 * format and network through its host. Refusals come back as SongFetch values, and the folder is
 * asked about again at each step because it can vanish between a check and the fetch that follows.
 */
#include "app/library/app_folder_fetch_gate.h"

#include "app/core/log.h"
#include "app/library/app_folder.h"
#include "app/library/file_adopter.h"

namespace velodia {

// The tests that need no waiting come first, so a song with no contentId or an unsupported format
// never costs a network read. `online_` changes only when a check gets as far as that read, so it
// holds the last state seen, not a live one.
Task<SongFetch> AccountSongFetcher::checkSongFetch(SongModelData song) {
  const std::optional<QString> user = host_->signedInUserId();
  if (!user || !song.contentId) co_return SongFetch::failed;
  if (!supportedAudioExtensions().contains(song.format.toLower())) co_return SongFetch::unsupportedFormat;
  Task<NetworkState> networkTask = host_->readNetworkState();
  const NetworkState network = co_await networkTask;
  online_ = network != NetworkState::none;
  if (network == NetworkState::none) co_return SongFetch::offline;
  if (network == NetworkState::metered) {
    // Only a metered network consults the user's setting; an unmetered one goes straight to ready.
    Task<bool> allowedTask = host_->playOnMobileData(*user);
    if (!co_await allowedTask) co_return SongFetch::needsMobileData;
  }
  co_return SongFetch::ready;
}

Task<SongFetch> AccountSongFetcher::fetchSong(SongModelData song) {
  if (!host_->signedInUserId()) co_return SongFetch::failed;
  Task<SongDownload> download = host_->downloadSong(song.id);
  const SongDownload answer = co_await download;
  // The download has just found the network gone, so the host is told to look again; the answer
  // stays offline either way.
  if (answer == SongDownload::offline) host_->refreshNetworkState();
  if (answer == SongDownload::done) co_return SongFetch::ready;
  co_return answer == SongDownload::offline ? SongFetch::offline : SongFetch::failed;
}

Task<void> AccountSongFetcher::prefetchSongs(QList<SongModelData> songs) {
  try {
    if (!host_->inForeground() && !prefetchInBackground) co_return;
    QList<qint64> ready;
    for (const SongModelData& song : songs) {
      Task<SongFetch> check = checkSongFetch(song);
      if (co_await check == SongFetch::ready) ready.append(song.id);
    }
    // The user may have signed out during the checks above, so the account is asked once more. The
    // new queue replaces the old one even when `ready` is empty.
    if (host_->signedInUserId()) host_->replaceDownloadQueue(ready);
  } catch (...) {
    // A prefetch is a hint; the player asks again when it needs the song.
  }
}

// A failed read counts as an unavailable folder: it is logged and falls through to false, so
// callers need no handler for it.
Task<bool> AppFolderFetchGate::appFolderAvailable() {
  try {
    Task<std::optional<LibraryRootRow>> rootTask = roots_->appFolderRoot();
    const std::optional<LibraryRootRow> root = co_await rootTask;
    co_return root && root->available;
  } catch (...) {
    logLine(QStringLiteral("nuvem"),
            QStringLiteral("a pasta do Velodia não foi lida: ") + errorTypeName(std::current_exception()));
  }
  co_return false;
}

Task<SongFetch> AppFolderFetchGate::checkFetch(SongModelData song) {
  if (song.hasFile) co_return SongFetch::failed;
  Task<bool> available = appFolderAvailable();
  if (!co_await available) co_return SongFetch::failed;
  Task<SongFetch> check = fetcher_->checkSongFetch(song);
  co_return co_await check;
}

Task<SongFetch> AppFolderFetchGate::fetch(SongModelData song) {
  if (song.hasFile) co_return SongFetch::failed;
  Task<bool> available = appFolderAvailable();
  if (!co_await available) co_return SongFetch::failed;
  Task<SongFetch> fetched = fetcher_->fetchSong(song);
  co_return co_await fetched;
}

Task<void> AppFolderFetchGate::prefetch(QList<SongModelData> songs) {
  QList<SongModelData> missing;
  for (const SongModelData& song : songs)
    if (!song.hasFile) missing.append(song);
  if (missing.isEmpty()) co_return;
  Task<bool> available = appFolderAvailable();
  if (!co_await available) co_return;
  if (!fetcher_->signedIn()) co_return;
  // Not awaited: the player goes on while the queue fills.
  fetcher_->prefetchSongs(missing);
}

}  // namespace velodia
