/*
 * Exercises the backup settings store, this computer's backup options store, the folder filter and
 * two record helpers over preferences held in memory. A test seeds a map of texts, builds a rig
 * around it, awaits the stores' tasks, then compares the typed results, the raw texts left in the
 * map and the signals raised. Both stores of a rig sit on the same PreferencesStore, so they work
 * on one set of keys. Failures are switched on by flags in the fake backend, which shows where
 * memory and stored text may differ.
 */
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/computer_backup_options.h"
#include "tests/app/cloud/media/upload_rig.h"
#include "tests/support/await.h"
#include "tests/support/fakecloud/log_scan.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSignalSpy>

#include <atomic>
#include <mutex>

using namespace velodia;
using velodia::testing::await;

namespace {

// Preferences in memory that keep the order of removals and can refuse writes.
class BackupSettingsPrefs : public PreferencesBackend {
 public:
  QVariantMap content;
  QStringList removed;
  QStringList written;
  std::atomic<bool> failWrites{false};
  std::atomic<bool> failLoad{false};
  // Guards changes to content and the two lists. Tests read those without the lock, so they must
  // await the store's task before looking.
  std::mutex mutex;

  QVariantMap loadAll() override {
    // The message holds a path, while the log lines expected below carry just the type name
    // runtime_error. A store that logged the message itself would fail those checks.
    if (failLoad) throw std::runtime_error("/home/ada/prefs: unreadable");
    return content;
  }
  void write(const QString& key, const QString& value) override {
    // Thrown before the map or the list is touched, so a refused write leaves the old text in
    // place and is not counted in written.
    if (failWrites) throw std::runtime_error("/home/ada/prefs: refused");
    std::lock_guard lock(mutex);
    content.insert(key, value);
    written.append(key);
  }
  void remove(const QString& key) override {
    std::lock_guard lock(mutex);
    content.remove(key);
    // Recorded even when the key was absent. Removals ignore failWrites.
    removed.append(key);
  }
};

// Members are destroyed in reverse order, so both stores go before the PreferencesStore they were
// built over.
struct BackupSettingsRig {
  std::shared_ptr<BackupSettingsPrefs> backend = std::make_shared<BackupSettingsPrefs>();
  std::unique_ptr<PreferencesStore> preferences;
  std::unique_ptr<BackupSettingsStore> store;
  std::unique_ptr<ComputerBackupOptionsStore> options;

  explicit BackupSettingsRig(QVariantMap initial = {}) {
    // Filled before the PreferencesStore exists, so the initial values are there whenever it loads
    // them.
    backend->content = std::move(initial);
    preferences = std::make_unique<PreferencesStore>(backend);
    store = std::make_unique<BackupSettingsStore>(SettingsStore(*preferences));
    options = std::make_unique<ComputerBackupOptionsStore>(SettingsStore(*preferences));
  }
  // Looks straight into the backend, past the stores. A missing key gives an empty string, just
  // like a stored empty text, so tests for removal ask content.contains instead.
  QString stored(const QString& key) { return backend->content.value(key).toString(); }
};

QStringList backupLogLines() {
  QStringList lines;
  for (const QString& line : velodia::testing::CloudLogScan::collected())
    if (line.startsWith(QLatin1String("backup: "))) lines.append(line);
  return lines;
}

}  // namespace

TEST(BackupSettings, AccountOptionsCountOnlyForTheOwner) {
  BackupSettingsRig rig({{"backup_owner", "ada"},
                         {"backup_enabled", "true"},
                         {"backup_mobile_data", "true"},
                         {"backup_charging_only", "true"},
                         {"backup_download_all", "true"},
                         {"backup_play_mobile_data", "true"},
                         {"backup_user_paused", "true"}});
  const BackupSettings ada = await(rig.store->readBackupSettings(QString("ada")));
  EXPECT_EQ(ada, (BackupSettings{true, true, true, true, true, true}));
  // A different account and no account at all must read alike. Enabled, download-all and
  // user-paused turn false although their texts say true; the mobile data, charging and play
  // choices belong to the computer and stay true.
  for (const std::optional<QString>& other : {std::optional<QString>("bob"), std::optional<QString>()}) {
    const BackupSettings s = await(rig.store->readBackupSettings(other));
    EXPECT_EQ(s, (BackupSettings{false, true, true, false, true, false}));
  }
}

