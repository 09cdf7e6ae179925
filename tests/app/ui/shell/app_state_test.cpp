/*
 * Loads the shell's state from stored preferences and checks what each value falls back to when it
 * is missing, unknown or unreadable. Most tests go through a helper that builds fresh settings,
 * clock and holder and returns the loaded state, so cases can't affect each other. The reload test
 * keeps one holder instead and counts its change signals.
 */
#include "app/ui/shell/app_state.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

using namespace velodia;
using quillon::QlAppliedThemeMode;
using quillon::QlFontFamily;
using quillon::QlThemeMode;
using quillon::QlThemeVariant;
using velodia::testing::await;
using velodia::testing::FakeShellSettings;

namespace {

// Built in local time because the scheduled theme follows local hours; the hour checks then hold
// in any time zone.
qint64 localTimeMs(int hour, int minute) {
  return QDateTime(QDate(2026, 3, 10), QTime(hour, minute), Qt::LocalTime).toMSecsSinceEpoch();
}

// Seeds stand in for what isn't stored, and the last argument names the keys whose read fails.
AppState loadedWith(std::map<QString, QString> stored, AppearanceSeeds seeds = {},
                    qint64 now = localTimeMs(12, 0), QStringList failing = {}) {
  FakeShellSettings settings;
  settings.values = std::move(stored);
  settings.failingReads = std::move(failing);
  ManualClock clock(now);
  AppStateHolder holder(settings.access(), clock);
  // Awaited before the return, since the holder, clock and settings all end with this function.
  await(holder.load(seeds));
  return holder.state();
}

}  // namespace

TEST(AppStateHolderTest, NothingStoredGivesTheSeedsAndDefaults) {
  const AppState state = loadedWith({});
  EXPECT_EQ(state.status, AppStateStatus::loaded);
  EXPECT_EQ(state.themeMode, QlThemeMode::system);
  EXPECT_EQ(state.effectiveThemeMode, QlAppliedThemeMode::system);
  EXPECT_EQ(state.language, AppLanguages::english);
  EXPECT_EQ(state.lightVariant, QlThemeVariant::standard);
  EXPECT_EQ(state.fontFamily, QlFontFamily::notoSans);
  EXPECT_EQ(state.scrolling, ScrollingPrefs{});
  EXPECT_EQ(state.playerBar, BarPrefs{});
  // A missing key gives this default entry, whereas a stored empty string clears the bar, as the
  // table in the next test shows.
  EXPECT_EQ(state.accountBar.actions, QStringList{"sync"});
  EXPECT_TRUE(state.cloudBadges);
}

TEST(AppStateHolderTest, StoredValuesTable) {
  struct Case {
    const char* name;
    std::map<QString, QString> stored;
    std::function<bool(const AppState&)> check;
  };
  // Flags are matched exactly: "false" hides the badges but "False" doesn't, and "yes" doesn't
  // turn a scrolling option on. An unknown language code leaves the seed in place.
  const Case cases[] = {
      {"cloud badges false hides",
       {{"cloud_badges", "false"}},
       [](const AppState& s) { return !s.cloudBadges; }},
      {"False shows", {{"cloud_badges", "False"}}, [](const AppState& s) { return s.cloudBadges; }},
      {"theme with a type prefix",
       {{"theme_mode", "QlThemeMode.dark"}},
       [](const AppState& s) {
         return s.themeMode == QlThemeMode::dark && s.effectiveThemeMode == QlAppliedThemeMode::dark;
       }},
      {"language code",
       {{"app_language", "pt_BR"}},
       [](const AppState& s) { return s.language == AppLanguages::brazillianPortuguese; }},
      {"unknown language keeps the seed",
       {{"app_language", "zh"}},
       [](const AppState& s) { return s.language == AppLanguages::english; }},
      {"bars split at new lines",
       {{"player_bar_actions", "like\nqueue"},
        {"player_bar_keep_in_menu", "true"},
        {"account_bar_actions", ""}},
       [](const AppState& s) {
         // "like\nqueue" becomes two actions, and the empty string becomes an empty list, not a
         // list with one empty entry.
         return s.playerBar.actions == QStringList{"like", "queue"} && s.playerBar.keepInMenu &&
                s.accountBar.actions.isEmpty();
       }},
      {"scrolling only for true",
       {{"scrolling_hide_app_bar", "true"}, {"scrolling_hide_floating_buttons", "yes"}},
       [](const AppState& s) {
         return s.scrolling == ScrollingPrefs{false, true};
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.check(loadedWith(c.stored))) << c.name;
}

// Light runs from 8:00 up to but not including 18:00. Each boundary is tested with the minute
// before it and the minute itself.
TEST(AppStateHolderTest, ScheduledHours) {
  const std::map<QString, QString> scheduled{{"theme_mode", "scheduled"}};
  EXPECT_EQ(loadedWith(scheduled, {}, localTimeMs(7, 59)).effectiveThemeMode, QlAppliedThemeMode::dark);
  EXPECT_EQ(loadedWith(scheduled, {}, localTimeMs(8, 0)).effectiveThemeMode, QlAppliedThemeMode::light);
  EXPECT_EQ(loadedWith(scheduled, {}, localTimeMs(17, 59)).effectiveThemeMode, QlAppliedThemeMode::light);
  EXPECT_EQ(loadedWith(scheduled, {}, localTimeMs(18, 0)).effectiveThemeMode, QlAppliedThemeMode::dark);
}

TEST(AppStateHolderTest, AFailingReadFallsBackAndLogsOnlyTheTypeName) {
  QStringList lines;
  setLogSink([&lines](const QString& line) { lines << line; });
  AppearanceSeeds seeds;
  // Differs from both the stored font and the default Noto Sans, so the result can only have come
  // from the seed.
  seeds.fontFamily = QlFontFamily::manrope;
  const AppState state =
      loadedWith({{"font_family", "ibmPlexSans"}}, seeds, localTimeMs(12, 0), {"font_family"});
  // The sink holds a reference to the local list, so it is removed before that list goes away.
  setLogSink({});
  EXPECT_EQ(state.fontFamily, QlFontFamily::manrope);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith("app_bloc: falha ao ler uma preferência: ")) << lines[0].toStdString();
  // The error's own text names the settings file.
  EXPECT_FALSE(lines[0].contains("velodia.ini")) << lines[0].toStdString();
}

TEST(AppStateHolderTest, ReloadKeepsTheCurrentValuesAndPublishesOnlyChanges) {
  FakeShellSettings settings;
  settings.values = {{"app_language", "fr"}, {"font_family", "manrope"}};
  ManualClock clock(localTimeMs(12, 0));
  AppStateHolder holder(settings.access(), clock);
  QSignalSpy spy(&holder, &AppStateHolder::stateChanged);
  await(holder.load({}));
  // Loading publishes once, although two stored values changed the state.
  EXPECT_EQ(spy.count(), 1);
  await(holder.reload());
  // Nothing changed in the settings, so reading them again stays silent.
  EXPECT_EQ(spy.count(), 1);
  // The user cleared the language: the current one stays.
  settings.values.erase("app_language");
  // One value is now missing and another unreadable. A reload keeps the current value for both,
  // where a first load would use seeds or defaults.
  settings.failingReads = {"font_family"};
  await(holder.reload());
  EXPECT_EQ(holder.state().language, AppLanguages::french);
  EXPECT_EQ(holder.state().fontFamily, QlFontFamily::manrope);
  settings.values["cloud_badges"] = "false";
  await(holder.reload());
  // One signal for the load and one for the badges: the reload with the missing and failing keys
  // published nothing.
  EXPECT_EQ(spy.count(), 2);
}
