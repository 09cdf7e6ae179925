/*
 * Answers playback's questions about songs that have no local file and starts their downloads. The
 * fetcher looks up a song's row by id and hands it to the gate, which sits in front of the account
 * fetcher; the host below supplies that fetcher with network state, settings and downloads. Errors
 * are softened on the way: a missing row becomes a failed fetch, and a download that throws
 * becomes a plain outcome.
 */
#include "app/cloud/media/song_fetcher_host.h"

#include "app/cloud/account/network_state.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/media_downloader.h"
#include "app/cloud/media/prefetch_queue.h"
#include "app/core/log.h"

namespace velodia {

Task<NetworkState> DownloaderFetcherHost::readNetworkState() {
  try {
    Task<NetworkKind> reading = services_.network->readNetworkState();
    const NetworkKind kind = co_await reading;
    switch (kind) {
      case NetworkKind::none: co_return NetworkState::none;
      case NetworkKind::metered: co_return NetworkState::metered;
      case NetworkKind::unmetered: co_return NetworkState::unmetered;
    }
  } catch (...) {
    // Never fails: a network that cannot be read counts as there.
  }
  co_return NetworkState::unmetered;
}

Task<bool> DownloaderFetcherHost::playOnMobileData(QString userId) {
  Task<BackupSettings> reading = services_.settings->readBackupSettings(userId);
  const BackupSettings settings = co_await reading;
  co_return settings.playMobileData;
}

// Asks for an unranged download with the prefetch queue's wait limit. Only done and offline keep
// their meaning; canceled, missing, corrupt, noSpace, failed and a thrown error all come out as
// other.
Task<SongDownload> DownloaderFetcherHost::downloadSong(qint64 songId) {
  DownloadOptions options;
  options.ranged = false;
  options.waitLimitMs = PrefetchQueue::kWaitLimitMs;
  try {
    Task<DownloadOutcome> downloading = services_.downloader->downloadSong(songId, options);
    const DownloadOutcome outcome = co_await downloading;
    if (outcome == DownloadOutcome::done) co_return SongDownload::done;
    if (outcome == DownloadOutcome::offline) co_return SongDownload::offline;
  } catch (...) {
    logLine(QStringLiteral("backup"),
            QStringLiteral("o download para tocar falhou: ") + errorTypeName(std::current_exception()));
  }
  co_return SongDownload::other;
}

void DownloaderFetcherHost::refreshNetworkState() {
  if (services_.refreshNetworkState) services_.refreshNetworkState();
}

void DownloaderFetcherHost::replaceDownloadQueue(QList<qint64> songIds) {
  services_.prefetch->replace(std::move(songIds));
}

// The order of the fields matters: fetcher_ takes a pointer into host_, and gate_ one to fetcher_,
// so each must be built after the one it points at and destroyed before it.
GatedSongFetcher::GatedSongFetcher(std::unique_ptr<SongFetcherHost> host, AppFolderRoots* roots,
                                   FindSong findSong, SongDownloader* downloader, MediaDownloader* runner,
                                   QObject* parent)
    : SongFetcher(parent),
      host_(std::move(host)),
      fetcher_(host_.get()),
      gate_(&fetcher_, roots),
      findSong_(std::move(findSong)),
      runner_(runner) {
  if (downloader) connect(downloader, &SongDownloader::songDownloaded, this, &SongFetcher::songFetched);
}

Task<SongFetch> GatedSongFetcher::status(PlayableSong song) {
  co_await bindTo(this);
  Task<std::optional<SongModelData>> finding = findSong_(song.id);
  std::optional<SongModelData> row = co_await finding;
  if (!row) co_return SongFetch::failed;
  Task<SongFetch> checking = gate_.checkFetch(std::move(*row));
  co_return co_await checking;
}

Task<SongFetch> GatedSongFetcher::download(PlayableSong song) {
  co_await bindTo(this);
  Task<std::optional<SongModelData>> finding = findSong_(song.id);
  std::optional<SongModelData> row = co_await finding;
  if (!row) co_return SongFetch::failed;
  Task<SongFetch> fetching = gate_.fetch(std::move(*row));
  co_return co_await fetching;
}

void GatedSongFetcher::prefetch(QList<PlayableSong> songs) {
  QList<qint64> ids;
  for (const PlayableSong& song : songs)
    if (!song.hasFile) ids.append(song.id);
  // With nothing to fetch the gate is not called at all, so this list changes nothing there.
  if (ids.isEmpty()) return;
  // Nobody waits for this task: the empty handlers drop both its end and its error, so a failed
  // prefetch stays silent.
  prefetchRows(ids).then(
      this, [] {}, [](std::exception_ptr) {});
}

// Looks the rows up one after another, which keeps the order of the ids. An id without a row is
// left out and does not stop the rest.
Task<void> GatedSongFetcher::prefetchRows(QList<qint64> ids) {
  co_await bindTo(this);
  QList<SongModelData> rows;
  for (qint64 id : ids) {
    Task<std::optional<SongModelData>> finding = findSong_(id);
    std::optional<SongModelData> row = co_await finding;
    if (row) rows.append(std::move(*row));
  }
  Task<void> prefetching = gate_.prefetch(std::move(rows));
  co_await prefetching;
}

// An installed check decides alone. Otherwise a signed-out user counts as online, and a signed-in
// one is offline only when the network reads as none.
Task<bool> GatedSongFetcher::playerOnlineCheck() {
  co_await bindTo(this);
  if (onlineCheck_) {
    Task<bool> checking = onlineCheck_();
    co_return co_await checking;
  }
  // Signed out, each song's own status says why it cannot play.
  if (!host_->signedInUserId()) co_return true;
  Task<NetworkState> reading = host_->readNetworkState();
  co_return co_await reading != NetworkState::none;
}

void GatedSongFetcher::setPlaying(bool playing) {
  if (runner_) runner_->setPlaybackBusy(playing);
}

}  // namespace velodia
