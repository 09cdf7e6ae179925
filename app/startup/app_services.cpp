/*
 * Builds the first areas of the program's services and wires them to each other, then chains all
 * the areas together in one root object. Each area's constructor receives the areas made before it
 * and passes raw pointers or references to their objects on, so the owning members have to outlive
 * the borrowers. Anything supplied through the outside world replaces the default made here, such
 * as the system clock or the configured cloud client. The helpers at the top hold the wiring that
 * takes more than one step, and the account area calls most of them in dependency order.
 */
#include "app/startup/app_services.h"

#include "app/cloud/account/account_photo_cache.h"
#include "app/cloud/account/account_session.h"
#include "app/cloud/account/google_sign_in_provider.h"
#include "app/cloud/account/network_state.h"
#include "app/cloud/account/session_store.h"
#include "app/cloud/cloud_api_client.h"
#include "app/cloud/cloud_build_settings.h"
#include "app/cloud/cloud_owner.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/catalog_push.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_builder.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_api.h"
#include "app/cloud/sync/sync_engine.h"
#include "app/cloud/sync/sync_starter.h"
#include "app/cloud/sync/sync_store.h"
#include "app/core/clock.h"
#include "app/library/folder_bookmark_client.h"
#include "app/library/local_trash_client.h"
#include "app/library/media_hasher.h"
#include "app/platform/native_bridges_disk.h"
#include "app/platform/native_bridges_keep_awake.h"
#include "app/ui/window/native_window_holder.h"
#include "app/platform/settings_store.h"
#include "app/ui/window/window_service.h"
#include "app/startup/app_host.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/ui/shell/app_state.h"
#include "app/ui/shell/file_panels.h"
#include "app/ui/shell/settings_access.h"
#include "kits/harbeck/hb_toaster.h"

