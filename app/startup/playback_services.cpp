/*
 * Wires the download and playback halves of the program from services built elsewhere.
 * DownloadServices assembles the chain that brings a song down from the account: library of
 * downloaded copies, song downloader, prefetch and transfer queues, media downloader, fetch gate
 * and finally the fetcher. PlaybackServices then builds the engine, the queue, the play recorders
 * and the controller, and gives the controller that fetcher. The parts hold one another mainly by
 * raw pointer or reference, so what is passed in must outlive what is built here, and the order of
 * construction matters in both constructors.
 */
#include "app/startup/app_services.h"

#include "app/cloud/account/account_session.h"
#include "app/cloud/account/device_status.h"
#include "app/cloud/account/network_state.h"
#include "app/cloud/account/song_fetch_gate.h"
#include "app/cloud/cloud_owner.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/media_downloader.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/prefetch_queue.h"
#include "app/cloud/media/song_downloader.h"
#include "app/cloud/media/song_fetcher_host.h"
#include "app/cloud/media/transfer_queue.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/core/clock.h"
#include "app/library/app_folder.h"
#include "app/library/artwork_store.h"
#include "app/library/downloaded_copies.h"
#include "app/library/file_adopter.h"
#include "app/library/library_root_store.h"
#include "app/library/media_hasher.h"
#include "app/library/trash_receipt_store.h"
#include "app/messages/app_languages.h"
#include "app/messages/app_localizations.h"
#include "app/model/catalog_sync.h"
#include "app/model/library_repository.h"
#include "app/model/library_view_model.h"
#include "app/model/song_edits.h"
#include "app/platform/settings_store.h"
#include "app/playback/artwork_store_files.h"
#include "app/playback/engine_values.h"
#include "app/playback/library_playback_songs.h"
#include "app/playback/media_session_bridge.h"
#include "app/playback/playback_controller.h"
#include "app/playback/player_engine.h"
#include "app/playback/player_facade.h"
#include "app/playback/queue_store.h"
#include "app/playback/queue_table_repository.h"
#include "app/library/song_file_locator.h"
#include "app/playback/song_play_writers.h"
#include "app/playback/volume_settings.h"
#include "app/storage/app_database.h"
#include "app/ui/shell/app_state.h"

