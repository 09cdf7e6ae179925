/*
 * Checks at startup that the services the window and the settings dialog need can really be
 * obtained. A table pairs each service type with the way the window holds it, and each entry
 * carries a function that looks the type up and returns a fault text or an empty string.
 * windowServiceFaults runs the table and then the dialog's check; checkWindowServices logs what
 * was found and throws on the first. Since the check performs real lookups, it also builds the
 * lazy singletons it names, so the registrations must be complete before it is called.
 */
#include "app/startup/window_services_check.h"

#include "app/cloud/account/account_session.h"
#include "app/cloud/account/sign_in_types.h"
#include "app/cloud/media/backup_service.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/backup_snapshot.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_engine.h"
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/library/drop_importer.h"
#include "app/library/library_import_service.h"
#include "app/library/library_root_store.h"
#include "app/model/artwork_folder.h"
#include "app/model/library_view_model.h"
#include "app/model/playlist_use_cases.h"
#include "app/platform/settings_store.h"
#include "app/playback/playback_controller.h"
#include "app/playback/player_facade.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/ui/account/account_actions.h"
#include "app/ui/account/before_start_flow.h"
#include "app/ui/library/songs_table_controller.h"
#include "app/ui/notices/notice_sources.h"
#include "app/ui/player/transport_player.h"
#include "app/ui/player/up_next_panel.h"
#include "app/ui/settings/cloud_trash_page_state.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/shell/app_state.h"
#include "app/ui/shell/play_commands.h"
#include "app/ui/shell/section_navigator.h"
#include "app/ui/shell/window_actions.h"
#include "app/ui/shell/window_backup_summary.h"
#include "app/ui/window/native_window_holder.h"
#include "app/ui/window/window_service.h"
#include "kits/harbeck/hb_toaster.h"

#include <functional>
#include <vector>