TEST(BackupSettings, TextsOtherThanTrueReadFalse) {
  BackupSettingsRig rig({{"backup_owner", "ada"},
                         {"backup_enabled", "TRUE"},
                         {"backup_mobile_data", "1"},
                         {"backup_user_paused", ""}});
  // The owner matches here, so the false values come from the texts alone: the comparison is
  // case-sensitive and "1" is not accepted. Keys that are missing also read false.
  EXPECT_EQ(await(rig.store->readBackupSettings(QString("ada"))), BackupSettings{});
}

TEST(BackupSettings, WritesPublishAfterStoringAndOnlyThen) {
  // Seeded so the test can tell which of the two writes below removes the mark.
  BackupSettingsRig rig({{"backup_deleted_elsewhere", "true"}});
  QList<BackupSettings> seen;
  // The lambda runs inside the emission and sees the backend as it is at that moment. If the first
  // write published too early, the stored text would still be empty rather than "false".
  QObject::connect(rig.store.get(), &BackupSettingsStore::settingsWritten, [&](const BackupSettings& s) {
    // Stored before anyone hears of it.
    EXPECT_EQ(rig.stored("backup_enabled"), s.enabled ? "true" : "false");
    seen.append(s);
  });
  // Reads publish nothing: the stream has no initial value.
  await(rig.store->readBackupSettings(QString("ada")));
  EXPECT_TRUE(seen.isEmpty());

  BackupSettings off;
  off.mobileData = true;
  await(rig.store->writeBackupSettings(off, "ada"));
  EXPECT_EQ(rig.stored("backup_deleted_elsewhere"), "true");  // only switching on clears it
  // Differs from the previous write in enabled alone, so the removal of the mark can have no other
  // cause.
  BackupSettings on = off;
  on.enabled = true;
  await(rig.store->writeBackupSettings(on, "ada"));
  EXPECT_FALSE(rig.backend->content.contains("backup_deleted_elsewhere"));
  EXPECT_EQ(rig.stored("backup_owner"), "ada");
  EXPECT_EQ(rig.stored("backup_mobile_data"), "true");
  EXPECT_EQ(rig.stored("backup_charging_only"), "false");
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[1], on);

  // Pausing to the stored value writes and publishes nothing.
  const int writes = int(rig.backend->written.size());
  await(rig.store->setBackupUserPaused(false, "ada"));
  // The list grows with each write, even of an identical text, so an equal size proves that the
  // backend was not called.
  EXPECT_EQ(rig.backend->written.size(), writes);
  await(rig.store->setBackupUserPaused(true, "ada"));
  ASSERT_EQ(seen.size(), 3);
  // A pause publishes the whole settings, not just the changed option: enabled is still true from
  // the earlier write.
  EXPECT_TRUE(seen[2].userPaused && seen[2].enabled);

  await(rig.store->switchBackupOff("ada"));
  ASSERT_EQ(seen.size(), 4);
  EXPECT_FALSE(seen[3].enabled);
  EXPECT_EQ(rig.stored("backup_enabled"), "false");
  // Already off, so the repeated call publishes nothing.
  await(rig.store->switchBackupOff("ada"));
  EXPECT_EQ(seen.size(), 4);

  // A failed write passes its failure on and publishes nothing.
  rig.backend->failWrites = true;
  // The caller gets the exception here. The computer options store behaves differently: it logs a
  // refused write and its task ends normally.
  EXPECT_THROW(await(rig.store->writeBackupSettings(on, "ada")), std::runtime_error);
  EXPECT_EQ(seen.size(), 4);
}

