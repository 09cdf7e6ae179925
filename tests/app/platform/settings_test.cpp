/*
 * Tests how settings are turned into text and back, stored, marked for sync and held while a
 * section is edited. The readers fall back to a default or to none on text they can't use, so
 * damaged settings don't stop the app. A SettingsStore works over a PreferencesStore, which loads
 * from a backend and writes to it: in memory for timing and failures, an INI file for damage and
 * persistence. The last test covers the plain records behind the settings pages.
 */
#include "app/platform/settings_store.h"
#include "app/platform/settings_text.h"
#include "app/ui/settings/settings_records.h"

#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

using namespace velodia;
using namespace velodia::settings_text;
using quillon::QlThemeMode;
using velodia::testing::await;

namespace {

// A platform store in memory that can be told to fail or to hold its writes.
class MemoryPreferences : public PreferencesBackend {
 public:
  QVariantMap content;
  // How many of the next loads throw; each failed load takes one off.
  std::atomic<int> failLoads{0};
  // When set, each write waits here for a permit. The semaphore belongs to the test and must
  // outlive any write still waiting on it.
  QSemaphore* gate = nullptr;

  QVariantMap loadAll() override {
    if (failLoads > 0) {
      --failLoads;
      throw std::runtime_error("load");
    }
    return content;
  }
  void write(const QString& key, const QString& value) override {
    // This blocks the calling thread, so writes must run away from the test's thread, or the test
    // would never get to release the gate.
    if (gate) gate->acquire();
    content.insert(key, value);
  }
  void remove(const QString& key) override { content.remove(key); }
};

class CountingRecorder : public SettingsChangeRecorder {
 public:
  QStringList marked;
  Task<void> markSettingChanged(const QString& key) override {
    marked.append(key);
    return readyTask();
  }
};

}  // namespace

TEST(SettingsText, ReadBackForms) {
  struct BoolCase {
    Stored text;
    bool defaultValue;
    bool expected;
  };
  // Just the exact texts "true" and "false" are read. Anything else gives the default, so "0" with
  // a default of true stays true.
  const BoolCase bools[] = {
      {"true", false, true}, {"false", false, false}, {"TRUE", false, false}, {std::nullopt, false, false},
      {"yes", false, false}, {"false", true, false},  {"0", true, true},      {std::nullopt, true, true},
  };
  for (const auto& c : bools)
    EXPECT_EQ(readBool(c.text, c.defaultValue), c.expected) << c.text.value_or("<absent>").toStdString();

  EXPECT_EQ(readInt(QString("-12"), 0), -12);
  // Digits followed by other characters are refused as a whole instead of being read as 12.
  EXPECT_EQ(readInt(QString("12abc"), 7), 7);
  EXPECT_EQ(readInt(std::nullopt, 7), 7);

  // A whole number keeps a decimal part, so the stored text still shows that it is a double.
  EXPECT_EQ(doubleText(260), "260.0");
  EXPECT_EQ(doubleText(0.1), "0.1");
  EXPECT_EQ(doubleText(-3.25), "-3.25");
  EXPECT_DOUBLE_EQ(readDouble(QString("320.5"), 1), 320.5);
  EXPECT_DOUBLE_EQ(readDouble(QString("wide"), 260), 260);

  const QStringList modes = quillon::qlThemeModeNames();
  EXPECT_EQ(readEnum(QString("dark"), modes, QlThemeMode::system), QlThemeMode::dark);
  // Everything up to the last dot is dropped before the name is looked up, so "a.b.scheduled"
  // finds scheduled. "dark." has no name left after its dot and gives the default.
  EXPECT_EQ(readEnum(QString("QlThemeMode.dark"), modes, QlThemeMode::system), QlThemeMode::dark);
  EXPECT_EQ(readEnum(QString("a.b.scheduled"), modes, QlThemeMode::system), QlThemeMode::scheduled);
  EXPECT_EQ(readEnum(QString("purple"), modes, QlThemeMode::system), QlThemeMode::system);
  EXPECT_EQ(readEnum(QString("dark."), modes, QlThemeMode::system), QlThemeMode::system);

  // Two characters, one per flag: "10" is true then false. Any other length gives none.
  EXPECT_EQ(readFlagPair(QString("10")), std::pair(true, false));
  EXPECT_EQ(readFlagPair(QString("1")), std::nullopt);
  EXPECT_EQ(readFlagPair(QString("101")), std::nullopt);
  EXPECT_EQ(flagPairText(false, true), "01");

  EXPECT_EQ(readLines(QString("")), QStringList());
  EXPECT_EQ(readLines(QString("sync\nqueue")), QStringList({"sync", "queue"}));
  EXPECT_EQ(readPair(QString("title:desc")), std::pair(QString("title"), QString("desc")));
  EXPECT_EQ(readPair(QString("title")), std::nullopt);

  // The text holds whole seconds, and the milliseconds are cut off, not rounded: 999 of them don't
  // reach the next second.
  EXPECT_EQ(instantText(QDateTime::fromMSecsSinceEpoch(1700000000999)), "1700000000");
  EXPECT_EQ(readInstant(QString("1700000000"))->toSecsSinceEpoch(), 1700000000);
}

