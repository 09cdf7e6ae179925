/*
 * Checks how the options of the backup section are loaded and saved across two stores, one for the
 * account's settings and one for this computer's. Both write to the same preference map, so the
 * tests set up and inspect plain keys. Saving takes the options before and after, and the
 * difference decides what is written.
 */
#include "app/cloud/media/backup_section_options.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/computer_backup_options.h"
#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"

#include <gtest/gtest.h>

using namespace velodia;
using namespace velodia::testing;

namespace {

struct SectionRig {
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  PreferencesStore store{prefs};
  BackupSettingsStore settings{SettingsStore(store)};
  ComputerBackupOptionsStore computer{SettingsStore(store)};
  std::optional<QString> user = QStringLiteral("ada");
  // The user is read through the rig at each call, so a test can change the account after the
  // stores were handed out.
  BackupSectionStores stores() {
    return BackupSectionStores{&settings, &computer, [this] { return user; }};
  }
};

TEST(BackupSectionOptions, LoadsTheAccountsAndThisComputersOptions) {
  SectionRig rig;
  rig.prefs->content = {{"backup_owner", "ada"},
                        {"backup_enabled", "true"},
                        {"backup_download_all", "false"},
                        {"desktop_remote_delete_here", "false"},
                        {"desktop_backup_excluded_roots", "[\"r1\"]"}};
  EXPECT_EQ(await(loadBackupSectionOptions(rig.stores())),
            (ComputerBackupOptions{true, false, false, QSet<QString>{"r1"}}));
  rig.user = "bob";  // another account's options are not these
  // The stored owner is still ada, so the enabled flag in the map does not count for bob.
  EXPECT_EQ(await(loadBackupSectionOptions(rig.stores())).enabled, false);
}

TEST(BackupSectionOptions, SavesWhatChangedAndKeepsThePause) {
  SectionRig rig;
  rig.prefs->content = {{"backup_owner", "ada"}, {"backup_enabled", "false"}, {"backup_user_paused", "true"}};
  const ComputerBackupOptions before = await(loadBackupSectionOptions(rig.stores()));
  ComputerBackupOptions after = before;
  after.enabled = true;
  after.remoteDeleteHere = false;
  await(saveBackupSectionOptions(rig.stores(), before, after));
  const BackupSettings stored = await(rig.settings.readBackupSettings(QString("ada")));
  EXPECT_TRUE(stored.enabled);
  // The pause is not among the section's options, so saving has to carry it over from the stored
  // settings.
  EXPECT_TRUE(stored.userPaused);
  EXPECT_FALSE(rig.computer.remoteDeleteHere());
  EXPECT_FALSE(rig.prefs->content.contains("desktop_backup_excluded_roots")) << "the roots did not change";

  // Without an account this computer's excluded folders can still be saved, but a changed account
  // option such as downloadAll throws.
  rig.user.reset();
  ComputerBackupOptions off = after;
  off.excludedRoots = {"r2"};
  EXPECT_NO_THROW(await(saveBackupSectionOptions(rig.stores(), after, off)));
  off.downloadAll = true;
  EXPECT_THROW(await(saveBackupSectionOptions(rig.stores(), after, off)), BackupSectionStateError);
}

}  // namespace