namespace velodia {

namespace {

// With no language chosen, English is used. Brazilian Portuguese gets a locale with a region, pt
// plus BR; the others carry the language code alone.
Locale downloadFolderLocale(std::optional<AppLanguages> language) {
  const AppLanguages chosen = language.value_or(AppLanguages::english);
  if (chosen == AppLanguages::brazillianPortuguese)
    return Locale{QStringLiteral("pt"), {}, QStringLiteral("BR")};
  return Locale{appLanguageCode(chosen), {}, {}};
}

// The raw store pointer is used after the coroutine may have suspended, so the store must stay
// alive until the task ends. Rows keep the order in which the store lists its roots.
Task<QList<LibraryRootRow>> downloadRootRows(LibraryRootStore* store) {
  Task<QList<LibraryRoot>> loading = store->libraryRoots();
  const QList<LibraryRoot> roots = co_await loading;
  QList<LibraryRootRow> rows;
  for (const LibraryRoot& root : roots) rows.append(libraryRootRowOf(root));
  co_return rows;
}

std::shared_ptr<DownloadedCopies> downloadedCopies(PlatformServices& p, LibraryServices& l) {
  DownloadedCopies::Services s;
  s.songs = l.repository.get();
  LibraryRootStore* roots = l.roots.get();
  s.libraryRoots = [roots] { return downloadRootRows(roots); };
  AppStateHolder* state = p.appState.get();
  // The language is read each time the catalogue is asked for, not once at wiring, so a change of
  // language applies from the next call without rebuilding this service.
  s.interfaceCatalogue = [state]() -> std::shared_ptr<const AppLocalizations> {
    return lookupAppLocalizations(downloadFolderLocale(state->state().language));
  };
  s.appFolder = l.appFolder.get();
  s.store = l.trashReceipts.get();
  s.hasher = p.hasher.get();
  s.clock = p.clock.get();
  return std::make_shared<DownloadedCopies>(s);
}

// Keeps the address of the library passed by reference, which is why the caller owns that object
// in a member of DownloadServices rather than in a local.
std::shared_ptr<SongDownloader> songDownloader(const StartValues& v, StorageServices& s, AccountServices& a,
                                               PlatformServices& p, LibraryServices& l,
                                               DownloadLibrary& library) {
  SongDownloader::Services d;
  d.database = s.appDatabase.get();
  d.reader = a.objectStore.get();
  d.hasher = p.hasher.get();
  d.library = &library;
  d.artwork = l.artwork.get();
  d.dataFolder = v.dataFolder;
  return std::make_shared<SongDownloader>(d);
}

// Reads songs and queue out of the half-built DownloadServices, so both must already be set when
// this runs; otherwise it would store null pointers.
std::shared_ptr<MediaDownloader> mediaDownloader(PlatformServices& p, StorageServices& s, AccountServices& a,
                                                 LibraryServices& l, DownloadServices& d) {
  MediaDownloader::Services m;
  m.database = s.appDatabase.get();
  m.downloader = d.songs.get();
  m.queue = d.queue.get();
  m.settings = a.backupSettings.get();
  m.owner = a.backupOwner.get();
  m.clock = p.clock.get();
  NetworkStateReader* network = p.network.get();
  // Network state and free disk space are handed over as functions, so each is measured when the
  // downloader asks and not frozen at startup.
  m.readNetworkState = [network] { return backupNetworkOf(*network); };
  DeviceStatus* device = l.deviceStatus.get();
  m.readFreeDiskBytes = [device] { return device->readFreeDiskBytes(); };
  return std::make_shared<MediaDownloader>(m);
}

// The fetch gate works for the account the backup is bound to.
std::shared_ptr<SongFetchGate> fetchGateOfBackupOwner(PlatformServices& p, AccountServices& a) {
  CloudOwner* owner = a.cloudOwner.get();
  BackupOwnerHolder* bound = a.backupOwner.get();
  // The current owner is copied before connecting, because the signal reports only later changes;
  // without this line an account bound before startup would go unnoticed until the binding
  // changed. With owner as the context object, the connection ends when owner is destroyed.
  owner->setUserId(bound->ownerId());
  QObject::connect(bound, &BackupOwnerHolder::changed, owner,
                   [owner, bound] { owner->setUserId(bound->ownerId()); });
  return std::make_shared<SongFetchGate>(*owner, *p.network, *p.clock);
}

// Needs songs, prefetch, media and fetchGate to be set already. The same gate both refreshes the
// network state for the host and answers the online check, so the two work from one view of the
// network.
std::shared_ptr<SongFetcher> songFetcher(PlatformServices& p, AccountServices& a, LibraryServices& l,
                                         DownloadServices& d) {
  DownloaderFetcherHost::Services host;
  AccountServices* account = &a;
  // Asks the account at each call, so signing in or out after startup is seen without rewiring the
  // fetcher.
  host.signedInUserId = [account] { return account->signedInUserId(); };
  host.network = p.network.get();
  host.settings = a.backupSettings.get();
  host.downloader = d.songs.get();
  host.prefetch = d.prefetch.get();
  SongFetchGate* gate = d.fetchGate.get();
  host.refreshNetworkState = [gate] { gate->refreshNetworkState(); };
  AdoptionStore* adoption = l.adoption.get();
  auto fetcher = std::make_shared<GatedSongFetcher>(
      std::make_unique<DownloaderFetcherHost>(host), l.appFolderRoots.get(),
      [adoption](qint64 id) { return adoption->findSongById(id); }, d.songs.get(), d.media.get());
  fetcher->setOnlineCheck([gate] { return gate->isOnline(); });
  return fetcher;
}

// Without awaitLibmpv the factory is made at once from the library already in values. With it, the
// wait moves into the returned function, so the wait happens when a player is requested and not
// while the services are wired. If no factory comes of it, that request throws
// EngineStateException.
PlayerEngine::PlayerFactory libmpvPlayers(const StartValues& values) {
  if (!values.awaitLibmpv) return PlayerEngine::libmpvPlayers(values.libmpv);
  return [awaitLibmpv = values.awaitLibmpv]() -> std::unique_ptr<MediaPlayer> {
    const PlayerEngine::PlayerFactory loaded = PlayerEngine::libmpvPlayers(awaitLibmpv());
    if (!loaded) throw EngineStateException("libmpv indisponível");
    return loaded();
  };
}

}  // namespace

// The order follows the dependencies: copies feeds library, library feeds songs, songs feeds
// prefetch, and media needs songs and queue. The fetcher comes last because it takes pointers from
// songs, prefetch, media and fetchGate; built earlier, it would receive null for those not yet
// set.
DownloadServices::DownloadServices(const StartValues& values, PlatformServices& p, StorageServices& s,
                                   AccountServices& a, LibraryServices& l) {
  // Songs that live only in the account come down into the app folder.
  copies = downloadedCopies(p, l);
  library = std::make_shared<DownloadedCopiesLibrary>(copies.get());
  songs = songDownloader(values, s, a, p, l, *library);
  prefetch = std::make_shared<PrefetchQueue>(*songs);
  queue = std::make_shared<TransferQueue>(s.appDatabase.get(), p.clock.get());
  media = mediaDownloader(p, s, a, l, *this);
  fetchGate = fetchGateOfBackupOwner(p, a);
  fetcher = songFetcher(p, a, l, *this);
}

DownloadServices::~DownloadServices() = default;

PlaybackServices::PlaybackServices(const StartValues& values, const OutsideWorld& outside,
                                   PlatformServices& p, StorageServices& s, AccountServices& a,
                                   LibraryServices& l, DownloadServices& d, LaterServices& later) {
  Clock& clock = *p.clock;
  availability = std::make_shared<EngineAvailability>();
  // Players and clock supplied from outside take precedence over libmpv and the platform clock.
  // The availability object is created first because the engine receives a pointer to it.
  engine =
      std::make_shared<PlayerEngine>(outside.players ? outside.players : libmpvPlayers(values),
                                     outside.playerClock ? *outside.playerClock : clock, availability.get());
  // The opening function concerns libmpv, so it is set only when the players were not supplied
  // from outside.
  if (!outside.players && values.openLibmpv) engine->setOpening(values.openLibmpv);
  volume = std::make_shared<VolumeSettings>(SettingsStore(), *engine);
  queueRows = std::make_shared<QueueTableRepository>(*s.appDatabase);
  queue = std::make_shared<QueueStore>(*queueRows, SettingsStore(), *p.settingsWriter);
  CatalogSyncScheduler* sync = a.catalogSync.get();
  // The recorder is given a callback that schedules a catalogue sync, which keeps it from
  // depending on the scheduler's type.
  plays =
      std::make_shared<DatabasePlayRecorder>(*s.appDatabase, clock, [sync] { sync->scheduleCatalogSync(); });
  fixDuration = std::make_shared<DatabaseFixDuration>(*s.appDatabase);
  songSource = std::make_shared<SnapshotSongSource>(*l.viewModel);
  songs = std::make_shared<LibraryPlaybackSongs>(*songSource);
  artworkFiles = std::make_shared<ArtworkStoreFiles>(*l.artwork);
  mediaSession = values.mediaSession ? values.mediaSession : std::make_shared<MediaSessionBridge>();
  // The dependencies are passed by position, so their order here must match the declaration in
  // PlaybackController. The pointers stay valid because the owning members are kept beside the
  // controller or in the other service groups.
  controller = std::make_shared<PlaybackController>(PlaybackController::Dependencies{
      engine.get(), queue.get(), songs.get(), l.songFiles.get(), plays.get(), fixDuration.get(),
      d.fetcher.get(), &clock, mediaSession.get(), artworkFiles.get()});
  // Filled only now, since there is no controller to hand out before this point.
  later.playback.fill(controller.get());
  SetFavorite* favorite = l.setFavorite.get();
  facade = std::make_shared<PlayerFacade>(
      *controller, *volume, [favorite](SongIds ids, bool on) { return favorite->run(ids, on); });
}

PlaybackServices::~PlaybackServices() = default;

}  // namespace velodia