TEST(SettingsText, ValuesOfOtherWritersReadAsText) {
  // Typed values get the same text forms that the readers above accept, so 1.0 keeps its decimal
  // and doesn't turn into "1".
  EXPECT_EQ(variantText(QVariant(true)), "true");
  EXPECT_EQ(variantText(QVariant(5)), "5");
  EXPECT_EQ(variantText(QVariant(1.0)), "1.0");
  EXPECT_EQ(variantText(QVariant(QStringList{"a", "b"})), "[a, b]");
}

TEST(SettingsStoreTest, ReadsWritesAndMarksOnlySyncedKeys) {
  auto backend = std::make_shared<MemoryPreferences>();
  backend->content.insert("theme_mode", "dark");
  PreferencesStore prefs(backend);
  SettingsStore store(prefs);
  CountingRecorder recorder;

  EXPECT_EQ(await(store.readSetting("theme_mode")), QString("dark"));
  EXPECT_EQ(await(store.readSetting("never_written")), std::nullopt);

  SyncedSettingsWriter writer(store, recorder);
  // queue_index isn't a synced key: it is stored but not marked. theme_mode below is synced and
  // gets both.
  await(writer.writeSetting("queue_index", "3"));
  EXPECT_TRUE(recorder.marked.isEmpty());
  await(SyncedSettingsWriter(store, recorder).writeSetting("theme_mode", "light"));
  EXPECT_EQ(recorder.marked, QStringList{"theme_mode"});
  EXPECT_EQ(backend->content.value("queue_index"), "3");

  // The removal goes straight to the store and past the writer, so the recorder still holds one
  // mark.
  await(store.removeSetting("theme_mode"));
  EXPECT_EQ(await(store.readSetting("theme_mode")), std::nullopt);
  EXPECT_EQ(recorder.marked.size(), 1);
  // The count and both ends of the list are fixed here, so adding or removing a key means changing
  // these lines as well.
  EXPECT_EQ(syncedSettingKeys().size(), 18);
  EXPECT_EQ(syncedSettingKeys().front(), "cloud_badges");
  EXPECT_EQ(syncedSettingKeys().back(), "account_bar_menu_order");
}

TEST(SettingsStoreTest, ReadAfterWriteSeesNewTextBeforeThePlatformAnswers) {
  auto backend = std::make_shared<MemoryPreferences>();
  QSemaphore gate;
  backend->gate = &gate;
  PreferencesStore prefs(backend);
  SettingsStore store(prefs);
  // The first read loads the content. With that done, the read below can be answered from memory
  // while the backend is held up.
  await(store.readSetting("x"));  // loaded

  // The gate starts without permits, so the backend's write can't finish yet. The new text must be
  // readable already, while the task stays open.
  Task<void> write = store.writeSettingRaw("desktop_volume", "40");
  EXPECT_EQ(await(store.readSetting("desktop_volume")), QString("40"));
  EXPECT_FALSE(write.isDone());
  // The release has to come before the await, which would otherwise wait forever.
  gate.release();
  await(write);
  EXPECT_EQ(backend->content.value("desktop_volume"), "40");
}

