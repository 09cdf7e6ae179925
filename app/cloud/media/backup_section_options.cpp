/*
 * Loads and saves the options of the backup section from two stores: enabled and downloadAll
 * belong to the account's settings, the other two to the computer's store. Saving compares the
 * states before and after, writes the computer's options first and touches the account's settings
 * only when one of its two options changed.
 */
#include "app/cloud/media/backup_section_options.h"

#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/computer_backup_options.h"

namespace velodia {

Task<ComputerBackupOptions> loadBackupSectionOptions(BackupSectionStores stores) {
  Task<void> loading = stores.computer->loadComputerBackupOptions();
  co_await loading;
  const std::optional<QString> user = stores.signedInUserId ? stores.signedInUserId() : std::nullopt;
  Task<BackupSettings> reading = stores.settings->readBackupSettings(user);
  const BackupSettings account = co_await reading;
  ComputerBackupOptions options;
  options.enabled = account.enabled;
  options.downloadAll = account.downloadAll;
  options.remoteDeleteHere = stores.computer->remoteDeleteHere();
  options.excludedRoots = stores.computer->excludedRoots();
  co_return options;
}

Task<void> saveBackupSectionOptions(BackupSectionStores stores, ComputerBackupOptions before,
                                    ComputerBackupOptions after) {
  if (before.excludedRoots != after.excludedRoots) {
    Task<void> saving = stores.computer->saveExcludedRoots(after.excludedRoots);
    co_await saving;
  }
  if (before.remoteDeleteHere != after.remoteDeleteHere) {
    Task<void> saving = stores.computer->setRemoteDeleteHere(after.remoteDeleteHere);
    co_await saving;
  }
  if (before.enabled == after.enabled && before.downloadAll == after.downloadAll) co_return;
  const std::optional<QString> user = stores.signedInUserId ? stores.signedInUserId() : std::nullopt;
  // Changes to the computer's options are already saved at this point, and the error does not undo
  // them.
  if (!user) throw BackupSectionStateError();
  Task<BackupSettings> reading = stores.settings->readBackupSettings(user);
  // The settings are read afresh and used as the base of the copy, so a change made elsewhere to
  // another account field is not overwritten with an older value.
  const BackupSettings stored = co_await reading;
  BackupSettingsChanges changes;
  changes.enabled = after.enabled;
  changes.downloadAll = after.downloadAll;
  // readBackupSettings gives the stored paused flag, which the copy keeps.
  Task<void> writing = stores.settings->writeBackupSettings(backupSettingsCopyWith(stored, changes), *user);
  co_await writing;
}

}  // namespace velodia