TEST(BackupSettings, ClearRemovesTheElevenAccountKeysInOrder) {
  QVariantMap initial;
  const QStringList kept{"backup_mobile_data",         "backup_charging_only",
                         "backup_play_mobile_data",    "backup_background_schedule",
                         "backup_library_visible",     "desktop_backup_excluded_roots",
                         "desktop_remote_delete_here", "desktop_remote_notice_seen"};
  // The seed comes from backupAccountKeys(), while the expected removals are spelled out below. A
  // key added to that function and cleared with the rest must therefore be added to the list here
  // too.
  for (const QString& key : backupAccountKeys()) initial.insert(key, "true");
  for (const QString& key : kept) initial.insert(key, "true");
  BackupSettingsRig rig(initial);
  QSignalSpy published(rig.store.get(), &BackupSettingsStore::settingsWritten);
  await(rig.store->clearBackupSettings());
  // The whole list is compared, so a missing key, an extra one or a changed order fails. With
  // backup_enabled first, a clear that stops part-way has already dropped the text that keeps
  // backup on.
  EXPECT_EQ(
      rig.backend->removed,
      QStringList({"backup_enabled", "backup_owner", "backup_paused_until", "backup_deleted_elsewhere",
                   "backup_download_all", "backup_owner_hint", "backup_deleted_here", "backup_user_paused",
                   "backup_intro_done", "backup_stalled_since", "backup_seen_generation"}));
  for (const QString& key : kept) EXPECT_TRUE(rig.backend->content.contains(key)) << key.toStdString();
  // One signal for the whole clear, not one for each key. ASSERT stops the test before the next
  // check indexes an empty spy.
  ASSERT_EQ(published.size(), 1);
  // No owner: the account options read false, this computer's keep their values.
  EXPECT_EQ(published[0][0].value<BackupSettings>(), (BackupSettings{false, true, true, false, true, false}));
}

TEST(BackupSettings, StoredTimesAndGenerations) {
  BackupSettingsRig rig;
  EXPECT_EQ(await(rig.store->readPausedUntil()), std::nullopt);
  // Too large for 32 bits, so a conversion through int anywhere on the way would change the
  // number.
  await(rig.store->writePausedUntil(1'700'000'123'456));
  EXPECT_EQ(rig.stored("backup_paused_until"), "1700000123456");
  EXPECT_EQ(await(rig.store->readPausedUntil()), 1'700'000'123'456);
  // None is stored as the absence of the key, not as an empty text.
  await(rig.store->writePausedUntil(std::nullopt));
  EXPECT_FALSE(rig.backend->content.contains("backup_paused_until"));
  await(rig.store->writeStalledSince(42));
  EXPECT_EQ(await(rig.store->readStalledSince()), 42);

  await(rig.store->writeSeenGeneration("ada", 7));
  // The owner is stored with the number, so a generation seen by one account is not taken for
  // another's: "ada:7" gives 7 for ada and none for bob.
  EXPECT_EQ(rig.stored("backup_seen_generation"), "ada:7");
  EXPECT_EQ(await(rig.store->readSeenGeneration("ada")), 7);
  EXPECT_EQ(await(rig.store->readSeenGeneration("bob")), std::nullopt);

  struct Case {
    const char* key;
    const char* text;
  };
  // Texts that do not parse read as none.
  for (const Case& c : {Case{"backup_paused_until", "soon"}, Case{"backup_paused_until", ""},
                        Case{"backup_stalled_since", "12x"}}) {
    // Only one of the two keys is present in each rig, so the other read covers a missing key.
    // "12x" must not be read as 12: the whole text has to be a number.
    BackupSettingsRig bad({{c.key, c.text}});
    EXPECT_EQ(await(bad.store->readPausedUntil()), std::nullopt) << c.text;
    EXPECT_EQ(await(bad.store->readStalledSince()), std::nullopt) << c.text;
  }
  struct GenerationCase {
    const char* text;
    std::optional<qint64> ada;
  };
  // In turn: the number does not parse, the owner is empty, there is no separator, and the owner
  // is "a:da" rather than "ada". The last text is well formed and gives 12.
  for (const GenerationCase& c : {GenerationCase{"ada:x", std::nullopt}, GenerationCase{":5", std::nullopt},
                                  GenerationCase{"5", std::nullopt}, GenerationCase{"a:da:9", std::nullopt},
                                  GenerationCase{"ada:12", 12}}) {
    BackupSettingsRig bad({{"backup_seen_generation", c.text}});
    EXPECT_EQ(await(bad.store->readSeenGeneration("ada")), c.ada) << c.text;
  }
  // An owner id holding ":" is still matched on the text before the last one.
  BackupSettingsRig colon({{"backup_seen_generation", "a:da:9"}});
  // Splitting at the first colon would give the owner "a" and "da:9" as the number.
  EXPECT_EQ(await(colon.store->readSeenGeneration("a:da")), 9);
}

