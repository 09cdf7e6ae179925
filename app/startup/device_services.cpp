/*
 * Gives the locator one factory per service; a factory fetches what its service needs from the
 * same locator when it runs. Dependencies are mostly passed on as raw pointers, so the locator
 * must keep those objects alive as long as the services that use them.
 */
#include "app/startup/device_services.h"

#include "app/cloud/account/device_status.h"
#include "app/cloud/account/network_state.h"
#include "app/cloud/account/song_fetch_gate.h"
#include "app/cloud/cloud_owner.h"
#include "app/cloud/media/backup_records.h"
#include "app/core/clock.h"
#include "app/library/artwork_store.h"
#include "app/library/library_root_store.h"
#include "app/library/song_removal_hook.h"
#include "app/model/cloud_library_visibility.h"
#include "app/platform/native_bridges_disk.h"
#include "app/library/song_file_locator.h"
#include "app/startup/app_host.h"
#include "app/startup/service_locator.h"
#include "app/storage/app_database.h"

namespace velodia {

void registerDeviceServices(ServiceLocator& l, const QString& dataFolder) {
  l.registerLazySingleton<DiskSpaceBridge>(
      [] { return std::make_shared<DiskSpaceBridge>(AppHost::messenger()); });
  // The folder is captured by value because the parameter is a reference that may be gone when the
  // factory runs; the locator is captured by reference and must outlive it.
  l.registerLazySingleton<DeviceStatus>([&l, dataFolder] {
    LibraryRootStore* roots = l.get<LibraryRootStore>().get();
    return std::make_shared<DeviceStatus>([roots] { return roots->appFolderRoot(); },
                                          l.get<DiskSpaceBridge>().get(), dataFolder);
  });

  // The fetch gate works for the account the backup is bound to.
  l.registerLazySingleton<SongFetchGate>([&l] {
    auto owner = l.get<CloudOwner>();
    BackupOwnerHolder* bound = l.get<BackupOwnerHolder>().get();
    // Set before connecting, since the signal reports only later changes and the gate would
    // otherwise start without the id already bound.
    owner->setUserId(bound->ownerId());
    // With the owner as context object, Qt drops the connection when the owner is destroyed.
    QObject::connect(bound, &BackupOwnerHolder::changed, owner.get(),
                     [o = owner.get(), bound] { o->setUserId(bound->ownerId()); });
    return std::make_shared<SongFetchGate>(*owner, *l.get<NetworkStateReader>(), *l.get<Clock>());
  });

  l.registerLazySingleton<SongRemovalHook>([&l] {
    SongRemovalHook::Services s;
    s.songs = l.get<AppDatabase>().get();
    s.visibility = l.get<CloudLibraryVisibility>().get();
    s.artwork = l.get<ArtworkStore>().get();
    SongFileLocator* files = l.get<SongFileLocator>().get();
    // The user took these songs out: copies left elsewhere go for the same reason.
    s.removeLocalCopies = [files](QString fileKey) {
      return files->moveSongFilesToTrash(std::move(fileKey), QStringLiteral("removed"));
    };
    return std::make_shared<SongRemovalHook>(s);
  });
}

}  // namespace velodia
