#pragma once

#include "app/core/task.h"
#include "app/library/adoption_store.h"
#include "app/library/song_fetch.h"

#include <QList>
#include <QString>

#include <optional>

namespace velodia {

class AppFolderRoots;

enum class NetworkState { none, unmetered, metered };

// What the downloader answered, as far as fetching cares.
enum class SongDownload { done, offline, other };

// What the fetcher needs of the account and the backup layer. The account
// side implements it: readNetworkState never throws (unmetered when it cannot
// read); downloadSong asks for the whole file at once, waiting up to 30 seconds;
// refreshNetworkState re-checks and retries while offline (not awaited);
// replaceDownloadQueue replaces the queue and starts its pump.
class SongFetcherHost {
 public:
  virtual ~SongFetcherHost() = default;
  virtual std::optional<QString> signedInUserId() const = 0;
  virtual Task<NetworkState> readNetworkState() = 0;
  virtual Task<bool> playOnMobileData(QString userId) = 0;
  virtual Task<SongDownload> downloadSong(qint64 songId) = 0;
  virtual void refreshNetworkState() = 0;
  virtual void replaceDownloadQueue(QList<qint64> songIds) = 0;
  // The application's lifecycle is resumed, or not reported yet.
  virtual bool inForeground() const = 0;
};

// Fetches songs that live only in the account into the app folder.
class AccountSongFetcher {
 public:
  explicit AccountSongFetcher(SongFetcherHost* host) : host_(host) {}

  Task<SongFetch> checkSongFetch(SongModelData song);
  Task<SongFetch> fetchSong(SongModelData song);
  // Queues the downloads of the songs that can be fetched now; swallows every
  // failure.
  Task<void> prefetchSongs(QList<SongModelData> songs);

  bool online() const { return online_; }
  bool signedIn() const { return host_->signedInUserId().has_value(); }
  bool prefetchInBackground = false;

 private:
  SongFetcherHost* host_;
  bool online_ = true;
};

// The playback controller's way to songs without a local file: nothing is
// fetched while the app folder is missing or unavailable.
class AppFolderFetchGate {
 public:
  AppFolderFetchGate(AccountSongFetcher* fetcher, AppFolderRoots* roots) : fetcher_(fetcher), roots_(roots) {}

  Task<bool> appFolderAvailable();
  Task<SongFetch> checkFetch(SongModelData song);
  Task<SongFetch> fetch(SongModelData song);
  Task<void> prefetch(QList<SongModelData> songs);

 private:
  AccountSongFetcher* fetcher_;
  AppFolderRoots* roots_;
};

}  // namespace velodia