TEST(BackupSettings, MarksHintsAndNotices) {
  BackupSettingsRig rig({{"backup_deleted_here", "true"}});
  // Taking the mark reads and removes it in one call, so the second take returns false.
  EXPECT_TRUE(await(rig.store->takeDeletedHereMark()));
  EXPECT_FALSE(rig.backend->content.contains("backup_deleted_here"));
  EXPECT_FALSE(await(rig.store->takeDeletedHereMark()));

  await(rig.store->setBackupDeletedElsewhere(true));
  EXPECT_EQ(rig.stored("backup_deleted_elsewhere"), "true");
  // False removes the key instead of storing "false".
  await(rig.store->setBackupDeletedElsewhere(false));
  EXPECT_FALSE(rig.backend->content.contains("backup_deleted_elsewhere"));

  await(rig.store->writeOwnerHint(QString("a…@x.org")));
  EXPECT_EQ(await(rig.store->readBackupOwnerHint()), QString("a…@x.org"));
  // A null QString reads back as none, not as an empty hint.
  await(rig.store->writeOwnerHint(QString()));
  EXPECT_EQ(await(rig.store->readBackupOwnerHint()), std::nullopt);

  await(rig.store->writeBackupIntroDone("ada"));
  EXPECT_TRUE(await(rig.store->isBackupIntroDone("ada")));
  // The mark holds for the account it was written for, not for the computer as a whole.
  EXPECT_FALSE(await(rig.store->isBackupIntroDone("bob")));

  await(rig.store->writeRemoteNoticeSeen({"n3", "n1", "n2"}));
  // Sorting gives the same set the same text, whatever order the ids came in.
  EXPECT_EQ(rig.stored("desktop_remote_notice_seen"), R"(["n1","n2","n3"])");
}

TEST(BackupSettings, MasksTheOwnersAddress) {
  struct Case {
    std::optional<QString> address;
    std::optional<QString> hint;
  };
  const QString e = QString(QChar(0x2026));
  // The hint is the first character, one ellipsis and everything from the first "@": "x@y@z" keeps
  // "@y@z". A one-letter name gets the ellipsis too, so the hint does not reveal its length.
  // Nothing before or after the "@", or no "@", gives none.
  for (const Case& c :
       {Case{QString("ada@example.com"), "a" + e + "@example.com"}, Case{QString("a@b.c"), "a" + e + "@b.c"},
        Case{QString("x@y@z"), "x" + e + "@y@z"}, Case{QString("@example.com"), std::nullopt},
        Case{QString("ada@"), std::nullopt}, Case{QString("ada"), std::nullopt},
        Case{QString(""), std::nullopt}, Case{std::nullopt, std::nullopt}}) {
    EXPECT_EQ(maskOwnerHint(c.address), c.hint) << c.address.value_or("(none)").toStdString();
  }
}

