/*
 * Checks how the first appearance is chosen before the full state is loaded: a known stored value
 * wins, and the language otherwise comes from the system's locales. An in-memory backend stands
 * under the real preferences store, so the tests can fill it and inspect what was written. The
 * last test covers the opposite direction, the text each setting is saved as.
 */
#include "app/ui/shell/appearance_seeds.h"

#include "app/core/log.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;
using quillon::QlFontFamily;
using quillon::QlThemeMode;
using quillon::QlThemeVariant;
using velodia::testing::await;

namespace {

class MapPreferences : public PreferencesBackend {
 public:
  QVariantMap content;
  QStringList failing;  // keys whose read fails
  QVariantMap loadAll() override { return content; }
  void write(const QString& k, const QString& v) override { content.insert(k, v); }
  void remove(const QString& k) override { content.remove(k); }
};

// The writer needs a recorder; this one accepts every mark and keeps nothing.
struct NoMarks : SettingsChangeRecorder {
  Task<void> markSettingChanged(const QString&) override { return readyTask(); }
};

AppearanceSeeds seedsFrom(QVariantMap stored, QStringList locales, QString localeName) {
  auto backend = std::make_shared<MapPreferences>();
  backend->content = std::move(stored);
  PreferencesStore prefs(backend);
  // Waits for the result here, because the store and its backend are local to this call.
  return await(loadAppearanceSeeds(SettingsStore(prefs), locales, localeName));
}

}  // namespace

TEST(LanguageOfLocale, Names) {
  struct Case {
    const char* name;
    std::optional<AppLanguages> expected;
  };
  // Hyphen or underscore, letter case, encoding and "@" suffix make no difference. The region
  // matters for Portuguese, where "pt_BR" has its own language and "pt-PT" falls under plain "pt".
  // A name without a language part, such as "_US", gives nothing.
  const Case cases[] = {
      {"pt_BR", AppLanguages::brazillianPortuguese},
      {"pt_BR.UTF-8", AppLanguages::brazillianPortuguese},
      {"pt-br", AppLanguages::brazillianPortuguese},
      {"pt", AppLanguages::portuguese},
      {"pt-PT", AppLanguages::portuguese},
      {"de_AT@euro", AppLanguages::deutsch},
      {"zh", std::nullopt},
      {"", std::nullopt},
      {"_US", std::nullopt},
      {"ja_JP", AppLanguages::japanese},
  };
  for (const Case& c : cases) EXPECT_EQ(languageOfLocaleName(c.name), c.expected) << c.name;
}

TEST(AppearanceSeedsTest, StoredValuesWinAndUnknownOnesDefault) {
  // Every stored value is known except "neon", which becomes the standard variant. The stored
  // language also beats both locale arguments.
  const AppearanceSeeds stored = seedsFrom({{"theme_mode", "QlThemeMode.dark"},
                                            {"light_theme_variant", "ocean"},
                                            {"dark_theme_variant", "neon"},
                                            {"font_family", "manrope"},
                                            {"app_language", "pt_BR"}},
                                           {"fr-FR"}, "en_US.UTF-8");
  EXPECT_EQ(stored,
            (AppearanceSeeds{QlThemeMode::dark, AppLanguages::brazillianPortuguese, QlThemeVariant::ocean,
                             QlThemeVariant::standard, QlFontFamily::manrope}));

  // The language search goes through the locale list in order, then the single locale name, then
  // ends at English. Here "zh-CN" is unsupported and skipped, so "fr-FR" decides.
  EXPECT_EQ(seedsFrom({}, {"zh-CN", "fr-FR"}, "").language, AppLanguages::french);
  EXPECT_EQ(seedsFrom({}, {"zh-CN"}, "en_US.UTF-8").language, AppLanguages::english);
  EXPECT_EQ(seedsFrom({}, {"zh-CN"}, "zh_CN.UTF-8").language, AppLanguages::english);
  // An unknown stored language counts as none, and the search goes on with the locales.
  EXPECT_EQ(seedsFrom({{"app_language", "zh"}}, {"de-DE"}, "").language, AppLanguages::deutsch);
  EXPECT_EQ(seedsFrom({{"theme_mode", "neon"}}, {}, "").themeMode, QlThemeMode::system);
}

TEST(AppearanceSeedsTest, WritesUseTheStoredForms) {
  auto backend = std::make_shared<MapPreferences>();
  PreferencesStore prefs(backend);
  NoMarks marks;
  SyncedSettingsWriter writer(SettingsStore(prefs), marks);
  await(writeAppLanguage(writer, AppLanguages::brazillianPortuguese));
  await(writeThemeMode(writer, QlThemeMode::scheduled));
  EXPECT_EQ(backend->content.value("app_language"), "pt_BR");
  EXPECT_EQ(backend->content.value("theme_mode"), "scheduled");
  // Overwrites the Brazilian value, which shows that the two Portuguese languages are stored under
  // different codes.
  await(writeAppLanguage(writer, AppLanguages::portuguese));
  EXPECT_EQ(backend->content.value("app_language"), "pt");
}
