#pragma once

#include "app/cloud/media/song_downloader.h"
#include "app/library/app_folder_fetch_gate.h"
#include "app/playback/playback_ports.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class BackupSettingsStore;
class MediaDownloader;
class NetworkStateReader;
class PrefetchQueue;

// The account's side of fetching songs for playback: the network, the
// mobile-data setting, the downloader and its prefetch queue.
class DownloaderFetcherHost : public SongFetcherHost {
 public:
  struct Services {
    std::function<std::optional<QString>()> signedInUserId;
    NetworkStateReader* network = nullptr;
    BackupSettingsStore* settings = nullptr;
    SongDownloads* downloader = nullptr;
    PrefetchQueue* prefetch = nullptr;
    std::function<void()> refreshNetworkState;  // may be empty
    std::function<bool()> inForeground;         // in the foreground when empty
  };
  explicit DownloaderFetcherHost(Services services) : services_(std::move(services)) {}

  std::optional<QString> signedInUserId() const override { return services_.signedInUserId(); }
  Task<NetworkState> readNetworkState() override;
  Task<bool> playOnMobileData(QString userId) override;
  Task<SongDownload> downloadSong(qint64 songId) override;
  void refreshNetworkState() override;
  void replaceDownloadQueue(QList<qint64> songIds) override;
  bool inForeground() const override { return !services_.inForeground || services_.inForeground(); }

 private:
  Services services_;
};

// Playback's fetcher: songs without a local file go through the app-folder
// gate to the account fetcher and its downloader.
class GatedSongFetcher : public SongFetcher {
 public:
  using FindSong = std::function<Task<std::optional<SongModelData>>(qint64)>;
  GatedSongFetcher(std::unique_ptr<SongFetcherHost> host, AppFolderRoots* roots, FindSong findSong,
                   SongDownloader* downloader, MediaDownloader* runner, QObject* parent = nullptr);

  Task<SongFetch> status(PlayableSong song) override;
  Task<SongFetch> download(PlayableSong song) override;
  void prefetch(QList<PlayableSong> songs) override;
  Task<bool> playerOnlineCheck() override;
  void setPlaying(bool playing) override;
  // The program's check keeps the online flag and reads again while offline;
  // without one the network is read at each check.
  void setOnlineCheck(std::function<Task<bool>()> check) { onlineCheck_ = std::move(check); }

 private:
  Task<void> prefetchRows(QList<qint64> ids);

  std::unique_ptr<SongFetcherHost> host_;
  AccountSongFetcher fetcher_;
  AppFolderFetchGate gate_;
  FindSong findSong_;
  MediaDownloader* runner_;
  std::function<Task<bool>()> onlineCheck_;
};

}  // namespace velodia