TEST(ComputerBackupOptions, LoadsOnceWithDefaultsForWhatDoesNotParse) {
  struct Case {
    QVariantMap stored;
    QSet<QString> excluded;
    bool remoteDelete;
  };
  // The array ["r2","","r1",3] yields r1 and r2: empty strings and non-strings are dropped one by
  // one. An object or broken JSON excludes nothing. For remote delete just the text "false"
  // switches it off, so "no" leaves the default true.
  const QList<Case> cases{
      {{}, {}, true},
      {{{"desktop_backup_excluded_roots", R"(["r2","","r1",3])"}, {"desktop_remote_delete_here", "false"}},
       {"r1", "r2"},
       false},
      {{{"desktop_backup_excluded_roots", "{\"r1\":1}"}, {"desktop_remote_delete_here", "no"}}, {}, true},
      {{{"desktop_backup_excluded_roots", "not json"}, {"desktop_remote_delete_here", "true"}}, {}, true},
  };
  for (const Case& c : cases) {
    BackupSettingsRig rig(c.stored);
    QSignalSpy changed(rig.options.get(), &ComputerBackupOptionsStore::changed);
    // Both calls are made before either is awaited. They must share one load, since a second one
    // would raise changed twice.
    Task<void> first = rig.options->loadComputerBackupOptions();
    Task<void> second = rig.options->loadComputerBackupOptions();
    await(first);
    await(second);
    EXPECT_EQ(rig.options->excludedRoots(), c.excluded);
    EXPECT_EQ(rig.options->remoteDeleteHere(), c.remoteDelete);
    EXPECT_EQ(changed.size(), 1);
  }
}

TEST(ComputerBackupOptions, AFailedReadIsLoggedAndKeepsTheDefaults) {
  // The stored false is the opposite of the default, so reading true below proves that the default
  // was kept.
  BackupSettingsRig rig({{"desktop_remote_delete_here", "false"}});
  rig.backend->failLoad = true;
  QSignalSpy changed(rig.options.get(), &ComputerBackupOptionsStore::changed);
  await(rig.options->loadComputerBackupOptions());
  EXPECT_TRUE(rig.options->remoteDeleteHere());
  // Listeners are told even though the read failed, so none is left waiting for the options.
  EXPECT_EQ(changed.size(), 1);
  EXPECT_TRUE(
      backupLogLines().contains("backup: as opções deste computador não foram lidas (runtime_error)"));
}

TEST(ComputerBackupOptions, ExcludedRootsAreStoredSortedAndWrittenOnce) {
  BackupSettingsRig rig;
  QSignalSpy changed(rig.options.get(), &ComputerBackupOptionsStore::changed);
  // Nothing was loaded beforehand: the save loads first, which accounts for one of the signals
  // counted below.
  await(rig.options->saveExcludedRoots({"r3", "r1", "r2"}));
  EXPECT_EQ(rig.stored("desktop_backup_excluded_roots"), R"(["r1","r2","r3"])");
  // The same set in another order is no change, so there is neither a write nor a signal.
  await(rig.options->saveExcludedRoots({"r2", "r3", "r1"}));
  EXPECT_EQ(rig.backend->written, QStringList{"desktop_backup_excluded_roots"});
  // The flag says whether the root is backed up, not whether it is excluded: true takes r2 out of
  // the set, and false below adds r0.
  await(rig.options->toggleExcludedRoot("r2", true));
  EXPECT_EQ(rig.stored("desktop_backup_excluded_roots"), R"(["r1","r3"])");
  await(rig.options->toggleExcludedRoot("r0", false));
  EXPECT_EQ(rig.stored("desktop_backup_excluded_roots"), R"(["r0","r1","r3"])");
  EXPECT_EQ(changed.size(), 4);  // the load and three changes

  // A refused write keeps the new set in memory, is logged and still notifies.
  rig.backend->failWrites = true;
  await(rig.options->saveExcludedRoots({"r9"}));
  // Memory and storage now differ: the backend still holds ["r0","r1","r3"], so r9 would be lost
  // with this store.
  EXPECT_EQ(rig.options->excludedRoots(), QSet<QString>{"r9"});
  EXPECT_EQ(changed.size(), 5);
  EXPECT_TRUE(backupLogLines().contains("backup: as pastas do backup não foram gravadas (runtime_error)"));
}