namespace velodia {

namespace {

// How the window holds a service: one for the life of the program, or one of
// its own per window or per dialog.
enum class Held { shared, perWindow };

// One row of the table. The type is known only inside check, which lets services of different
// types share a single list.
struct WindowNeed {
  const char* name;
  Held held;
  std::function<QString(ServiceLocator&)> check;  // the fault, or empty
};

// Turns a type into a table row. Both name and instance are kept as bare pointers and read later,
// so pass string literals or other text that outlives the row.
template <typename T>
WindowNeed entry(const char* name, Held held, const char* instance = "") {
  return {name, held, [held, instance](ServiceLocator& l) -> QString {
            const QString key = QString::fromLatin1(instance);
            // Asked before get so that a missing registration is told apart from a build that
            // throws, since get would throw in both cases.
            if (!l.isRegistered<T>(key)) return QStringLiteral("not registered");
            std::shared_ptr<T> first;
            try {
              first = l.get<T>(key);
            } catch (const std::exception& e) {
              return QStringLiteral("building it failed (") + errorTypeName(e) + u')';
            }
            // A registered build function may return a null pointer without throwing, and the
            // lookup passes that on as if it had succeeded.
            if (!first) return QStringLiteral("built nothing");
            // Whatever keeps a shared service only weakly would find it gone.
            if (held == Held::shared && l.buildsPerLookup<T>(key))
              return QStringLiteral("rebuilt at each lookup");
            return {};
          }};
}

// To have another service checked, add a row here. A type that the window keeps for the life of
// the program is shared; one made for each window or dialog is perWindow, which skips the rebuild
// test, so a factory is accepted there. The third argument is needed only for a named
// registration, as with google, because an unnamed lookup does not find it.
std::vector<WindowNeed> windowServices() {
  using H = Held;
  return {
      entry<WindowService>("WindowService", H::shared),
      entry<NativeWindowHolder>("NativeWindowHolder", H::shared),
      entry<AppStateHolder>("AppStateHolder", H::shared),
      entry<SettingsSyncAdapter>("SettingsSyncAdapter", H::shared),
      entry<SyncedSettingsWriter>("SyncedSettingsWriter", H::shared),
      entry<Clock>("Clock", H::shared),
      entry<harbeck::HbToaster>("HbToaster", H::shared),
      entry<AppDatabase>("AppDatabase", H::shared),
      entry<LibraryIndexDatabase>("LibraryIndexDatabase", H::shared),
      entry<LibraryViewModel>("LibraryViewModel", H::shared),
      entry<ArtworkFolderSource>("ArtworkFolderSource", H::shared),
      entry<LibraryImportService>("LibraryImportService", H::shared),
      entry<LibraryRootStore>("LibraryRootStore", H::shared),
      entry<DropImporter>("DropImporter", H::shared),
      entry<DeletePlaylist>("DeletePlaylist", H::shared),
      entry<PlaybackController>("PlaybackController", H::shared),
      entry<PlayerFacade>("PlayerFacade", H::shared),
      entry<WindowPlayer>("WindowPlayer", H::shared),
      entry<TransportPlayer>("TransportPlayer", H::shared),
      entry<WindowActions>("WindowActions", H::shared),
      entry<AccountSession>("AccountSession", H::shared),
      entry<AccountActions>("AccountActions", H::shared),
      entry<SignInProvider>("SignInProvider google", H::shared, "google"),
      entry<SyncEngine>("SyncEngine", H::shared),
      entry<BackupService>("BackupService", H::shared),
      entry<BackupSnapshotPublisher>("BackupSnapshotPublisher", H::shared),
      entry<BackupSettingsStore>("BackupSettingsStore", H::shared),
      entry<ComputerBackupOptionsStore>("ComputerBackupOptionsStore", H::shared),
      entry<CloudMediaApi>("CloudMediaApi", H::shared),
      entry<WindowBackupFeed>("WindowBackupFeed", H::shared),
      entry<BeforeStartFlow>("BeforeStartFlow", H::shared),
      entry<NoticeSources>("NoticeSources", H::shared),
      entry<SectionNavigator>("SectionNavigator", H::perWindow),
      entry<SongsTableController>("SongsTableController", H::perWindow),
      entry<UpNextSources>("UpNextSources", H::perWindow),
      entry<CloudTrashSources>("CloudTrashSources", H::perWindow),
  };
}

// What the settings dialog is handed when it opens.
QStringList settingsDialogFaults() {
  // The dialog receives its services as one struct from settingsDialogServices, not through the
  // locator argument, so it is checked field by field. If making the struct throws, there are no
  // fields to examine and that single fault is returned.
  QStringList faults;
  SettingsDialogServices s;
  try {
    s = settingsDialogServices();
  } catch (const std::exception& e) {
    return {QStringLiteral("settings dialog: its services failed (") + errorTypeName(e) + u')'};
  }
  // Pointer-like fields convert to bool directly or through an explicit bool. Every absent field
  // adds its own line, so one run reports them all.
  const auto need = [&faults](bool present, const char* what) {
    if (!present) faults.append(QStringLiteral("settings dialog: no ") + QLatin1String(what));
  };
  need(s.appState, "application state");
  need(bool(s.appearanceWriter), "settings writer");
  need(bool(s.library), "library sources");
  need(bool(s.accountId), "account id");
  need(bool(s.backupEditor), "backup editor");
  need(bool(s.accountPage), "account page");
  need(bool(s.backupPage), "backup page");
  need(bool(s.cloudTrash), "cloud trash");
  need(s.toaster, "toaster");
  return faults;
}

}  // namespace

// Goes through the whole table even after a fault, so one start shows the complete list. The
// dialog's faults are appended last, so a missing service from the table is the one that
// checkWindowServices names in its exception.
QStringList windowServiceFaults(ServiceLocator& locator) {
  QStringList faults;
  for (const WindowNeed& service : windowServices()) {
    const QString fault = service.check(locator);
    if (!fault.isEmpty()) faults.append(QLatin1String(service.name) + QStringLiteral(": ") + fault);
  }
  faults.append(settingsDialogFaults());
  return faults;
}

// The exception has room for one fault, so the full list goes to the log before the throw. With
// two faults, both are logged and the first is thrown; with none, the function returns quietly.
void checkWindowServices(ServiceLocator& locator) {
  const QStringList faults = windowServiceFaults(locator);
  for (const QString& fault : faults)
    logLine(QStringLiteral("app"), QStringLiteral("a janela não tem um serviço de que precisa: ") + fault);
  if (!faults.isEmpty()) throw ServiceLocatorException("the window lacks " + faults.first().toStdString());
}

}  // namespace velodia