TEST(SettingsStoreTest, FailedLoadReachesEveryWaiterAndIsRetried) {
  auto backend = std::make_shared<MemoryPreferences>();
  // Just one load fails, yet both reads below must throw, so they have to share that load. If each
  // read loaded for itself, the second would succeed.
  backend->failLoads = 1;
  backend->content.insert("k", "v");
  PreferencesStore prefs(backend);
  SettingsStore store(prefs);
  Task<std::optional<QString>> first = store.readSetting("k");
  Task<std::optional<QString>> second = store.readSetting("k");
  EXPECT_THROW(await(first), std::runtime_error);
  EXPECT_THROW(await(second), std::runtime_error);
  // The failure isn't remembered: a new read loads again, and by now the counter is at zero.
  EXPECT_EQ(await(store.readSetting("k")), QString("v"));
}

TEST(SettingsStoreTest, IniFileWithGarbageReadsDefaults) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velodia.conf");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The lines hold values their readers can't use: a word for a number, a word for a flag, an
    // unknown theme name and a flag pair with one character. The junk between them must not stop
    // the last key from being read.
    f.write(
        "[General]\ndesktop_volume=loud\nshuffle=maybe\ntheme_mode=QlThemeMode.neon\n"
        "\x01\x02 binary junk \xff\xfe\n=novalue\nbackup_background_schedule=1\n");
  }
  PreferencesStore prefs(std::make_shared<IniPreferences>(path));
  SettingsStore store(prefs);
  EXPECT_EQ(readInt(await(store.readSetting("desktop_volume")), 100), 100);
  EXPECT_FALSE(readBool(await(store.readSetting("shuffle"))));
  EXPECT_EQ(
      readEnum(await(store.readSetting("theme_mode")), quillon::qlThemeModeNames(), QlThemeMode::system),
      QlThemeMode::system);
  EXPECT_EQ(readFlagPair(await(store.readSetting("backup_background_schedule"))), std::nullopt);

  // Values survive a new process.
  await(store.writeSettingRaw("player_bar_actions", "queue\nvolume"));
  // A second backend on the same path knows nothing of the first, so the value has to come from
  // the file. Its line break must survive the INI format too.
  PreferencesStore again(std::make_shared<IniPreferences>(path));
  EXPECT_EQ(readLines(await(SettingsStore(again).readSetting("player_bar_actions"))),
            QStringList({"queue", "volume"}));
}

// A settings file that cannot be parsed is kept beside as "<file>.broken"
// before the first write replaces it; a file that parses is never copied.
TEST(IniPreferencesTest, UnparsableFileIsKeptBesideBeforeAnyWrite) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velodia.conf");
  // The section header lacks its closing bracket, which makes this a format error and not just odd
  // content.
  const QByteArray garbage("[General\n\"unclosed=\\\n\x01\x02\xff\xfe garbage\n[=]\n");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(garbage);
  }
  {
    PreferencesStore prefs(std::make_shared<IniPreferences>(path));
    await(SettingsStore(prefs).writeSettingRaw("desktop_section", "songs"));
  }
  QFile kept(path + ".broken");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), garbage);
  kept.close();

  // Now parsable: later writes leave the kept copy alone and make no new one.
  ASSERT_TRUE(QFile::remove(path + ".broken"));
  {
    PreferencesStore prefs(std::make_shared<IniPreferences>(path));
    await(SettingsStore(prefs).writeSettingRaw("desktop_section", "albums"));
  }
  // The copy was removed above, so finding one here would mean that a good file had been copied.
  EXPECT_FALSE(QFile::exists(path + ".broken"));
}