TEST(ComputerBackupOptions, RemoteDeleteIsWrittenOnlyWhenItChanges) {
  BackupSettingsRig rig;
  // True is already the value without a stored text, so nothing is written.
  await(rig.options->setRemoteDeleteHere(true));
  EXPECT_TRUE(rig.backend->written.isEmpty());
  await(rig.options->setRemoteDeleteHere(false));
  EXPECT_EQ(rig.stored("desktop_remote_delete_here"), "false");
  rig.backend->failWrites = true;
  await(rig.options->setRemoteDeleteHere(true));
  // The choice holds in memory although the backend still says "false".
  EXPECT_TRUE(rig.options->remoteDeleteHere());
  EXPECT_TRUE(backupLogLines().contains("backup: a opção do apagar não foi gravada (runtime_error)"));
}

TEST(BackupFolderFilter, AFileIsBackedUpWhileOneOfItsRootsIsNotExcluded) {
  BackupSettingsRig rig({{"desktop_backup_excluded_roots", R"(["r1"])"}});
  await(rig.options->loadComputerBackupOptions());
  velodia::testing::RigFileRoots roots;
  roots.roots = {{"both.mp3", {"r1", "r2"}}, {"one.mp3", {"r1"}}, {"other.mp3", {"r2"}}};
  // The filter works through pointers, so roots and the rig must outlive it.
  const BackupFolderFilter filter(&roots, rig.options.get());
  struct Case {
    const char* file;
    bool included;
  };
  // A file with no known roots is included. Exclusion needs at least one root, and all of the
  // file's roots in the excluded set.
  for (const Case& c :
       {Case{"both.mp3", true}, Case{"one.mp3", false}, Case{"other.mp3", true}, Case{"unknown.mp3", true}})
    EXPECT_EQ(filter.isFileIncludedInBackup(c.file), c.included) << c.file;
  // The same filter must answer by the new set, so it cannot keep a copy from its construction.
  // Now both roots of both.mp3 are excluded.
  await(rig.options->saveExcludedRoots({"r1", "r2"}));
  EXPECT_FALSE(filter.isFileIncludedInBackup("both.mp3"));
  EXPECT_TRUE(filter.isFileIncludedInBackup("unknown.mp3"));
}

TEST(BackupRecords, NetworkBlockReasonAndStatusCopies) {
  struct Case {
    BackupNetwork network;
    bool mobileData;
    std::optional<BackupWait> reason;
  };
  // No network blocks whatever the options say. A metered one blocks until mobile data is allowed,
  // and an unmetered one never consults that option.
  for (const Case& c : {Case{BackupNetwork::none, true, BackupWait::offline},
                        Case{BackupNetwork::metered, false, BackupWait::wifi},
                        Case{BackupNetwork::metered, true, std::nullopt},
                        Case{BackupNetwork::unmetered, false, std::nullopt}}) {
    BackupSettings s;
    s.mobileData = c.mobileData;
    EXPECT_EQ(networkBlockReason(c.network, s), c.reason);
  }

  BackupStatus status;
  status.resumeAt = 5;
  status.waiting = 3;
  BackupStatusChanges keep;
  keep.failed = 1;
  const BackupStatus kept = backupStatusCopyWith(status, keep);
  EXPECT_EQ(kept.resumeAt, 5);
  EXPECT_EQ(kept.failed, 1);
  EXPECT_EQ(kept.waiting, 3);
  BackupStatusChanges clear;
  // resumeAt can itself be none, so its change is a function: leaving it unset keeps the 5, while
  // one that returns none clears it. A plain optional could not tell the two apart.
  clear.resumeAt = [] { return std::optional<qint64>(); };
  EXPECT_EQ(backupStatusCopyWith(status, clear).resumeAt, std::nullopt);
}