namespace velodia {

namespace {

// Wraps an object owned elsewhere in a shared pointer whose deleter does nothing, so dropping the
// last copy leaves the object alone. The object must outlive all copies; here it is used for the
// system clock.
template <typename T>
std::shared_ptr<T> unowned(T& object) {
  return std::shared_ptr<T>(&object, [](T*) {});
}

// Both parameters are taken by value because the coroutine may suspend at the await: its frame
// then owns the store pointer and the owner id until the read ends, whatever the caller does
// meanwhile.
Task<bool> catalogBackupEnabled(std::shared_ptr<BackupSettingsStore> settings, QString owner) {
  Task<BackupSettings> reading = settings->readBackupSettings(owner);
  const BackupSettings read = co_await reading;
  co_return read.enabled;
}

std::shared_ptr<CloudApiClient> configuredCloudApi(Clock& clock) {
  CloudApiClientOptions options;
  // The address comes from a build-time macro, which must expand to a string literal for
  // QStringLiteral to accept it.
  options.baseUrl = QStringLiteral(VELODIA_CLOUD_API_URL);
  return std::make_shared<CloudApiClient>(options, clock);
}

std::shared_ptr<SignInProvider> googleSignIn(Clock& clock) {
  GoogleSignInSettings settings;
  settings.clientId = QStringLiteral(VELODIA_GOOGLE_CLIENT_ID);
  settings.clientSecret = QStringLiteral(VELODIA_GOOGLE_CLIENT_SECRET);
  settings.authorizationUrl = QUrl(QStringLiteral(VELODIA_GOOGLE_AUTH_URL));
  settings.tokenUrl = QUrl(QStringLiteral(VELODIA_GOOGLE_TOKEN_URL));
  return std::make_shared<GoogleSignInProvider>(settings, desktopBrowser(), clock);
}

std::shared_ptr<AccountPhotoCache> accountPhotos(const QString& dataFolder, const CloudApiClient& api,
                                                 Clock& clock) {
  AccountPhotoCacheOptions options;
  // The folder is given as a callback holding its own copy of the path, so the directory is worked
  // out when asked for and doesn't depend on the caller's string staying alive.
  options.folder = [dataFolder] { return accountPhotoDirectory(dataFolder); };
  // Only this one flag is carried over from the API's address policy; the other fields keep the
  // defaults of the photo options. Transfers, by contrast, take the whole policy.
  options.urlPolicy.privateHostsAllowed = api.urlPolicy().privateHostsAllowed;
  return std::make_shared<AccountPhotoCache>(options, clock);
}

// Transfers follow the API's address rule and TLS setup.
std::shared_ptr<TransferHttpClient> transfersLike(const CloudApiClient& api, Clock& clock) {
  TransferHttpClientOptions options;
  options.urlPolicy = api.urlPolicy();
  options.ssl = api.options().ssl;
  return std::make_shared<TransferHttpClient>(options, clock);
}

// The library's catalogue on the engine's clock; local changes go out
// through the change push once the catalogue is bound to the account.
std::shared_ptr<CatalogClient> libraryCatalogue(AccountServices& a, AppDatabase& database, Clock& clock) {
  // Reads the session, sync engine, media API, object store and transfers out of a partly built
  // account area, so those five must be set before this is called. The device id is looked up
  // through the session at each call, not fixed here.
  AccountSession* session = a.session.get();
  auto client = std::make_shared<CatalogClient>(database, a.syncEngine->hybridClock(), clock,
                                                [session] { return session->deviceId(); });
  const CatalogRemote remote{a.mediaApi.get(), a.objectStore.get(), a.transfers.get()};
  CatalogClient* c = client.get();
  // The step captures the client as a raw pointer because the client itself keeps the step: a
  // shared pointer here would make it own itself and never be freed. The remote is copied in, but
  // it is just three borrowed pointers.
  client->setPublishStep([c, remote] { return publishCatalogChanges(*c, remote); });
  return client;
}

}  // namespace

// Members initialise in the order the header declares them, and several depend on it: the clock
// comes before the application state, and the native window before the window service. The
// settings adapter and the change recorder are one object seen through two types, so what the
// writer records reaches the same adapter that the sync engine is later configured with.
PlatformServices::PlatformServices(const StartValues&, const OutsideWorld& outside)
    : clock(outside.clock ? outside.clock : unowned(Clock::system())),
      settingsSync(std::make_shared<SettingsSyncAdapter>(SettingsStore())),
      settingsChanges(settingsSync),
      settingsWriter(std::make_shared<SyncedSettingsWriter>(SettingsStore(), *settingsChanges)),
      appState(std::make_shared<AppStateHolder>(settingsAccessOf(SettingsStore()), *clock)),
      nativeWindow(std::make_shared<NativeWindowHolder>(AppHost::window(), AppHost::messenger())),
      windows(std::make_shared<WindowService>(*nativeWindow)),
      keepAwake(std::make_shared<KeepAwakeBridge>(AppHost::messenger())),
      diskSpace(std::make_shared<DiskSpaceBridge>(AppHost::messenger())),
      network(outside.network ? outside.network : std::make_shared<QtNetworkStateReader>()),
      bookmarks(std::make_shared<FolderBookmarkClient>(AppHost::messenger())),
      trashClient(std::make_shared<LocalTrashClient>(AppHost::messenger())),
      hasher(std::make_shared<MediaHasher>(AppHost::messenger())),
      filePanels(std::make_shared<QtFilePanels>()),
      toaster(std::make_shared<harbeck::HbToaster>()) {}

PlatformServices::~PlatformServices() = default;

StorageServices::StorageServices(const StartValues& values)
    : appDatabase(std::make_shared<AppDatabase>(values.dataFolder)),
      indexDatabase(std::make_shared<LibraryIndexDatabase>(values.dataFolder)) {}

StorageServices::~StorageServices() = default;

// The members are assigned in the body, so the compiler doesn't check their order: a line moved
// above something it dereferences would meet a null pointer. Destruction still follows the
// header's declarations in reverse, so keep the two orders matching when adding a service.
AccountServices::AccountServices(const StartValues& values, const OutsideWorld& outside,
                                 PlatformServices& platform, StorageServices& storage) {
  Clock& clock = *platform.clock;
  device = std::make_shared<DeviceIdentity>(DeviceIdentity::forComputer(values.computerName));
  // The override is a factory, not a finished client, so that a substitute runs on the same clock
  // as the rest of the area.
  api = outside.cloudApi ? outside.cloudApi(clock) : configuredCloudApi(clock);
  secrets = outside.secrets ? outside.secrets : std::make_shared<KeychainSecretStore>();
  sessionPresence = std::make_shared<PreferencesSessionPresence>(SettingsStore());
  DatabaseExecutor* database = storage.appDatabase->executor();
  // The database is queried when the store calls back, not now. The executor is borrowed from the
  // storage area, which is declared before this one and so ends after it.
  sessionStore = std::make_shared<SecureSessionStore>(*secrets, sessionPresence.get(),
                                                      [database] { return syncStateNamesOwner(*database); });
  photos = accountPhotos(values.dataFolder, *api, clock);
  google = googleSignIn(clock);
  apple = std::make_shared<AppleSignInProvider>();
  // The session gets plain pointers to the store, both sign-in providers, the photo cache and the
  // clock. They stay owned by members declared before it, which are released after it.
  session = std::make_shared<AccountSession>(AccountSession::Parts{
      AccountApi(*api), sessionStore.get(), *device, google.get(), apple.get(), photos.get(), &clock});
  cloudOwner = std::make_shared<CloudOwner>();
  backupSettings = std::make_shared<BackupSettingsStore>(SettingsStore());
  computerOptions = std::make_shared<ComputerBackupOptionsStore>(SettingsStore());
  backupOwner = std::make_shared<BackupOwnerHolder>();
  mediaApi = std::make_shared<CloudMediaApi>(*api, *session, clock);
  transfers = transfersLike(*api, clock);
  objectStore = std::make_shared<ObjectStoreReader>(*mediaApi, *transfers, clock);

  // The family sync engine.
  syncApi = std::make_shared<SyncApi>(*api, *session);
  syncConfig = std::make_shared<SyncEngineConfig>(SyncEngineConfig{platform.settingsSync.get()});
  syncEngine = std::make_shared<SyncEngine>(*syncConfig, *database, *session, *syncApi, clock);
  // Hands over this object while it is still being built; the fields assigned below this line are
  // still null at that point.
  catalog = libraryCatalogue(*this, *storage.appDatabase, clock);
  catalogApplier = std::make_shared<CatalogApplier>(*catalog);
  // The local copy lets the callback share ownership of the settings store instead of capturing
  // this object, so the store lives as long as the callback does.
  std::shared_ptr<BackupSettingsStore> settings = backupSettings;
  catalogBuilder = std::make_shared<CatalogBuilder>(*catalog, *catalogApplier, [settings](QString owner) {
    return catalogBackupEnabled(settings, std::move(owner));
  });
  // The same object under its scheduler interface, not a second one; it is freed once both members
  // and any other holders let go.
  catalogSync = catalogBuilder;
  syncStarter = std::make_shared<SyncStarter>(*syncEngine, *session);
}

AccountServices::~AccountServices() = default;

// Asks the session afresh on each call, so the answer follows sign-in and sign-out; nothing is
// cached here.
std::optional<QString> AccountServices::signedInUserId() const {
  const std::optional<AccountUser> user = session->currentUser();
  if (!user) return std::nullopt;
  return user->id;
}

// The areas read the stored members, not the parameters, which have already been moved from. The
// late slots are default-built between the outside world and the platform, so they exist, still
// empty, when the library receives them. Playback is built two areas after the library, so a
// constructor that reached through its slot too early would throw a logic error.
AppServices::AppServices(StartValues startValues, OutsideWorld outsideWorld)
    : values(std::move(startValues)),
      outside(std::move(outsideWorld)),
      platform(values, outside),
      storage(values),
      account(values, outside, platform, storage),
      library(values, platform, storage, account, later),
      downloads(values, platform, storage, account, library),
      playback(values, outside, platform, storage, account, library, downloads, later),
      backup(values, platform, storage, account, library, downloads, playback),
      ui(values, platform, storage, account, library, downloads, playback, backup) {}

// Members end in reverse: the interface first, then backup, playback, downloads, library, account,
// storage and platform. The start values and the outside world go last, so references to them hold
// throughout the teardown.
AppServices::~AppServices() = default;

}  // namespace velodia