// Files Qt reads without a format error but not in full: each is kept beside
// before the first write, and what could be read is still read. Files that
// read in full, comments and continued values among them, are left alone.
TEST(IniPreferencesTest, AFileReadOnlyInPartIsKeptBeside) {
  struct Case {
    const char* name;
    QByteArray content;
    bool broken;
  };
  // All four files hold a readable queue_index, so the same read is expected of the damaged ones
  // and the good one. The zeros are added with an explicit length, because a plain C string would
  // end at the first of them.
  const Case cases[] = {
      {"garbled bytes after good lines", QByteArray("[General]\nqueue_index=3\n\x13\x7f\x05garbage line\n"), true},
      {"zeros over the end", QByteArray("[General]\nqueue_index=3\n") + QByteArray(64, '\0'), true},
      {"a value that is not UTF-8", QByteArray("[General]\nqueue_index=3\nname=\xff\xfe\n"), true},
      {"comments and a continued value",
       QByteArray("; mine\n[General]\nqueue_index=3\nlong=one \\\n  two\n\n# end\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath("velodia.conf");
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    {
      PreferencesStore prefs(std::make_shared<IniPreferences>(path));
      // This read comes before the write, so it shows what was recovered from the damaged file
      // itself.
      EXPECT_EQ(await(SettingsStore(prefs).readSetting("queue_index")), std::optional<QString>("3"));
      await(SettingsStore(prefs).writeSettingRaw("desktop_section", "songs"));
    }
    EXPECT_EQ(QFile::exists(path + ".broken"), c.broken);
    if (c.broken) {
      QFile kept(path + ".broken");
      ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
      // The copy must match the original byte for byte, without the key written above.
      EXPECT_EQ(kept.readAll(), c.content);
    }
  }
}

TEST(SettingsRecords, CopiesKeepWhatIsNotGiven) {
  using quillon::QlFontFamily;
  using quillon::QlThemeVariant;
  // The light and dark variants differ, so a copy that mixes them up is noticed.
  const AppearanceSettings base{QlThemeMode::dark, QlThemeVariant::ocean, QlThemeVariant::midnight,
                                AppLanguages::deutsch, QlFontFamily::notoSans};
  const AppearanceSettings font = base.copyWith({.fontFamily = QlFontFamily::manrope});
  EXPECT_EQ(font.themeMode, QlThemeMode::dark);
  EXPECT_EQ(font.lightVariant, QlThemeVariant::ocean);
  EXPECT_EQ(font.darkVariant, QlThemeVariant::midnight);
  EXPECT_EQ(font.language, AppLanguages::deutsch);
  EXPECT_EQ(font.fontFamily, QlFontFamily::manrope);

  // The flag picks the slot: true replaces the dark variant and leaves the light one.
  const AppearanceSettings dark = base.withSwatch(QlThemeVariant::moss, true);
  EXPECT_EQ(dark.darkVariant, QlThemeVariant::moss);
  EXPECT_EQ(dark.lightVariant, QlThemeVariant::ocean);

  SettingsSectionState<int> s;
  EXPECT_EQ(s.saveStatus, SettingsSaveStatus::ready);
  EXPECT_EQ(s.edited(3), s);  // no draft yet
  s = s.copyWith(SettingsSaveStatus::saving, std::optional<int>(1), std::optional<int>(1));
  // A revision other than zero shows whether an edit carries it over.
  s.revision = 4;
  EXPECT_EQ(s.edited(2), s);  // nothing is edited while saving
  // Only the status is given, so the saved value and the draft stay. After a failed save editing
  // works again: the draft becomes 2, the saved value remains 1 and the status returns to ready.
  s = s.copyWith(SettingsSaveStatus::failed);
  const auto edited = s.edited(2);
  EXPECT_EQ(edited.saveStatus, SettingsSaveStatus::ready);
  EXPECT_EQ(edited.draft, 2);
  EXPECT_EQ(edited.saved, 1);
  EXPECT_EQ(edited.revision, 4);

  BackupSectionDraft d;
  // The set holds the folders left out, so false adds an id and true takes it away. Adding "r1"
  // twice keeps one entry, and including "r2", which was never left out, changes nothing.
  d = d.withFolder("r1", false).withFolder("r1", false);
  EXPECT_EQ(d.excludedRootIds, QSet<QString>{"r1"});
  EXPECT_EQ(d.withFolder("r2", true).excludedRootIds, QSet<QString>{"r1"});
  EXPECT_TRUE(d.withFolder("r1", true).excludedRootIds.isEmpty());

  // The text carries the type's name before the dot, the same form that readEnum accepts for a
  // theme mode.
  EXPECT_EQ(toString(SettingsSaveStatus::saved), "SettingsSaveStatus.saved");
  EXPECT_EQ(toString(AppStateStatus::initial), "AppStateStatus.initial");
  EXPECT_EQ(toString(AppLanguages::brazillianPortuguese), "AppLanguages.brazillianPortuguese");
}
